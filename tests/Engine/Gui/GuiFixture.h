// Shared by the GUI tests: a started video device on a headless window, the input
// system with the window-message keyboard and mouse fed by injected SDL events, a
// fixture package made with the package writer, and a stage that records the GUI
// events reaching it.
#pragma once

#include "Driver/Video/Render2DFixture.h"
#include "Driver/Video/TextureFixture.h"

#include "Core/Config/DataParser.h"
#include "Core/Resource/InputDataFile.h"
#include "Core/Entry/Win32EventHandler.h"
#include "Driver/Input/InputSystem.h"
#include "Driver/Input/Mouse.h"
#include "Engine/Gui/gui_Cursor.h"
#include "Engine/Gui/gui_GuiEvent.h"
#include "Engine/Gui/gui_GuiEventHandler.h"
#include "Engine/Gui/gui_GuiScene.h"
#include "Engine/Gui/gui_ScreenItem.h"
#include "Engine/Scene/Scene2D.h"
#include "Engine/Scene/World2D.h"
#include "Win32/InputInject.h"
#include "Win32/Messages.h"

#include <SDL.h>

#include <fstream>
#include <string>
#include <utility>
#include <vector>

namespace gui_test {

using namespace video_test;

// The events a screen's root passes to its stage, as "sender device code extra".
struct RecordingStage : GuiEventHandler {
    void on_gui_event(GuiEvent &e) override {
        events.push_back(std::string(e.sender_id.text()) + " " + std::to_string(e.device) + " " +
                         std::to_string(e.code) + " " + std::to_string(e.extra));
    }
    std::vector<std::string> take() { return std::exchange(events, {}); }
    std::vector<std::string> events;
};

// A configuration tree read from CFG text; its root is the description.
struct Desc {
    explicit Desc(const std::string &text) {
        DataParser parser;
        ok = parser.parse_text(text.data(), u32(text.size()), "test", &tree);
    }
    const DataNode *root() const { return tree.root(); }
    DataTree tree;
    bool ok = false;
};

// A polygon as "(x, y)(x, y)...".
inline std::string text_of(const Array<Vector2<float>> &polygon) {
    std::string out;
    char buffer[64];
    for (const Vector2<float> &v : polygon) {
        snprintf(buffer, sizeof(buffer), "(%g, %g)", double(v.x), double(v.y));
        out += buffer;
    }
    return out;
}

// Builds an item from CFG text whose top level is the item's node.
inline void describe(ScreenItem *item, const std::string &text) {
    Desc desc(text);
    ASSERT_TRUE(desc.ok) << text;
    item->process_desc(desc.root());
}

class GuiTest : public TextureTest {
public:
    void SetUp() override {
        TextureTest::SetUp();
        // Packaged data files (screen files among them) need their pool in the fresh cache.
        InputDataFile::register_pool();
        ScreenItem::register_widget_types();
        Desc input("InputSystem\n{\n  mouse\n  {\n    class:s = \"MouseWin32\"\n  }\n}\n");
        ASSERT_TRUE(input.ok);
        ASSERT_TRUE(InputSystem::instance()->initialize(input.tree.root()->child(0)));
        ASSERT_TRUE(platform_inject_window_event(hwnd, SDL_WINDOWEVENT_FOCUS_GAINED));
        pump();
        CaptureLogOutput::lines().clear();
    }
    void TearDown() override {
        // The cursor outlives the test; its picture does not outlive the test's package.
        Cursor *cursor = Cursor::Instance();
        cursor->visible = false;
        cursor->image().set_frame(nullptr, 0.0f, 0.0f, 0.0f, 0.0f);
        InputSystem::instance()->uninitialize();
        TextureTest::TearDown();
    }

    // Runs the window's queue, handing the input messages to the device slots as the
    // program's window procedure does.
    void pump() {
        Win32EventHandler::PumpInput();
    }

    void move_mouse(int x, int y) {
        ASSERT_TRUE(platform_inject_mouse_move(hwnd, x, y));
        pump();
    }
    void click(int x, int y, Uint8 button = SDL_BUTTON_LEFT) {
        move_mouse(x, y);
        ASSERT_TRUE(platform_inject_mouse_button(hwnd, button, true, x, y));
        ASSERT_TRUE(platform_inject_mouse_button(hwnd, button, false, x, y));
        pump();
    }
    void press(SDL_Scancode key) {
        ASSERT_TRUE(platform_inject_key(hwnd, key, true));
        ASSERT_TRUE(platform_inject_key(hwnd, key, false));
        pump();
    }

    // An atlas "widgets" in package "Gui" (or another) of the named pictures, and
    // optionally packaged data files.
    void build_package(const std::vector<std::pair<std::string, Image>> &images,
                       const std::vector<std::pair<std::string, std::string>> &files = {},
                       const std::string &package = "Gui") {
        std::string sources;
        for (const auto &image : images) {
            std::string error;
            ASSERT_TRUE(packwriter::write_png(path(image.first + ".png"), image.second, &error)) << error;
            sources += " " + image.first + ".png";
        }
        PackageWriter writer(package);
        std::string error;
        ASSERT_TRUE(packwriter::read_description("atlas widgets 128 128" + sources + " padding=1\n", dir, &writer,
                                                 &error))
            << error;
        for (const auto &file : files)
            writer.add_data_file(file.first, Bytes(file.second.begin(), file.second.end()));
        ASSERT_TRUE(load(writer));
    }

    // The GUI scene and the cursor over it, drawn as the program's frame does.
    std::vector<u32> draw() {
        Render2D *r2d = video->render2d();
        EXPECT_TRUE(render->clear(Black, 1.0f));
        EXPECT_TRUE(render->begin());
        render->set_lighting(false);
        r2d->begin();
        World2D::Instance()->visualize(1);
        r2d->end();
        r2d->begin();
        Cursor::Instance()->visualize(r2d);
        r2d->end();
        EXPECT_TRUE(render->end());
        return frame();
    }

    void write_text(const std::string &file, const std::string &text) const {
        std::ofstream out(path(file), std::ios::binary);
        out << text;
    }

    static std::vector<std::string> log_lines(char level, const std::string &category) {
        std::vector<std::string> out;
        for (const CapturedLine &line : CaptureLogOutput::lines())
            if (line.level == level && line.category == category)
                out.push_back(line.text);
        return out;
    }

    RecordingStage stage;
};

} // namespace gui_test
