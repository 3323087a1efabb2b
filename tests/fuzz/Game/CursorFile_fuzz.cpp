// The cursor file ("GUI/cursor.lcfg") from any text, set up as every stage sets it
// up, then moved by the mouse through the window (to its corners, across it and
// back) and drawn. Following the mouse's motion, the point the hit tests look at
// stays in the clip area.
// Input: the file's text.
#include "FuzzSupport.h"
#include "GameSupport.h"

#include "App/GameEngine/qa_CasualGameStage.h"
#include "Engine/Gui/gui_Cursor.h"

#include <cmath>
#include <string>

namespace {

// A stage's cursor set-up, as each stage does it on entry.
struct CursorStage : CasualGameStage {
    void on_gui_event(GuiEvent &) override {}
};

// Small enough that the float arithmetic of a move is exact to the pixel.
bool modest(i32 v) { return v > -1000000 && v < 1000000; }

void check_clipped(const Cursor &c) {
    const Render::Rect &clip = c.clip_area;
    if (c.win_mouse_mode || clip.left > clip.right || clip.top > clip.bottom || !modest(clip.left) ||
        !modest(clip.right) || !modest(clip.top) || !modest(clip.bottom) || !modest(c.hot_point.x) ||
        !modest(c.hot_point.y) || !std::isfinite(c.position.x) || !std::isfinite(c.position.y))
        return;
    const Vector2<float> at = c.active_point();
    fuzz::check(at.x >= f32(clip.left) - 1.0f && at.x <= f32(clip.right) + 1.0f && at.y >= f32(clip.top) - 1.0f &&
                    at.y <= f32(clip.bottom) + 1.0f,
                "the active point stays in the clip area",
                std::to_string(at.x) + "," + std::to_string(at.y) + " in " + std::to_string(clip.left) + ".." +
                    std::to_string(clip.right) + " x " + std::to_string(clip.top) + ".." +
                    std::to_string(clip.bottom));
}

} // namespace

// The program's set-up, before the fuzzer times the inputs.
extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    fuzz::start_game();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size > 1 << 20)
        return 0;
    // The cursor as the program has it before a stage sets it up.
    Cursor *cursor = Cursor::Instance();
    cursor->x_sensitivity = cursor->y_sensitivity = 1.0f;
    cursor->position = {0.0f, 0.0f, 0.0f};
    cursor->hot_point = {0, 0};
    cursor->clip_area = {0, 0, 0, 0};
    cursor->win_mouse_mode = false;
    cursor->visible = false;

    fuzz::put_user_file(CasualGameStage::CursorFile, data, size);
    CursorStage stage;
    stage.setup_cursor();
    fuzz::remove_user_file(CasualGameStage::CursorFile);

    // The first move only brings the cursor into its area.
    const int points[][2] = {{400, 300}, {0, 0}, {799, 599}, {799, 0}, {0, 599}, {1, 1}, {400, 300}, {-50, 700}};
    for (const auto &p : points) {
        fuzz::click(p[0], p[1]);
        if (&p != &points[0])
            check_clipped(*cursor);
    }
    fuzz::draw();
    return 0;
}
