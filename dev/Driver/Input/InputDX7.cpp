// The DirectInput object, the joystick-class device pools and the error texts.
#include "Driver/Input/InputDX7.h"

#include "Core/Containers/Array.h"
#include "Core/Runtime/Core.h"
#include "Core/Debug/Log.h"

#include <cstdio>
#include <cstring>

// Owns the process-wide DirectInput object and sorts the attached joystick-class devices into four
// pools, from which input classes fetch them by index. InputDX7::create or adopt has to supply the
// object before DevicePool::enumerate, which empties the pools and lets classify open each listed
// device and either store or release it. The pools and the object are shared static state with
// separate lifetimes: destroying the object leaves the pools alone, and releasing the pools leaves
// the object. Failed calls are logged through dinput_error_text.
static_assert(sizeof(DIDEVICEINSTANCEA) == 580, "DirectInput 7 device records are 580 bytes");

namespace {

const char *const kDX7 = "Input-DX7";
const char *const kPool = "DevicePool";

IDirectInput7A *g_dinput = nullptr;

// A stored pointer carries the reference that CreateDeviceEx returned, and release_pool gives it
// back. A slot may be null after a release, while the array keeps its length.
struct Pools {
    Array<IDirectInputDevice7A *> gamepads;
    Array<IDirectInputDevice7A *> simple_gamepads;
    Array<IDirectInputDevice7A *> wheels;
    Array<IDirectInputDevice7A *> flight_sticks;
};

// Built on first use, so the pools exist whenever a caller reaches them, whatever the order of
// static initialisation.
Pools &pools() {
    static Pools p;
    return p;
}

// Null has two meanings here: the index is past the end, or the slot was emptied by
// DevicePool::release.
IDirectInputDevice7A *entry(const Array<IDirectInputDevice7A *> &pool, u32 index) {
    return index < pool.count() ? pool[index] : nullptr;
}

// Records presence, not number: a device with two Z axes looks the same as one with a single Z.
struct Axes {
    bool x, y, z, rz;
};

// Axis types outside these four, such as Rx or a slider, match no branch and do not affect the
// choice of pool.
BOOL note_axis(LPCDIDEVICEOBJECTINSTANCEA object, LPVOID ref) {
    Axes *axes = static_cast<Axes *>(ref);
    if (IsEqualGUID(object->guidType, GUID_XAxis))
        axes->x = true;
    else if (IsEqualGUID(object->guidType, GUID_YAxis))
        axes->y = true;
    else if (IsEqualGUID(object->guidType, GUID_ZAxis))
        axes->z = true;
    else if (IsEqualGUID(object->guidType, GUID_RzAxis))
        axes->rz = true;
    return DIENUM_CONTINUE;
}

BOOL count_hat(LPCDIDEVICEOBJECTINSTANCEA object, LPVOID ref) {
    if (IsEqualGUID(object->guidType, GUID_POV))
        ++*static_cast<u32 *>(ref);
    return DIENUM_CONTINUE;
}

// The pool of a device whose subtype does not say what it is, from its axes and hats;
// null when it fits none (or its objects cannot be listed).
Array<IDirectInputDevice7A *> *pool_by_objects(IDirectInputDevice7A *device) {
    Axes axes = {false, false, false, false};
    HRESULT hr = device->EnumObjects(note_axis, &axes, DIDFT_AXIS);
    if (FAILED(hr)) {
        Log::error(kPool, "FAILED to get device axis information:\n%s\n", dinput_error_text(hr));
        return nullptr;
    }
    // The tests run from the richest set of axes to the poorest, because a device with X, Y, Z and
    // Rz would pass the later ones too. X, Y and Z without Rz falls through to the simple
    // gamepads, and X alone fits nowhere.
    if (axes.x && axes.y && axes.z && axes.rz)
        return &pools().gamepads;
    if (axes.x && axes.y && axes.rz) {
        u32 hats = 0;
        hr = device->EnumObjects(count_hat, &hats, DIDFT_POV);
        if (FAILED(hr)) {
            Log::error(kPool, "FAILED to get device pov information:\n%s\n", dinput_error_text(hr));
            return nullptr;
        }
        // With X, Y and Rz but no Z, the hat decides: one or more hats make a flight stick, none
        // makes a wheel.
        return hats ? &pools().flight_sticks : &pools().wheels;
    }
    if (axes.x && axes.y)
        return &pools().simple_gamepads;
    return nullptr;
}

// Answers DIENUM_CONTINUE on each path, so a device that cannot be opened or described is skipped
// and the ones after it are still listed.
BOOL classify(LPCDIDEVICEINSTANCEA instance, LPVOID) {
    IDirectInputDevice7A *device = nullptr;
    if (FAILED(g_dinput->CreateDeviceEx(instance->guidInstance, IID_IDirectInputDevice7A,
                                        reinterpret_cast<void **>(&device), nullptr)) ||
        !device)
        return DIENUM_CONTINUE;
    DIDEVICEINSTANCEA info;
    if (FAILED(device_info(device, &info))) {
        device->Release();
        return DIENUM_CONTINUE;
    }
    Array<IDirectInputDevice7A *> *pool = nullptr;
    // A subtype that names the device is taken at its word, without looking at its axes. Simple
    // gamepads have no case of their own, so that pool fills only through the unknown subtype.
    // Subtypes not listed leave pool null, and the device is released below.
    switch (GET_DIDEVICE_SUBTYPE(info.dwDevType)) {
    case DIDEVTYPEJOYSTICK_GAMEPAD:
        pool = &pools().gamepads;
        break;
    case DIDEVTYPEJOYSTICK_WHEEL:
        pool = &pools().wheels;
        break;
    case DIDEVTYPEJOYSTICK_FLIGHTSTICK:
        pool = &pools().flight_sticks;
        break;
    case DIDEVTYPEJOYSTICK_UNKNOWN:
        pool = pool_by_objects(device);
        break;
    default:
        break;
    }
    if (pool) {
        // An unchanged count after append means the pointer was not stored, so the reference is
        // still ours and has to be released below.
        u32 before = pool->count();
        pool->append(device);
        if (pool->count() != before)
            return DIENUM_CONTINUE;
    }
    device->Release();
    return DIENUM_CONTINUE;
}

void release_pool(Array<IDirectInputDevice7A *> &pool) {
    // Taken by reference so that the slot itself becomes null. A second release then finds nothing
    // to give back, and lookups answer null instead of a dead pointer.
    for (IDirectInputDevice7A *&device : pool) {
        if (device) {
            device->Release();
            device = nullptr;
        }
    }
}

// Shared by the unknown codes: the text returned for one is overwritten by the next, so use or
// copy it before asking again.
char g_unknown_text[256];

} // namespace

