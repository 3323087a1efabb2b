// Lines logged before the log opens, held for it.
#include "Core/Debug/HeldLogOutput.h"

#include "Core/Containers/ArrayRoom.h"
#include "Core/Debug/Log.h"
#include "Core/Text/Hash.h"

namespace {

// Keeps log lines in an array the caller owns until they can be logged for real. The level methods
// all pass through hold(), which appends to the array last given to hold_into(); write() sends
// such an array back through Log. That array must outlive its use as the target.
DynArray<HeldLogOutput::Line> *g_held = nullptr;

} // namespace

u32 held_log_output_id() {
    static const u32 id = hash_string("HeldLogOutput");
    return id;
}

LogOutput *HeldLogOutput::create() { return new HeldLogOutput; }

void HeldLogOutput::raw(const char *text) { hold('r', "", text); }
void HeldLogOutput::info(const char *category, const char *text) { hold('i', category, text); }
void HeldLogOutput::warning(const char *category, const char *text) { hold('W', category, text); }
void HeldLogOutput::error(const char *category, const char *text) { hold('E', category, text); }
void HeldLogOutput::fatal(const char *category, const char *text) { hold('E', category, text); }

void HeldLogOutput::hold_into(DynArray<Line> *lines) { g_held = lines; }

void HeldLogOutput::hold(char level, const char *category, const char *text) {
    if (!g_held)
        return;
    array_make_room(*g_held);
    Line *line = g_held->append(Line());
    // A line that gets no slot is dropped silently.
    if (!line)
        return;
    line->level = level;
    line->category.set(category);
    line->text.set(text);
}

void HeldLogOutput::write(const DynArray<Line> &lines) {
    // These calls reach every registered output, so `lines` must not still be the holding target,
    // or the loop would append to the array it walks.
    for (const Line &line : lines) {
        if (line.level == 'r')
            Log::raw("%s", line.text.text());
        else if (line.level == 'i')
            Log::info(line.category.text(), "%s", line.text.text());
        else if (line.level == 'W')
            Log::warning(line.category.text(), "%s", line.text.text());
        else
            Log::error(line.category.text(), "%s", line.text.text());
    }
}
