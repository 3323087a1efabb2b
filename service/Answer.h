// The documents the service answers with: a "data" element holding one "sync"
// element (accepted or refused, with the refusal's reason and the player's alias)
// and, in list answers, "tournament" elements in the format of the game's
// tournament files. Texts are written as they are: only storable texts get in
// (a text that breaks the rules is logged and left out).
#pragma once

#include "Store.h"

#include <string>

class Answer {
public:
    // Refused, with the reason shown to the player.
    static std::string refusal(const char *reason);
    // Accepted; an empty alias is left out.
    static Answer accepted(const std::string &alias);

    // One tournament and its table. `now` (seconds since 1970) makes the start a
    // number of days from the moment of the answer, as the game keeps it.
    void add_tournament(const Store::Tournament &t, const std::vector<Store::Record> &table, int64_t now);
    // The whole document.
    std::string finish();

private:
    std::string _text;
};
