// A scripted DirectInput for the cases the SDL-backed one cannot show: any device
// type, any set of objects, any result from any call, and a record of what was asked.
#pragma once

#include "DInput/dinput.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace input_test {

// Only Data1 varies, so number 2 gives 0xFA4E0002 with zeros behind it. EnumDevices and
// CreateDeviceEx both build their GUIDs here, which is how a listed device is found again.
inline GUID fake_guid(uint32_t n) {
    GUID guid = {};
    guid.Data1 = 0xFA4E0000u + n;
    return guid;
}

// Which property a DIPROP_* id is, by name, for the record of calls.
inline std::string property_name(REFGUID property) {
    // With "get " or "set " in front, these names are the entries in calls and the keys of fail.
    // Renaming one means changing the tests that script or expect it.
    const struct {
        const GUID *guid;
        const char *name;
    } known[] = {{&DIPROP_BUFFERSIZE, "buffer"},     {&DIPROP_AXISMODE, "axis-mode"},
                 {&DIPROP_RANGE, "range"},           {&DIPROP_DEADZONE, "dead-zone"},
                 {&DIPROP_FFGAIN, "ff-gain"},        {&DIPROP_AUTOCENTER, "auto-center"},
                 {&DIPROP_CALIBRATIONMODE, "calibration"}};
    for (const auto &k : known)
        if (IsEqualGUID(property, *k.guid))
            return k.name;
    // Ids outside the table share this one name, so their entries in dword_props overwrite each
    // other.
    return "other";
}

// A test fills in the script fields, lets the code under test make its calls, then reads the
// record fields. Most calls take their result from fail by name; Acquire, GetDeviceState and
// GetDeviceData have fields of their own.
class FakeDevice : public IDirectInputDevice7A {
public:
    // ---- script ------------------------------------------------------------------
    DWORD dev_type = DIDEVTYPE_JOYSTICK | (DIDEVTYPEJOYSTICK_GAMEPAD << 8);
    std::string product = "Fake Pad";
    // Pointers only: the GUIDs have to outlive the device.
    std::vector<const GUID *> axes;  // object type GUIDs of its axes
    int hats = 0;
    // Only names that are passed to answer have an effect, such as "coop", "info", "poll" or "set
    // range". A name without an entry gives DI_OK.
    std::map<std::string, HRESULT> fail; // call name -> result to answer with
    std::vector<HRESULT> acquire_results;  // answers of the next Acquire calls, then DI_OK
    // A queue: reads take records from the front and remove them.
    std::vector<DIDEVICEOBJECTDATA> records;
    HRESULT data_result = DI_OK;
    std::vector<HRESULT> state_results;    // answers of the next GetDeviceState calls, then DI_OK
    std::map<DWORD, std::pair<LONG, LONG>> ranges; // axis offset -> range it reports
    DIMOUSESTATE mouse_state = {};

    // ---- record ------------------------------------------------------------------
    ULONG refs = 1;
    std::vector<std::string> calls;
    // Keeps just the last value sent for each name, while range_props keeps every request in
    // order.
    std::map<std::string, DIPROPDWORD> dword_props;
    std::vector<DIPROPRANGE> range_props;
    DWORD largest_read = 0; // most records a read asked for
    HANDLE event = nullptr;

    HRESULT QueryInterface(REFIID, void **) override { return E_NOINTERFACE; }
    ULONG AddRef() override { return ++refs; }
    // Only counts. Nothing is deleted at zero, so a fake can live on the stack and its count be
    // read afterwards.
    ULONG Release() override { return --refs; }

