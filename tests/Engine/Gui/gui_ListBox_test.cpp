// The list box: its cells, row images and hit region built from the templates and
// columns, the window that follows the selection, the slider, the buttons and the
// wheel, keys and clicks, texts cut to their columns, and lists that are empty, have
// no row height or get rows that do not match their columns.
#include "WidgetFixture.h"
#include "Engine/Scene/FontFixture.h"

#include "Engine/Gui/gui_ListBox.h"
#include "Engine/Gui/gui_PushButton.h"
#include "Engine/Gui/gui_Slider.h"

namespace gui_test {
namespace {

using Pix = packwriter::Image;

// a 3 wide, b 2, c 4, the space 1, the point 1, all 5 high.
const char *const ListSheet = ".###.##.####.#.#";

class ListBoxTest : public GuiTest {
protected:
    void SetUp() override {
        GuiTest::SetUp();
        font_file = write_font_info(*this, "small", install_sheet(*this, "Small", sheet_of({ListSheet}, 5)), "abc .");
        build_package({{"row_0", Pix(40, 6, Blue)},
                       {"row_1", Pix(40, 6, Green)},
                       {"up", Pix(4, 4, Red)},
                       {"down", Pix(4, 4, Red)},
                       {"bar_0", Pix(4, 30, Red)},
                       {"bar_1", Pix(4, 30, Red)},
                       {"bar_2", Pix(1, 1, Red)},
                       {"bar_3", Pix(4, 30, Red)},
                       {"bar_4", Pix(4, 30, Red)},
                       {"bar_5", Pix(1, 1, Red)},
                       {"bar_6", Pix(4, 4, White)}});
        write_text("white.lcfg", "color-info\n{\n  text_color_active { r = 1 g = 1 b = 1 }\n"
                                 "  text_color_focus { r = 1 g = 1 b = 0 }\n}\n");
        write_text("grey.lcfg", "color-info\n{\n  text_color_active { r = 0.5 g = 0.5 b = 0.5 }\n}\n");
        CaptureLogOutput::lines().clear();
    }

    // A list box of `count` rows 6 high with two columns, a slider and two buttons,
    // at (4, 2), whose texts are "r<i>" cut to their columns.
    std::string list(const std::string &extra = "", int count = 5) const {
        return "id:s = \"LIST\" x = 4 y = 2 item_count = " + std::to_string(count) + "\n" +
               "Label { font_info:s = \"" + font_file + "\" }\n"
               "Image { images:s = \"Gui:widgets.row_*\" }\n"
               "Column { width = 20 color_info:s = \"" + path("white.lcfg") + "\" }\n"
               "Column { width = 12 color_info:s = \"" + path("white.lcfg") + "\" }\n"
               "PushButton { id:s = \"UP\" images:s = \"Gui:widgets.up\" x = 44 y = 0 }\n"
               "PushButton { id:s = \"DOWN\" images:s = \"Gui:widgets.down\" x = 44 y = 26 }\n"
               "Slider { id:s = \"BAR\" images:s = \"Gui:widgets.bar_*\" x = 44 y = 0 }\n" + extra;
    }

    void fill(ListBox &box, int rows) {
        for (int i = 0; i < rows; ++i) {
            const std::string first = std::string(size_t(i % 4 + 1), 'a'), second = std::string(size_t(i % 3 + 1), 'b');
            const char *texts[2] = {first.c_str(), second.c_str()};
            box.add_row(texts, 2);
        }
    }

    static std::string shown(ListBox &box) {
        std::string out;
        for (u32 k = 0; k < box.visible_rows(); ++k) {
            const Label &cell = box.cell(k, 0);
            out += cell.lines().count() ? cell.lines()[0].text() : "-";
            out += k + 1 < box.visible_rows() ? "|" : "";
        }
        return out;
    }

    void tick() { Core::Instance()->update(16); }

