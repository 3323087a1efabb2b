// The saved round's one path. The per-user folder's name comes from the user's
// environment and may hold characters that a file pattern reads as wildcards, so
// the file is looked at and deleted by its exact name, never through a pattern.
#include "App/GameEngine/qa_SavedRound.h"

#include "Core/Debug/Log.h"
#include "Core/Debug/SystemReason.h"
#include "Core/IO/FileSystem.h"
#include "Win32/Process.h"

#include <cstring>

namespace {
// The round that was taken up or replaced and could not be deleted (a folder the game
// may not write), by its path: it is not offered again until a round is stored there.
char g_passed_over[4096];
bool g_resume_asked = false;
} // namespace

const char *const SavedRound::FileName = "pause.lcfg";

void SavedRound::path(AString *out) {
    out->set(FileSystem::Instance()->working_dir());
    out->append("/");
    out->append(FileName);
}

bool SavedRound::exists() {
    AString file;
    path(&file);
    return strcmp(file.text(), g_passed_over) != 0 && FileSystem::Instance()->is_file(file.text());
}

bool SavedRound::remove() {
    if (!exists())
        return true;
    AString file;
    path(&file);
    if (FileSystem::Instance()->remove_file(file.text()))
        return true;
    Log::error("SavedRound", "can't delete the saved round \"%s\" (%s)\n", file.text(),
               SystemReason(GetLastError()).text);
    // Taken up or replaced all the same: not offered again.
    if (file.length() < sizeof(g_passed_over))
        memcpy(g_passed_over, file.text(), file.length() + 1);
    return false;
}

void SavedRound::stored() { g_passed_over[0] = 0; }

void SavedRound::ask_resume() { g_resume_asked = true; }

bool SavedRound::take_resume_request() {
    const bool asked = g_resume_asked;
    g_resume_asked = false;
    return asked;
}
