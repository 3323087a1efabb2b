// The service's log lines: whole, escaped, and at most one a minute per key.
#include "Log.h"

#include "TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <memory>
#include <sstream>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

namespace {

// Standard error on the file `fd` (which the caller closes) until restored, at the
// latest when it ends.
class StderrOn {
public:
    explicit StderrOn(int fd) {
        fflush(stderr);
        _saved = dup(2);
        dup2(fd, 2);
    }
    ~StderrOn() { restore(); }
    StderrOn(const StderrOn &) = delete;
    StderrOn &operator=(const StderrOn &) = delete;

    void restore() {
        if (_saved < 0)
            return;
        dup2(_saved, 2);
        close(_saved);
        _saved = -1;
    }

private:
    int _saved = -1;
};

// Standard error into a file while it lives.
class CaptureStderr {
public:
    CaptureStderr() : _dir("log"), _fd(open(_dir.file("err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600)), _on(_fd) {
        close(_fd);
    }
    std::string text() {
        _on.restore();
        return TempDir::read(_dir.file("err"));
    }

private:
    TempDir _dir;
    int _fd;
    StderrOn _on;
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

// What a reader took of the lines "line 00000" on, some of them dropped: the lines
// kept, the counts of those dropped, and what is wrong, empty when nothing is. Each
// line is the next one due, or a count of those dropped in their place: the line
// after a count is the one past those it counts, and the lines kept and counted are
// `count`. The empty lines of what filled the pipe are no lines of the log's.
struct LogRead {
    size_t kept = 0, gaps = 0;
    std::string wrong;
};

LogRead read_lines_and_counts(const std::string &received, size_t count) {
    const std::string prefix = "vantas-service: ", numbered = prefix + "line ",
                      suffix = " dropped: the reader of the log lagged";
    LogRead read;
    size_t due = 0;
    std::istringstream lines(received);
    for (std::string line; std::getline(lines, line);) {
        if (line.empty())
            continue;
        if (line.rfind(numbered, 0) == 0) {
            char *end = nullptr;
            const size_t number = strtoull(line.c_str() + numbered.size(), &end, 10);
            if (number != due || *end || line.size() != numbered.size() + 5) {
                read.wrong = "\"" + line + "\" where line " + std::to_string(due) + " was due";
                return read;
            }
            ++due;
            ++read.kept;
            continue;
        }
        char *end = nullptr;
        const size_t dropped = line.rfind(prefix, 0) == 0 ? strtoull(line.c_str() + prefix.size(), &end, 10) : 0;
        if (dropped == 0 || std::string(end) != (dropped == 1 ? " line" : " lines") + suffix) {
            read.wrong = "\"" + line + "\" where line " + std::to_string(due) + " or a count was due";
            return read;
        }
        if (read.kept == 0) {
            read.wrong = "\"" + line + "\" before the first line";
            return read;
        }
        due += dropped;
        ++read.gaps;
    }
    if (due != count)
        read.wrong = std::to_string(read.kept) + " lines kept and " + std::to_string(due - read.kept) +
                     " counted, of " + std::to_string(count);
    return read;
}

// The reader of the tests below: however many gaps the log left, each with its count
// and every line kept or counted, it is content; a line lost, one out of its place
// or a count that does not add up, it is not.
TEST(ServiceLog, TheReaderOfDroppedLinesTakesSeveralGapsAndCatchesEveryLineAmiss) {
    auto numbered = [](std::initializer_list<int> numbers) {
        std::string text;
        for (int n : numbers) {
            char line[64];
            snprintf(line, sizeof(line), "line %05d", n);
            const std::string count = std::to_string(-n) + (n == -1 ? " line" : " lines");
            text += "vantas-service: " + (n >= 0 ? line : count + " dropped: the reader of the log lagged") + "\n";
        }
        return text;
    };
    // Lines by number, a count of n dropped as -n; all come to 8 lines.
    const struct {
        const char *name;
        std::string text;
        size_t kept, gaps; // when nothing is wrong
        const char *wrong; // what is said to be wrong; null when nothing is
    } cases[] = {
        {"one gap at the end", "\n\n" + numbered({0, 1, 2, -5}), 3, 1, nullptr},
        {"one gap of one line", numbered({0, 1, 2, 3, 4, 5, 6, -1}), 7, 1, nullptr},
        {"two gaps", numbered({0, 1, -2, 4, 5, -1, 7}), 5, 2, nullptr},
        {"three gaps", numbered({0, -1, 2, -1, 4, -1, 6, 7}), 5, 3, nullptr},
        {"three gaps, the last at the end", numbered({0, -2, 3, -1, 5, -2}), 3, 3, nullptr},
        {"no gap", numbered({0, 1, 2, 3, 4, 5, 6, 7}), 8, 0, nullptr},
        {"a line lost", numbered({0, 1, 3, 4, -4}), 0, 0, "\"vantas-service: line 00003\" where line 2 was due"},
        {"a line lost after a gap", numbered({0, -2, 4, -4}), 0, 0,
         "\"vantas-service: line 00004\" where line 3 was due"},
        {"two lines swapped", numbered({0, 2, 1, -5}), 0, 0, "\"vantas-service: line 00002\" where line 1 was due"},
        {"a line twice", numbered({0, 1, 1, 2, -5}), 0, 0, "\"vantas-service: line 00001\" where line 2 was due"},
        {"a count too high", numbered({0, 1, -3, 4, -3}), 0, 0,
         "\"vantas-service: line 00004\" where line 5 was due"},
        {"a count too low", numbered({0, 1, -2, 5, -3}), 0, 0, "\"vantas-service: line 00005\" where line 4 was due"},
        {"the last count too low", numbered({0, 1, -5}), 0, 0, "2 lines kept and 5 counted, of 8"},
        {"the last count missing", numbered({0, 1, 2}), 0, 0, "3 lines kept and 0 counted, of 8"},
        {"a count before the first line", numbered({-1, 1, -6}), 0, 0, "before the first line"},
        {"a count of none", numbered({0, 1}) + "vantas-service: 0 lines dropped: the reader of the log lagged\n", 0, 0,
         "\"vantas-service: 0 lines dropped: the reader of the log lagged\" where line 2 or a count was due"},
        {"a count cut short", numbered({0, 1}) + "vantas-service: 6 lines dropped: the rea\n", 0, 0,
         "where line 2 or a count was due"},
        {"a line cut short", numbered({0, 1}) + "vantas-service: line 000\n" + numbered({-6}), 0, 0,
         "\"vantas-service: line 000\" where line 2 was due"},
        {"two lines run together", numbered({0}) + "vantas-service: line 00001vantas-service: line 00002\n" +
                                       numbered({-6}),
         0, 0, "where line 1 was due"},
    };
    for (const auto &c : cases) {
        const LogRead read = read_lines_and_counts(c.text, 8);
        if (!c.wrong) {
            EXPECT_EQ("", read.wrong) << c.name;
            EXPECT_EQ(c.kept, read.kept) << c.name;
            EXPECT_EQ(c.gaps, read.gaps) << c.name;
        } else {
            EXPECT_NE(std::string::npos, read.wrong.find(c.wrong)) << c.name << ": " << read.wrong;
        }
    }
}

// Standard error on a pipe that is full of empty lines and not read while it lives:
// a pipe of `bytes` when given, of the system's size otherwise. It is filled through
// a file of its own, which does not block: the log's writes keep blocking.
class StderrOnAFullPipe {
public:
    explicit StderrOnAFullPipe(int bytes = 0) {
        int ends[2];
        if (pipe2(ends, O_CLOEXEC) != 0)
            return;
        if (bytes)
            fcntl(ends[1], F_SETPIPE_SZ, bytes);
        holds = size_t(fcntl(ends[1], F_GETPIPE_SZ));
        const int filler =
            open(("/proc/self/fd/" + std::to_string(ends[1])).c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        while (filler >= 0 && write(filler, "\n", 1) > 0) {
        }
        if (filler >= 0)
            close(filler);
        _on.reset(new StderrOn(ends[1]));
        close(ends[1]);
        read_end = ends[0];
    }
    ~StderrOnAFullPipe() {
        restore();
        if (read_end >= 0)
            close(read_end);
    }
    StderrOnAFullPipe(const StderrOnAFullPipe &) = delete;
    StderrOnAFullPipe &operator=(const StderrOnAFullPipe &) = delete;

    // Standard error back where it was: the pipe's last writer gone.
    void restore() {
        if (_on)
            _on->restore();
    }
    // A thread that reads the pipe into `into` until its writers are gone.
    std::thread reader(std::string *into) const {
        const int end = read_end;
        return std::thread([end, into] {
            char buffer[PIPE_BUF];
            for (ssize_t n; (n = read(end, buffer, sizeof(buffer))) > 0;)
                into->append(buffer, size_t(n));
        });
    }

    int read_end = -1;
    size_t holds = 0; // bytes

private:
    std::unique_ptr<StderrOn> _on;
};

// Standard error on a pipe that is full and not read while a Background lives: line()
// returns at once all the same. The queue keeps the first lines and drops the others;
// once the pipe is read, the lines kept come whole and in order, and in place of the
// dropped ones a line says how many, and together they are every line. The log's
// thread may take a write's worth of lines at any time before the reader is back,
// as the machine lets it run, and the queue more behind it: a gap or two.
TEST(ServiceLog, LinesPastTheQueueAreDroppedAndCountedOnceTheReaderIsBack) {
    StderrOnAFullPipe pipe;
    ASSERT_GE(pipe.read_end, 0);
    const size_t count = 3 * service_log::QueueMax;
    std::string received;
    std::thread reader;
    {
        service_log::Background log;
        for (size_t i = 0; i < count; ++i)
            service_log::line("line %05zu", i);
        reader = pipe.reader(&received);
    }
    pipe.restore();
    reader.join();

    const LogRead read = read_lines_and_counts(received, count);
    EXPECT_EQ("", read.wrong) << received.substr(received.size() - std::min(received.size(), size_t(300)));
    EXPECT_GE(read.gaps, 1u);
    EXPECT_GT(read.kept, 0u);
    // The queue's, and those the log's thread took for the write that waits.
    EXPECT_LE(read.kept, service_log::QueueMax + PIPE_BUF / strlen("vantas-service: line 00000\n"));
}

// A reader that takes a few writes and stalls again, three times: each time the
// lines past the queue are dropped, and once there is room again the next line
// comes after a line that says how many, and the last gap has its count too.
TEST(ServiceLog, EachStallOfTheReaderLeavesAGapWithItsCount) {
    // A pipe of one page, which one write fills.
    StderrOnAFullPipe pipe(4096);
    ASSERT_GE(pipe.read_end, 0);
    if (pipe.holds + PIPE_BUF >= service_log::QueueMax * strlen("vantas-service: line 00000\n"))
        GTEST_SKIP() << "a pipe here holds " << pipe.holds << " bytes, more than the log's queue";
    std::string received;
    // Reads until `bytes` more have come; a guard only keeps a log that writes no
    // more from holding up the test.
    auto take = [&](size_t bytes) {
        const size_t until = received.size() + bytes;
        pollfd p = {pipe.read_end, POLLIN, 0};
        char buffer[PIPE_BUF];
        ssize_t n = 0;
        while (received.size() < until && poll(&p, 1, 30000) > 0 &&
               (n = read(pipe.read_end, buffer, sizeof(buffer))) > 0)
            received.append(buffer, size_t(n));
        EXPECT_GE(received.size(), until) << "the log wrote no more";
    };
    const int stalls = 3;
    size_t count = 0;
    std::thread reader;
    {
        service_log::Background log;
        for (int stall = 0; stall < stalls; ++stall) {
            for (size_t i = 0; i < 2 * service_log::QueueMax; ++i)
                service_log::line("line %05zu", count++);
            // What the pipe held and the write the log's thread had waiting, then
            // lines it took since: the queue has room for the next.
            take(pipe.holds + PIPE_BUF + 1);
        }
        reader = pipe.reader(&received);
    }
    pipe.restore();
    reader.join();

    const LogRead read = read_lines_and_counts(received, count);
    EXPECT_EQ("", read.wrong);
    EXPECT_GE(read.gaps, size_t(stalls));
}

} // namespace
