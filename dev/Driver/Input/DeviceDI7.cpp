// A joystick-class DirectInput device: set-up, properties and reads.
#include "Driver/Input/DeviceDI7.h"

#include "Core/Base/Assert.h"
#include "Core/Runtime/Core.h"
#include "Core/Debug/Log.h"
#include "Driver/Input/GamepadAxes.h"
#include "Driver/Input/InputDX7.h"

#include <cstring>

namespace {

// Wraps one DirectInput 7 joystick for classes built on it. The device must go through init first,
// and its modes are set before it is acquired. After that, update is the regular entry: it
// acquires, polls, hands the immediate state to on_state and ends in read_buffer, which sorts the
// buffered records out to the other callbacks. The property setters go through set_dword_property,
// except for axis ranges, which need a record of their own. The methods share the counted device
// pointer and the buffer size last accepted by the device.
const char *const kCategory = "DeviceDI7";

// Values below the tolerance count as 0, values this close to 1 as 1.
DWORD fraction_units(float fraction) {
    // DirectInput takes these properties as 0 to 10000. 0.05 becomes 500 and 1.5 is first cut to 1
    // and becomes 10000.
    const float tolerance = 1e-6f;
    // Written as a negated comparison because every comparison with NaN is false, so NaN lands
    // here instead of reaching the integer conversion.
    if (!(fraction >= tolerance)) // NaN too
        fraction = 0.0f;
    else if (fraction > 1.0f - tolerance)
        fraction = 1.0f;
    return DWORD(fraction * 10000.0f);
}

} // namespace

DeviceDI7::DeviceDI7() : _buffer_size(0), _device(nullptr) {}

DeviceDI7::~DeviceDI7() {}

// The cooperative level and data format have to be in place before the first Acquire. If either is
// refused, the function leaves early and a device held from before stays in use.
bool DeviceDI7::init(IDirectInputDevice7A *device) {
    if (!device)
        return false;
    // Foreground access means Windows takes the device away when the window loses focus, which is
    // why the reads keep acquiring it. Force feedback needs the exclusive part.
    HRESULT hr = device->SetCooperativeLevel(Core::Instance()->hwnd(), DISCL_EXCLUSIVE | DISCL_FOREGROUND);
    if (FAILED(hr)) {
        Log::error(kCategory, "FAILED to set cooperative level:\n%s\n", dinput_error_text(hr));
        return false;
    }
    // c_dfDIJoystick lays reads out as a DIJOYSTATE; update's state record and the DIJOFS_ offsets
    // in read_buffer both depend on this format.
    hr = device->SetDataFormat(&c_dfDIJoystick);
    if (FAILED(hr)) {
        Log::error(kCategory, "FAILED to set data-format:\n%s\n", dinput_error_text(hr));
        return false;
    }
    DIDEVICEINSTANCEA info;
    // Only the log uses the product name, so a failure here does not fail init.
    hr = device_info(device, &info);
    if (FAILED(hr))
        Log::warning(kCategory, "FAILED to get device info:\n%s\n", dinput_error_text(hr));
    else
        Log::info(kCategory, "device initialized, using \"%s\"\n", info.tszProductName);
    // A second init lets go of the device held before.
    if (_device && _device != device)
        uninit();
    // The class holds a reference of its own, dropped in uninit. Calling init again with the same
    // device adds no second one, so a single uninit still balances it.
    if (_device != device) {
        device->AddRef();
        _device = device;
    }
    return true;
}

// Clearing the pointer makes a repeated call harmless and lets the other methods see that no
// device is held.
void DeviceDI7::uninit() {
    if (_device) {
        _device->Unacquire();
        _device->Release();
        _device = nullptr;
    }
}

// Acquiring a device that is already acquired counts as success in DirectInput, so callers may do
// this before every operation.
bool DeviceDI7::acquire() {
    if (!_device)
        return false;
    HRESULT hr = _device->Acquire();
    if (FAILED(hr)) {
        Log::warning(kCategory, "FAILED to acquire device:\n%s\n", dinput_error_text(hr));
        return false;
    }
    return true;
}

// Poll needs an acquired device. For hardware that does not need polling it reports a success
// code, so such devices pass as well.
bool DeviceDI7::acquire_and_poll() {
    if (!acquire())
        return false;
    HRESULT hr = _device->Poll();
    if (FAILED(hr)) {
        Log::warning(kCategory, "FAILED to poll device:\n%s\n", dinput_error_text(hr));
        return false;
    }
    return true;
}

