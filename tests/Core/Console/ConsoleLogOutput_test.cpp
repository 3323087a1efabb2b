// The log's output into the console window's text.
#include "Core/Console/ConsoleLogOutput.h"
#include "Core/Console/ConsolePane.h"

#include <gtest/gtest.h>

#include <string>

// The console keeps every line, enabled or not.
TEST(ConsoleLogOutput, WritesWhetherEnabledOrNotAndKeepsLongLinesWithTheirHead) {
    console_pane_clear();
    ConsoleLogOutput console;
    console.info("Core", "kept\n");
    console.raw("plain\n");
    EXPECT_STREQ(console_pane_text(), "[i] Core            > kept\nplain\n");

    // Long lines are kept up to 4095 characters with their head.
    const std::string head = "[E] Core            > ";
    for (size_t length : {size_t(3000), 4095 - head.size(), size_t(5000)}) {
        console_pane_clear();
        console.error("Core", std::string(length, 'x').c_str());
        std::string kept = head + std::string(length, 'x');
        EXPECT_EQ(console_pane_text(), kept.substr(0, 4095)) << length;
    }
}
