// The service's log on standard error. Each line is written whole, in one call of at
// most PIPE_BUF bytes with other whole lines or alone, so the lines of different
// threads never mix, not even on a pipe whose reader lags or with other writers on
// it, and every control character (C0, DEL, C1), the line and paragraph separators
// U+2028 and U+2029 and every byte that is not part of valid UTF-8 is written as
// \xNN, byte by byte, so no text from outside can start a line of its own, not even
// for a reader that takes Unicode's line ends. While the service serves, lines go
// through a queue that a thread of the log writes out (Background), so a reader that
// stops holds up no one who logs. Events that come in floods (refused connections,
// the HTTP library's messages) go through a LineLimit: at most one line per key and
// minute, with the count of those left out.
#pragma once

#include "KeyedHash.h"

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
// The line as line() writes it, for a writer that cannot format then (a signal handler).
std::string whole(const char *format, ...) __attribute__((format(printf, 1, 2)));
// While one lives, line() only queues its line and a thread of its own writes the
// queue out, so a reader of standard error that lags or stops holds up no one who
// logs. At most QueueMax lines wait (4 MiB at the most); past that, lines are
// dropped and counted, and once the reader takes lines again one line says how
// many, where they were left out. Its end waits for the reader to take what is
// queued, `drain_seconds` at most: a reader that has stopped for good holds up no
// stop. One lives at a time, made once the process's signal mask is set (its
// thread inherits it); without one, line() writes at once.
enum : size_t { QueueMax = 1024 };
class Background {
public:
    explicit Background(double drain_seconds = 5.0);
    ~Background();
    // Waits until the reader has taken every line queued so far, `drain_seconds` at
    // most; false when it has not.
    bool flush();
    Background(const Background &) = delete;
    Background &operator=(const Background &) = delete;

    struct Queue; // the lines that wait, and the thread that writes them

private:
    double _drain_seconds;
    Queue *_queue;
};

// The text with every control character, U+2028, U+2029 and byte of no valid
// UTF-8 sequence as \xNN; a backslash doubled.
std::string escape(const char *text, size_t length);

// At most one line per key and interval: the first event of a key is written at
// once as "KEY: WHAT", those that follow within the interval are counted by what
// they were, and written as one line when it has passed. The table holds at most
// `max_keys` keys (past that, events of new keys are counted under one key of their
// own) and at most KindsMax kinds of event per key. Its lines are written with its
// table let go, so a log reader that lags holds up only the thread that writes.
// Seconds of a steady clock, as a LineLimit counts them.
double steady_seconds();

class LineLimit {
public:
    enum : size_t { KindsMax = 8 };
    explicit LineLimit(double interval_seconds = 60.0, size_t max_keys = 4096)
        : _interval(interval_seconds), _max_keys(max_keys) {}

    // Times are seconds of a steady clock (steady_seconds). The first of a key is the
    // line `first`, where given, in place of "key: what".
    void note(const std::string &key, const std::string &what, double now, const std::string &first = std::string());
    // Writes the counts of keys whose interval has passed; forgets quiet keys.
    void flush(double now);
    size_t keys();
    // The most keys that share a bucket of its table.
    size_t longest_bucket();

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
    std::unordered_map<std::string, Entry, KeyedHash> _entries;
};

} // namespace service_log