    HRESULT GetCapabilities(LPDIDEVCAPS) override { return answer("caps"); }
    // The flags are compared exactly: a combination of object types lists nothing and still
    // returns DI_OK.
    HRESULT EnumObjects(LPDIENUMDEVICEOBJECTSCALLBACKA callback, LPVOID ref, DWORD flags) override {
        if (flags == DIDFT_AXIS) {
            // Any result other than 0 ends the call here, success codes included.
            if (HRESULT hr = answer("enum-axes"))
                return hr;
            for (const GUID *axis : axes)
                if (!call_object(callback, ref, *axis))
                    break;
        } else if (flags == DIDFT_POV) {
            if (HRESULT hr = answer("enum-povs"))
                return hr;
            for (int i = 0; i < hats; ++i)
                if (!call_object(callback, ref, GUID_POV))
                    break;
        }
        return DI_OK;
    }
    // The call is recorded before the scripted answer, so a failing one shows too. Only a range
    // fills in the caller's structure; for other properties it is left as it was.
    HRESULT GetProperty(REFGUID property, LPDIPROPHEADER header) override {
        calls.push_back("get " + property_name(property));
        if (HRESULT hr = answer("get " + property_name(property)))
            return hr;
        if (IsEqualGUID(property, DIPROP_RANGE)) {
            DIPROPRANGE *range = reinterpret_cast<DIPROPRANGE *>(header);
            auto it = ranges.find(header->dwObj);
            if (it == ranges.end())
                return DIERR_NOTFOUND;
            range->lMin = it->second.first;
            range->lMax = it->second.second;
        }
        return DI_OK;
    }
    HRESULT SetProperty(REFGUID property, LPCDIPROPHEADER header) override {
        // The header is the first member of a larger structure, and the property decides which one
        // is copied. Everything but a range is read as a DIPROPDWORD, so the caller must pass at
        // least that much.
        std::string name = property_name(property);
        calls.push_back("set " + name);
        if (IsEqualGUID(property, DIPROP_RANGE))
            range_props.push_back(*reinterpret_cast<const DIPROPRANGE *>(header));
        else
            dword_props[name] = *reinterpret_cast<const DIPROPDWORD *>(header);
        // Checked after the copy, so a test can see what was sent even when the call is refused.
        if (HRESULT hr = answer("set " + name))
            return hr;
        // An accepted range is not stored: a later read still gives the scripted one, like a
        // device that keeps its own limits.
        if (IsEqualGUID(property, DIPROP_RANGE) && !ranges.count(header->dwObj))
            return DIERR_NOTFOUND;
        return DI_OK;
    }
    HRESULT Acquire() override {
        calls.push_back("acquire");
        // Each call uses up one scripted result. A list with one error refuses the first Acquire
        // and lets the next one through.
        if (!acquire_results.empty()) {
            HRESULT hr = acquire_results.front();
            acquire_results.erase(acquire_results.begin());
            return hr;
        }
        return DI_OK;
    }
    HRESULT Unacquire() override {
        calls.push_back("unacquire");
        return DI_OK;
    }
    HRESULT GetDeviceState(DWORD size, LPVOID data) override {
        calls.push_back("state");
        if (!state_results.empty()) {
            HRESULT hr = state_results.front();
            state_results.erase(state_results.begin());
            // A failure leaves the caller's data untouched. A scripted success code is used up but
            // not passed on; the call goes on and returns DI_OK.
            if (FAILED(hr))
                return hr;
        }
        // The size tells a mouse from other formats, which get all zeros. A hat therefore reads 0
        // there, not the centred value.
        if (size == sizeof(DIMOUSESTATE))
            memcpy(data, &mouse_state, sizeof(mouse_state));
        else
            memset(data, 0, size);
        return DI_OK;
    }
    HRESULT GetDeviceData(DWORD record_size, LPDIDEVICEOBJECTDATA out, LPDWORD in_out, DWORD) override {
        calls.push_back("data");
        // A wrong record size is turned away before the request counts towards largest_read.
        if (record_size != sizeof(DIDEVICEOBJECTDATA))
            return DIERR_INVALIDPARAM;
        // The count holds the room the caller has on entry and the number of records delivered on
        // return.
        largest_read = std::max(largest_read, *in_out);
        if (FAILED(data_result)) {
            *in_out = 0;
            return data_result;
        }
        // With 300 records queued and room for 256, the caller gets 256 and 44 wait for the next
        // read.
        DWORD n = std::min<DWORD>(*in_out, DWORD(records.size()));
        std::copy(records.begin(), records.begin() + n, out);
        records.erase(records.begin(), records.begin() + n);
        *in_out = n;
        // A success code such as DI_BUFFEROVERFLOW is returned together with the records.
        return data_result;
    }
    HRESULT SetDataFormat(LPCDIDATAFORMAT) override { return answer("format"); }
    HRESULT SetEventNotification(HANDLE handle) override {
        // Kept even when the scripted answer is a failure.
        event = handle;
        return answer("event");
    }
    HRESULT SetCooperativeLevel(HWND, DWORD) override { return answer("coop"); }
    HRESULT GetDeviceInfo(LPDIDEVICEINSTANCEA info) override {
        if (HRESULT hr = answer("info"))
            return hr;
        // As in DirectInput, the caller has to fill in dwSize before the call.
        if (info->dwSize != sizeof(DIDEVICEINSTANCEA))
            return DIERR_INVALIDPARAM;
        info->dwDevType = dev_type;
        strncpy(info->tszProductName, product.c_str(), sizeof(info->tszProductName) - 1);
        return DI_OK;
    }
    HRESULT CreateEffect(REFGUID, LPCDIEFFECT, LPDIRECTINPUTEFFECT *, LPUNKNOWN) override { return DIERR_UNSUPPORTED; }
    HRESULT EnumEffects(LPDIENUMEFFECTSCALLBACKA, LPVOID, DWORD) override { return DIERR_UNSUPPORTED; }
    HRESULT Poll() override {
        calls.push_back("poll");
        return answer("poll");
    }

