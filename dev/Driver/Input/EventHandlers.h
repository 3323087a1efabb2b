// The interfaces through which input devices report what happens to them. A receiver
// inherits the ones it wants and registers them with the device.
#pragma once

class KeyboardEventHandler {
public:
    virtual ~KeyboardEventHandler() {}
    // Windows virtual-key codes.
    virtual void on_key_down(int vk) { (void)vk; }
    virtual void on_key_up(int vk) { (void)vk; }
    // A key released twice within 500 ms; comes just before the second on_key_up.
    virtual void on_key_double(int vk) { (void)vk; }
    // The character as a signed byte: codes 128 to 255 arrive as -128 to -1.
    virtual void on_char(int ch) { (void)ch; }
};

class MouseEventHandler {
public:
    virtual ~MouseEventHandler() {}
    // 0 left, 1 right, 2 middle.
    virtual void on_button_down(int button) { (void)button; }
    virtual void on_button_up(int button) { (void)button; }
    // Relative movement, x to the right and y downwards, in the device's units; dt in
    // milliseconds between the device's time stamps.
    virtual void on_move(float dx, float dy, int dt) {
        (void)dx;
        (void)dy;
        (void)dt;
    }
    // +1 or -1: the direction the wheel turned in one update.
    virtual void on_wheel(float delta, int dt) {
        (void)delta;
        (void)dt;
    }
    virtual void on_leave() {}
    virtual void on_enter() {}
};

// `device` is always the index of the device in its pool.
class GamepadEventHandler {
public:
    virtual ~GamepadEventHandler() {}
    virtual void on_button_down(int button, int device) {
        (void)button;
        (void)device;
    }
    virtual void on_button_up(int button, int device) {
        (void)button;
        (void)device;
    }
    // stick 0: X and Y axes, 1: Z and Rz; x and y are changes on the -1..1 scale.
    virtual void on_stick(int stick, float x, float y, int dt, int device) {
        (void)stick;
        (void)x;
        (void)y;
        (void)dt;
        (void)device;
    }
    // 0 up, 1 right, 2 down, 3 left.
    virtual void on_pov_down(int direction, int device) {
        (void)direction;
        (void)device;
    }
    virtual void on_pov_up(int direction, int device) {
        (void)direction;
        (void)device;
    }
};

class SimpleGamepadEventHandler {
public:
    virtual ~SimpleGamepadEventHandler() {}
    virtual void on_button_down(int button, int device) {
        (void)button;
        (void)device;
    }
    virtual void on_button_up(int button, int device) {
        (void)button;
        (void)device;
    }
    virtual void on_stick(float x, float y, int dt, int device) {
        (void)x;
        (void)y;
        (void)dt;
        (void)device;
    }
};

class WheelEventHandler {
public:
    virtual ~WheelEventHandler() {}
    virtual void on_button_down(int button, int device) {
        (void)button;
        (void)device;
    }
    virtual void on_button_up(int button, int device) {
        (void)button;
        (void)device;
    }
    virtual void on_steer(float change, int dt, int device) {
        (void)change;
        (void)dt;
        (void)device;
    }
    // pedal 0, 1 or 2.
    virtual void on_pedal(int pedal, float change, int dt, int device) {
        (void)pedal;
        (void)change;
        (void)dt;
        (void)device;
    }
};
