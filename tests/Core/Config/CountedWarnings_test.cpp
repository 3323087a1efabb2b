// Warnings counted by kind and file: one line each when told, in the order of their
// first, the first as it was.
#include "Core/DataTreeUtil.h"

#include "Core/Config/CountedWarnings.h"

#include <gtest/gtest.h>

#include <string>

using namespace data_tree_test;

namespace {

const char *const CutFormat = "%s(%u): value cut";
const char *const AgainFormat = "%s(%u): %s again";

class CountedWarningsTest : public LogTest {};

TEST_F(CountedWarningsTest, OneLinePerKindAndFileInTheOrderOfTheFirst) {
    CountedWarnings warnings("Reader");
    for (u32 line = 1; line <= 500; ++line) {
        warnings.add("a.lcfg", CutFormat, "a.lcfg", line);
        warnings.add("b.lcfg", AgainFormat, "b.lcfg", line, line % 2 ? "X" : "Y");
    }
    warnings.add("a.lcfg", AgainFormat, "a.lcfg", 7u, "Z");
    warnings.add("b.lcfg", CutFormat, "b.lcfg", 9u);
    warnings.add("b.lcfg", CutFormat, "b.lcfg", 10u);
    EXPECT_TRUE(logged().empty()) << "nothing told before the file has been read";

    warnings.tell();
    EXPECT_EQ(CaptureLogOutput::at_level('W'),
              "Reader> a.lcfg(1): value cut (the first of 500 such warnings in the file)\n"
              "Reader> b.lcfg(1): X again (the first of 500 such warnings in the file)\n"
              "Reader> a.lcfg(7): Z again\n"
              "Reader> b.lcfg(9): value cut (the first of 2 such warnings in the file)\n");

    // Told once: the next file starts afresh; forgotten untold, nothing is told.
    logged().clear();
    warnings.tell();
    warnings.add("a.lcfg", CutFormat, "a.lcfg", 3u);
    warnings.clear();
    warnings.tell();
    EXPECT_TRUE(logged().empty()) << logged_text();
    warnings.add("a.lcfg", CutFormat, "a.lcfg", 4u);
    warnings.tell();
    EXPECT_EQ(logged_text(), "a.lcfg(4): value cut\n");
}

} // namespace
