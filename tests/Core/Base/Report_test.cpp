// Messages of the lowest layers: formatted once and handed to the installed
// reporter with their level and category; dropped while none is installed.
#include "Core/Base/Report.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Owns copies of the strings, so a kept message stays valid after the reporter call has returned.
struct Message {
    ReportLevel level;
    std::string category, text;
};
std::vector<Message> g_messages;

void keep(ReportLevel level, const char *category, const char *text) {
    // Raw messages arrive with a null category, and building a std::string from null is undefined,
    // so a marker takes its place.
    g_messages.push_back({level, category ? category : "(none)", text});
}

struct MessageReporterSwap {
    // Installs the reporter, remembers the one before for the destructor, and empties the list so
    // that each test sees its own messages.
    explicit MessageReporterSwap(MessageReporter reporter) : previous(set_message_reporter(reporter)) { g_messages.clear(); }
    ~MessageReporterSwap() { set_message_reporter(previous); }
    MessageReporter previous;
};

} // namespace

TEST(Report, EachLevelReachesTheReporterFormatted) {
    MessageReporterSwap swap(&keep);
    report_warning("Memory", "list is full (%i)\n", 64);
    report_error("RegionAlloc", "request of %u bytes\n", 70000u);
    // "%5s" pads "b" to five characters, which shows that widths are applied before the reporter
    // gets the text.
    report_raw("%s|%5s|\n", "a", "b");
    ASSERT_EQ(g_messages.size(), 3u);
    EXPECT_EQ(g_messages[0].level, ReportLevel::Warning);
    EXPECT_EQ(g_messages[0].category, "Memory");
    EXPECT_EQ(g_messages[0].text, "list is full (64)\n");
    EXPECT_EQ(g_messages[1].level, ReportLevel::Error);
    EXPECT_EQ(g_messages[1].category, "RegionAlloc");
    EXPECT_EQ(g_messages[1].text, "request of 70000 bytes\n");
    EXPECT_EQ(g_messages[2].level, ReportLevel::Raw);
    EXPECT_EQ(g_messages[2].category, "(none)");
    EXPECT_EQ(g_messages[2].text, "a|    b|\n");
}

TEST(Report, LongTextIsCutNotOverrun) {
    MessageReporterSwap swap(&keep);
    std::string long_text(10000, 'x');
    report_raw("%s", long_text.c_str());
    ASSERT_EQ(g_messages.size(), 1u);
    // Of 10000 characters 4095 arrive, which with the terminating zero makes 4096 bytes; the rest
    // is dropped without a second message.
    EXPECT_EQ(g_messages[0].text, std::string(4095, 'x'));
}

TEST(Report, DroppedWithNoReporter) {
    MessageReporterSwap swap(nullptr);
    report_error("Nobody", "hears %s\n", "this");
    // The swap emptied the list, so anything in it now would have come from this call.
    EXPECT_TRUE(g_messages.empty());
}
