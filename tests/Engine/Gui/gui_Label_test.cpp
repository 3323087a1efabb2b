// Labels on a started device with fonts from hand-painted sheets: texts split into
// lines or read from files, the size, the line textures and their reuse, colour and
// transparency, copies, a screen of aligned labels drawn to the expected pixels, and
// the text coming back after a device reset.
#include "GuiFixture.h"
#include "Screenshots.h"
#include "Engine/Scene/FontFixture.h"

#include "Core/IO/FileSystem.h"
#include "Engine/Gui/gui_Label.h"

#include <cmath>
#include <map>

#include <sys/stat.h>

namespace gui_test {
namespace {

// a 3 wide, b 2, c 4, the space 1, all 5 high; kerning 0.
const char *const SmallSheet = ".###.##.####.#";

class LabelTest : public GuiTest {
protected:
    void SetUp() override {
        GuiTest::SetUp();
        ScreenItem::register_widget_types();
        font_file = write_font_info(*this, "small", install_sheet(*this, "Small", sheet_of({SmallSheet}, 5)), "abc ");
    }

    // A label read from the CFG text of its node (its keys, inside "Label { }").
    void build(Label *label, const std::string &keys) {
        Desc desc("Label\n{\n  font_info:s = \"" + font_file + "\"\n" + keys + "\n}\n");
        ASSERT_TRUE(desc.ok) << keys;
        label->process_desc(desc.root()->child(0));
    }

    static std::vector<std::string> lines_of(const Label &label) {
        std::vector<std::string> out;
        for (u32 i = 0; i < label.lines().count(); ++i)
            out.push_back(label.lines()[i].text());
        return out;
    }

