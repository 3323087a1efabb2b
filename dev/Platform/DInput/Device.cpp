// What every device shares: cooperative level, acquisition and its loss, the record
// buffer, property headers, object lookup and the descriptive calls.
#include "DInput/Internal.h"

#include "Win32/ComObject.h"
#include "Win32/Window.h"

#include <algorithm>
#include <cstring>

namespace dinput {

namespace {

// The offset of the first field that a shorter caller structure lacks. GetDeviceInfo accepts it as
// a dwSize and then copies just that many bytes, so nothing past the caller's memory is written.
const DWORD kDeviceInstanceDx3Size = offsetof(DIDEVICEINSTANCEA, guidFFDriver);
const DWORD kObjectInstanceDx3Size = offsetof(DIDEVICEOBJECTINSTANCEA, dwFFMaxForce);
const DWORD kCapsDx3Size = offsetof(DIDEVCAPS, dwFFSamplePeriod);

} // namespace

// The device keeps its owner referenced until Release has deleted the device, so _owner stays
// valid for the device's whole life.
Device::Device(IDirectInput7A *owner) : _owner(owner) { _owner->AddRef(); }

Device::~Device() {}

// Entries are compared index by index, so the same objects listed in another order count as
// different. A null pguid matches only another null one, and two set ones are compared by value,
// not by address. The formats' own dwFlags play no part.
bool same_objects(const DIDATAFORMAT &a, const DIDATAFORMAT &b) {
    if (a.dwDataSize != b.dwDataSize || a.dwNumObjs != b.dwNumObjs)
        return false;
    for (DWORD i = 0; i < a.dwNumObjs; ++i) {
        const DIOBJECTDATAFORMAT &x = a.rgodf[i];
        const DIOBJECTDATAFORMAT &y = b.rgodf[i];
        if (x.dwOfs != y.dwOfs || x.dwType != y.dwType || x.dwFlags != y.dwFlags)
            return false;
        if ((x.pguid == nullptr) != (y.pguid == nullptr) || (x.pguid && !IsEqualGUID(*x.pguid, *y.pguid)))
            return false;
    }
    return true;
}

HRESULT Device::QueryInterface(REFIID iid, void **object) {
    return query_self(static_cast<IDirectInputDevice7A *>(this), iid, object, {&IID_IDirectInputDevice7A});
}

ULONG Device::AddRef() { return ++_refs; }

ULONG Device::Release() {
    ULONG left = --_refs;
    if (left == 0) {
        // Copied out because the member is gone after the delete, and the owner's reference must
        // be the last thing given up.
        IDirectInput7A *owner = _owner;
        {
            // Out of the watch's reach before any part of the object goes.
            std::lock_guard<std::mutex> hold(state_lock());
            // A Lost device has already been through end_acquisition, so leave_acquisition merely
            // resets its state.
            if (_state != Unacquired)
                leave_acquisition();
            std::vector<Device *> &devices = hub_devices();
            devices.erase(std::remove(devices.begin(), devices.end(), this), devices.end());
        }
        delete this;
        // Called with state_lock free, as at the other places here that call it.
        hub_sync_mouse_mode();
        owner->Release();
    }
    return left;
}

bool Device::holds_mouse_mode() const { return _mouse && _state == Acquired && exclusive(); }

// Losing focus takes a foreground device away, but regaining it does not bring the device back:
// the program has to call Acquire again. Background devices ignore focus.
void Device::on_focus(Uint32 focused_window) {
    if (_state == Acquired && (_coop & DISCL_FOREGROUND) && focused_window != _window)
        lose();
}

// The state becomes Lost rather than Unacquired so that readable() can tell the program about it.
// Waiting records are thrown away. end_acquisition sees the state Lost here, but still Acquired
// when leave_acquisition calls it.
void Device::lose() {
    _state = Lost;
    _buffer.clear();
    _overflow = false;
    end_acquisition();
}

// Ends an acquisition at the program's own wish, so no loss is left to report. The check on
// Acquired keeps end_acquisition from running a second time after lose().
void Device::leave_acquisition() {
    if (_state == Acquired)
        end_acquisition();
    _state = Unacquired;
}

// Reads need an acquired device; the first read after a loss reports it once.
HRESULT Device::readable() {
    if (_state == Acquired)
        return DI_OK;
    if (_state == Lost) {
        // This uses up the report: the next read gets DIERR_NOTACQUIRED. Poll, GetDeviceState and
        // GetDeviceData share it, so whichever comes first receives DIERR_INPUTLOST. Since it
        // changes the state, the caller must hold state_lock.
        _state = Unacquired;
        return DIERR_INPUTLOST;
    }
    return DIERR_NOTACQUIRED;
}

// A buffer size of 0 means the device is unbuffered, so nothing is kept and GetDeviceData answers
// DIERR_NOTBUFFERED.
void Device::push_record(DWORD ofs, DWORD data, DWORD time, DWORD sequence) {
    if (_state != Acquired || _buffer_size == 0)
        return;
    // A full buffer keeps the oldest records; the next read reports the overflow.
    if (_buffer.size() >= _buffer_size) {
        // With a size of 2, a third record is dropped here and just the flag remembers it.
        _overflow = true;
        return;
    }
    _buffer.push_back(DIDEVICEOBJECTDATA{ofs, data, time, sequence});
}

// Returns the first match, or null. An id matches when the instance numbers are equal and at least
// one type bit is shared, so an id made with DIDFT_AXIS finds a relative or an absolute axis. The
// pointer leads into _objects.
const Object *Device::find_object(DWORD how, DWORD obj) const {
    for (const Object &object : _objects) {
        if (how == DIPH_BYOFFSET && object.ofs == obj)
            return &object;
        if (how == DIPH_BYID && DIDFT_GETINSTANCE(object.type) == DIDFT_GETINSTANCE(obj) &&
            (DIDFT_GETTYPE(object.type) & DIDFT_GETTYPE(obj)) != 0)
            return &object;
    }
    return nullptr;
}

HRESULT Device::GetCapabilities(LPDIDEVCAPS caps) {
    if (!caps || (caps->dwSize != sizeof(DIDEVCAPS) && caps->dwSize != kCapsDx3Size))
        return DIERR_INVALIDPARAM;
    DIDEVCAPS full = {};
    {
        std::lock_guard<std::mutex> hold(state_lock());
        fill_caps(&full);
    }
    DWORD size = caps->dwSize;
    std::memcpy(caps, &full, size);
    // The copy replaced dwSize as well, so the size the caller passed is put back.
    caps->dwSize = size;
    return DI_OK;
}

HRESULT Device::GetDeviceInfo(LPDIDEVICEINSTANCEA instance) {
    if (!instance || (instance->dwSize != sizeof(DIDEVICEINSTANCEA) && instance->dwSize != kDeviceInstanceDx3Size))
        return DIERR_INVALIDPARAM;
    DIDEVICEINSTANCEA full;
    {
        std::lock_guard<std::mutex> hold(state_lock());
        describe(&full);
    }
    DWORD size = instance->dwSize;
    std::memcpy(instance, &full, size);
    instance->dwSize = size;
    return DI_OK;
}

HRESULT Device::EnumObjects(LPDIENUMDEVICEOBJECTSCALLBACKA callback, LPVOID ref, DWORD flags) {
    if (!callback)
        return DIERR_INVALIDPARAM;
    // Type bits are alternatives, and none at all lets every type through. The force-feedback bits
    // are requirements instead: DIDFT_AXIS with DIDFT_FFACTUATOR lists just the axes that have an
    // actuator.
    DWORD kinds = DIDFT_GETTYPE(flags);
    DWORD needed = flags & (DIDFT_FFACTUATOR | DIDFT_FFEFFECTTRIGGER);
    // The object list never changes after the device is made; the callback may call us.
    for (const Object &object : _objects) {
        if (kinds && !(DIDFT_GETTYPE(object.type) & kinds))
            continue;
        if ((object.type & needed) != needed)
            continue;
        DIDEVICEOBJECTINSTANCEA info = {};
        info.dwSize = sizeof(info);
        // Dereferenced without a check, so each entry of _objects must carry a guid.
        info.guidType = *object.guid;
        info.dwOfs = object.ofs;
        info.dwType = object.type;
        info.dwFlags = object.flags;
        copy_text(info.tszName, sizeof(info.tszName), object.name.c_str());
        info.wUsagePage = object.usage_page;
        info.wUsage = object.usage;
        if (callback(&info, ref) == DIENUM_STOP)
            break;
    }
    return DI_OK;
}

HRESULT Device::SetCooperativeLevel(HWND hwnd, DWORD flags) {
    DWORD access = flags & (DISCL_EXCLUSIVE | DISCL_NONEXCLUSIVE);
    DWORD scope = flags & (DISCL_FOREGROUND | DISCL_BACKGROUND);
    // Exactly one flag of each pair is required; both or neither is refused, as is an unknown bit.
    if ((flags & ~(access | scope | DISCL_NOWINKEY)) || (access != DISCL_EXCLUSIVE && access != DISCL_NONEXCLUSIVE) ||
        (scope != DISCL_FOREGROUND && scope != DISCL_BACKGROUND))
        return DIERR_INVALIDPARAM;
    Uint32 window = 0;
    if (hwnd) {
        SDL_Window *sdl = platform_window_sdl(hwnd);
        if (!sdl)
            return E_HANDLE;
        window = SDL_GetWindowID(sdl);
    } else if (access != DISCL_NONEXCLUSIVE || scope != DISCL_BACKGROUND) {
        // Only a shared background device may go without a window.
        return E_HANDLE;
    }
    // The device type's own veto comes before the lock is taken and before anything is stored, so
    // a refusal leaves the old level in force.
    HRESULT allowed = check_cooperation(flags);
    if (FAILED(allowed))
        return allowed;
    std::lock_guard<std::mutex> hold(state_lock());
    // Only a held device refuses the change. One that is Lost may get a new level before it is
    // acquired again.
    if (_state == Acquired)
        return DIERR_ACQUIRED;
    _coop = flags;
    _window = window;
    return DI_OK;
}

HRESULT Device::check_cooperation(DWORD) const { return DI_OK; }

HRESULT Device::SetDataFormat(LPCDIDATAFORMAT format) {
    if (!format || format->dwSize != sizeof(DIDATAFORMAT) || format->dwObjSize != sizeof(DIOBJECTDATAFORMAT) ||
        (format->dwNumObjs && !format->rgodf))
        return DIERR_INVALIDPARAM;
    std::lock_guard<std::mutex> hold(state_lock());
    if (_state == Acquired)
        return DIERR_ACQUIRED;
    HRESULT result = accept_format(format);
    // Set on success only and not cleared on failure, so a refused format leaves the flag from an
    // earlier accepted one standing.
    if (SUCCEEDED(result))
        _format_set = true;
    return result;
}

HRESULT Device::SetEventNotification(HANDLE event) {
    std::lock_guard<std::mutex> hold(state_lock());
    if (_state == Acquired)
        return DIERR_ACQUIRED;
    _event = event;
    return DI_OK;
}

HRESULT Device::Acquire() {
    // Runs before state_lock is taken, as in GetDeviceState.
    gather(true);
    HRESULT result = acquire_locked();
    hub_sync_mouse_mode();
    return result;
}

// The checks run from format to rivals, and the first that fails decides the answer. A device
// already held returns DI_NOEFFECT and keeps its buffered records.
HRESULT Device::acquire_locked() {
    std::lock_guard<std::mutex> hold(state_lock());
    if (!_format_set)
        return DIERR_INVALIDPARAM;
    if (!plugged())
        return DIERR_UNPLUGGED;
    if (_state == Acquired)
        return DI_NOEFFECT;
    // A Lost device becomes Unacquired before the remaining checks, so even an attempt that fails
    // below uses up the pending loss report.
    _state = Unacquired;
    if ((_coop & DISCL_FOREGROUND) && hub_focused_window() != _window)
        return DIERR_OTHERAPPHASPRIO;
    // Exclusive access clashes only with another exclusive holder of the same device; shared
    // holders do not stand in the way.
    if (exclusive())
        for (const Device *other : hub_devices())
            if (other != this && other->_state == Acquired && other->exclusive() && same_device(other))
                return DIERR_OTHERAPPHASPRIO;
    // Set before begin_acquisition, because push_record drops records unless the state is
    // Acquired. The buffer is emptied so that records of an earlier acquisition cannot appear in
    // this one.
    _state = Acquired;
    _buffer.clear();
    _overflow = false;
    begin_acquisition();
    return DI_OK;
}

HRESULT Device::Unacquire() {
    {
        std::lock_guard<std::mutex> hold(state_lock());
        // A Lost device passes this check: it returns DI_OK and its unreported loss is forgotten.
        if (_state == Unacquired)
            return DI_NOEFFECT;
        leave_acquisition();
    }
    hub_sync_mouse_mode();
    return DI_OK;
}

HRESULT Device::GetDeviceState(DWORD size, LPVOID data) {
    if (!data)
        return DIERR_INVALIDPARAM;
    gather(false);
    HRESULT result;
    {
        std::lock_guard<std::mutex> hold(state_lock());
        // The size must equal that of the accepted format exactly; a larger buffer is refused too.
        if (!_format_set || size != state_size())
            return DIERR_INVALIDPARAM;
        result = readable();
        if (result == DI_OK)
            write_state(data);
    }
    // lose() does not update the mouse mode itself, so a failed read does it, once the lock is
    // free.
    if (result != DI_OK)
        hub_sync_mouse_mode();
    return result;
}

HRESULT Device::GetDeviceData(DWORD record_size, LPDIDEVICEOBJECTDATA records, LPDWORD in_out, DWORD flags) {
    if (record_size != sizeof(DIDEVICEOBJECTDATA) || !in_out || (flags & ~DIGDD_PEEK))
        return DIERR_INVALIDPARAM;
    HRESULT result;
    {
        std::lock_guard<std::mutex> hold(state_lock());
        result = readable();
        if (result == DI_OK && _buffer_size == 0)
            result = DIERR_NOTBUFFERED;
        if (result == DI_OK) {
            // With 5 records waiting and room for 3, the oldest 3 are handed over, 2 stay and the
            // count becomes 3. Null records skip the copy but not the removal, so a count of
            // INFINITE without DIGDD_PEEK empties the buffer.
            size_t count = std::min<size_t>(*in_out, _buffer.size());
            if (records)
                std::copy(_buffer.begin(), _buffer.begin() + long(count), records);
            if (!(flags & DIGDD_PEEK))
                _buffer.erase(_buffer.begin(), _buffer.begin() + long(count));
            *in_out = DWORD(count);
            // DI_BUFFEROVERFLOW is a success code and comes with valid records. Peeking leaves the
            // flag set, so the next real read reports it as well.
            if (_overflow) {
                result = DI_BUFFEROVERFLOW;
                if (!(flags & DIGDD_PEEK))
                    _overflow = false;
            }
            return result;
        }
    }
    *in_out = 0;
    hub_sync_mouse_mode();
    return result;
}

HRESULT Device::Poll() {
    {
        std::lock_guard<std::mutex> hold(state_lock());
        HRESULT state = readable();
        if (state != DI_OK)
            return state;
    }
    // Called after the lock is released, and only for a device that was acquired at the check
    // above.
    return poll_device();
}

// Shared checking for SetProperty and GetProperty. The size test is what lets them cast the header
// to the larger structure. On DI_OK a null object means the whole device, for which dwObj must be
// 0.
HRESULT Device::property_target(REFGUID property, const DIPROPHEADER *header, int *number,
                                const Object **object) const {
    *number = property_number(property);
    if (!*number)
        return DIERR_UNSUPPORTED;
    DWORD expected = *number == 4 ? sizeof(DIPROPRANGE) : sizeof(DIPROPDWORD);
    if (!header || header->dwHeaderSize != sizeof(DIPROPHEADER) || header->dwSize != expected)
        return DIERR_INVALIDPARAM;
    *object = nullptr;
    if (header->dwHow == DIPH_DEVICE)
        return header->dwObj != 0 ? DIERR_INVALIDPARAM : DI_OK;
    if (header->dwHow != DIPH_BYOFFSET && header->dwHow != DIPH_BYID)
        return DIERR_INVALIDPARAM;
    *object = find_object(header->dwHow, header->dwObj);
    return *object ? DI_OK : DIERR_NOTFOUND;
}

HRESULT Device::SetProperty(REFGUID property, LPCDIPROPHEADER header) {
    int number = 0;
    const Object *object = nullptr;
    HRESULT target = property_target(property, header, &number, &object);
    if (target != DI_OK)
        return target;
    std::lock_guard<std::mutex> hold(state_lock());
    if (IsEqualGUID(property, DIPROP_BUFFERSIZE)) {
        if (object)
            return DIERR_INVALIDPARAM;
        if (_state == Acquired)
            return DIERR_ACQUIRED;
        // A new size discards whatever was waiting, and 0 turns buffering off.
        _buffer_size = reinterpret_cast<const DIPROPDWORD *>(header)->dwData;
        _buffer.clear();
        _overflow = false;
        return DI_OK;
    }
    return set_property(number, header, object);
}

HRESULT Device::GetProperty(REFGUID property, LPDIPROPHEADER header) {
    int number = 0;
    const Object *object = nullptr;
    HRESULT target = property_target(property, header, &number, &object);
    if (target != DI_OK)
        return target;
    std::lock_guard<std::mutex> hold(state_lock());
    if (IsEqualGUID(property, DIPROP_BUFFERSIZE)) {
        if (object)
            return DIERR_INVALIDPARAM;
        reinterpret_cast<DIPROPDWORD *>(header)->dwData = _buffer_size;
        return DI_OK;
    }
    return get_property(number, header, object);
}

// The defaults for device types without further properties; the buffer size is handled before
// these are reached.
HRESULT Device::set_property(int, LPCDIPROPHEADER, const Object *) { return DIERR_UNSUPPORTED; }

HRESULT Device::get_property(int, LPDIPROPHEADER, const Object *) { return DIERR_UNSUPPORTED; }

// The default for devices without force feedback. The result is cleared so that the caller is not
// left with a stale pointer.
HRESULT Device::CreateEffect(REFGUID, LPCDIEFFECT, LPDIRECTINPUTEFFECT *result, LPUNKNOWN) {
    if (result)
        *result = nullptr;
    return DIERR_UNSUPPORTED;
}

// Succeeds without calling back, which tells the program that the list of effects is empty.
HRESULT Device::EnumEffects(LPDIENUMEFFECTSCALLBACKA callback, LPVOID, DWORD) {
    return callback ? DI_OK : DIERR_INVALIDPARAM;
}

} // namespace dinput
