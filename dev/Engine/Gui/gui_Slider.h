// The control for a value between 0 and 1: a track, a fill that grows with the value
// and a thumb that follows the track. Left and Right step it, a left press and drag
// sets it from the cursor, and the wheel steps it; each change is raised as a GUI
// event. List boxes and viewers use one as their scroll bar.
#pragma once

#include "Core/Base/Vector2.h"
#include "Engine/Gui/gui_ScreenItem.h"

class Slider : public ScreenItem {
public:
    // hash_string("Slider"), the slider's key in the widget factory.
    static u32 ClassId();
    // The factory's creator.
    static ScreenItem *create();

    Slider();

    // The common keys (the hit region among them), then stride, offset_x, offset_y,
    // begin and end; the ends of the track are found from the hit region.
    void process_desc(const DataNode *desc) override;
    // Track (frames 0/1), fill (3/4) cut at the value, and the thumb (frame 6) when the
    // image has exactly seven frames and the slider is active.
    void visualize(Render2D *render) override;

    // Right and Left step the value; every key is raised, after the step.
    void on_key_down(int key) override;
    // A left press starts a drag and sets the value under the cursor.
    void on_button_down(int button) override;
    // Any release ends the drag.
    void on_button_up(int button) override;
    // While dragging, the value follows the cursor.
    void on_move(float dx, float dy, int dt) override;
    // One stride per step: towards the top on an upright track, towards the right on
    // a lying one; raised as a drag step.
    void on_wheel(float delta, int dt) override;

    // The cursor's active point projected on the track, clamped; the value as it is
    // when the track has no length.
    f32 projection(const Vector2<float> &point) const;
    // Below 1e-6 gives 0, above 1 - 1e-6 gives 1; what is no number gives 0.
    static f32 clamp(f32 value);

    const Vector2<float> &begin_point() const { return _begin; }
    const Vector2<float> &end_point() const { return _end; }

    // The slider's state; stages read and write `value` directly (writing raises no event).
    f32 value;
    f32 stride;
    Vector2<float> offset;
    u8 thumb_shown;
    u8 fill_shown;
    u8 dragging;

private:
    void _find_ends(const DataNode *desc);

    Vector2<float> _begin; // the screen point of value 0
    Vector2<float> _end;   // the screen point of value 1
};
