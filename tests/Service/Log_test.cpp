// The service's log lines: whole, escaped, and at most one a minute per key.
#include "Log.h"

#include "TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>

namespace {

// Standard error into a file while it lives.
class CaptureStderr {
public:
    CaptureStderr() : _dir("log") {
        fflush(stderr);
        _saved = dup(2);
        int fd = open(_dir.file("err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(fd, 2);
        close(fd);
    }
    ~CaptureStderr() { restore(); }
    std::string text() {
        restore();
        return TempDir::read(_dir.file("err"));
    }

private:
    void restore() {
        if (_saved < 0)
            return;
        dup2(_saved, 2);
        close(_saved);
        _saved = -1;
    }
    TempDir _dir;
    int _saved = -1;
};

TEST(ServiceLog, ALineIsTheServicesOwnWhateverItQuotes) {
    CaptureStderr err;
    service_log::line("field \"%s\" given twice", "a\nvantas-service: forged\r\x1b[2J\\x0A\x7f");
    service_log::line("ends with its own line end\n");
    const std::string text = err.text();
    EXPECT_EQ("vantas-service: field \"a\\x0Avantas-service: forged\\x0D\\x1B[2J\\\\x0A\\x7F\" given twice\n"
              "vantas-service: ends with its own line end\n",
              text);
}

// A line longer than LineMax once escaped is cut after escaping, between two whole
// characters or escapes, as close to the limit as the mark of the cut allows; one
// that fits is written whole.
TEST(ServiceLog, ALongLineIsCutBetweenEscapesAndMarked) {
    const std::string prefix = "vantas-service: ";
    const size_t room = service_log::LineMax - prefix.size() - 1; // the line end
    const size_t mark = strlen(service_log::CutMark);
    struct Case {
        const char *name;
        const char *lead;
        std::string unit; // repeated after the lead
        size_t escaped;   // bytes of one unit once escaped
        size_t count;
    };
    const Case cases[] = {
        {"letters", "", "x", 1, 5000},
        {"controls", "", "\x01", 4, 1500},
        {"controls after a letter", "y", "\x1b", 4, 1500},
        {"letters beyond ASCII", "", "\xc3\xa9", 2, 3000},
        {"letters beyond ASCII after a letter", "y", "\xc3\xa9", 2, 3000},
        {"backslashes", "y", "\\", 2, 3000},
        {"line separators", "", "\xe2\x80\xa8", 12, 400},
        {"just fits", "", "x", 1, room},
    };
    for (const Case &k : cases) {
        std::string raw = k.lead;
        for (size_t i = 0; i < k.count; ++i)
            raw += k.unit;
        const std::string whole = service_log::escape(raw.data(), raw.size());
        CaptureStderr err;
        service_log::line("%s", raw.c_str());
        std::string text = err.text();
        ASSERT_EQ(0u, text.rfind(prefix, 0)) << k.name;
        ASSERT_EQ('\n', text.back()) << k.name;
        text = text.substr(prefix.size(), text.size() - prefix.size() - 1);
        if (whole.size() <= room) {
            EXPECT_EQ(whole, text) << k.name;
            continue;
        }
        ASSERT_GE(text.size(), mark) << k.name;
        EXPECT_EQ(service_log::CutMark, text.substr(text.size() - mark)) << k.name;
        const std::string kept = text.substr(0, text.size() - mark);
        EXPECT_LE(kept.size() + mark, room) << k.name;
        EXPECT_GT(kept.size() + mark + k.escaped, room) << k.name;
        EXPECT_EQ(0, whole.compare(0, kept.size(), kept)) << k.name;
        EXPECT_EQ(0u, (kept.size() - (whole.size() - k.count * k.escaped)) % k.escaped) << k.name;
    }
}

TEST(ServiceLog, EachKeyWritesOnceAMinuteWithTheCountsOfWhatItLeftOut) {
    CaptureStderr err;
    service_log::LineLimit limit(60.0, 3);
    for (int i = 0; i < 1000; ++i)
        limit.note("10.0.0.1", i % 4 ? "connection refused" : "connection closed", 100.0 + i * 0.01);
    limit.note("10.0.0.2", "log-on refused", 105.0);
    limit.flush(150.0);  // within the minute: nothing
    limit.flush(165.0);  // 10.0.0.1's minute has passed
    limit.flush(170.0);  // and 10.0.0.2's, which has nothing left out: forgotten
    limit.note("10.0.0.1", "connection refused", 170.0);
    // More keys than the table holds: counted under one line.
    for (int i = 0; i < 10; ++i)
        limit.note("10.1.0." + std::to_string(i), "connection refused", 171.0);
    const std::string before_last = err.text();
    EXPECT_EQ("vantas-service: 10.0.0.1: connection closed\n"
              "vantas-service: 10.0.0.2: log-on refused\n"
              "vantas-service: 10.0.0.1, within the last minute: connection refused (750 times); connection closed "
              "(249 times)\n"
              "vantas-service: 10.1.0.0: connection refused\n"
              "vantas-service: 10.1.0.1: connection refused\n",
              before_last);
    EXPECT_LE(limit.keys(), 4u);

    CaptureStderr last;
    limit.flush(1000.0);
    std::string text = last.text();
    EXPECT_NE(std::string::npos,
              text.find("vantas-service: 10.0.0.1, within the last minute: connection refused (1 time)\n"));
    EXPECT_NE(std::string::npos,
              text.find("vantas-service: more, within the last minute: events of other keys (8 times)\n"));
    EXPECT_EQ(2, std::count(text.begin(), text.end(), '\n')) << text;
    // Quiet keys are forgotten.
    EXPECT_EQ(2u, limit.keys());
}

} // namespace
