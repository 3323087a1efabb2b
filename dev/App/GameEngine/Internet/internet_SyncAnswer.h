// The checks every answer of the web service passes before anything of it is
// used: the "sync" element, the texts shown or kept, and each received tournament
// with its table. A check that fails names the problem for the log; the run then
// stops with "Internal error".
#pragma once

#include "Core/Base/Types.h"

class AString;
class DataAttribute;
class DataNode;
class DataTree;

namespace sync_answer {

enum : u32 {
    // What a tournament file keeps of a text: the XML reader cuts a value at 511
    // bytes, so one of 511 may already have been cut on the way in.
    MaxFileText = 510,
    // Tournament ids the service gives: exact in the files' 32-bit floats; 0 is the
    // local table, sent only when asked for.
    MaxTournamentId = (1u << 24) - 1,
    // Scores and day counts stay exact in a 32-bit float up to here.
    MaxWhole = 1u << 24
};

// The "sync" element of an answer. `msg` is set when the service refused.
struct Sync {
    const DataNode *node = nullptr;
    bool state = false;
    const char *msg = nullptr;
};

// Finds "/data/sync" and reads "state" (a bool) and, on a refusal, "msg" (a text
// fit to show). False with `problem` set when the answer breaks the document.
bool read_sync(const DataTree &tree, Sync *out, AString *problem);

// The "alias" of an accepted list answer: a text the profile can store and read
// back unchanged. False with `problem` set otherwise.
bool read_alias(const DataNode *sync, const char **alias, AString *problem);

// One received "tournament" element with its "HOF" table: every field the files
// and screens read is there with its type and within what they can hold. `now`
// is the synchronisation time that will be added to it. Id 0, the local table, is
// taken only when `local_asked`: the run asked for it. False with `problem` set.
bool check_tournament(const DataNode *node, u32 now, u32 *id, AString *problem, bool local_asked = false);

// Valid UTF-8 of at most `max` bytes without control characters.
bool is_plain_text(const char *text, u32 max);
// A text the profile file holds and reads back whole: plain, and within the CFG
// reader's value length once escaped.
bool fits_profile(const char *text);

} // namespace sync_answer
