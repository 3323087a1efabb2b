// The system mouse: buffered records from SDL events, acquisition under the focus
// rules, buffer overflow and the immediate state.
#include "DInputFixture.h"

#include <cstring>

namespace {

// Drives a DirectInput mouse device with injected motion, button and wheel events and checks the
// buffered records, immediate state and result codes it returns. A typical test obtains a device,
// gives the window focus, calls Acquire, injects events and then collects them through read or
// GetDeviceState. Order matters throughout: the data format must be set before Acquire, a
// foreground device needs focus, and settings are refused while the device is acquired. A read
// without the peek flag also consumes what it returns, so later expectations within a test depend
// on the reads before them.
class DInputMouseTest : public DInputTest {};

// t0 is taken after Acquire, and the advances add up to the expected stamps: the first button
// press at t0 + 3, the second motion at 3 + 4 = 7, and everything after the last advance at 8.
TEST_F(DInputMouseTest, RecordsFollowEventsInOrderWithTimeStamps) {
    IDirectInputDevice7A *mouse = make_mouse();
    focus(true);
    ASSERT_EQ(DI_OK, mouse->Acquire());
    DWORD t0 = clock.ms();
    motion(5, 0);
    clock.advance(3);
    button(SDL_BUTTON_LEFT, true);
    clock.advance(4);
    motion(3, -2);
    clock.advance(1);
    wheel(1);
    button(SDL_BUTTON_LEFT, false);
    // X1 becomes the fourth button, DIMOFS_BUTTON3. X2 has no place in the format and leaves no
    // record, so nine records are expected in all.
    button(SDL_BUTTON_X1, true);
    button(SDL_BUTTON_X2, true); // the standard mouse format has four buttons
    // SDL numbers the middle button before the right one, while DirectInput has right as button 1
    // and middle as button 2. Injecting both catches a mapping that merely subtracts one.
    button(SDL_BUTTON_RIGHT, true);
    button(SDL_BUTTON_MIDDLE, true);

    // An axis that did not move gives no record: motion(5, 0) yields X alone, while motion(3, -2)
    // yields X and then Y. Negative travel is stored in the unsigned dwData as its two's
    // complement, hence DWORD(-2).
    struct Expected {
        DWORD ofs, data, time;
    } expected[] = {
        {DIMOFS_X, 5, t0},           {DIMOFS_BUTTON0, 0x80, t0 + 3},  {DIMOFS_X, 3, t0 + 7},
        {DIMOFS_Y, DWORD(-2), t0 + 7}, {DIMOFS_Z, 120, t0 + 8},         {DIMOFS_BUTTON0, 0x00, t0 + 8},
        {DIMOFS_BUTTON3, 0x80, t0 + 8}, {DIMOFS_BUTTON1, 0x80, t0 + 8}, {DIMOFS_BUTTON2, 0x80, t0 + 8},
    };
    std::vector<DIDEVICEOBJECTDATA> records = read(mouse);
    // Has to be fatal, because the loop below indexes expected by the number of records received.
    ASSERT_EQ(std::size(expected), records.size());
    for (size_t i = 0; i < records.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(expected[i].ofs, records[i].dwOfs);
        EXPECT_EQ(expected[i].data, records[i].dwData);
        EXPECT_EQ(expected[i].time, records[i].dwTimeStamp);
    }
    // One event, one sequence number: X and Y of the same motion share theirs.
    EXPECT_EQ(records[2].dwSequence, records[3].dwSequence);
    // Index 3 is the Y half of the second motion and is skipped because it equals its predecessor.
    // Records 4 to 8 all carry the stamp t0 + 8, so there only the sequence number tells their
    // order.
    for (size_t i = 1; i < records.size(); ++i) {
        if (i != 3) {
            EXPECT_GT(records[i].dwSequence, records[i - 1].dwSequence) << i;
        }
    }
    // The first read took everything out of the buffer.
    EXPECT_TRUE(read(mouse).empty());
}

// Each motion has its own distance, so the one surviving value shows which period it came from: 1
// is before the first acquisition, 2 during it, 3 between the two and 4 in the second.
TEST_F(DInputMouseTest, OnlyAcquiredTimeIsRecorded) {
    IDirectInputDevice7A *mouse = make_mouse();
    focus(true);
    motion(1, 1);
    ASSERT_EQ(DI_OK, mouse->Acquire());
    EXPECT_TRUE(read(mouse).empty());
    motion(2, 0);
    ASSERT_EQ(DI_OK, mouse->Unacquire());
    motion(3, 0);
    HRESULT result;
    read(mouse, &result);
    EXPECT_EQ(DIERR_NOTACQUIRED, result);
    // Acquiring again starts with an empty buffer. The motion of 2 was recorded but still unread
    // at Unacquire, and it must not show up beside the 4.
    ASSERT_EQ(DI_OK, mouse->Acquire());
    motion(4, 0);
    std::vector<DIDEVICEOBJECTDATA> records = read(mouse);
    ASSERT_EQ(1u, records.size());
    EXPECT_EQ(4u, records[0].dwData);
}

// Uses create rather than make_mouse so that format, cooperative level and focus can be supplied
// one at a time, with Acquire tried after each step.
TEST_F(DInputMouseTest, AcquireFollowsFormatFocusAndState) {
    IDirectInputDevice7A *mouse = create(GUID_SysMouse);
    ASSERT_EQ(DI_OK, mouse->SetCooperativeLevel(hwnd, DISCL_EXCLUSIVE | DISCL_FOREGROUND));
    // Focus is missing here too, so this also fixes the precedence: the missing format is reported
    // before the missing focus.
    EXPECT_EQ(DIERR_INVALIDPARAM, mouse->Acquire()) << "no data format yet";
    ASSERT_EQ(DI_OK, mouse->SetDataFormat(&c_dfDIMouse));
    EXPECT_EQ(DIERR_OTHERAPPHASPRIO, mouse->Acquire()) << "window not focused";
    focus(true);
    EXPECT_EQ(DI_OK, mouse->Acquire());
    // DI_NOEFFECT is a success code, so callers testing with SUCCEEDED or FAILED may acquire
    // repeatedly without harm.
    EXPECT_EQ(DI_NOEFFECT, mouse->Acquire());

    // What only an unacquired device may change.
    EXPECT_EQ(DIERR_ACQUIRED, mouse->SetDataFormat(&c_dfDIMouse));
    EXPECT_EQ(DIERR_ACQUIRED, mouse->SetCooperativeLevel(hwnd, DISCL_NONEXCLUSIVE | DISCL_FOREGROUND));
    EXPECT_EQ(DIERR_ACQUIRED, set_dword(mouse, DIPROP_BUFFERSIZE, 8));
    EXPECT_EQ(DIERR_ACQUIRED, set_dword(mouse, DIPROP_AXISMODE, DIPROPAXISMODE_ABS));
    EXPECT_EQ(DIERR_ACQUIRED, mouse->SetEventNotification(nullptr));

    EXPECT_EQ(DI_OK, mouse->Unacquire());
    EXPECT_EQ(DI_NOEFFECT, mouse->Unacquire());
    // The setter that was refused a few lines up works again once the device is released.
    EXPECT_EQ(DI_OK, mouse->SetEventNotification(reinterpret_cast<HANDLE>(0x10)));
}

// Valid flags name exactly one of exclusive and nonexclusive and exactly one of foreground and
// background, with no unknown bits such as 0x100. Exclusive with background is well formed but
// unsupported for the mouse. A null window passes only for the nonexclusive background case, and
// the desktop window is refused with E_HANDLE.
TEST_F(DInputMouseTest, CooperativeLevelChecksFlagsAndWindow) {
    IDirectInputDevice7A *mouse = create(GUID_SysMouse);
    struct Case {
        DWORD flags;
        int window; // 0 none, 1 ours, 2 the desktop
        HRESULT expected;
    } cases[] = {
        {0, 1, DIERR_INVALIDPARAM},
        {DISCL_EXCLUSIVE, 1, DIERR_INVALIDPARAM},
        {DISCL_FOREGROUND, 1, DIERR_INVALIDPARAM},
        {DISCL_EXCLUSIVE | DISCL_NONEXCLUSIVE | DISCL_FOREGROUND, 1, DIERR_INVALIDPARAM},
        {DISCL_EXCLUSIVE | DISCL_FOREGROUND | DISCL_BACKGROUND, 1, DIERR_INVALIDPARAM},
        {DISCL_EXCLUSIVE | DISCL_FOREGROUND | 0x100, 1, DIERR_INVALIDPARAM},
        {DISCL_EXCLUSIVE | DISCL_BACKGROUND, 1, DIERR_UNSUPPORTED},
        {DISCL_NONEXCLUSIVE | DISCL_FOREGROUND, 0, E_HANDLE},
        {DISCL_EXCLUSIVE | DISCL_FOREGROUND, 2, E_HANDLE},
        {DISCL_NONEXCLUSIVE | DISCL_BACKGROUND, 0, DI_OK},
        {DISCL_EXCLUSIVE | DISCL_FOREGROUND | DISCL_NOWINKEY, 1, DI_OK},
    };
    // One device serves all the cases because it is not acquired in between, so each call is free
    // to replace the level set before.
    for (const Case &c : cases) {
        HWND target = c.window == 0 ? nullptr : c.window == 1 ? hwnd : GetDesktopWindow();
        EXPECT_EQ(c.expected, mouse->SetCooperativeLevel(target, c.flags)) << std::hex << c.flags << " " << c.window;
    }
}

TEST_F(DInputMouseTest, SharedBackgroundMouseNeedsNoFocus) {
    IDirectInputDevice7A *mouse = create(GUID_SysMouse);
    ASSERT_EQ(DI_OK, mouse->SetDataFormat(&c_dfDIMouse));
    // No window is needed for this level, and the Acquire below succeeds before any focus has been
    // given.
    ASSERT_EQ(DI_OK, mouse->SetCooperativeLevel(nullptr, DISCL_NONEXCLUSIVE | DISCL_BACKGROUND));
    ASSERT_EQ(DI_OK, set_dword(mouse, DIPROP_BUFFERSIZE, 8));
    ASSERT_EQ(DI_OK, mouse->Acquire());
    focus(true);
    // Gaining and then losing focus must leave this device acquired. The motion of 7 comes after
    // the loss and still has to be recorded.
    focus(false);
    motion(7, 0);
    std::vector<DIDEVICEOBJECTDATA> records = read(mouse);
    ASSERT_EQ(1u, records.size());
    EXPECT_EQ(7u, records[0].dwData);
}

// Exclusive ownership shuts out a second exclusive device but not a nonexclusive one, even on the
// same window.
TEST_F(DInputMouseTest, OnlyOneExclusiveOwner) {
    IDirectInputDevice7A *first = make_mouse();
    IDirectInputDevice7A *second = make_mouse();
    IDirectInputDevice7A *shared = create(GUID_SysMouse);
    ASSERT_EQ(DI_OK, shared->SetDataFormat(&c_dfDIMouse));
    ASSERT_EQ(DI_OK, shared->SetCooperativeLevel(hwnd, DISCL_NONEXCLUSIVE | DISCL_FOREGROUND));
    focus(true);
    ASSERT_EQ(DI_OK, first->Acquire());
    // The window has focus, so the refusal can come only from the first device's ownership,
    // although the code is the same as for missing focus.
    EXPECT_EQ(DIERR_OTHERAPPHASPRIO, second->Acquire());
    EXPECT_EQ(DI_OK, shared->Acquire());
    ASSERT_EQ(DI_OK, first->Unacquire());
    // The shared device is still acquired at this point and does not stand in the way of the new
    // exclusive owner.
    EXPECT_EQ(DI_OK, second->Acquire());
}

TEST_F(DInputMouseTest, LosingFocusLosesTheDevice) {
    IDirectInputDevice7A *mouse = make_mouse();
    focus(true);
    ASSERT_EQ(DI_OK, mouse->Acquire());
    motion(1, 0);
    focus(false);
    motion(2, 0);

    HRESULT result;
    // Neither motion arrives: 1 was buffered before the loss and is discarded, 2 came after it.
    // The loss itself is reported by one read, after which the device is simply not acquired.
    EXPECT_TRUE(read(mouse, &result).empty());
    EXPECT_EQ(DIERR_INPUTLOST, result) << "the first read reports the loss";
    read(mouse, &result);
    EXPECT_EQ(DIERR_NOTACQUIRED, result);
    DIMOUSESTATE state;
    EXPECT_EQ(DIERR_NOTACQUIRED, mouse->GetDeviceState(sizeof(state), &state));
    EXPECT_EQ(DIERR_NOTACQUIRED, mouse->Poll());
    // Asking again does not help while the window is in the background, so a caller has to keep
    // retrying until focus returns.
    EXPECT_EQ(DIERR_OTHERAPPHASPRIO, mouse->Acquire());

    focus(true);
    ASSERT_EQ(DI_OK, mouse->Acquire());
    EXPECT_TRUE(read(mouse).empty()) << "nothing from before the loss";

    // The immediate state reports a loss the same way, and so does another window
    // taking the focus.
    SDL_Window *other = SDL_CreateWindow("other", 0, 0, 8, 8, SDL_WINDOW_HIDDEN);
    ASSERT_NE(nullptr, other);
    focus(true, other);
    // GetDeviceState is the first read after this second loss, so it is the one that gets
    // DIERR_INPUTLOST. The next call finds the notice already used up.
    EXPECT_EQ(DIERR_INPUTLOST, mouse->GetDeviceState(sizeof(state), &state));
    EXPECT_EQ(DIERR_NOTACQUIRED, mouse->GetDeviceState(sizeof(state), &state));
    EXPECT_EQ(DIERR_OTHERAPPHASPRIO, mouse->Acquire());
    SDL_DestroyWindow(other);
}

// With room for four records, the six motions of 1 to 6 leave 1, 2, 3 and 4 in the buffer, and 5
// and 6 are dropped.
TEST_F(DInputMouseTest, FullBufferKeepsTheOldestAndReportsOverflowOnce) {
    IDirectInputDevice7A *mouse = make_mouse(4);
    focus(true);
    ASSERT_EQ(DI_OK, mouse->Acquire());
    for (int dx = 1; dx <= 6; ++dx)
        motion(dx, 0);
    HRESULT result;
    std::vector<DIDEVICEOBJECTDATA> records = read(mouse, &result);
    // DI_BUFFEROVERFLOW is a success code: the records that fitted are delivered together with the
    // notice.
    EXPECT_EQ(DI_BUFFEROVERFLOW, result);
    ASSERT_EQ(4u, records.size());
    for (DWORD i = 0; i < 4; ++i)
        EXPECT_EQ(i + 1, records[i].dwData);
    // Reading clears the overflow condition as well as the records, so the following read reports
    // a plain DI_OK.
    records = read(mouse, &result);
    EXPECT_EQ(DI_OK, result);
    EXPECT_TRUE(records.empty());
}

TEST_F(DInputMouseTest, PartialReadsPeekAndFlush) {
    IDirectInputDevice7A *mouse = make_mouse();
    focus(true);
    ASSERT_EQ(DI_OK, mouse->Acquire());
    for (int dx = 1; dx <= 5; ++dx)
        motion(dx, 0);

    // Peeking returns the motions 1 and 2 without removing them, so the next read of two gets the
    // same pair and the last read gets 3, 4 and 5.
    std::vector<DIDEVICEOBJECTDATA> peeked = read(mouse, nullptr, 2, DIGDD_PEEK);
    ASSERT_EQ(2u, peeked.size());
    std::vector<DIDEVICEOBJECTDATA> taken = read(mouse, nullptr, 2);
    ASSERT_EQ(2u, taken.size());
    // Compares whole records, so time stamps and sequence numbers must match too, not just offset
    // and data.
    EXPECT_EQ(0, std::memcmp(peeked.data(), taken.data(), 2 * sizeof(DIDEVICEOBJECTDATA)));
    std::vector<DIDEVICEOBJECTDATA> rest = read(mouse);
    ASSERT_EQ(3u, rest.size());
    EXPECT_EQ(3u, rest[0].dwData);

    // No buffer and INFINITE: throws the records away and says how many there were.
    motion(1, 0);
    motion(1, 0);
    // The count is both input and output: INFINITE asks for everything, and the call replaces it
    // with the number of records removed, here 2.
    DWORD count = INFINITE;
    EXPECT_EQ(DI_OK, mouse->GetDeviceData(sizeof(DIDEVICEOBJECTDATA), nullptr, &count, 0));
    EXPECT_EQ(2u, count);
    EXPECT_TRUE(read(mouse).empty());
}

// A buffer size of 0 makes buffered reads fail with DIERR_NOTBUFFERED. Bad arguments are reported
// ahead of that: a wrong record size, a null count or an unknown flag gives DIERR_INVALIDPARAM on
// the same device.
TEST_F(DInputMouseTest, BufferedReadArguments) {
    IDirectInputDevice7A *mouse = make_mouse(0);
    focus(true);
    ASSERT_EQ(DI_OK, mouse->Acquire());
    DIDEVICEOBJECTDATA records[4];
    DWORD count = 4;
    EXPECT_EQ(DIERR_NOTBUFFERED, mouse->GetDeviceData(sizeof(DIDEVICEOBJECTDATA), records, &count, 0));
    EXPECT_EQ(DIERR_INVALIDPARAM, mouse->GetDeviceData(20, records, &count, 0));
    EXPECT_EQ(DIERR_INVALIDPARAM, mouse->GetDeviceData(sizeof(DIDEVICEOBJECTDATA), records, nullptr, 0));
    EXPECT_EQ(DIERR_INVALIDPARAM, mouse->GetDeviceData(sizeof(DIDEVICEOBJECTDATA), records, &count, 2));
    DWORD size = 0;
    EXPECT_EQ(DI_OK, get_dword(mouse, DIPROP_BUFFERSIZE, &size));
    EXPECT_EQ(0u, size);
}

TEST_F(DInputMouseTest, ImmediateStateSumsMovementSinceTheLastRead) {
    IDirectInputDevice7A *mouse = make_mouse();
    focus(true);
    ASSERT_EQ(DI_OK, mouse->Acquire());
    motion(4, 1);
    motion(-1, 2);
    wheel(-1);
    button(SDL_BUTTON_LEFT, true);
    button(SDL_BUTTON_MIDDLE, true);
    // Pressed and released between two reads, the button shows as up in the immediate state. Only
    // buffered data would reveal such a click.
    button(SDL_BUTTON_MIDDLE, false);

    DIMOUSESTATE state;
    ASSERT_EQ(DI_OK, mouse->GetDeviceState(sizeof(state), &state));
    // X is 4 - 1 = 3, Y is 1 + 2 = 3, and one wheel step backwards is -120.
    EXPECT_EQ(3, state.lX);
    EXPECT_EQ(3, state.lY);
    EXPECT_EQ(-120, state.lZ);
    EXPECT_EQ(0x80, state.rgbButtons[0]);
    EXPECT_EQ(0x00, state.rgbButtons[2]);
    // Reading resets the relative axes to zero but leaves the buttons, which report what is held
    // rather than what changed.
    ASSERT_EQ(DI_OK, mouse->GetDeviceState(sizeof(state), &state));
    EXPECT_EQ(0, state.lX);
    EXPECT_EQ(0, state.lZ);
    EXPECT_EQ(0x80, state.rgbButtons[0]) << "still held";

    EXPECT_EQ(DIERR_INVALIDPARAM, mouse->GetDeviceState(sizeof(DIJOYSTATE), &state));
    EXPECT_EQ(DIERR_INVALIDPARAM, mouse->GetDeviceState(sizeof(state), nullptr));
    EXPECT_EQ(DI_NOEFFECT, mouse->Poll()) << "the mouse needs no polling";
}

TEST_F(DInputMouseTest, AbsoluteAxisModeReportsPositions) {
    IDirectInputDevice7A *mouse = make_mouse();
    ASSERT_EQ(DI_OK, set_dword(mouse, DIPROP_AXISMODE, DIPROPAXISMODE_ABS));
    // Starts at a value that is no axis mode, so the check passes only if get_dword really stores
    // a result.
    DWORD mode = 99;
    EXPECT_EQ(DI_OK, get_dword(mouse, DIPROP_AXISMODE, &mode));
    EXPECT_EQ(DWORD(DIPROPAXISMODE_ABS), mode);
    focus(true);
    ASSERT_EQ(DI_OK, mouse->Acquire());
    // Records carry the running position, 5 and then 5 + 2 = 7, where relative mode would give 5
    // and 2.
    motion(5, 0);
    motion(2, 0);
    std::vector<DIDEVICEOBJECTDATA> records = read(mouse);
    ASSERT_EQ(2u, records.size());
    EXPECT_EQ(5u, records[0].dwData);
    EXPECT_EQ(7u, records[1].dwData);
    DIMOUSESTATE state;
    ASSERT_EQ(DI_OK, mouse->GetDeviceState(sizeof(state), &state));
    // The second read is the telling one, since a reset by the first would make lX 0 here.
    ASSERT_EQ(DI_OK, mouse->GetDeviceState(sizeof(state), &state));
    EXPECT_EQ(7, state.lX) << "positions are not reset by reading";

    // The data format's axis flag chooses the mode as well.
    ASSERT_EQ(DI_OK, mouse->Unacquire());
    // The standard format asks for relative axes, so setting it overrides the absolute mode chosen
    // earlier through the property.
    ASSERT_EQ(DI_OK, mouse->SetDataFormat(&c_dfDIMouse));
    EXPECT_EQ(DI_OK, get_dword(mouse, DIPROP_AXISMODE, &mode));
    EXPECT_EQ(DWORD(DIPROPAXISMODE_REL), mode);
    DIDATAFORMAT absolute = c_dfDIMouse;
    absolute.dwFlags = DIDF_ABSAXIS;
    ASSERT_EQ(DI_OK, mouse->SetDataFormat(&absolute));
    EXPECT_EQ(DI_OK, get_dword(mouse, DIPROP_AXISMODE, &mode));
    EXPECT_EQ(DWORD(DIPROPAXISMODE_ABS), mode);
}

TEST_F(DInputMouseTest, WheelUnits) {
    IDirectInputDevice7A *mouse = make_mouse();
    focus(true);
    ASSERT_EQ(DI_OK, mouse->Acquire());
    // One wheel step is 120 units. A nonzero precise value takes precedence over the whole steps,
    // so {1, 1.25f} gives 1.25 * 120 = 150 and {0, 0.5f} gives 60. A flipped event has its sign
    // reversed.
    struct Case {
        int y;
        float precise;
        bool flipped;
        LONG expected;
    } cases[] = {
        {1, 0.0f, false, 120}, {-2, 0.0f, false, -240}, {1, 0.0f, true, -120}, {0, 0.5f, false, 60},
        {1, 1.25f, false, 150},
    };
    for (const Case &c : cases) {
        wheel(c.y, c.precise, c.flipped);
        std::vector<DIDEVICEOBJECTDATA> records = read(mouse);
        // Each case drains its own record, so a leftover from one case would break the count of
        // the next.
        ASSERT_EQ(1u, records.size()) << c.y << " " << c.precise;
        EXPECT_EQ(DIMOFS_Z, records[0].dwOfs);
        EXPECT_EQ(c.expected, LONG(records[0].dwData)) << c.y << " " << c.precise << " " << c.flipped;
    }
    wheel(0);
    EXPECT_TRUE(read(mouse).empty()) << "no travel, no record";
}

TEST_F(DInputMouseTest, DescribesItself) {
    IDirectInputDevice7A *mouse = create(GUID_SysMouse);
    DIDEVICEINSTANCEA info;
    // The fill pattern makes it visible which fields the device writes.
    std::memset(&info, 0xCD, sizeof(info));
    info.dwSize = sizeof(info);
    ASSERT_EQ(DI_OK, mouse->GetDeviceInfo(&info));
    EXPECT_TRUE(IsEqualGUID(GUID_SysMouse, info.guidInstance));
    EXPECT_EQ(DWORD(DIDEVTYPE_MOUSE), GET_DIDEVICE_TYPE(info.dwDevType));
    EXPECT_EQ(DWORD(DIDEVTYPEMOUSE_TRADITIONAL), GET_DIDEVICE_SUBTYPE(info.dwDevType));

    // The older, shorter record is filled only as far as it goes.
    std::memset(&info, 0xCD, sizeof(info));
    // The short size ends just before guidFFDriver. wUsage lies beyond it and must keep its 0xCDCD
    // fill.
    info.dwSize = offsetof(DIDEVICEINSTANCEA, guidFFDriver);
    ASSERT_EQ(DI_OK, mouse->GetDeviceInfo(&info));
    EXPECT_EQ(0xCDCDu, info.wUsage);
    info.dwSize = 100;
    EXPECT_EQ(DIERR_INVALIDPARAM, mouse->GetDeviceInfo(&info));
    EXPECT_EQ(DIERR_INVALIDPARAM, mouse->GetDeviceInfo(nullptr));

    DIDEVCAPS caps = {};
    caps.dwSize = sizeof(caps);
    ASSERT_EQ(DI_OK, mouse->GetCapabilities(&caps));
    EXPECT_EQ(DIDC_ATTACHED, caps.dwFlags);
    EXPECT_EQ(3u, caps.dwAxes);
    EXPECT_EQ(4u, caps.dwButtons);
    EXPECT_EQ(0u, caps.dwPOVs);
    caps.dwSize = 40;
    EXPECT_EQ(DIERR_INVALIDPARAM, mouse->GetCapabilities(&caps));

    // The enumeration callback is a plain function pointer and cannot capture, so the result list
    // and the stop limit travel through its ref argument.
    struct Listing {
        std::vector<DIDEVICEOBJECTINSTANCEA> objects;
        size_t stop_after = 100;
    };
    auto list = [&](DWORD flags, size_t stop_after = 100) {
        Listing listing;
        listing.stop_after = stop_after;
        EXPECT_EQ(DI_OK, mouse->EnumObjects(
                             [](LPCDIDEVICEOBJECTINSTANCEA object, LPVOID ref) -> BOOL {
                                 Listing *into = static_cast<Listing *>(ref);
                                 into->objects.push_back(*object);
                                 // The object is stored before the limit is tested, so stop_after
                                 // = 2 yields exactly two objects. Stopping early still makes
                                 // EnumObjects return DI_OK, as list expects.
                                 return into->objects.size() < into->stop_after ? DIENUM_CONTINUE : DIENUM_STOP;
                             },
                             &listing, flags));
        return listing.objects;
    };
    std::vector<DIDEVICEOBJECTINSTANCEA> axes = list(DIDFT_AXIS);
    ASSERT_EQ(3u, axes.size());
    EXPECT_TRUE(IsEqualGUID(GUID_XAxis, axes[0].guidType));
    EXPECT_TRUE(IsEqualGUID(GUID_ZAxis, axes[2].guidType));
    EXPECT_EQ(DIMOFS_Z, axes[2].dwOfs);
    EXPECT_EQ(sizeof(DIDEVICEOBJECTINSTANCEA), axes[0].dwSize);
    std::vector<DIDEVICEOBJECTINSTANCEA> buttons = list(DIDFT_BUTTON);
    ASSERT_EQ(4u, buttons.size());
    EXPECT_EQ(DIMOFS_BUTTON3, buttons[3].dwOfs);
    // Three axes and four buttons, in agreement with the capabilities above.
    EXPECT_EQ(7u, list(DIDFT_ALL).size());
    EXPECT_EQ(2u, list(DIDFT_ALL, 2).size());
    EXPECT_TRUE(list(DIDFT_POV).empty());
    EXPECT_EQ(DIERR_INVALIDPARAM, mouse->EnumObjects(nullptr, nullptr, 0));
}

// Two kinds of refusal are told apart: a null or malformed description is DIERR_INVALIDPARAM,
// while a well-formed one with another layout is DIERR_UNSUPPORTED.
TEST_F(DInputMouseTest, RefusesOtherDataFormats) {
    IDirectInputDevice7A *mouse = create(GUID_SysMouse);
    EXPECT_EQ(DIERR_UNSUPPORTED, mouse->SetDataFormat(&c_dfDIJoystick));
    EXPECT_EQ(DIERR_INVALIDPARAM, mouse->SetDataFormat(nullptr));
    DIDATAFORMAT broken = c_dfDIMouse;
    broken.dwObjSize = 16;
    EXPECT_EQ(DIERR_INVALIDPARAM, mouse->SetDataFormat(&broken));
    // A private copy of the seven object entries, so that one offset can be changed without
    // touching the shared c_dfDIMouse table.
    DIOBJECTDATAFORMAT objects[7];
    std::memcpy(objects, c_dfDIMouse.rgodf, sizeof(objects));
    objects[2].dwOfs = 9;
    DIDATAFORMAT moved = c_dfDIMouse;
    moved.rgodf = objects;
    EXPECT_EQ(DIERR_UNSUPPORTED, mouse->SetDataFormat(&moved));
    // Restoring the Z offset makes the format acceptable although rgodf points to a different
    // array, so entries are compared by content and not by address.
    objects[2].dwOfs = DIMOFS_Z;
    EXPECT_EQ(DI_OK, mouse->SetDataFormat(&moved)) << "an equal copy is the same format";
    EXPECT_EQ(DIERR_UNSUPPORTED, set_dword(mouse, DIPROP_DEADZONE, 100));
}

// The game's mouse: set up once, then every frame immediate state and buffered data,
// acquiring again whenever a read says the device is not (or no longer) acquired.
TEST_F(DInputMouseTest, GameSetUpAndFrames) {
    // All settings are made before the first Acquire, since an acquired device would refuse them.
    IDirectInputDevice7A *mouse = create(GUID_SysMouse);
    ASSERT_EQ(DI_OK, mouse->SetCooperativeLevel(hwnd, DISCL_EXCLUSIVE | DISCL_FOREGROUND));
    ASSERT_EQ(DI_OK, mouse->SetDataFormat(&c_dfDIMouse));
    ASSERT_EQ(DI_OK, mouse->SetEventNotification(reinterpret_cast<HANDLE>(0x44)));
    ASSERT_EQ(DI_OK, set_dword(mouse, DIPROP_BUFFERSIZE, 256));
    DIDEVICEINSTANCEA info;
    // 580 is the full record size: 4 + 16 + 16 + 4 + 260 + 260 + 16 + 2 + 2 bytes.
    info.dwSize = 580;
    ASSERT_EQ(DI_OK, mouse->GetDeviceInfo(&info));
    EXPECT_EQ(DWORD(DIDEVTYPEMOUSE_TRADITIONAL), GET_DIDEVICE_SUBTYPE(info.dwDevType));
    ASSERT_EQ(DI_OK, set_dword(mouse, DIPROP_AXISMODE, DIPROPAXISMODE_REL));
    ASSERT_EQ(DI_OK, set_dword(mouse, DIPROP_CALIBRATIONMODE, DIPROPCALIBRATIONMODE_COOKED));

    DIMOUSESTATE state;
    // Writes the immediate state into the state variable outside the lambda, where the checks
    // after each frame look at it. The first Acquire's result is ignored on purpose: DI_NOEFFECT
    // is harmless, and a failure shows up in GetDeviceState.
    auto frame = [&](HRESULT *state_result, HRESULT *data_result) {
        mouse->Acquire();
        *state_result = mouse->GetDeviceState(sizeof(state), &state);
        if (*state_result == DIERR_INPUTLOST || *state_result == DIERR_NOTACQUIRED)
            mouse->Acquire();
        std::vector<DIDEVICEOBJECTDATA> records = read(mouse, data_result);
        return records;
    };
    HRESULT state_result, data_result;
    motion(1, 1);
    frame(&state_result, &data_result);
    EXPECT_EQ(DIERR_NOTACQUIRED, state_result) << "in the background";
    EXPECT_EQ(DIERR_NOTACQUIRED, data_result);

    focus(true);
    frame(&state_result, &data_result);
    EXPECT_EQ(DI_OK, state_result);
    EXPECT_EQ(DI_OK, data_result);
    motion(2, 0);
    button(SDL_BUTTON_RIGHT, true);
    // The same two events arrive both ways: as lX = 2 with button 1 down in the state, and as two
    // buffered records.
    std::vector<DIDEVICEOBJECTDATA> records = frame(&state_result, &data_result);
    EXPECT_EQ(2, state.lX);
    EXPECT_EQ(0x80, state.rgbButtons[1]);
    EXPECT_EQ(2u, records.size());

    focus(false);
    // Here Acquire runs before any read, so the frame sees DIERR_NOTACQUIRED and not the
    // DIERR_INPUTLOST that a read straight after the loss would return.
    frame(&state_result, &data_result);
    EXPECT_EQ(DIERR_NOTACQUIRED, state_result) << "the failed Acquire has taken note of the loss";
    EXPECT_EQ(DIERR_NOTACQUIRED, data_result);
    focus(true);
    // Focus alone does not acquire the device. That happens at the start of the next frame, after
    // this motion has passed.
    motion(5, 0);
    records = frame(&state_result, &data_result);
    EXPECT_EQ(DI_OK, state_result);
    EXPECT_TRUE(records.empty()) << "movement from before the acquisition is not delivered";
}

} // namespace
