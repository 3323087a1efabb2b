// Test helpers: a log output that keeps every line, and a message-box recorder.
#pragma once

#include "Core/Text/Hash.h"
#include "Core/Debug/Log.h"
#include "Core/Debug/LogOutput.h"
#include "Win32/MsgBox.h"

#include <string>
#include <vector>

// Keeps log lines and message-box calls in memory so that tests can check them afterwards. The
// capture output appends a tagged record for each call the log makes to a vector that its
// instances share, and the static queries read that vector, so a test calls install() first and
// needs no pointer to the output. The recorder sends message boxes to its own vector for as long
// as it exists.
struct CapturedLine {
    char level; // 'r' raw, 'i', 'W', 'E', 'F'
    std::string category;
    std::string text;
};

class CaptureLogOutput : public LogOutput {
public:
    static std::vector<CapturedLine> &lines() {
        static std::vector<CapturedLine> all;
        return all;
    }
    static LogOutput *create() { return new CaptureLogOutput; }
    static u32 id() { return hash_string("CaptureLogOutput"); }

    bool open() override { return true; }
    bool close() override { return true; }
    void raw(const char *text) override { lines().push_back({'r', "", text}); }
    // A null category is stored as an empty string, but the text must not be null because it goes
    // straight into a std::string.
    void info(const char *c, const char *t) override { lines().push_back({'i', c ? c : "", t}); }
    void warning(const char *c, const char *t) override { lines().push_back({'W', c ? c : "", t}); }
    void error(const char *c, const char *t) override { lines().push_back({'E', c ? c : "", t}); }
    void fatal(const char *c, const char *t) override { lines().push_back({'F', c ? c : "", t}); }

    // Installs one capture output (closing whatever the log held) and clears the record.
    static void install() {
        Log::close();
        Log::register_output_type(id(), &create);
        Log::add_output(id());
        Log::enable_output(id(), true);
        // Clearing comes last so that anything logged while outputs are swapped stays out of the
        // test's record.
        lines().clear();
    }
    static bool contains(const std::string &part) {
        for (const CapturedLine &line : lines())
            if (line.text.find(part) != std::string::npos)
                return true;
        return false;
    }
    // The lines of one level as "<category>> <text>", in order.
    static std::string at_level(char level) {
        // Entries are joined without a separator: "a" in category X and "b" in Y give "X> aY> b".
        std::string out;
        for (const CapturedLine &line : lines())
            if (line.level == level)
                out += line.category + "> " + line.text;
        return out;
    }
    static std::string all_text() {
        std::string out;
        for (const CapturedLine &line : lines())
            out += line.text;
        return out;
    }
};

struct MessageBoxRecord {
    std::string text, caption;
    UINT type;
};

class MessageBoxRecorder {
public:
    MessageBoxRecorder() { platform_set_message_box_hook(&hook, this); }
    // Removing the hook keeps later message boxes from reaching a destroyed recorder through the
    // user pointer.
    ~MessageBoxRecorder() { platform_set_message_box_hook(nullptr, nullptr); }
    std::vector<MessageBoxRecord> boxes;

private:
    static int hook(const char *text, const char *caption, UINT type, void *user) {
        static_cast<MessageBoxRecorder *>(user)->boxes.push_back({text, caption, type});
        return IDOK;
    }
};
