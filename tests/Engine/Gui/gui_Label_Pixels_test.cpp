// A screen of labels in a window of a readable size, with fonts that the font-sheet
// builder makes from Debian's DejaVu fonts: left, centred and right aligned lines
// land where the same text drawn straight through the font lands, pixel for pixel,
// and the picture is saved for a person to read.
#include "GuiFixture.h"
#include "Screenshots.h"

#include "Engine/Gui/gui_Label.h"
#include "FontSheet.h"

#include <cmath>
#include <fstream>
#include <functional>

namespace gui_test {
namespace {

constexpr int LabelW = 320, LabelH = 160;

class LabelPixelsTest : public TextureTest {
protected:
    void SetUp() override {
        TextureTest::SetUp();
        // The fixture's window is a thumbnail: this one holds lines a person can read.
        video->shutdown();
        DestroyWindow(hwnd);
        hwnd = make_window(LabelW, LabelH, "labels");
        ASSERT_NE(nullptr, hwnd);
        ASSERT_NE(nullptr, start());
        ScreenItem::register_widget_types();
    }

    // A font from a DejaVu face: its sheet packed into "<name>:fonts" and its description.
    std::string make_font(const std::string &name, const char *face, u32 size, u32 outline, u32 top, u32 bottom) {
        fontsheet::Options o;
        o.font_path = std::string(VANTAS_FONT_DIR) + "/" + face;
        o.pixel_size = size;
        o.outline = outline;
        o.colour = top;
        o.colour_bottom = bottom;
        std::string error;
        EXPECT_TRUE(fontsheet::resolve_chars("text", &o.chars, &error)) << error;
        fontsheet::Sheet sheet;
        EXPECT_TRUE(fontsheet::build_sheet(o, &sheet, &error)) << error;
        packwriter::AtlasOptions atlas;
        atlas.page_width = atlas.page_height = 512;
        atlas.padding = 2;
        packwriter::Bytes payload;
        EXPECT_TRUE(packwriter::make_atlas({{"sheet", sheet.image}}, atlas, &payload, &error)) << error;
        PackageWriter writer(name);
        writer.add_record("TextureAtlas", "fonts", payload);
        EXPECT_TRUE(load(writer));
        const std::string file = path(name + ".xml");
        std::ofstream(file, std::ios::binary) << fontsheet::description_text(sheet, name + ":fonts.sheet", "test");
        return file;
    }

    std::vector<u32> draw_frame(const std::function<void(Render2D *)> &body) {
        Render2D *r2d = video->render2d();
        EXPECT_TRUE(render->clear(0xFF203040u, 1.0f));
        EXPECT_TRUE(render->begin());
        render->set_lighting(false);
        r2d->begin();
        body(r2d);
        r2d->end();
        EXPECT_TRUE(render->end());
        return frame();
    }
};

TEST_F(LabelPixelsTest, AlignedLinesFromAScreenFileLandWhereTheFontDrawsThem) {
    const std::string body = make_font("Body", "DejaVuSans.ttf", 16, 0, 0xFFFFFFFFu, 0);
    const std::string title = make_font("Title", "DejaVuSerif-Bold.ttf", 22, 2, 0xFFFFF0B0u, 0xFFE0A030u);
    struct Line {
        const char *font_file_key;
        f32 x, y, f, dy;
        std::vector<std::string> lines;
        const char *alignment;
    };
    const Line labels[] = {
        {"title", 160, 6, 0.5f, 0, {"Hall of Fame"}, "alignCenter"},
        {"body", 10, 44, 0.0f, 2, {"Ann\xE9" "e  12,480", "Bj\xF6rn  9,075", "Chlo\xEB  7,210"}, "alignLeft"},
        {"body", 310, 44, 1.0f, 2, {"Vantas 7 of hearts", "run x3 +250", "time: 01:42"}, "alignRight"},
        {"body", 160, 108, 0.5f, 4, {"Synchronization:", "Succeeded"}, "alignCenter"},
    };
    std::string screen;
    for (const Line &l : labels) {
        std::string text;
        for (const std::string &line : l.lines)
            text += (text.empty() ? "" : "\\n") + line;
        screen += "Label { x = " + std::to_string(l.x) + " y = " + std::to_string(l.y) + " z = 10 dy = " +
                  std::to_string(l.dy) + " font_info:s = \"" +
                  (std::string(l.font_file_key) == "title" ? title : body) + "\" alignment:s = \"" + l.alignment +
                  "\" text:s = \"" + text + "\" }\n";
    }
    std::ofstream(path("screen.lcfg"), std::ios::binary) << screen;
    ScreenItem root;
    ASSERT_TRUE(root.construct_from_cfg(path("screen.lcfg").c_str()));
    ASSERT_EQ(4u, root.child_count());
    EXPECT_EQ("", lines_of('E'));

    std::vector<u32> got = draw_frame([&](Render2D *) { World2D::Instance()->visualize(1); });
    std::string shot = screenshot_folder("gui") + "/labels_screen.png";
    ASSERT_TRUE(d3d9_test_save_png(device(), shot.c_str())) << shot;
    RecordProperty("screenshot", shot);

    // The same lines straight through each label's font at the places the label means.
    std::vector<u32> want = draw_frame([&](Render2D *) {
        for (u32 i = 0; i < 4; ++i) {
            Label *label = static_cast<Label *>(root.child_item(i));
            const Line &l = labels[i];
            f32 y = l.y;
            for (const std::string &line : l.lines) {
                int box[4];
                label->font().measure_text(box, line.c_str());
                const f32 pos[3] = {std::floor(l.x - f32(box[2]) * l.f), y, 10};
                const f32 white[4] = {1, 1, 1, 1};
                label->font().draw(pos, white, nullptr, line.c_str());
                y += f32(box[3]) + l.dy;
            }
        }
    });
    ASSERT_EQ(got.size(), want.size());
    size_t differ = 0, lit = 0;
    for (size_t i = 0; i < got.size(); ++i) {
        differ += got[i] != want[i];
        lit += got[i] != 0xFF203040u;
    }
    EXPECT_EQ(0u, differ);
    EXPECT_GT(lit, 3000u) << "the text is there";
}

} // namespace
} // namespace gui_test