bool InputDX7::create() {
    // A repeated call keeps the existing object and counts as success.
    if (g_dinput)
        return true;
    IDirectInput7A *object = nullptr;
    HRESULT hr = DirectInputCreateEx(Core::Instance()->hinstance(), 0x0700, IID_IDirectInput7A,
                                     reinterpret_cast<void **>(&object), nullptr);
    if (FAILED(hr) || !object) {
        // A call that succeeds but yields no object has no failure code of its own, so it is
        // logged as E_FAIL.
        Log::error(kDX7, "FAILED to create direct input object:\n%s\n", dinput_error_text(FAILED(hr) ? hr : E_FAIL));
        return false;
    }
    g_dinput = object;
    Log::info(kDX7, "DInput7 created, using version %i.%i\n", 7, 0);
    return true;
}

bool InputDX7::destroy() {
    if (g_dinput) {
        g_dinput->Release();
        // Back to null so that create can make a new object and enumerate reports
        // DIERR_NOTINITIALIZED in the meantime.
        g_dinput = nullptr;
        Log::info(kDX7, "DInput destroyed\n");
    }
    return true;
}

IDirectInput7A *InputDX7::object() { return g_dinput; }

// Takes over the caller's reference: no AddRef here, and destroy will release it. Passing the
// current object again releases nothing, since that would drop the reference being kept. Passing
// null releases the current object and leaves none.
void InputDX7::adopt(IDirectInput7A *object) {
    if (g_dinput && g_dinput != object)
        g_dinput->Release();
    g_dinput = object;
}

