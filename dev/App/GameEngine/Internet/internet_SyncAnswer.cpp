// Answer checks: the document's shape, the types the readers expect, and the
// ranges the files and the profile can hold.
#include "App/GameEngine/Internet/internet_SyncAnswer.h"

#include "Core/Config/DataText.h"
#include "Core/Config/DataTree.h"
#include "Core/Containers/Array.h"
#include "Core/Text/AString.h"

#include <cmath>
#include <cstring>

namespace sync_answer {

namespace {

// Turns the "start" of a tournament, counted in days, into seconds.
const f64 SecondsPerDay = 86400.0;
const f64 TimeLimit = 4294967296.0; // seconds since 1970 are kept to 32 bits

// Length of the UTF-8 sequence at `p` (at most `left` bytes), 0 when it is not one.
u32 utf8_sequence(const u8 *p, u32 left) {
    const u8 c = p[0];
    if (c < 0x80)
        return 1;
    u32 n;
    u32 code;
    // 0x80 to 0xBF are continuation bytes and cannot lead. 0xC0 and 0xC1 could only begin overlong
    // two-byte forms, so they fall through to the 0, as does anything above 0xF4.
    if (c >= 0xC2 && c <= 0xDF) {
        n = 2;
        code = c & 0x1Fu;
    } else if (c >= 0xE0 && c <= 0xEF) {
        n = 3;
        code = c & 0x0Fu;
    } else if (c >= 0xF0 && c <= 0xF4) {
        n = 4;
        code = c & 0x07u;
    } else {
        return 0;
    }
    // Comes before the loop so that a sequence cut off by the end of the text is never read past
    // `left`.
    if (n > left)
        return 0;
    for (u32 i = 1; i < n; ++i) {
        if ((p[i] & 0xC0u) != 0x80u)
            return 0;
        // Each continuation byte adds six bits: E2 82 AC starts as 0x2, becomes 0x82, then 0x20AC,
        // which passes the range checks below with n = 3.
        code = (code << 6) | (p[i] & 0x3Fu);
    }
    // Overlong forms, surrogates and code points past Unicode's end.
    if ((n == 3 && code < 0x800) || (n == 4 && code < 0x10000) || (code >= 0xD800 && code <= 0xDFFF) ||
        code > 0x10FFFF)
        return 0;
    return n;
}

// The attribute `name` of `node` when it has the type, with the problem told
// otherwise. `required` false lets it be absent (null, true).
bool typed(const DataNode *node, const char *element, const char *name, u32 type, bool required,
           const DataAttribute **out, AString *problem) {
    // Indexed by the attribute type, so the order must follow the values of DataAttribute's type
    // constants.
    static const char *const TypeNames[] = {"nothing", "a number", "a bool", "a text"};
    *out = nullptr;
    const DataAttribute *a = node->find_attribute(name);
    if (!a) {
        if (required)
            problem->format("\"%s\" of \"%s\" is missing", name, element);
        // An absent optional attribute gives true with `*out` null, so a caller passing `required`
        // false must test the pointer before using it.
        return !required;
    }
    // An optional attribute that is present still has to be of the right type.
    if (a->type() != type) {
        problem->format("\"%s\" of \"%s\" is %s, not %s", name, element,
                        a->type() < 4 ? TypeNames[a->type()] : "of no known type", TypeNames[type]);
        return false;
    }
    *out = a;
    return true;
}

bool text_field(const DataNode *node, const char *element, const char *name, bool required, u32 max,
                AString *problem) {
    const DataAttribute *a = nullptr;
    if (!typed(node, element, name, DataAttribute::typeString, required, &a, problem))
        return false;
    if (a && !is_plain_text(static_cast<const char *>(*a), max)) {
        problem->format("\"%s\" of \"%s\" is longer than %u bytes or holds control characters or broken UTF-8",
                        name, element, max);
        return false;
    }
    return true;
}

// A finite number within [low, high]; `whole` asks for an integer. The value goes
// to `value` (untouched when absent and not required).
bool number_field(const DataNode *node, const char *element, const char *name, bool required, f64 low, f64 high,
                  bool whole, f64 *value, AString *problem) {
    const DataAttribute *a = nullptr;
    if (!typed(node, element, name, DataAttribute::typeNumber, required, &a, problem))
        return false;
    if (!a)
        return true;
    const f64 v = f64(static_cast<f32>(*a));
    // The finite test is needed on its own: NaN compares false with both bounds and would pass
    // them when `whole` is not asked for.
    if (!std::isfinite(v) || v < low || v > high || (whole && std::trunc(v) != v)) {
        problem->format("\"%s\" of \"%s\" is out of range", name, element);
        return false;
    }
    *value = v;
    return true;
}

// Absence is fine here; only a value of another type is refused.
bool bool_field(const DataNode *node, const char *element, const char *name, AString *problem) {
    const DataAttribute *a = nullptr;
    return typed(node, element, name, DataAttribute::typeBool, false, &a, problem);
}

bool check_record(const DataNode *record, u32 index, AString *problem) {
    char element[32];
    // Counted from one for the reader: index 0 is reported as "record 1".
    snprintf(element, sizeof(element), "record %u", index + 1);
    f64 ignored = 0.0;
    // The chain stops at the first failing field, so `problem` tells of that one. A score starts
    // at 1, while a date may be as low as -1 and carry a fraction.
    return text_field(record, element, "player", true, MaxFileText, problem) &&
           number_field(record, element, "score", true, 1.0, f64(MaxWhole), true, &ignored, problem) &&
           text_field(record, element, "score_log", false, MaxFileText, problem) &&
           number_field(record, element, "date", false, -1.0, f64(MaxWhole), false, &ignored, problem) &&
           bool_field(record, element, "synch", problem);
}

} // namespace

// Null is refused, an empty text accepted. `max` counts bytes, not characters.
bool is_plain_text(const char *text, u32 max) {
    if (!text)
        return false;
    const u8 *p = reinterpret_cast<const u8 *>(text);
    u32 length = 0;
    // Gives up at the first byte past `max`, so an overlong text is not walked to its end. With
    // max 3, "abc" passes and "abcd" fails at its fourth byte.
    while (p[length])
        if (++length > max)
            return false;
    for (u32 i = 0; i < length;) {
        // Tabs and line breaks are refused too. Testing only the first byte of a sequence is
        // enough, since continuation bytes are 0x80 or higher.
        if (p[i] < 0x20 || p[i] == 0x7F)
            return false;
        const u32 n = utf8_sequence(p + i, length - i);
        if (n == 0)
            return false;
        i += n;
    }
    return true;
}

bool fits_profile(const char *text) {
    if (!is_plain_text(text, data_text::CfgValueMax))
        return false;
    // Escaping can lengthen a text, so one within the limit as it stands may exceed it once
    // quoted. The writer's pieces are only counted here, not stored.
    u32 escaped = 0;
    data_text::cfg_put_quoted(text, [&escaped](const char *, u32 length) { escaped += length; });
    return escaped <= data_text::CfgValueMax;
}

// `out` is meaningful only when this returns true: a refusal without a usable reason fails after
// node and state are already filled. The node belongs to `tree`, which must outlive `out`.
bool read_sync(const DataTree &tree, Sync *out, AString *problem) {
    *out = Sync();
    const DataNode *root = tree.root();
    const DataNode *data = root ? root->find_child("data") : nullptr;
    const DataNode *sync = data ? data->find_child("sync") : nullptr;
    if (!sync) {
        problem->set("no /data/sync element");
        return false;
    }
    const DataAttribute *state = nullptr;
    if (!typed(sync, "sync", "state", DataAttribute::typeBool, true, &state, problem))
        return false;
    out->node = sync;
    out->state = static_cast<bool>(*state);
    if (out->state)
        return true;
    // A refusal is shown to the player: its reason must be a text a panel can show.
    if (!text_field(sync, "sync", "msg", true, MaxFileText, problem))
        return false;
    out->msg = static_cast<const char *>(*sync->find_attribute("msg"));
    return true;
}

bool read_alias(const DataNode *sync, const char **alias, AString *problem) {
    *alias = nullptr;
    const DataAttribute *a = nullptr;
    if (!typed(sync, "sync", "alias", DataAttribute::typeString, true, &a, problem))
        return false;
    // Points at the attribute's own text, so the document must stay alive while the alias is used.
    // On failure `*alias` stays null.
    const char *text = static_cast<const char *>(*a);
    if (!fits_profile(text)) {
        problem->set("\"alias\" of \"sync\" cannot be kept in the profile");
        return false;
    }
    *alias = text;
    return true;
}

bool check_tournament(const DataNode *node, u32 now, u32 *id, AString *problem, bool local_asked) {
    const char *const element = "tournament";
    // `synch_date` begins as `now` and keeps it when the service sends none, because number_field
    // leaves the value of an absent field untouched.
    f64 number = 0.0, start = 0.0, synch_date = f64(now);
    // Id 0 is accepted only when `local_asked` is set. `*id` is written before the remaining
    // checks, so a false result can still leave it changed.
    if (!number_field(node, element, "id", true, local_asked ? 0.0 : 1.0, f64(MaxTournamentId), true, &number,
                      problem))
        return false;
    *id = u32(number);
    // The service's own synchronisation moment, when it sends one, is the one kept.
    if (!number_field(node, element, "synch_date", false, 0.0, TimeLimit - 1.0, false, &synch_date, problem) ||
        !number_field(node, element, "end", false, 0.0, TimeLimit - 1.0, false, &number, problem) ||
        !number_field(node, element, "seed", false, 0.0, TimeLimit - 1.0, true, &number, problem))
        return false;
    // The start moment must be a time the 32-bit seconds count can name, or the
    // dates of the table cannot be told.
    const f64 limit = std::ceil(TimeLimit / SecondsPerDay);
    // The limit comes to 49711 days either way, a coarse bound that keeps the product below small;
    // the exact test follows on the sum.
    if (!number_field(node, element, "start", true, -limit, limit, false, &start, problem) ||
        !number_field(node, element, "duration", true, 1.0, f64(MaxWhole), true, &number, problem))
        return false;
    // "start" is an offset in days from the synchronisation moment: with synch_date 864000, a
    // start of -10 gives 0 and passes, while -11 gives -86400 and is refused.
    const f64 begins = std::trunc(f32(synch_date) + start * SecondsPerDay);
    if (begins < 0.0 || begins >= TimeLimit) {
        problem->set("\"start\" of \"tournament\" is no moment of the seconds count");
        return false;
    }
    if (!text_field(node, element, "title", true, MaxFileText, problem) ||
        !text_field(node, element, "desc", false, MaxFileText, problem))
        return false;

    // The element itself is required, but it may hold no records.
    const DataNode *hof = node->find_child("HOF");
    if (!hof) {
        problem->set("\"tournament\" has no \"HOF\" element");
        return false;
    }
    if (!bool_field(hof, "HOF", "local", problem))
        return false;
    Array<DataNode *> records(mem_tmp());
    hof->find_children("record", records);
    // One bad record refuses the whole tournament.
    for (u32 i = 0; i < records.count(); ++i)
        if (!check_record(records[i], i, problem))
            return false;
    return true;
}

} // namespace sync_answer
