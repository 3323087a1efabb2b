// The code word typed during play that ends the current round: the characters typed
// are gathered, a pause of more than two seconds starts them afresh, and the word
// is recognised when the gathered text equals it exactly.
#pragma once

#include "Core/Base/Types.h"
#include "Core/Text/AString.h"

class TypedCodeWord {
public:
    enum : u32 { MaxGapMs = 2000 };
    // The word a new code word listener waits for unless told another.
    static const char *const DefaultWord;

    explicit TypedCodeWord(const char *word = DefaultWord);

    // Typing starts now (the first character's pause is counted from here).
    void start(u32 now_ms);
    // A typed character at `now_ms`; true when the gathered text is now the word.
    // The text is not emptied by a match: typing on appends to it.
    bool on_char(int ch, u32 now_ms);
    // Backspace takes the last character back.
    void on_backspace();

    const char *typed() const { return _typed.text(); }
    const char *word() const { return _word.text(); }

private:
    AString _word;
    AString _typed;
    u32 _last_ms;
};