void DeviceDI7::update() {
    if (!acquire_and_poll())
        return;
    DIJOYSTATE state;
    memset(&state, 0, sizeof(state));
    HRESULT hr = _device->GetDeviceState(sizeof(state), &state);
    if (FAILED(hr)) {
        // Losing the device is expected, for example on a focus change, so it is only acquired
        // again, without a warning. This round delivers nothing; the next update reads again.
        if (hr == DIERR_INPUTLOST || hr == DIERR_NOTACQUIRED)
            acquire();
        else
            Log::warning(kCategory, "FAILED to get device state:\n%s\n", dinput_error_text(hr));
        return;
    }
    on_state(state);
    read_buffer();
}

// Hats and buttons are reported record by record, while axes and sliders are gathered and reported
// once at the end. Several records for one axis therefore collapse into the last value, and an
// axis change may arrive after a button press that followed it.
void DeviceDI7::read_buffer() {
    if (!acquire_and_poll())
        return;
    DIDEVICEOBJECTDATA records[MaxBufferRecords];
    // Never more than the buffer on the stack holds.
    DWORD count = _buffer_size < MaxBufferRecords ? _buffer_size : MaxBufferRecords;
    // A flag of 0 removes the records from the device's buffer as they are read. An overflow is a
    // success code, so the records that remain are still delivered.
    HRESULT hr = _device->GetDeviceData(sizeof(DIDEVICEOBJECTDATA), records, &count, 0);
    if (FAILED(hr)) {
        Log::error(kCategory, "FAILED to get device data:\n%s\n", dinput_error_text(hr));
        return;
    }
    if (count > MaxBufferRecords)
        count = MaxBufferRecords;

    FixedArray<bool> axis_changed(6), slider_changed(2);
    FixedArray<LONG> axis_values(6), slider_values(2);
    u32 axis_time = 0, slider_time = 0;
    for (DWORD i = 0; i < count; ++i) {
        const DIDEVICEOBJECTDATA &record = records[i];
        DWORD ofs = record.dwOfs;
        // Axes are 4-byte fields from offset 0, so the offset divided by 4 is the index: 20 gives
        // 5, which is Rz. The offset is unsigned and needs no lower check.
        if (ofs <= DIJOFS_RZ && ofs % 4 == 0) {
            axis_values[ofs / 4] = LONG(record.dwData);
            axis_changed[ofs / 4] = true;
            axis_time = record.dwTimeStamp;
        } else if (ofs >= DIJOFS_SLIDER(0) && ofs <= DIJOFS_SLIDER(1) && ofs % 4 == 0) {
            slider_values[(ofs - DIJOFS_SLIDER(0)) / 4] = LONG(record.dwData);
            slider_changed[(ofs - DIJOFS_SLIDER(0)) / 4] = true;
            slider_time = record.dwTimeStamp;
        } else if (ofs >= DIJOFS_POV(0) && ofs <= DIJOFS_POV(3) && ofs % 4 == 0) {
            on_pov(int((ofs - DIJOFS_POV(0)) / 4), record.dwData, record.dwTimeStamp);
        } else if (ofs >= DIJOFS_BUTTON(0) && ofs <= DIJOFS_BUTTON(31)) {
            // Buttons are one byte each, so the distance from the first is already the button
            // number.
            on_button(int(ofs - DIJOFS_BUTTON(0)), record.dwData, record.dwTimeStamp);
        }
    }
    // Called even when no axis record came, so receivers must look at the flags before using a
    // value.
    on_axes(axis_changed, axis_values, axis_time);
    on_sliders(slider_changed, slider_values, slider_time);
}

bool DeviceDI7::set_dword_property(REFGUID property, DWORD value, const char *failure) {
    if (!_device) {
        Log::error(kCategory, "%s", failure);
        return false;
    }
    DIPROPDWORD prop;
    prop.diph.dwSize = sizeof(DIPROPDWORD);
    prop.diph.dwHeaderSize = sizeof(DIPROPHEADER);
    // DIPH_DEVICE addresses the whole device and requires an object of 0.
    prop.diph.dwObj = 0;
    prop.diph.dwHow = DIPH_DEVICE;
    prop.dwData = value;
    HRESULT hr = _device->SetProperty(property, &prop.diph);
    if (FAILED(hr)) {
        Log::error(kCategory, "%s\n", dinput_error_text(hr));
        Log::error(kCategory, "%s", failure);
        return false;
    }
    return true;
}

bool DeviceDI7::set_auto_center(bool on) {
    return set_dword_property(DIPROP_AUTOCENTER, on ? DIPROPAUTOCENTER_ON : DIPROPAUTOCENTER_OFF,
                              "FAILED to set auto-center property\n");
}

bool DeviceDI7::set_axis_mode(bool absolute) {
    return set_dword_property(DIPROP_AXISMODE, absolute ? DIPROPAXISMODE_ABS : DIPROPAXISMODE_REL,
                              "FAILED to set axis-mode property\n");
}