    std::string font_file;
};

TEST_F(ListBoxTest, CellsAndRowImagesAreCopiedFromTheTemplatesRowByRow) {
    ListBox box;
    describe(&box, list("item_height = 20"));
    ASSERT_EQ(5u, box.visible_rows());
    ASSERT_EQ(2u, box.column_count());
    ASSERT_EQ(5u, box.row_image_count());
    EXPECT_EQ(20.0f, box.item_height());
    const Matrix2D<float> &t = box.template_label()->transform;
    const Matrix2D<float> &cell = box.cell(2, 1).transform;
    EXPECT_EQ(t.m[2] + 20, cell.m[2]) << "the first column's width";
    EXPECT_EQ(t.m[5] + 40, cell.m[5]) << "two rows of 20";
    EXPECT_EQ(0xFFFFFFFFu, box.cell(2, 1).color());
    EXPECT_EQ(0xFFFFFF00u, box.column(1).selected_color);
    EXPECT_EQ(40.0f, box.row_image(3).transform.m[5] - box.row_image(0).transform.m[5] - 20.0f);
    EXPECT_FALSE(box.template_label()->is_visible()) << "the patterns themselves are not shown";
    EXPECT_TRUE(box.cell(4, 1).is_visible());
    EXPECT_EQ("UP", std::string(box.up_button()->id().text()));
    EXPECT_EQ("DOWN", std::string(box.down_button()->id().text()));
    EXPECT_FALSE(box.slider()->is_active());
    EXPECT_EQ(0u, box.slider()->fill_shown);
    // The hit region: the rows, up to the up button, in screen coordinates.
    EXPECT_EQ("(4, 2)(48, 2)(48, 102)(4, 102)", text_of(box.hot_spot().polygon()));
    EXPECT_TRUE(log_lines('E', "ListBox").empty());

    // Without a row image the pitch must be given; without buttons the region is as
    // wide as the columns.
    ListBox plain;
    describe(&plain, "item_count = 2 item_height = 7 Label { font_info:s = \"" + font_file +
                         "\" } Column { width = 30 color_info:s = \"" + path("grey.lcfg") + "\" }");
    EXPECT_EQ("(0, 0)(30, 0)(30, 14)(0, 14)", text_of(plain.hot_spot().polygon()));
    EXPECT_EQ(0xFF7F7F7Fu, plain.column(0).color);
    EXPECT_EQ(0xFFFFFFFFu, plain.column(0).selected_color) << "a colour node that is missing is white";
}

TEST_F(ListBoxTest, TheWindowFollowsTheSelection) {
    ListBox box;
    describe(&box, list());
    box.add_event_handler(&stage);
    fill(box, 12);
    EXPECT_EQ("a|aa|aaa|aaaa|a", shown(box));
    const struct {
        i32 select, first;
        const char *cells;
    } steps[] = {{11, 7, "aaaa|a|aa|aaa|aaaa"}, {3, 3, "aaaa|a|aa|aaa|aaaa"}, {5, 3, "aaaa|a|aa|aaa|aaaa"},
                 {0, 0, "a|aa|aaa|aaaa|a"},     {-1, 0, "a|aa|aaa|aaaa|a"},    {40, 0, "a|aa|aaa|aaaa|a"}};
    for (const auto &s : steps) {
        box.set_selection(s.select);
        EXPECT_EQ(s.select, box.selected());
        EXPECT_EQ(s.first, box.first()) << s.select;
        EXPECT_EQ(s.cells, shown(box)) << s.select;
    }
    // The selected row's cells and row image are highlighted, the others not.
    box.set_selection(4);
    for (u32 k = 0; k < 5; ++k) {
        EXPECT_EQ(k == 4 ? 0xFFFFFF00u : 0xFFFFFFFFu, box.cell(k, 0).color()) << k;
        EXPECT_EQ(k == 4 ? 1.0f : 0.0f, box.row_image(k).frame_position) << k;
    }
    box.set_selection(5);
    EXPECT_EQ(0xFFFFFF00u, box.cell(4, 1).color()) << "row 5 in the last slot";
    EXPECT_EQ(0.0f, box.row_image(3).frame_position);
    EXPECT_TRUE(stage.take().empty()) << "selecting raises nothing";
}

TEST_F(ListBoxTest, UpAndDownMoveASelectionOtherKeysAreRaised) {
    ListBox box;
    describe(&box, list());
    box.add_event_handler(&stage);
    fill(box, 3);
    const struct {
        i32 before;
        int key;
        i32 after;
        const char *event;
    } steps[] = {
        {-1, 38, -1, "LIST 0 38 0"}, {-1, 40, -1, "LIST 0 40 0"}, {0, 38, 0, ""}, {0, 40, 1, ""},
        {2, 40, 2, ""},              {1, 13, 1, "LIST 0 13 0"},   {7, 40, 7, "LIST 0 40 0"},
    };
    for (const auto &s : steps) {
        box.set_selection(s.before);
        box.on_key_down(s.key);
        EXPECT_EQ(s.after, box.selected()) << s.before << " key " << s.key;
        EXPECT_EQ(*s.event ? std::vector<std::string>{s.event} : std::vector<std::string>{}, stage.take());
    }
}

TEST_F(ListBoxTest, ALeftClickSelectsTheRowUnderTheCursor) {
    ListBox box;
    describe(&box, list());
    box.add_event_handler(&stage);
    fill(box, 8);
    box.set_selection(7); // the window shows rows 3 to 7
    Cursor *cursor = Cursor::Instance();
    cursor->hot_point = {0, 0};
    const struct {
        f32 x, y;
        int button;
        i32 selected;
    } clicks[] = {
        {10, 2, 0, 3}, {30, 14.5f, 0, 5}, {10, 31.9f, 0, 7}, // rows are 6 high from y 2
        {10, 20, 1, 7},                                   // another button: nothing
        {60, 10, 0, 7},                                   // outside the rows: nothing
    };
    for (const auto &c : clicks) {
        cursor->position.x = c.x;
        cursor->position.y = c.y;
        box.on_button_down(c.button);
        EXPECT_EQ(c.selected, box.selected()) << c.x << ", " << c.y;
    }
    EXPECT_TRUE(stage.take().empty());
    // Below the last row: nothing, even inside the region.
    box.clear();
    fill(box, 2);
    box.set_selection(0);
    cursor->position.x = 10;
    cursor->position.y = 20;
    box.on_button_down(0);
    EXPECT_EQ(0, box.selected());
}

TEST_F(ListBoxTest, TheButtonsTheSliderAndTheWheelScrollTheWindow) {
    ScreenItem root;
    describe(&root, "ListBox {\n" + list() + "}\n");
    root.add_event_handler(&stage);
    ListBox &box = *static_cast<ListBox *>(root.child_item(0));
    fill(box, 9);
    tick();
    EXPECT_TRUE(box.slider()->is_active()) << "more rows than the window shows";
    EXPECT_EQ(0.0f, box.slider()->value);

    box.up_button()->on_button_down(0);
    EXPECT_EQ(0, box.first()) << "already at the top";
    EXPECT_EQ(std::vector<std::string>{"LIST 1 0 0"}, stage.take()) << "raised under the list's id";
    box.down_button()->on_key_down(13);
    EXPECT_EQ(1, box.first());
    EXPECT_EQ(std::vector<std::string>{"LIST 0 13 0"}, stage.take());
    tick();
    EXPECT_FLOAT_EQ(0.25f, box.slider()->value) << "the slider follows the window";
    EXPECT_EQ("aa|aaa|aaaa|a|aa", shown(box));

    box.slider()->value = 0.8f;
    box.slider()->on_key_down(38);
    EXPECT_EQ(3, box.first()) << "trunc(4 x 0.8)";
    EXPECT_EQ(std::vector<std::string>{"LIST 0 38 0"}, stage.take());

    for (int i = 0; i < 3; ++i)
        box.on_wheel(-1.0f, 16);
    EXPECT_EQ(4, box.first()) << "down to the last window";
    box.on_wheel(1.0f, 16);
    EXPECT_EQ(3, box.first());
    EXPECT_TRUE(stage.take().empty());
    tick();
    EXPECT_EQ("aaaa|a|aa|aaa|aaaa", shown(box));

    // Back to fewer rows than slots: the slider is switched off, the rest stays empty.
    box.clear();
    fill(box, 2);
    tick();
    EXPECT_FALSE(box.slider()->is_active());
    EXPECT_EQ(0, box.first()) << "the window comes back over the rows";
    EXPECT_EQ("a|aa|||", shown(box));
    EXPECT_EQ(0.0f, box.row_image(4).frame_position);
}

TEST_F(ListBoxTest, TextsAreCutToTheirColumns) {
    ListBox box;
    describe(&box, list());
    const struct {
        const char *source;
        f32 width;
        const char *out;
    } cases[] = {{"abc", 9, "abc"},          {"abcabc", 18, "abcabc"}, {"abcabc", 17, "abcab..."},
                 {"abcabc", 12, "abc..."},   {"abcabc", 3, "..."},     {"abcabc", 2, ""},
                 {"", 0, ""}};
    for (const auto &c : cases) {
        AString out;
        box.fit_text(AString(c.source), c.width, out);
        EXPECT_STREQ(c.out, out.text()) << c.source << " in " << c.width;
    }
    // add_row cuts each text to its own column (20 and 12 pixels).
    const char *texts[2] = {"aaaaaaa", "cccc"};
    box.add_row(texts, 2);
    EXPECT_STREQ("aaaaa...", box.text(0, 0).text());
    EXPECT_STREQ("cc...", box.text(0, 1).text());
}

TEST_F(ListBoxTest, EmptyListsAndMismatchedRowsAreHandledSafely) {
    {
        // No rows: keys, clicks, the wheel, the buttons and the slider move nothing.
        ScreenItem root;
        describe(&root, "ListBox {\n" + list() + "}\n");
        ListBox &box = *static_cast<ListBox *>(root.child_item(0));
        box.add_event_handler(&stage);
        tick();
        box.on_key_down(40);
        box.on_wheel(-1.0f, 16);
        box.down_button()->on_button_down(0);
        box.slider()->value = 1.0f;
        box.slider()->on_key_down(39);
        Cursor::Instance()->position = {10, 10, 25};
        box.on_button_down(0);
        tick();
        EXPECT_EQ(0, box.first());
        EXPECT_EQ(-1, box.selected());
        EXPECT_EQ(3u, stage.take().size());
    }
    {
        // No row height: an error, no cells; the rows are still kept and selectable.
        ListBox box;
        describe(&box, "id:s = \"FLAT\" item_count = 4 Label { font_info:s = \"" + font_file +
                           "\" } Column { width = 30 color_info:s = \"" + path("white.lcfg") + "\" }");
        EXPECT_EQ((std::vector<std::string>{"\"FLAT\" has no row height (item_height, or a row Image): it shows no "
                                            "rows\n"}),
                  log_lines('E', "ListBox"));
        EXPECT_EQ(0u, box.visible_rows());
        const char *one[1] = {"a"};
        box.add_row(one, 1);
        box.set_selection(0);
        box.on_key_down(40);
        Cursor::Instance()->position = {0, 0, 25};
        box.on_button_down(0);
        tick();
        EXPECT_EQ(0, box.selected());
    }
    CaptureLogOutput::lines().clear();
    {
        // More texts than columns: the rest is left out; fewer: the others stay empty.
        ListBox box;
        describe(&box, list());
        const char *three[3] = {"a", "b", "c"};
        box.add_row(three, 3);
        box.add_row(three, 1);
        box.add_row(nullptr, 0);
        EXPECT_EQ(3u, box.row_count());
        EXPECT_STREQ("b", box.text(0, 1).text());
        EXPECT_STREQ("", box.text(1, 1).text());
        EXPECT_EQ((std::vector<std::string>{"\"LIST\": a row of 3 texts in 2 columns; the rest left out\n"}),
                  log_lines('W', "ListBox"));
    }
    {
        // A column without colours, a colour file that cannot be read, no template label.
        ListBox box;
        describe(&box, "id:s = \"BAD\" item_count = 2 item_height = 5 Column { width = 9 }\n"
                       "Column { width = 9 color_info:s = \"" + path("missing.lcfg") + "\" }");
        EXPECT_EQ(0u, box.visible_rows());
        EXPECT_EQ(0xFFFFFFFFu, box.column(1).color);
        const std::vector<std::string> errors = log_lines('E', "ListBox");
        ASSERT_EQ(3u, errors.size());
        EXPECT_EQ("\"BAD\": column 0 has no color_info: white text\n", errors[0]);
        EXPECT_EQ("\"BAD\" has no Label to copy its cells from: it shows no rows\n", errors[2]);
        AString out;
        box.fit_text(AString("abcabc"), 2, out);
        EXPECT_STREQ("abcabc", out.text()) << "without a font nothing can be measured";
    }
}

TEST_F(ListBoxTest, ASecondDescriptionRebuildsTheCells) {
    ScreenItem root;
    describe(&root, "ListBox {\n" + list() + "}\n");
    ListBox &box = *static_cast<ListBox *>(root.child_item(0));
    fill(box, 3);
    describe(&box, list("", 2));
    EXPECT_EQ(2u, box.visible_rows());
    // The children: the 5 parts of the file, 2 x 2 cells and 2 row images.
    EXPECT_EQ(11u, box.child_count());
    // The rows stay; the new cells show them from the next update.
    EXPECT_EQ(3u, box.row_count());
    tick();
    EXPECT_EQ("a|aa", shown(box));
}

} // namespace
} // namespace gui_test