    std::string font_file;
};

TEST_F(LabelTest, TextsSplitAtBackslashN) {
    struct Case {
        const char *text;
        std::vector<std::string> lines;
    } cases[] = {
        {nullptr, {}},
        {"", {""}},
        {"ab\\nc", {"ab", "c"}},
        {"ab\\n", {"ab", ""}},
        {"\\n\\n", {"", "", ""}},
        {"a\\tb\\", {"a\\tb\\"}},     // a backslash before another letter, or last, stays
        {"a\nb", {"a\nb"}},             // a newline character is no separator
        {"50%\\n%s%d", {"50%", "%s%d"}}, // printf signs are text
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text ? c.text : "(null)");
        Label label;
        build(&label, "");
        label.set_text(c.text);
        EXPECT_EQ(c.lines, lines_of(label));
        EXPECT_GE(label.line_textures().count(), label.lines().count());
    }
    // Percent signs are measured literally: "a%sb" is a and b, the rest unknown.
    Label label;
    build(&label, "text:s = \"a%sb\"");
    EXPECT_EQ(5.0f, label.get_frame_size().x);
}

TEST_F(LabelTest, TextFromAFileOnDisk) {
    write_text("crlf.txt", "one\r\n\r\ntwo\r\n");
    write_text("lflf.txt", "one\n\ntwo");
    write_text("empty.txt", "");
    ASSERT_EQ(0, mkdir(path("folder").c_str(), 0755));
    struct Case {
        std::string value;
        std::vector<std::string> lines;
    } cases[] = {
        {path("crlf.txt"), {"one", "", "two"}}, // CR LF pairs end one line each
        {path("lflf.txt"), {"one", "two"}},     // two LFs end a single line
        {path("empty.txt"), {}},
        {path("folder"), {path("folder")}},       // no file: the value is the text
        {path("missing.txt"), {path("missing.txt")}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.value);
        Label label;
        build(&label, "text:s = \"" + c.value + "\"");
        EXPECT_EQ(c.lines, lines_of(label));
    }
}

TEST_F(LabelTest, SizeIsTheWidestLineAndEveryLineWithItsGap) {
    // A font whose lines are 20 pixels high.
    std::string tall = write_font_info(*this, "tall", install_sheet(*this, "Tall", sheet_of({".##.###"}, 20)), "ab");
    Label label;
    Desc desc("Label\n{\n  font_info:s = \"" + tall + "\"\n  dy = 4\n  text:s = \"a\\nb\\na\\nb\\na\"\n}\n");
    ASSERT_TRUE(desc.ok);
    label.process_desc(desc.root()->child(0));
    EXPECT_EQ(5u, label.lines().count());
    label.set_text("ab\\nb\\naab");
    Vector2<float> size = label.get_frame_size();
    EXPECT_EQ(2.0f + 2.0f + 3.0f, size.x); // aab
    EXPECT_EQ(3.0f * 20.0f + 2.0f * 4.0f, size.y);

    label.set_text(nullptr);
    EXPECT_EQ(0.0f, label.get_frame_size().x);
    EXPECT_EQ(0.0f, label.get_frame_size().y);
    // Without a font there is no size and nothing to draw.
    Label fontless;
    CaptureLogOutput::lines().clear();
    Desc none("Label\n{\n  text:s = \"ab\"\n}\n");
    fontless.process_desc(none.root()->child(0));
    EXPECT_EQ(1u, log_lines('E', "Label").size());
    EXPECT_EQ(0.0f, fontless.get_frame_size().x);
}

TEST_F(LabelTest, LineTexturesAreKeptAndReusedWhileTheLinesFit) {
    Label label;
    build(&label, "text:s = \"ab\\nc\\na\"");
    ASSERT_EQ(3u, label.line_textures().count());
    std::vector<Texture *> first;
    for (const TextureImage::Frame &f : label.line_textures())
        first.push_back(f.texture);
    EXPECT_EQ(5, first[0]->width);
    EXPECT_EQ(5, first[0]->height);
    EXPECT_EQ(4, first[1]->width);

    // Fewer lines: the surplus textures stay for later texts.
    label.set_text("b");
    EXPECT_EQ(1u, label.lines().count());
    ASSERT_EQ(3u, label.line_textures().count());
    for (u32 i = 0; i < 3; ++i)
        EXPECT_EQ(first[i], label.line_textures()[i].texture) << i;

    // Longer again: only the line that outgrew its texture gets a new one.
    label.set_text("b\\ncc\\na\\nabc");
    ASSERT_EQ(4u, label.line_textures().count());
    EXPECT_EQ(first[0], label.line_textures()[0].texture);
    EXPECT_EQ(8, label.line_textures()[1].texture->width);
    EXPECT_EQ(first[2], label.line_textures()[2].texture);
    // An empty line still gets a texture of a pixel.
    label.set_text("\\n\\n\\n\\n");
    EXPECT_EQ(5u, label.line_textures().count());
    EXPECT_EQ(1, label.line_textures()[4].texture->width);
}

TEST_F(LabelTest, ColourAndTransparency) {
    struct Case {
        const char *keys;
        u32 colour;
    } cases[] = {
        {"", 0xFFFFFFFFu},
        {"transparency = 50", 0x7FFFFFFFu},
        {"transparency = 50\ncolor_info { r = 1 g = 0.5 b = 0 }", 0xFFFF7F00u}, // color_info makes it opaque
        {"color_info { g = 0 b = 2 }", 0xFFFF00FFu},                           // r defaults to 1; b is snapped
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.keys);
        Label label;
        build(&label, c.keys);
        EXPECT_EQ(c.colour, label.color());
    }
    // The keys of the label's own: alignment, dy; a label takes no focus of its own.
    Label label;
    build(&label, "alignment:s = \"alignRight\"\ndy = 3");
    EXPECT_EQ(1.0f, label.alignment().value);
    EXPECT_EQ(3.0f, label.dy());
    EXPECT_FALSE(label.is_active());
    EXPECT_TRUE(label.hot_spot().defined);
    EXPECT_EQ(0u, label.hot_spot().polygon().count());
    // An unknown alignment word is logged and taken as left.
    CaptureLogOutput::lines().clear();
    Label odd;
    build(&odd, "alignment:s = \"alignright\"");
    EXPECT_EQ(0.0f, odd.alignment().value);
    EXPECT_EQ(1u, log_lines('E', "Label").size());
}

