// Whole, escaped log lines, the queue that keeps their writing off the threads that
// log, and the limit on repeated ones.
#include "Log.h"

#include "Text.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <thread>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <unistd.h>

namespace service_log {

namespace {

const char *const Prefix = "vantas-service: ";
const char *const OverflowKey = "\x01overflow";

// A pipe takes a write of at most PIPE_BUF bytes in one piece, whatever else is
// written to it meanwhile.
static_assert(LineMax <= PIPE_BUF, "a line must fit one atomic write");

// One line at a time from this process: a stream socket may take a line in parts.
std::mutex write_lock;

void write_out(const std::string &text) {
    const char *at = text.data();
    size_t left = text.size();
    while (left) {
        ssize_t n = write(2, at, left);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return; // nowhere to report it
        at += n;
        left -= size_t(n);
    }
}

void write_all(const std::string &text) {
    std::lock_guard<std::mutex> lock(write_lock);
    write_out(text);
}

// The text escaped into `out` up to `room` bytes; past that, cut at the last whole
// character or escape that leaves room for the mark, and marked.
void escape_into(const char *text, size_t length, size_t room, std::string *out_text) {
    static const char Hex[] = "0123456789ABCDEF";
    const unsigned char *p = reinterpret_cast<const unsigned char *>(text);
    std::string &out = *out_text;
    const size_t start = out.size(), mark = strlen(CutMark);
    size_t fits_mark = start; // where the text ends if the mark must follow
    for (size_t i = 0; i < length;) {
        unsigned code = 0;
        size_t n = service_text::utf8_sequence(p + i, length - i, &code);
        // A byte of no valid sequence stands alone; a control or a line or paragraph
        // separator goes as the bytes of its sequence, so a reader sees no line end.
        bool hidden = n == 0 || code < 0x20 || (code >= 0x7F && code <= 0x9F) || code == 0x2028 || code == 0x2029;
        if (n == 0)
            n = 1;
        if (code == '\\') {
            out += "\\\\";
        } else if (hidden) {
            for (size_t k = 0; k < n; ++k) {
                out += "\\x";
                out += Hex[p[i + k] >> 4];
                out += Hex[p[i + k] & 15];
            }
        } else {
            out.append(text + i, n);
        }
        i += n;
        if (out.size() - start + mark <= room)
            fits_mark = out.size();
        if (out.size() - start > room) {
            out.resize(fits_mark);
            out += CutMark;
            return;
        }
    }
}

} // namespace

const char *const CutMark = "\\...";

std::string escape(const char *text, size_t length) {
    std::string out;
    out.reserve(length);
    escape_into(text, length, size_t(-1), &out);
    return out;
}

namespace {

// The whole line of a formatted text; empty when it cannot be formatted.
std::string whole_line(const char *format, va_list args) {
    // Each byte takes a byte at least once escaped: more than a line's worth is never needed.
    char text[LineMax];
    int n = vsnprintf(text, sizeof(text), format, args);
    if (n < 0)
        return std::string();
    size_t length = std::min(size_t(n), sizeof(text) - 1);
    if (size_t(n) < sizeof(text) && length && text[length - 1] == '\n')
        --length;
    std::string whole = Prefix;
    whole.reserve(LineMax);
    escape_into(text, length, LineMax - whole.size() - 1, &whole);
    whole += '\n';
    return whole;
}

std::string dropped_line(size_t dropped) {
    return std::string(Prefix) + std::to_string(dropped) + (dropped == 1 ? " line" : " lines") +
           " dropped: the reader of the log lagged\n";
}

// Never freed: a thread still waiting on a stopped reader may take it when the process ends.
std::mutex &queue_lock() {
    static std::mutex *const lock = new std::mutex;
    return *lock;
}

// The queue of the Background that lives, under queue_lock().
Background::Queue *current = nullptr;
// One whose thread still waited on the reader when its Background ended: never
// freed, for that thread uses it until the process ends, and kept here so that a
// leak check does not take it for lost.
Background::Queue *left_behind = nullptr;

} // namespace

struct Background::Queue {
    std::condition_variable wake;    // lines came, or the end
    std::condition_variable written; // all is out, or the thread has ended
    std::deque<std::string> lines;
    size_t dropped = 0; // since the last line that said how many
    bool writing = false, ending = false, done = false;
    std::thread thread;

    bool all_out() const { return lines.empty() && !writing && !dropped; }

