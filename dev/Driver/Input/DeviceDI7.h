// One joystick-class DirectInput device for the classes built on it: set-up,
// properties, acquiring, polling, and its immediate state and buffered records handed
// to virtual callbacks.
#pragma once

#include "Core/Containers/FixedArray.h"
#include "Core/Base/Types.h"
#include "DInput/dinput.h"

class DeviceDI7 {
public:
    enum : u32 { MaxBufferRecords = 256 };

    DeviceDI7();
    // Does not release the device: the owner calls uninit first.
    virtual ~DeviceDI7();

    // After each successful immediate read.
    virtual void on_state(const DIJOYSTATE &state) { (void)state; }
    // Once per buffered read, X, Y, Z, Rx, Ry, Rz; only flagged entries carry a
    // value. time: stamp of the last axis record, 0 when none came.
    virtual void on_axes(FixedArray<bool> &changed, FixedArray<LONG> &values, u32 time) {
        (void)changed;
        (void)values;
        (void)time;
    }
    // The same for the two sliders, after on_axes.
    virtual void on_sliders(FixedArray<bool> &changed, FixedArray<LONG> &values, u32 time) {
        (void)changed;
        (void)values;
        (void)time;
    }
    // Once per hat record (hat 0 to 3), in record order.
    virtual void on_pov(int hat, u32 value, u32 time) {
        (void)hat;
        (void)value;
        (void)time;
    }
    // Once per button record (button 0 to 31), in record order.
    virtual void on_button(int button, u32 value, u32 time) {
        (void)button;
        (void)value;
        (void)time;
    }

    bool init(IDirectInputDevice7A *device);
    void uninit();
    bool acquire();
    // Poll, immediate state, then the buffered records.
    void update();
    void read_buffer();

    bool set_auto_center(bool on);
    bool set_axis_mode(bool absolute);
    // At most MaxBufferRecords.
    bool set_buffer_size(u32 records);
    bool set_calibration(bool cooked);
    bool set_dead_zone(float fraction);
    bool set_ff_gain(float fraction);
    // Asks for -range..+range on the axis at `offset` and reads back what it got.
    bool set_axis_range(u32 offset, LONG range, LONG *min, LONG *max);
    // The same for X, Y, Z, Rx, Ry, Rz; the arrays become 6 entries long.
    bool set_axis_ranges(LONG range, FixedArray<LONG> &min, FixedArray<LONG> &max);
    // Asks X, Y, Z, Rx, Ry, Rz for -range..+range; then, for k below count, entry
    // target[k] of min and max takes the range of six-axis entry source[k]. Entries are
    // left as they are when the ranges cannot be read.
    void keep_axis_ranges(LONG range, const u32 *source, const u32 *target, u32 count, i32 *min, i32 *max);
    // The modes every joystick-class device runs in: `records` buffered records,
    // absolute and calibrated axes, a 5% dead zone, no auto-centre. The failures that
    // make the device unusable are logged under `category`.
    bool set_joystick_modes(const char *category, u32 records);

    IDirectInputDevice7A *operator->() const;
    IDirectInputDevice7A *device() const { return _device; }
    u32 buffer_size() const { return _buffer_size; }

private:
    DeviceDI7(const DeviceDI7 &) = delete;
    DeviceDI7 &operator=(const DeviceDI7 &) = delete;

    bool set_dword_property(REFGUID property, DWORD value, const char *failure);
    // Every read starts here; false when there is nothing to read this time.
    bool acquire_and_poll();

    u32 _buffer_size;
    IDirectInputDevice7A *_device;
};
