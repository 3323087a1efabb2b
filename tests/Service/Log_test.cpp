// The service's log lines: whole, escaped, and at most one a minute per key.
#include "Log.h"

#include "TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <sstream>
#include <thread>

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

// Standard error on a pipe that is full and not read while a Background lives: line()
// returns at once all the same. The queue keeps the first lines and drops the others;
// once the pipe is read, the lines kept come whole and in order, then one line says
// how many were dropped, and together they are every line.
TEST(ServiceLog, LinesPastTheQueueAreDroppedAndCountedOnceTheReaderIsBack) {
    int ends[2];
    ASSERT_EQ(0, pipe2(ends, O_CLOEXEC));
    // Filled through a file of its own: the log's writes keep blocking.
    const int filler = open(("/proc/self/fd/" + std::to_string(ends[1])).c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(filler, 0);
    while (write(filler, "\n", 1) > 0) {
    }
    close(filler);
    fflush(stderr);
    const int saved = dup(2);
    dup2(ends[1], 2);
    close(ends[1]);

    const size_t count = 3 * service_log::QueueMax;
    std::string received;
    std::thread reader;
    {
        service_log::Background log;
        for (size_t i = 0; i < count; ++i)
            service_log::line("line %05zu", i);
        reader = std::thread([&] {
            char buffer[PIPE_BUF];
            for (ssize_t n; (n = read(ends[0], buffer, sizeof(buffer))) > 0;)
                received.append(buffer, size_t(n));
        });
    }
    dup2(saved, 2);
    close(saved);
    reader.join();
    close(ends[0]);

    std::istringstream lines(received.substr(std::min(received.size(), received.find_first_not_of('\n'))));
    size_t kept = 0, dropped = 0, counts = 0;
    for (std::string line; std::getline(lines, line);) {
        char expected[64];
        snprintf(expected, sizeof(expected), "vantas-service: line %05zu", kept);
        if (counts == 0 && line == expected) {
            ++kept;
            continue;
        }
        ++counts;
        const std::string prefix = "vantas-service: ", suffix = " lines dropped: the reader of the log lagged";
        ASSERT_EQ(0u, line.rfind(prefix, 0)) << line;
        ASSERT_GT(line.size(), prefix.size() + suffix.size()) << line;
        EXPECT_EQ(suffix, line.substr(line.size() - suffix.size())) << line;
        dropped = strtoull(line.c_str() + prefix.size(), nullptr, 10);
    }
    EXPECT_EQ(1u, counts) << received.substr(received.size() - std::min(received.size(), size_t(300)));
    EXPECT_GT(kept, 0u);
    // The queue's, and those the log's thread took for the write that waits.
    EXPECT_LE(kept, service_log::QueueMax + PIPE_BUF / strlen("vantas-service: line 00000\n"));
    EXPECT_EQ(count, kept + dropped) << kept << " kept";
}

} // namespace
