// Where the running round is kept between two sessions: one file in the per-user
// folder, named the same for the play stage that writes and reads it and for the
// main menu that offers it; and whether the play stage is entered to take it up.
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

    // Resume in the main menu: the next entry of the play stage takes the round up for
    // the table it was dealt for. Every other way into play is for the profile's
    // tournament, and takes up only a round dealt for that table.
    static void ask_resume();
    // Whether Resume asked since the play stage was last entered; the request is spent.
    static bool take_resume_request();
};
