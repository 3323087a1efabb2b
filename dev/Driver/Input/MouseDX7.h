// The default mouse: the system mouse through DirectInput 7, exclusive in the
// foreground, read once per frame from its buffered records.
#pragma once

#include "DInput/dinput.h"
#include "Driver/Input/Mouse.h"

class MouseDX7 : public Mouse {
public:
    enum : u32 { BufferRecords = 256, ReacquireTries = 4 };

    // The creator the input system registers under "MouseDX7".
    static Mouse *create();
    static u32 class_id_of();

    MouseDX7();
    ~MouseDX7() override;

    bool init(int unused) override;
    void uninit() override;
    void set_sensitivity(float sensitivity) override;
    // update_state, then read_buffered_data.
    void update() override;

    void update_state();
    void read_buffered_data();
    bool acquire();

    float sensitivity() const { return _sensitivity; }
    float max_sensitivity() const { return _max_sensitivity; }

    // The one DirectInput mouse device all objects of the class share; null when
    // there is none.
    static IDirectInputDevice7A *device();

private:
    float _sensitivity;
    float _max_sensitivity;
    // Whether the immediate state of the current update was read, whether records
    // were lost since the buttons last agreed with it, and the button states the
    // handlers were last told of: together they mend a lost release.
    bool _state_fresh;
    bool _resync;
    bool _reported[3];
};
