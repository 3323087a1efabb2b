// HorAlignment and VerAlignment: the three words of each direction and their codes.
#include "Engine/Gui/gui_Alignment.h"

#include "Core/Base/Assert.h"
#include "Core/Debug/Log.h"

#include <cstring>

namespace {

const char *const File = "gui_Alignment";

struct Word {
    const char *text;
    f32 value;
};

const Word HorWords[] = {{"alignLeft", 0.0f}, {"alignCenter", 0.5f}, {"alignRight", 1.0f}};
const Word VerWords[] = {{"alignTop", 0.0f}, {"alignCenter", 0.5f}, {"alignBottom", 1.0f}};

// The word's value, or null for a text that is none of the three.
const f32 *find_word(const Word (&words)[3], const char *text) {
    for (const Word &w : words)
        if (text && strcmp(text, w.text) == 0)
            return &w.value;
    return nullptr;
}

// Below, at or above the centre; a value that is no number counts as below.
u32 code_of(f32 value, u32 below, u32 above) {
    if (value > 0.5f)
        return above;
    if (value == 0.5f)
        return Alignment::alignCenter;
    return below;
}

} // namespace

void HorAlignment::set(const char *text) {
    const f32 *v = find_word(HorWords, text);
    if (!v) {
        Log::raw("%s(%p) \"%s\"\n", "al = ", static_cast<const void *>(text), text ? text : "(null)");
        assert_throw(File, __LINE__, "HorAlignment::set", "i");
    }
    value = *v;
}

bool HorAlignment::accepts(const char *text) { return find_word(HorWords, text) != nullptr; }

u32 HorAlignment::get() const { return code_of(value, alignLeft, alignRight); }

void VerAlignment::set(const char *text) {
    const f32 *v = find_word(VerWords, text);
    if (!v)
        assert_throw(File, __LINE__, "VerAlignment::set", "i");
    value = *v;
}

bool VerAlignment::accepts(const char *text) { return find_word(VerWords, text) != nullptr; }

u32 VerAlignment::get() const { return code_of(value, alignTop, alignBottom); }