bool DevicePool::enumerate(HRESULT *result) {
    // Release comes before clear, because clearing an array of raw pointers would lose the
    // references without giving them back.
    release();
    Pools &p = pools();
    p.gamepads.clear();
    p.simple_gamepads.clear();
    p.wheels.clear();
    p.flight_sticks.clear();
    // Without the DirectInput object there is nothing to ask.
    HRESULT hr = g_dinput ? g_dinput->EnumDevices(DIDEVTYPE_JOYSTICK, classify, nullptr, DIEDFL_ATTACHEDONLY)
                          : DIERR_NOTINITIALIZED;
    // Callers may pass null when the success flag is enough. The code covers the listing as a
    // whole: devices skipped by classify do not turn it into a failure, and a machine with no
    // joystick succeeds with empty pools.
    if (result)
        *result = hr;
    return SUCCEEDED(hr);
}

void DevicePool::release() {
    Pools &p = pools();
    release_pool(p.gamepads);
    release_pool(p.simple_gamepads);
    release_pool(p.wheels);
    release_pool(p.flight_sticks);
}

// Counts slots, including those emptied by release: after three gamepads are released this still
// answers 3 while gamepad(0) is null, until the next enumerate.
u32 DevicePool::gamepad_count() { return pools().gamepads.count(); }
u32 DevicePool::simple_gamepad_count() { return pools().simple_gamepads.count(); }
u32 DevicePool::wheel_count() { return pools().wheels.count(); }
u32 DevicePool::flight_stick_count() { return pools().flight_sticks.count(); }

IDirectInputDevice7A *DevicePool::gamepad(u32 index) { return entry(pools().gamepads, index); }
IDirectInputDevice7A *DevicePool::simple_gamepad(u32 index) { return entry(pools().simple_gamepads, index); }
IDirectInputDevice7A *DevicePool::wheel(u32 index) { return entry(pools().wheels, index); }

