// The typed code word: gathering characters with the pause rule and the match.
#include "App/Game/TypedCodeWord.h"

#include <cstring>

// Callers run start first; on_char and on_backspace then edit one buffer, which only on_char
// compares with the word.
const char *const TypedCodeWord::DefaultWord = "skip";

TypedCodeWord::TypedCodeWord(const char *word) : _word(word ? word : ""), _last_ms(0) {}

void TypedCodeWord::start(u32 now_ms) {
    _typed.set("");
    _last_ms = now_ms;
}

bool TypedCodeWord::on_char(int ch, u32 now_ms) {
    // Unsigned subtraction stays right when the clock wraps; a gap of exactly 2000 keeps the text,
    // 2001 drops it.
    if (now_ms - _last_ms > MaxGapMs)
        _typed.set("");
    _last_ms = now_ms;
    // A zero still renews the pause, but never reports a match.
    if (ch == 0)
        return false;
    const char text[2] = {char(ch), 0};
    _typed.append(text);
    return !_word.is_empty() && strcmp(_typed.text(), _word.text()) == 0;
}

void TypedCodeWord::on_backspace() {
    const u32 n = _typed.length();
    if (!n)
        return;
    const AString kept(_typed.text(), n - 1);
    _typed.set(kept.text());
}