    // Whole lines out as the reader takes them, several to a write when they wait;
    // the count of those dropped once all before it are out.
    void write() {
        std::unique_lock<std::mutex> lock(queue_lock());
        for (;;) {
            wake.wait(lock, [this] { return !lines.empty() || dropped || ending; });
            if (lines.empty() && dropped) {
                lines.push_back(dropped_line(dropped));
                dropped = 0;
            }
            if (lines.empty())
                break;
            std::string out;
            do {
                out += lines.front();
                lines.pop_front();
            } while (!lines.empty() && out.size() + lines.front().size() <= PIPE_BUF);
            writing = true;
            lock.unlock();
            write_out(out);
            lock.lock();
            writing = false;
            if (all_out())
                written.notify_all();
        }
        done = true;
        written.notify_all();
    }
};

Background::Background(double drain_seconds) : _drain_seconds(drain_seconds), _queue(new Queue) {
    std::lock_guard<std::mutex> lock(queue_lock());
    current = _queue;
    Queue *q = _queue;
    q->thread = std::thread([q] { q->write(); });
}

Background::~Background() {
    Queue *q = _queue;
    std::unique_lock<std::mutex> lock(queue_lock());
    if (current == q)
        current = nullptr;
    q->ending = true;
    q->wake.notify_all();
    const bool ended =
        q->written.wait_for(lock, std::chrono::duration<double>(_drain_seconds), [q] { return q->done; });
    if (!ended)
        left_behind = q;
    lock.unlock();
    if (ended) {
        q->thread.join();
        delete q;
    } else {
        // It waits in a write the reader may never take: the process ends without it.
        q->thread.detach();
    }
}

bool Background::flush() {
    Queue *q = _queue;
    std::unique_lock<std::mutex> lock(queue_lock());
    return q->written.wait_for(lock, std::chrono::duration<double>(_drain_seconds), [q] { return q->all_out(); });
}

void line_v(const char *format, va_list args) {
    std::string whole = whole_line(format, args);
    if (whole.empty())
        return;
    {
        std::lock_guard<std::mutex> lock(queue_lock());
        if (Background::Queue *q = current) {
            // The count of those dropped goes first, in their place.
            if (q->lines.size() + (q->dropped ? 2 : 1) > QueueMax) {
                ++q->dropped;
                return;
            }
            if (q->dropped)
                q->lines.push_back(dropped_line(q->dropped));
            q->dropped = 0;
            q->lines.push_back(std::move(whole));
            q->wake.notify_one();
            return;
        }
    }
    write_all(whole);
}

std::string whole(const char *format, ...) {
    va_list args;
    va_start(args, format);
    std::string text = whole_line(format, args);
    va_end(args);
    return text;
}

void line(const char *format, ...) {
    va_list args;
    va_start(args, format);
    line_v(format, args);
    va_end(args);
}

std::string LineLimit::_counts_line(const std::string &key, Entry &e, double now) {
    std::string text = key + ", within the last minute:";
    const char *separator = " ";
    for (const auto &kind : e.counts) {
        text += separator + kind.first + " (" + std::to_string(kind.second) + (kind.second == 1 ? " time)" : " times)");
        separator = "; ";
    }
    e.counts.clear();
    e.last_line = now;
    return text;
}

void LineLimit::note(const std::string &key, const std::string &what, double now, const std::string &first) {
    // Written once the table is let go: a log reader that lags holds up only this thread.
    std::string text;
    {
        std::lock_guard<std::mutex> lock(_lock);
        auto it = _entries.find(key);
        if (it == _entries.end()) {
            if (_entries.size() >= _max_keys) {
                Entry &other = _entries[OverflowKey];
                if (other.counts.empty())
                    other.counts.emplace_back("events of other keys", 0);
                ++other.counts[0].second;
                return;
            }
            it = _entries.emplace(key, Entry()).first;
            it->second.last_line = now;
            text = first.empty() ? key + ": " + what : first;
        } else {
            Entry &e = it->second;
            auto kind = e.counts.begin();
            while (kind != e.counts.end() && kind->first != what)
                ++kind;
            if (kind != e.counts.end())
                ++kind->second;
            else if (e.counts.size() < KindsMax)
                e.counts.emplace_back(what, 1);
            else
                ++e.counts.back().second;
            if (now - e.last_line >= _interval)
                text = _counts_line(key, e, now);
        }
    }
    if (!text.empty())
        line("%s", text.c_str());
}

void LineLimit::flush(double now) {
    std::vector<std::string> texts;
    {
        std::lock_guard<std::mutex> lock(_lock);
        for (auto it = _entries.begin(); it != _entries.end();) {
            Entry &e = it->second;
            if (now - e.last_line < _interval) {
                ++it;
            } else if (!e.counts.empty()) {
                texts.push_back(_counts_line(it->first == OverflowKey ? std::string("more") : it->first, e, now));
                ++it;
            } else {
                it = _entries.erase(it);
            }
        }
    }
    for (const std::string &text : texts)
        line("%s", text.c_str());
}

size_t LineLimit::keys() {
    std::lock_guard<std::mutex> lock(_lock);
    return _entries.size();
}

size_t LineLimit::longest_bucket() {
    std::lock_guard<std::mutex> lock(_lock);
    return ::longest_bucket(_entries);
}

double steady_seconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

} // namespace service_log
