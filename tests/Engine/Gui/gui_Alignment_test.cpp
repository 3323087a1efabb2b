// Alignment words to fractions and codes, and the words each direction refuses.
#include "LogCapture.h"

#include "Core/Base/Assert.h"
#include "Engine/Gui/gui_Alignment.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace {

// Checks how horizontal and vertical alignment turn words into a fraction and a code, and how they
// refuse words they do not know. The tests call set() through the Alignment base, so one loop
// serves both directions, then read the fraction from value and the code from get(). A refused
// word raises AssertionFailure, leaves value as it was and writes to the log.
TEST(Alignment, WordsGiveTheirFractionAndCode) {
    struct Case {
        bool horizontal;
        const char *word;
        f32 value;
        u32 code;
    } cases[] = {
        {true, "alignLeft", 0.0f, Alignment::alignLeft},
        {true, "alignCenter", 0.5f, Alignment::alignCenter},
        {true, "alignRight", 1.0f, Alignment::alignRight},
        {false, "alignTop", 0.0f, Alignment::alignTop},
        {false, "alignCenter", 0.5f, Alignment::alignCenter},
        {false, "alignBottom", 1.0f, Alignment::alignBottom},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.word);
        // 0.25 is none of the expected fractions, so a set() that changed nothing would fail.
        HorAlignment h(0.25f);
        VerAlignment v(0.25f);
        Alignment &a = c.horizontal ? static_cast<Alignment &>(h) : v;
        a.set(c.word);
        EXPECT_EQ(c.value, a.value);
        EXPECT_EQ(c.code, a.get());
    }
}

// The code depends on which side of 0.5 the value lies: 0.25 gives 0 or 3, exactly 0.5 gives 1,
// and 0.75 gives 2 or 4. NaN must land with the low values.
TEST(Alignment, CodesFollowTheValueSetDirectly) {
    struct Case {
        f32 value;
        u32 hor, ver;
    } cases[] = {
        {0.0f, 0, 3}, {0.25f, 0, 3}, {0.5f, 1, 1}, {0.75f, 2, 4}, {1.0f, 2, 4}, {-1.0f, 0, 3}, {NAN, 0, 3},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.value);
        HorAlignment h(c.value);
        VerAlignment v(c.value);
        EXPECT_EQ(c.hor, h.get());
        EXPECT_EQ(c.ver, v.get());
    }
    EXPECT_EQ(0.0f, HorAlignment().value);
    EXPECT_EQ(0.0f, VerAlignment().value);
}

TEST(Alignment, OtherWordsAreRefusedAndLeaveTheValue) {
    CaptureLogOutput::install();
    // Words must match exactly, in case and without a trailing space, and each direction refuses
    // the other's edge words.
    struct Case {
        bool horizontal;
        const char *word;
    } cases[] = {
        {true, "alignleft"}, {true, "alignTop"}, {true, ""}, {true, "alignCenter "},
        {false, "aligntop"}, {false, "alignLeft"}, {false, "alignRight"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.word);
        CaptureLogOutput::lines().clear();
        HorAlignment h(0.75f);
        VerAlignment v(0.75f);
        Alignment &a = c.horizontal ? static_cast<Alignment &>(h) : v;
        try {
            a.set(c.word);
            ADD_FAILURE() << "accepted";
        } catch (const AssertionFailure &f) {
            EXPECT_STREQ("gui_Alignment", f.file);
            EXPECT_STREQ("i", f.expression);
        }
        EXPECT_EQ(0.75f, a.value);
        // The horizontal refusal writes the word first, as a raw line.
        std::string raw;
        for (const CapturedLine &line : CaptureLogOutput::lines())
            if (line.level == 'r')
                raw += line.text;
        if (c.horizontal) {
            EXPECT_EQ(0u, raw.find("al = (")) << raw;
        }
        // This checks both ways: a horizontal refusal must write the quoted word, and a vertical
        // one must not.
        EXPECT_EQ(c.horizontal, raw.find(std::string("\"") + c.word + "\"\n") != std::string::npos) << raw;
        EXPECT_TRUE(CaptureLogOutput::contains(c.horizontal ? "at HorAlignment::set() in gui_Alignment"
                                                            : "at VerAlignment::set() in gui_Alignment"))
            << CaptureLogOutput::all_text();
    }
    Log::close();
}

} // namespace