bool DeviceDI7::set_buffer_size(u32 records) {
    u32 size = records < MaxBufferRecords ? records : u32(MaxBufferRecords);
    if (!set_dword_property(DIPROP_BUFFERSIZE, size, "FAILED to set buffer size property\n"))
        return false;
    // Recorded only once the device has accepted it, since read_buffer takes its record count from
    // here. A request for 1000 is stored as 256.
    _buffer_size = size;
    return true;
}

bool DeviceDI7::set_calibration(bool cooked) {
    return set_dword_property(DIPROP_CALIBRATIONMODE, cooked ? DIPROPCALIBRATIONMODE_COOKED : DIPROPCALIBRATIONMODE_RAW,
                              "FAILED to set calibration property\n");
}

bool DeviceDI7::set_dead_zone(float fraction) {
    return set_dword_property(DIPROP_DEADZONE, fraction_units(fraction), "FAILED to set dead-zone property\n");
}

bool DeviceDI7::set_ff_gain(float fraction) {
    return set_dword_property(DIPROP_FFGAIN, fraction_units(fraction), "FAILED to set ff gain property\n");
}

bool DeviceDI7::set_axis_range(u32 offset, LONG range, LONG *min, LONG *max) {
    if (min && max)
        *min = *max = 0;
    if (!_device)
        return false;
    DIPROPRANGE prop;
    prop.diph.dwSize = sizeof(DIPROPRANGE);
    prop.diph.dwHeaderSize = sizeof(DIPROPHEADER);
    prop.diph.dwObj = offset;
    prop.diph.dwHow = DIPH_BYOFFSET;
    prop.lMin = -range;
    prop.lMax = range;
    HRESULT hr = _device->SetProperty(DIPROP_RANGE, &prop.diph);
    // DIERR_NOTFOUND means the joystick has no such axis. That is normal, so it is neither logged
    // nor counted as a failure, here or in the read below.
    if (FAILED(hr) && hr != DIERR_NOTFOUND)
        Log::warning(kCategory, "FAILED to set axis range:\n%s\n", dinput_error_text(hr));
    bool result = true;
    hr = _device->GetProperty(DIPROP_RANGE, &prop.diph);
    if (FAILED(hr) && hr != DIERR_NOTFOUND) {
        Log::error(kCategory, "FAILED to get axis range:\n%s\n", dinput_error_text(hr));
        result = false;
    }
    if (min && max) {
        *min = prop.lMin;
        *max = prop.lMax;
    }
    return result;
}

bool DeviceDI7::set_axis_ranges(LONG range, FixedArray<LONG> &min, FixedArray<LONG> &max) {
    if (!_device)
        return false;
    if (!min.resize(6) || !max.resize(6))
        return false;
    // Axis i sits at byte offset i * 4 in the joystick format, so i = 3 addresses Rx at 12. The
    // first axis that fails ends the loop.
    for (u32 i = 0; i < 6; ++i)
        if (!set_axis_range(i * 4, range, &min[i], &max[i]))
            return false;
    return true;
}

void DeviceDI7::keep_axis_ranges(LONG range, const u32 *source, const u32 *target, u32 count, i32 *min, i32 *max) {
    FixedArray<LONG> mins, maxs;
    set_axis_ranges(range, mins, maxs);
    // The arrays have 6 entries only if a device is held and both could be resized; otherwise
    // indexing them below would run past their end.
    if (mins.count() != 6 || maxs.count() != 6)
        return;
    for (u32 k = 0; k < count; ++k)
        gamepad_axes::keep_range(mins[source[k]], maxs[source[k]], &min[target[k]], &max[target[k]]);
}

// Meant for the time between init and the first acquire, because DirectInput refuses to change the
// buffer size or axis mode of an acquired device. Only the axis mode and calibration decide the
// result; a refused buffer size, dead zone or auto-centre setting is logged and passed over.
bool DeviceDI7::set_joystick_modes(const char *category, u32 records) {
    set_buffer_size(records);
    if (!set_axis_mode(true)) {
        Log::error(category, "FATAL: cannot set absolute axis-mode\n");
        return false;
    }
    if (!set_calibration(true)) {
        Log::error(category, "FATAL: cannot set data-calibration\n");
        return false;
    }
    Log::info(category, "switched to absolute mode, calibrated data\n");
    set_dead_zone(0.05f);
    set_auto_center(false);
    return true;
}

// Lends the pointer without adding a reference, so it must not be kept beyond uninit.
IDirectInputDevice7A *DeviceDI7::operator->() const {
    ASSERT(_device);
    return _device;
}