TEST_F(LabelTest, ACopyTakesEverythingButTheTextAndOutlivesItsSource) {
    Label *source = new Label;
    build(source, "id:s = \"SRC\"\nx = 7\ny = 9\nz = 12\ndy = 2\nalignment:s = \"alignCenter\"\ntext:s = \"ab\\nc\"\n"
                  "color_info { r = 0 }");
    Label copy;
    copy = *source;
    EXPECT_EQ(0u, copy.lines().count());
    EXPECT_EQ(0u, copy.line_textures().count());
    EXPECT_STREQ("SRC", copy.id().text());
    EXPECT_EQ(source->transform, copy.transform);
    EXPECT_EQ(12.0f, copy.z);
    EXPECT_EQ(2.0f, copy.dy());
    EXPECT_EQ(0.5f, copy.alignment().value);
    EXPECT_EQ(0xFF00FFFFu, copy.color());
    EXPECT_TRUE(copy.font().is_valid());
    EXPECT_EQ(0.0f, copy.get_frame_size().x);

    copy.set_text("cab");
    ASSERT_EQ(1u, copy.line_textures().count());
    Texture *own = copy.line_textures()[0].texture;
    for (const TextureImage::Frame &f : source->line_textures())
        EXPECT_NE(own, f.texture);
    delete source;

    // Drawn alone after its source is gone: "cab" centred on (7, 9).
    Scene2D *scene = GuiScene::Instance()->scene();
    scene->clear();
    scene->add(&copy);
    std::vector<u32> got = draw();
    scene->clear();
    Image sheet = sheet_of({SmallSheet}, 5);
    Picture want;
    int x = 7 - 9 / 2 - 1; // 9 wide, half of it to the left, floored
    for (auto [left, right] : {std::pair<u32, u32>{8, 12}, {1, 4}, {5, 7}}) {
        for (u32 sx = left; sx < right; ++sx, ++x)
            for (u32 sy = 1; sy <= 5; ++sy)
                want.fill(x, 9 + int(sy) - 1, x + 1, 9 + int(sy), sheet.at(sx, sy) & 0xFF00FFFFu);
    }
    EXPECT_TRUE(same_frame(got, want));
}

// Where each line of an aligned label lies: the glyphs of the line painted at the
// label's anchor, moved left by the fraction of its width, line under line.
void paint_label(Picture *want, const Image &sheet, int x, int y, f32 f, int dy,
                 const std::vector<std::string> &lines) {
    const std::map<char, std::pair<u32, u32>> cells = {{'a', {1, 4}}, {'b', {5, 7}}, {'c', {8, 12}}, {' ', {13, 14}}};
    for (const std::string &line : lines) {
        int width = 0;
        for (char ch : line)
            width += int(cells.at(ch).second - cells.at(ch).first);
        int px = int(std::floor(f32(x) - f32(width) * f));
        for (char ch : line)
            for (u32 sx = cells.at(ch).first; sx < cells.at(ch).second; ++sx, ++px)
                for (u32 sy = 1; sy <= 5; ++sy)
                    if (sheet.at(sx, sy) != Separator)
                        want->fill(px, y + int(sy) - 1, px + 1, y + int(sy), sheet.at(sx, sy));
        y += 5 + dy;
    }
}

