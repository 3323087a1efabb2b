// Writing the answer documents.
#include "Answer.h"

#include "Log.h"
#include "Text.h"

using namespace service_text;

namespace {

// Builds the XML answers by appending to a string. A refusal is complete in one call, while an
// accepted answer starts with its "data" element open, takes tournaments one after another and is
// closed by finish(), which comes last.
const char *const Prolog = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";

// Writes the value without escaping, so callers pass numbers or text that has already been
// checked.
void attribute(std::string *out, const char *name, const std::string &value) {
    *out += ' ';
    *out += name;
    *out += "=\"";
    *out += value;
    *out += '"';
}

// A text that cannot travel is reported and replaced by `fallback`.
std::string checked(const std::string &text, size_t max, bool allow_empty, const char *what) {
    if (storable_text(text, max, allow_empty))
        return text;
    // The log line quotes at most 40 bytes of the text.
    service_log::line("%s \"%.40s\" cannot be sent as it is; left out", what, text.c_str());
    return std::string();
}

} // namespace

std::string Answer::refusal(const char *reason) {
    std::string text = Prolog;
    text += "<data>\n  <sync state=\"false\"";
    attribute(&text, "msg", checked(reason, DescMax, false, "message"));
    text += "/>\n</data>\n";
    return text;
}

Answer Answer::accepted(const std::string &alias) {
    Answer a;
    a._text = Prolog;
    a._text += "<data>\n  <sync state=\"true\"";
    // An alias that fails the check is dropped without a log line, and the answer still says
    // accepted.
    if (!alias.empty() && alias_ok(alias))
        attribute(&a._text, "alias", alias);
    a._text += "/>\n";
    return a;
}

void Answer::add_tournament(const Store::Tournament &t, const std::vector<Store::Record> &table, int64_t now) {
    // Checked before anything is appended, so a tournament left out leaves no half-written
    // element.
    std::string title = checked(t.title, TitleMax, false, "title");
    if (title.empty())
        return; // the game needs a title to list a tournament
    _text += "  <tournament";
    attribute(&_text, "id", std::to_string(t.id));
    // Divided as a double to keep part days: a start 129600 s ahead gives 1.5, one 86400 s ago
    // gives -1.
    attribute(&_text, "start", format_days(double(t.start - now) / 86400.0));
    attribute(&_text, "duration", std::to_string(t.duration));
    attribute(&_text, "title", title);
    attribute(&_text, "desc", checked(t.desc, DescMax, true, "description"));
    _text += t.id == Store::LocalId ? ">\n    <HOF local=\"true\">\n" : ">\n    <HOF local=\"false\">\n";
    for (const Store::Record &r : table) {
        // The game throws a whole table away for one record without a name or score.
        if (!alias_ok(r.player) || r.score <= 0 || r.score > Store::ScoreMax)
            continue;
        _text += "      <record";
        attribute(&_text, "player", r.player);
        attribute(&_text, "score", std::to_string(r.score));
        // An unfit score log only empties this attribute; the record stays.
        attribute(&_text, "score_log", checked(r.score_log, ScoreLogMax, true, "score log"));
        attribute(&_text, "date", format_days(r.date));
        _text += "/>\n";
    }
    _text += "    </HOF>\n  </tournament>\n";
}

std::string Answer::finish() {
    _text += "</data>\n";
    // Moves the text out, so the object has no document left to add to or finish again.
    return std::move(_text);
}
