// What the Engine layer holds for the whole process and tests change, set back after
// each test by the test programs' main (ProcessState.h). Linked into the programs
// that have the Engine layer.
#include "ProcessState.h"

#include "Engine/Gui/gui_Cursor.h"

namespace {

// The program's drawn cursor, made once in a process. Left as a test had it, its
// picture (in a package unloaded since) is drawn by the next test that draws the
// screen, and its scale (of the last program run in the process) moves the next
// program's clicks. Made here before the first test, without a batcher yet: with no
// screen scale to undo.
struct CursorFields {
    f32 x_sensitivity, y_sensitivity;
    Cursor::Position position;
    Cursor::HotPoint hot_point;
    Render::Rect clip_area;
    Matrix2D<float> inverse_screen_transform;
    bool win_mouse_mode, visible;
};

const process_state::Register cursor("Cursor", [] {
    Cursor *c = Cursor::Instance();
    const CursorFields was = {c->x_sensitivity,  c->y_sensitivity,           c->position,
                              c->hot_point,      c->clip_area,               c->inverse_screen_transform,
                              c->win_mouse_mode, c->visible};
    return [c, was] {
        c->x_sensitivity = was.x_sensitivity;
        c->y_sensitivity = was.y_sensitivity;
        c->position = was.position;
        c->hot_point = was.hot_point;
        c->clip_area = was.clip_area;
        c->inverse_screen_transform = was.inverse_screen_transform;
        c->win_mouse_mode = was.win_mouse_mode;
        c->visible = was.visible;
    };
});

} // namespace
