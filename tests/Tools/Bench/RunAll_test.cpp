// bench/run_all's table: each line a benchmark program prints is read whatever its
// form (a unit after the value, a range or none, a side that did not run), and
// every line with a goal gets its verdict.
#include "TempDir.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <sstream>
#include <string>
#include <sys/wait.h>

namespace {

// The verdict column's possible texts; None: a line without a goal.
enum class Verdict { None, Met, NotMet, NoFigure };

struct TableCase {
    const char *name;
    const char *line; // as a program prints it; its label is the case's name
    Verdict verdict;
};

const TableCase TableCases[] = {
    {"a ratio above its goal", "ratio heap 0.95 (0.90-1.01 over 5): a ratio above its goal", Verdict::Met},
    {"a ratio below its goal", "ratio heap 0.50 (0.40-0.60 over 5): a ratio below its goal", Verdict::NotMet},
    {"a ratio from one run", "ratio font_page 2.50: a ratio from one run", Verdict::Met},
    {"a ratio whose side did not run", "ratio xml n/a: a ratio whose side did not run", Verdict::NoFigure},
    {"a ratio without a goal", "ratio hash_text 1.20 (1.10-1.30 over 5): a ratio without a goal", Verdict::None},
    {"a figure with its unit before the colon", "time scene_cards60 1.234 ms: a figure with its unit before the colon",
     Verdict::Met},
    {"a figure over its goal with a unit", "time scene_cards60 2.5 ms: a figure over its goal with a unit",
     Verdict::NotMet},
    {"a figure with its range", "time menu_cpu_percent 4.92 (4.90-5.00 over 3): a figure with its range",
     Verdict::Met},
    {"a figure over its goal", "time play_frame_ms 1.8 (1.7-1.9 over 3): a figure over its goal", Verdict::NotMet},
    {"a figure without a goal", "time startup_ms 424: a figure without a goal", Verdict::None},
    {"a rate with its unit", "rate cfg 12.5 MB/s: a rate with its unit", Verdict::None},
};

// Runs run_all's table over `lines` as one program's (named "Sample"); its output.
std::string table_of(TempDir &temp, const std::string &lines) {
    temp.write("lines.txt", lines);
    temp.write("table.py", "import importlib.machinery, importlib.util, sys\n"
                           "loader = importlib.machinery.SourceFileLoader('run_all', sys.argv[1])\n"
                           "module = importlib.util.module_from_spec(importlib.util.spec_from_loader('run_all', loader))\n"
                           "loader.exec_module(module)\n"
                           "lines = open(sys.argv[2]).read().splitlines()\n"
                           "module.print_tables([module.read_line('Sample', l) for l in lines], False)\n");
    std::string command = "python3 '" + temp.file("table.py") + "' '" VANTAS_RUN_ALL "' '" + temp.file("lines.txt") +
                          "' 2>&1";
    std::string output;
    FILE *pipe = popen(command.c_str(), "r");
    if (!pipe)
        return output;
    char buffer[512];
    size_t n;
    while ((n = fread(buffer, 1, sizeof(buffer), pipe)) > 0)
        output.append(buffer, n);
    int status = pclose(pipe);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << output;
    return output;
}

// The verdict a row of the table shows.
Verdict verdict_of(const std::string &row) {
    if (row.find(" NOT met ") != std::string::npos)
        return Verdict::NotMet;
    if (row.find(" no figure ") != std::string::npos)
        return Verdict::NoFigure;
    if (row.find(" met ") != std::string::npos)
        return Verdict::Met;
    return Verdict::None;
}

TEST(RunAll, EveryLineIsReadAndEveryGoalGetsItsVerdict) {
    TempDir temp("run-all");
    ASSERT_TRUE(temp.ok());
    std::string lines;
    for (const TableCase &c : TableCases)
        lines += std::string(c.line) + "\n";
    const std::string table = table_of(temp, lines);
    for (const TableCase &c : TableCases) {
        SCOPED_TRACE(c.name);
        std::istringstream rows(table);
        std::string row, found;
        while (std::getline(rows, row))
            if (row.size() >= strlen(c.name) && row.compare(row.size() - strlen(c.name), strlen(c.name), c.name) == 0)
                found = row;
        ASSERT_FALSE(found.empty()) << table;
        EXPECT_EQ(0u, found.find("Sample ")) << found;
        EXPECT_EQ(int(c.verdict), int(verdict_of(found))) << found;
    }
}

} // namespace
