// Where the running round is kept between two sessions: one file in the per-user
// folder, named the same for the play stage that writes and reads it and for the
// main menu that offers it.
#pragma once

#include "Core/Text/AString.h"

class SavedRound {
public:
    // "pause.lcfg".
    static const char *const FileName;
    // The file system's working folder (the per-user folder) and the file name.
    static void path(AString *out);
    // Whether there is a round to offer: a file that remove() could not delete is none.
    static bool exists();
    // Deletes that one file (no pattern); true when it is gone, also when it never was.
    // A file that stays is not offered again in this run, until stored() says a round
    // was written there.
    static bool remove();
    static void stored();
};