const char *dinput_error_text(HRESULT code) {
    // The cast makes the signed HRESULT match the unsigned labels, since failure codes have the
    // top bit set and are negative as signed values.
    switch (u32(code)) {
    case 0x00000000u:
        return "The operation completed successfully. This value is equal to the S_OK standard COM return value.";
    case 0x00000001u:
        return "The device buffer overflowed and some input was lost. This value is equal to the S_FALSE standard "
               "COM return value.";
    case 0x00000002u:
        return "The device is a polled device. As a result, device buffering does not collect any data and event "
               "notifications is not signaled until the IDirectInputDevice7::Poll method is called.";
    case 0x00000003u:
        return "The parameters of the effect were successfully updated, but the effect could not be downloaded "
               "because the associated device was not acquired in exclusive mode.";
    case 0x00000004u:
        return "The effect was stopped, the parameters were updated, and the effect was restarted.";
    case 0x00000008u:
        return "The parameters of the effect were successfully updated, but some of them were beyond the "
               "capabilities of the device and were truncated to the nearest supported value.";
    // The switch compares whole values, not bits, so the combination 0x4 | 0x8 = 0xC needs its own
    // case.
    case 0x0000000Cu:
        return "Equal to DI_EFFECTRESTARTED | DI_TRUNCATED.";
    case 0x8000000Au:
        return "Data is not yet available.";
    case 0x80004001u:
        return "The function called is not supported at this time. This value is equal to the E_NOTIMPL standard "
               "COM return value.";
    case 0x80004002u:
        return "The specified interface is not supported by the object. This value is equal to the E_NOINTERFACE "
               "standard COM return value.";
    case 0x80004005u:
        return "An undetermined error occurred inside the DirectInput subsystem. This value is equal to the E_FAIL "
               "standard COM return value.";
    case 0x80040110u:
        return "This object does not support aggregation.";
    case 0x80040154u:
        return "The device or device instance is not registered with DirectInput. This value is equal to the "
               "REGDB_E_CLASSNOTREG standard COM return value.";
    case 0x80040201u:
        return "The device is full.";
    case 0x80040202u:
        return "Not all the requested information fit into the buffer.";
    case 0x80040203u:
        return "The effect is not downloaded.";
    case 0x80040204u:
        return "The device cannot be reinitialized because there are still effects attached to it.";
    case 0x80040205u:
        return "The operation cannot be performed unless the device is acquired in DISCL_EXCLUSIVE mode.";
    case 0x80040206u:
        return "The effect could not be downloaded because essential information is missing. For example, no axes "
               "have been associated with the effect, or no type-specific information has been supplied.";
    case 0x80040207u:
        return "The device is not buffered. Set the DIPROP_BUFFERSIZE property to enable buffering.";
    case 0x80040208u:
        return "The parameters were updated in memory but were not downloaded to the device because the device does "
               "not support updating an effect while it is still playing.";
    case 0x80040209u:
        return "The operation could not be completed because the device is not plugged in.";
    case 0x8004020Au:
        return "More information was requested to be sent than can be sent to the device.";
    // Codes of the form 0x8007xxxx wrap a Win32 error number in their low 16 bits: 0x80070002 is
    // error 2.
    case 0x80070002u:
        return "The requested object does not exist.";
    case 0x80070005u:
        return "The device already has an event notification associated with it. This value is equal to the "
               "E_ACCESSDENIED standard COM return value.";
    case 0x80070006u:
        return "The HWND parameter is not a valid top-level window that belongs to the process.";
    case 0x8007000Cu:
        return "The operation cannot be performed unless the device is acquired.";
    case 0x8007000Eu:
        return "The DirectInput subsystem could not allocate sufficient memory to complete the call. This value is "
               "equal to the E_OUTOFMEMORY standard COM return value.";
    case 0x80070015u:
        return "This object has not been initialized.";
    case 0x8007001Eu:
        return "Access to the input device has been lost. It must be reacquired.";
    case 0x80070057u:
        return "An invalid parameter was passed to the returning function, or the object was not in a state that "
               "permitted the function to be called. This value is equal to the E_INVALIDARG standard COM return "
               "value.";
    case 0x80070077u:
        return "The object could not be created due to an incompatible driver version or mismatched or incomplete "
               "driver components.";
    case 0x800700AAu:
        return "The operation cannot be performed while the device is acquired.";
    case 0x8007047Eu:
        return "The application requires a newer version of DirectInput.";
    case 0x80070481u:
        return "The application was written for an unsupported prerelease version of DirectInput.";
    case 0x800704DFu:
        return "This object is already initialized";
    default:
        // The code is printed as eight hex digits, so 0x80040200, which has no case, ends in
        // [80040200].
        snprintf(g_unknown_text, sizeof(g_unknown_text), "Unrecongnized DInput error [%08X]", u32(code));
        return g_unknown_text;
    }
}

HRESULT device_info(IDirectInputDevice7A *device, DIDEVICEINSTANCEA *info) {
    memset(info, 0, sizeof(*info));
    // DirectInput reads dwSize to learn which layout the caller uses, so it has to be set after
    // the memset and before the call.
    info->dwSize = sizeof(*info);
    HRESULT hr = device->GetDeviceInfo(info);
    if (SUCCEEDED(hr))
        info->tszProductName[sizeof(info->tszProductName) - 1] = 0;
    return hr;
}
