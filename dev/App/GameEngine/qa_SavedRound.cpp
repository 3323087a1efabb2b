// The saved round's one path. The per-user folder's name comes from the user's
// environment and may hold characters that a file pattern reads as wildcards, so
// the file is looked at and deleted by its exact name, never through a pattern.
#include "App/GameEngine/qa_SavedRound.h"

#include "Core/Debug/Log.h"
#include "Core/IO/FileSystem.h"

const char *const SavedRound::FileName = "pause.lcfg";

void SavedRound::path(AString *out) {
    out->set(FileSystem::Instance()->working_dir());
    out->append("/");
    out->append(FileName);
}

bool SavedRound::exists() {
    AString file;
    path(&file);
    return FileSystem::Instance()->is_file(file.text());
}

bool SavedRound::remove() {
    if (!exists())
        return true;
    AString file;
    path(&file);
    if (FileSystem::Instance()->remove_file(file.text()))
        return true;
    Log::error("SavedRound", "can't delete the saved round \"%s\"\n", file.text());
    return false;
}
