// Output pane text, bounded so a long run cannot grow it without end.
#include "Core/Console/ConsolePane.h"

#include "Core/Containers/Array.h"
#include "Core/Memory/Memory.h"

#include <cstring>

namespace {

// Like a rich-edit control's limit: the oldest half goes when the pane is full.
const u32 PaneLimit = 1u << 20;

Array<char> &pane() {
    static Array<char> text(mem_str());
    return text;
}

} // namespace

void console_append_text(const char *text) {
    if (!text || !*text)
        return;
    Array<char> &buf = pane();
    u32 add = u32(strlen(text));
    if (add >= PaneLimit) {
        text += add - (PaneLimit - 1);
        add = PaneLimit - 1;
    }
    u32 length = buf.count() ? buf.count() - 1 : 0;
    if (length + add + 1 > PaneLimit) {
        u32 need = length + add + 1 - PaneLimit;
        u32 drop = length / 2 > need ? length / 2 : need;
        buf.erase(0, drop);
        length -= drop;
    }
    if (!buf.resize(length + add + 1))
        return;
    memcpy(buf.data() + length, text, add);
    buf[length + add] = 0;
}

const char *console_pane_text() { return pane().count() ? pane().data() : ""; }

void console_pane_clear() { pane().clear(); }
