// The program's own mouse cursor: a sprite that follows the mouse device, drawn over
// everything in a pass of its own. Its active point (position plus hot point) is
// where every hit test of the GUI and of the game looks.
#pragma once

#include "Core/Base/Types.h"
#include "Core/Base/Vector2.h"
#include "Driver/Input/EventHandlers.h"
#include "Driver/Video/Matrix2D.h"
#include "Driver/Video/Render.h"
#include "Engine/Gui/gui_WidgetClass.h"
#include "Engine/Scene/Sprite2D.h"

class DataNode;

class Cursor : public Sprite2D, public MouseEventHandler, public WidgetClass {
public:
    struct Position {
        f32 x, y, z;
    };
    struct HotPoint {
        i32 x, y;
    };

    // The program's cursor, made on first call (after the video system, whose screen
    // transform it inverts) and kept until the process ends.
    static Cursor *Instance();

    // Tests make their own; the program uses Instance(). Unconfigured: hidden, in
    // relative mode with sensitivities 1, not listening to the mouse.
    Cursor();
    ~Cursor() override;

    // Reads a "cursor" node, places the cursor at the mouse pointer and starts
    // following the mouse. False, with nothing but the image changed, when "images"
    // is missing or binds no frame.
    bool process_desc(const DataNode *desc);

    // Draws the current frame at the position while visible.
    void visualize(Render2D *render) override;

    void on_move(float dx, float dy, int dt) override;
    void on_leave() override { visible = false; }
    void on_enter() override { visible = true; }

    // The point hit tests look at.
    Vector2<float> active_point() const {
        return Vector2<float>(position.x + f32(hot_point.x), position.y + f32(hot_point.y));
    }

    f32 x_sensitivity;
    f32 y_sensitivity;
    Position position; // top-left of the picture, logical screen pixels; z is the depth
    HotPoint hot_point;
    Render::Rect clip_area; // bounds the active point in relative mode
    Matrix2D<float> inverse_screen_transform; // window pixels to logical screen
    bool win_mouse_mode;
    bool visible;

private:
    // The position under the mouse device's pointer; unchanged without a mouse.
    void _place_at_pointer();
};