    void add_record(DWORD ofs, DWORD data, DWORD time) { records.push_back({ofs, data, time, 0}); }

private:
    // Only looks up the result; a method that should appear in calls has to add itself.
    HRESULT answer(const std::string &call) const {
        auto it = fail.find(call);
        return it == fail.end() ? DI_OK : it->second;
    }
    // The description lives on the stack, so a callback must copy what it wants to keep. Returning
    // 0 from it ends the listing.
    static BOOL call_object(LPDIENUMDEVICEOBJECTSCALLBACKA callback, LPVOID ref, const GUID &type) {
        DIDEVICEOBJECTINSTANCEA object = {};
        object.dwSize = sizeof(object);
        object.guidType = type;
        return callback(&object, ref);
    }
};

class FakeDirectInput : public IDirectInput7A {
public:
    // The position in this list is the number in the device's GUID, so changing the order between
    // listing and creating would yield another device.
    std::vector<FakeDevice *> devices; // not owned
    HRESULT create_result = DI_OK;
    ULONG refs = 1;

    HRESULT QueryInterface(REFIID, void **) override { return E_NOINTERFACE; }
    ULONG AddRef() override { return ++refs; }
    ULONG Release() override { return --refs; }

    // The type filter and flags are ignored: devices are offered in list order until the callback
    // stops the listing.
    HRESULT EnumDevices(DWORD, LPDIENUMDEVICESCALLBACKA callback, LPVOID ref, DWORD) override {
        for (size_t i = 0; i < devices.size(); ++i) {
            DIDEVICEINSTANCEA instance = {};
            instance.dwSize = sizeof(instance);
            instance.guidInstance = fake_guid(uint32_t(i));
            instance.dwDevType = devices[i]->dev_type;
            if (callback(&instance, ref) == DIENUM_STOP)
                break;
        }
        return DI_OK;
    }
    HRESULT CreateDeviceEx(REFGUID guid, REFIID, LPVOID *result, LPUNKNOWN) override {
        if (FAILED(create_result))
            return create_result;
        for (size_t i = 0; i < devices.size(); ++i) {
            // The system mouse GUID matches whatever comes first in the list, without a look at
            // its type.
            if (IsEqualGUID(guid, fake_guid(uint32_t(i))) || IsEqualGUID(guid, GUID_SysMouse)) {
                // The caller gets a reference of its own and has to release it; a fresh fake goes
                // from 1 to 2.
                devices[i]->AddRef();
                *result = static_cast<IDirectInputDevice7A *>(devices[i]);
                return DI_OK;
            }
        }
        return DIERR_DEVICENOTREG;
    }
};

} // namespace input_test