TEST_F(LabelTest, AScreenOfAlignedLabelsDrawsTheExpectedPixelsAlsoAfterAReset) {
    const std::string screen = "Label { id:s = \"LEFT\" x = 2 y = 2 z = 10 font_info:s = \"" + font_file +
                               "\" text:s = \"ab\\nc a\" }\n"
                               "Label { id:s = \"CENTRE\" x = 32 y = 16 z = 10 dy = 2 font_info:s = \"" +
                               font_file +
                               "\" alignment:s = \"alignCenter\" text:s = \"abc\\nb\\nca\" }\n"
                               "Label { id:s = \"RIGHT\" x = 62 y = 38 z = 10 font_info:s = \"" +
                               font_file + "\" alignment:s = \"alignRight\" text:s = \"ba\" }\n";
    write_text("labels.lcfg", screen);
    ScreenItem root;
    ASSERT_TRUE(root.construct_from_cfg(path("labels.lcfg").c_str()));
    ASSERT_EQ(3u, root.child_count());
    EXPECT_EQ(Label::ClassId(), root.child_item(0)->class_id);

    Image sheet = sheet_of({SmallSheet}, 5);
    Picture want;
    paint_label(&want, sheet, 2, 2, 0.0f, 0, {"ab", "c a"});
    paint_label(&want, sheet, 32, 16, 0.5f, 2, {"abc", "b", "ca"});
    paint_label(&want, sheet, 62, 38, 1.0f, 0, {"ba"});
    EXPECT_TRUE(same_frame(draw(), want));
    std::string shot = screenshot_folder("gui") + "/labels_aligned.png";
    ASSERT_TRUE(d3d9_test_save_png(device(), shot.c_str())) << shot;
    RecordProperty("screenshot", shot);

    // The device loses the textures' contents; the reset notice prints them again.
    d3d9_test_lose_device(device());
    Core::Instance()->update(16);
    d3d9_test_make_resettable(device());
    Core::Instance()->update(16);
    ASSERT_FALSE(render->is_device_lost());
    EXPECT_TRUE(same_frame(draw(), want));

    // Setting a text replaces what a label shows.
    static_cast<Label *>(root.find_child_by_name("RIGHT"))->set_text("a");
    Picture changed;
    paint_label(&changed, sheet, 2, 2, 0.0f, 0, {"ab", "c a"});
    paint_label(&changed, sheet, 32, 16, 0.5f, 2, {"abc", "b", "ca"});
    paint_label(&changed, sheet, 62, 38, 1.0f, 0, {"a"});
    EXPECT_TRUE(same_frame(draw(), changed));
}

// A kerning the font reader takes spreads a line over more pixels than the largest
// texture the device makes (8192): the line's texture is cut there, printed into and
// drawn, and the same text again keeps it.
TEST_F(LabelTest, ALineWiderThanTheLargestTextureIsCutThereAndDrawn) {
    Image sheet = sheet_of({SmallSheet}, 5);
    const struct {
        const char *what;
        int kerning;
    } cases[] = {{"spread right", 4096}, {"overlapping left", -4096}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const std::string wide = write_font_info(*this, "wide", "Small:glyphs.sheet", "abc ",
                                                 "kerning=\"" + std::to_string(c.kerning) + "\"");
        Label label;
        Desc desc("Label\n{\n  font_info:s = \"" + wide + "\"\n  x = 2\n  y = 2\n  text:s = \"abcab\"\n}\n");
        ASSERT_TRUE(desc.ok);
        label.process_desc(desc.root()->child(0));
        int box[4];
        ASSERT_GT(std::abs(label.font().measure_text(box, "abcab")[2]), 16000);
        ASSERT_EQ(1u, label.line_textures().count());
        Texture *texture = label.line_textures()[0].texture;
        ASSERT_NE(nullptr, texture);
        EXPECT_EQ(8192, texture->width);
        EXPECT_EQ(5, texture->height);

        // Only the "a" at the label's corner lies on the screen.
        Scene2D *scene = GuiScene::Instance()->scene();
        scene->clear();
        scene->add(&label);
        std::vector<u32> got = draw();
        scene->clear();
        Picture want;
        paint_label(&want, sheet, 2, 2, 0.0f, 0, {"a"});
        EXPECT_TRUE(same_frame(got, want));

        label.set_text("abcab");
        EXPECT_EQ(texture, label.line_textures()[0].texture);
        EXPECT_TRUE(log_lines('E', "Label").empty());
    }
}

} // namespace
} // namespace gui_test
