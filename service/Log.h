// The service's log on standard error. Each line is written whole with one call of at
// most PIPE_BUF bytes, so the lines of different threads never mix, not even on a
// pipe whose reader lags or with other writers on it, and every control character
// (C0, DEL, C1), the line and paragraph separators U+2028 and U+2029 and every byte
// that is not part of valid UTF-8 is written as \xNN, byte by byte, so no text from
// outside can start a line of its own, not even for a reader that takes Unicode's
// line ends. Events that
// come in floods (refused connections, the HTTP library's messages) go through a
// LineLimit: at most one line per key and minute, with the count of those left out.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <mutex>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace service_log {

// "vantas-service: " and the formatted text, escaped, as one line (a line end at
// the end of the format is the line's own; any other becomes \x0A). A line that
// would pass LineMax bytes, its end included, is cut between two characters or
// escapes and ends with CutMark, "\...": a backslash that begins no escape (those of
// the text are doubled).
enum : size_t { LineMax = 4096 };
extern const char *const CutMark;
void line(const char *format, ...) __attribute__((format(printf, 1, 2)));
void line_v(const char *format, va_list args);
// The text with every control character, U+2028, U+2029 and byte of no valid
// UTF-8 sequence as \xNN; a backslash doubled.
std::string escape(const char *text, size_t length);

// At most one line per key and interval: the first event of a key is written at
// once as "KEY: WHAT", those that follow within the interval are counted by what
// they were, and written as one line when it has passed. The table holds at most
// `max_keys` keys (past that, events of new keys are counted under one key of their
// own) and at most KindsMax kinds of event per key. Its lines are written with its
// table let go, so a log reader that lags holds up only the thread that writes.
class LineLimit {
public:
    enum : size_t { KindsMax = 8 };
    explicit LineLimit(double interval_seconds = 60.0, size_t max_keys = 4096)
        : _interval(interval_seconds), _max_keys(max_keys) {}

    // Times are seconds of a steady clock.
    void note(const std::string &key, const std::string &what, double now);
    // Writes the counts of keys whose interval has passed; forgets quiet keys.
    void flush(double now);
    size_t keys();

private:
    struct Entry {
        double last_line = 0.0;
        std::vector<std::pair<std::string, size_t>> counts; // by kind of event, in order of arrival
    };
    // The line of the counts of `key`, which are then cleared.
    std::string _counts_line(const std::string &key, Entry &e, double now);

    double _interval;
    size_t _max_keys;
    std::mutex _lock;
    std::unordered_map<std::string, Entry> _entries;
};

} // namespace service_log
