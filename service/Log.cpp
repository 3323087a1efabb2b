// Whole, escaped log lines and the limit on repeated ones.
#include "Log.h"

#include "Text.h"

#include <cerrno>
#include <cstdio>
#include <unistd.h>

namespace service_log {

namespace {

const char *const Prefix = "vantas-service: ";
const char *const OverflowKey = "\x01overflow";

void write_all(const std::string &text) {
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

} // namespace

std::string escape(const char *text, size_t length) {
    static const char Hex[] = "0123456789ABCDEF";
    const unsigned char *p = reinterpret_cast<const unsigned char *>(text);
    std::string out;
    out.reserve(length);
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
    }
    return out;
}

void line_v(const char *format, va_list args) {
    char text[LineMax + 1];
    int n = vsnprintf(text, sizeof(text), format, args);
    if (n < 0)
        return;
    size_t length = size_t(n) < LineMax ? size_t(n) : LineMax;
    if (length && text[length - 1] == '\n')
        --length;
    std::string whole = Prefix;
    whole += escape(text, length);
    whole += '\n';
    write_all(whole);
}

void line(const char *format, ...) {
    va_list args;
    va_start(args, format);
    line_v(format, args);
    va_end(args);
}

void LineLimit::_write_counts(const std::string &key, Entry &e, double now) {
    std::string text = key + ", within the last minute:";
    const char *separator = " ";
    for (const auto &kind : e.counts) {
        text += separator + kind.first + " (" + std::to_string(kind.second) + (kind.second == 1 ? " time)" : " times)");
        separator = "; ";
    }
    line("%s", text.c_str());
    e.counts.clear();
    e.last_line = now;
}

void LineLimit::note(const std::string &key, const std::string &what, double now) {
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
        line("%s: %s", key.c_str(), what.c_str());
        it->second.last_line = now;
        return;
    }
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
        _write_counts(key, e, now);
}

void LineLimit::flush(double now) {
    std::lock_guard<std::mutex> lock(_lock);
    for (auto it = _entries.begin(); it != _entries.end();) {
        Entry &e = it->second;
        if (now - e.last_line < _interval) {
            ++it;
        } else if (!e.counts.empty()) {
            _write_counts(it->first == OverflowKey ? std::string("more") : it->first, e, now);
            ++it;
        } else {
            it = _entries.erase(it);
        }
    }
}

size_t LineLimit::keys() {
    std::lock_guard<std::mutex> lock(_lock);
    return _entries.size();
}

} // namespace service_log
