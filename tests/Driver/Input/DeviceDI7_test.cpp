// A joystick-class device: set-up, property values, the buffered records handed to
// the callbacks, and what a lost device or a failing call does.
#include "FakeDInput.h"
#include "InputFixture.h"

#include "Core/Base/Assert.h"
#include "Driver/Input/DeviceDI7.h"
#include "Driver/Input/InputDX7.h"

namespace {

using input_test::FakeDevice;

// Writes every callback as one line of text.
class RecordingDevice : public DeviceDI7 {
public:
    // All callbacks write to this one list, so a test can check the order between different kinds
    // of event.
    std::vector<std::string> seen;

    // The contents of the state are dropped; only the fact and the place of the call are kept.
    void on_state(const DIJOYSTATE &) override { seen.push_back("state"); }
    void on_axes(FixedArray<bool> &changed, FixedArray<LONG> &values, u32 time) override {
        seen.push_back("axes " + flagged(changed, values) + "@" + std::to_string(time));
    }
    void on_sliders(FixedArray<bool> &changed, FixedArray<LONG> &values, u32 time) override {
        seen.push_back("sliders " + flagged(changed, values) + "@" + std::to_string(time));
    }
    void on_pov(int hat, u32 value, u32 time) override {
        seen.push_back("pov " + std::to_string(hat) + "=" + std::to_string(value) + "@" + std::to_string(time));
    }
    void on_button(int button, u32 value, u32 time) override {
        seen.push_back("button " + std::to_string(button) + "=" + std::to_string(value) + "@" +
                       std::to_string(time));
    }

private:
    // Prints one slot per axis or slider, with a dash where nothing is flagged, so stale values in
    // unflagged slots never show. Six axes with only the first and last flagged, at 400 and 77,
    // give "[400 - - - - 77]".
    static std::string flagged(FixedArray<bool> &changed, FixedArray<LONG> &values) {
        std::string out = "[";
        for (u32 i = 0; i < changed.count(); ++i)
            out += changed[i] ? std::to_string(values[i]) + (i + 1 < changed.count() ? " " : "")
                              : std::string(i + 1 < changed.count() ? "- " : "-");
        return out + "]";
    }
};

class DeviceDI7Test : public input_test::InputTest {
protected:
    // Runs after every test, also those that never bound the device or have already released it,
    // so uninit must bear being called without a device.
    void TearDown() override {
        device.uninit();
        InputTest::TearDown();
    }
    // Drops what init logged and called, so a test sees only its own lines and calls. A failing
    // ASSERT in here leaves this helper only; the test body still goes on.
    void bind() {
        ASSERT_TRUE(device.init(&fake));
        CaptureLogOutput::lines().clear();
        fake.calls.clear();
    }
    static std::string text(HRESULT hr) { return dinput_error_text(hr); }

    // Declared before the device that points to it, so it is destroyed after it.
    FakeDevice fake;
    RecordingDevice device;
};

TEST_F(DeviceDI7Test, InitKeepsTheDeviceAndNamesIt) {
    // A refused null must leave the object fit for the real init that follows.
    EXPECT_FALSE(device.init(nullptr));
    ASSERT_TRUE(device.init(&fake));
    EXPECT_EQ(&fake, device.device());
    // One reference belongs to the fake's creator and one was added by init; uninit gives back
    // only its own.
    EXPECT_EQ(2u, fake.refs);
    EXPECT_EQ((std::vector<std::string>{"i:device initialized, using \"Fake Pad\"\n"}), log_of("DeviceDI7"));
    device.uninit();
    EXPECT_EQ(1u, fake.refs);
    EXPECT_EQ(nullptr, device.device());
    // The calls init makes for cooperative level, data format and info are not written to this
    // list by the fake, so only the release shows.
    EXPECT_EQ(std::vector<std::string>{"unacquire"}, fake.calls);
}

TEST_F(DeviceDI7Test, InitStepsThatFail) {
    // Cooperative level and data format are required, so their failure is an error and init
    // returns false. Device info is not: its failure is a warning and the device is kept.
    struct Case {
        const char *call;
        HRESULT hr;
        bool result;
        std::string line;
    } cases[] = {
        {"coop", E_HANDLE, false, "E:FAILED to set cooperative level:\n" + text(E_HANDLE) + "\n"},
        {"format", DIERR_ACQUIRED, false, "E:FAILED to set data-format:\n" + text(DIERR_ACQUIRED) + "\n"},
        {"info", DIERR_INVALIDPARAM, true, "W:FAILED to get device info:\n" + text(DIERR_INVALIDPARAM) + "\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.call);
        FakeDevice failing;
        failing.fail[c.call] = c.hr;
        RecordingDevice made;
        CaptureLogOutput::lines().clear();
        EXPECT_EQ(c.result, made.init(&failing));
        EXPECT_EQ(std::vector<std::string>{c.line}, log_of("DeviceDI7"));
        // A failed init has to give its reference back, which leaves the creator's 1; a successful
        // one holds on to the second.
        EXPECT_EQ(c.result ? 2u : 1u, failing.refs);
        made.uninit();
    }
}

TEST_F(DeviceDI7Test, PropertiesSendTheirValuesToTheWholeDevice) {
    bind();
    // Fractions are limited to 0..1 and scaled by 10000: 0.05 is sent as 500 and 1.5 as 10000.
    // 0.9999995 must give 10000 too, where cutting off 9999.995 would give 9999. NaN becomes 0.
    // Buffer sizes stop at 256. For axis mode and calibration, true is sent as 0 and false as 1.
    struct Case {
        const char *what;
        std::function<bool(DeviceDI7 &)> set;
        const char *property;
        DWORD value;
    } cases[] = {
        {"dead zone 0.05", [](DeviceDI7 &d) { return d.set_dead_zone(0.05f); }, "dead-zone", 500},
        {"dead zone 1.5", [](DeviceDI7 &d) { return d.set_dead_zone(1.5f); }, "dead-zone", 10000},
        {"dead zone 0.9999995", [](DeviceDI7 &d) { return d.set_dead_zone(0.9999995f); }, "dead-zone", 10000},
        {"dead zone -0.2", [](DeviceDI7 &d) { return d.set_dead_zone(-0.2f); }, "dead-zone", 0},
        {"dead zone 0.0000005", [](DeviceDI7 &d) { return d.set_dead_zone(0.0000005f); }, "dead-zone", 0},
        {"ff gain 0.75", [](DeviceDI7 &d) { return d.set_ff_gain(0.75f); }, "ff-gain", 7500},
        {"ff gain NaN", [](DeviceDI7 &d) { return d.set_ff_gain(NAN); }, "ff-gain", 0},
        {"buffer 1000", [](DeviceDI7 &d) { return d.set_buffer_size(1000); }, "buffer", 256},
        {"buffer 32", [](DeviceDI7 &d) { return d.set_buffer_size(32); }, "buffer", 32},
        {"auto-center on", [](DeviceDI7 &d) { return d.set_auto_center(true); }, "auto-center", 1},
        {"auto-center off", [](DeviceDI7 &d) { return d.set_auto_center(false); }, "auto-center", 0},
        {"absolute axes", [](DeviceDI7 &d) { return d.set_axis_mode(true); }, "axis-mode", 0},
        {"relative axes", [](DeviceDI7 &d) { return d.set_axis_mode(false); }, "axis-mode", 1},
        {"cooked data", [](DeviceDI7 &d) { return d.set_calibration(true); }, "calibration", 0},
        {"raw data", [](DeviceDI7 &d) { return d.set_calibration(false); }, "calibration", 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Several rows share a property name, so without this a row could pass on the value an
        // earlier one sent.
        fake.dword_props.clear();
        EXPECT_TRUE(c.set(device));
        // Has to stop the test here, because the lookup below would insert a zeroed entry for a
        // missing name.
        ASSERT_EQ(1u, fake.dword_props.count(c.property));
        const DIPROPDWORD &sent = fake.dword_props[c.property];
        EXPECT_EQ(c.value, sent.dwData);
        // A DIPROPDWORD is a 16-byte header and a 4-byte value, hence 20. With DIPH_DEVICE the
        // object field has to be 0.
        EXPECT_EQ(20u, sent.diph.dwSize);
        EXPECT_EQ(16u, sent.diph.dwHeaderSize);
        EXPECT_EQ(0u, sent.diph.dwObj);
        EXPECT_EQ(DWORD(DIPH_DEVICE), sent.diph.dwHow);
    }
    // The last buffer row that ran asked for 32.
    EXPECT_EQ(32u, device.buffer_size());
    EXPECT_TRUE(CaptureLogOutput::lines().empty());
}

TEST_F(DeviceDI7Test, ARefusedPropertyLogsTheReasonAndWhatFailed) {
    bind();
    // The key is "set " followed by the name property_name gives.
    fake.fail["set buffer"] = DIERR_ACQUIRED;
    EXPECT_FALSE(device.set_buffer_size(64));
    // A refused size is not remembered: it stays 0, not 64, so a later read does not count on a
    // buffer the device never set up.
    EXPECT_EQ(0u, device.buffer_size());
    EXPECT_EQ((std::vector<std::string>{"E:" + text(DIERR_ACQUIRED) + "\n", "E:FAILED to set buffer size property\n"}),
              log_of("DeviceDI7"));
    // Never bound, so there is no call and no result to explain; only the line about what failed
    // remains.
    RecordingDevice unbound;
    CaptureLogOutput::lines().clear();
    EXPECT_FALSE(unbound.set_dead_zone(0.1f));
    EXPECT_EQ(std::vector<std::string>{"E:FAILED to set dead-zone property\n"}, log_of("DeviceDI7"));
}

TEST_F(DeviceDI7Test, AxisRanges) {
    bind();
    // Only X and Y get a range. For every other axis the fake answers DIERR_NOTFOUND, as if the
    // axis were absent.
    fake.ranges[DIJOFS_X] = {-1000, 1000};
    fake.ranges[DIJOFS_Y] = {0, 255};
    // Both start at 7, a value no case produces, so an output left unwritten would show.
    LONG low = 7, high = 7;
    // Asks for -10000..10000, but the outputs carry the range read back from the device, 0..255.
    EXPECT_TRUE(device.set_axis_range(DIJOFS_Y, 10000, &low, &high));
    EXPECT_EQ(0, low);
    EXPECT_EQ(255, high);
    ASSERT_EQ(1u, fake.range_props.size());
    // The 16-byte header plus two 4-byte limits.
    EXPECT_EQ(24u, fake.range_props[0].diph.dwSize);
    // Unlike the whole-device properties, a range names its axis by offset, so both dwObj and
    // dwHow matter.
    EXPECT_EQ(DWORD(DIJOFS_Y), fake.range_props[0].diph.dwObj);
    EXPECT_EQ(DWORD(DIPH_BYOFFSET), fake.range_props[0].diph.dwHow);
    EXPECT_EQ(-10000, fake.range_props[0].lMin);
    EXPECT_EQ(10000, fake.range_props[0].lMax);

    // An axis the device lacks keeps what was asked for, silently.
    EXPECT_TRUE(device.set_axis_range(DIJOFS_RZ, 500, &low, &high));
    EXPECT_EQ(-500, low);
    EXPECT_EQ(500, high);
    EXPECT_TRUE(CaptureLogOutput::lines().empty());

    // The six axes in order; a failing read-back stops the walk there.
    fake.fail["get range"] = DIERR_INPUTLOST;
    // A refused set is only a warning and the walk goes on to the read-back; it is the failed
    // read-back that is an error. One line of each shows that the second axis was never tried.
    fake.fail["set range"] = DIERR_GENERIC;
    FixedArray<LONG> mins, maxs;
    EXPECT_FALSE(device.set_axis_ranges(100, mins, maxs));
    // The arrays get all six slots before the walk begins. Slot 0 holds the limits asked for, and
    // slot 1 is still 0 because the walk ended before it.
    ASSERT_EQ(6u, mins.count());
    EXPECT_EQ(-100, mins[0]);
    EXPECT_EQ(100, maxs[0]);
    EXPECT_EQ(0, mins[1]);
    EXPECT_EQ((std::vector<std::string>{"W:FAILED to set axis range:\n" + text(DIERR_GENERIC) + "\n",
                                        "E:FAILED to get axis range:\n" + text(DIERR_INPUTLOST) + "\n"}),
              log_of("DeviceDI7"));

    fake.fail.clear();
    EXPECT_TRUE(device.set_axis_ranges(10000, mins, maxs));
    // X and Y report their own ranges, while the four absent axes keep the 10000 asked for.
    EXPECT_EQ((std::vector<LONG>{-1000, 0, -10000, -10000, -10000, -10000}), std::vector<LONG>(mins.begin(), mins.end()));
    EXPECT_EQ((std::vector<LONG>{1000, 255, 10000, 10000, 10000, 10000}), std::vector<LONG>(maxs.begin(), maxs.end()));

    RecordingDevice unbound;
    EXPECT_FALSE(unbound.set_axis_ranges(10, mins, maxs));
    EXPECT_EQ(-1000, mins[0]); // untouched
}

TEST_F(DeviceDI7Test, RecordsReachTheCallbacksInOrderAndAxesOnceAtTheEnd) {
    bind();
    device.set_buffer_size(64);
    // Record data is unsigned, so a negative position is cast. This one never reaches a callback,
    // since the later X record replaces it.
    fake.add_record(DIJOFS_X, DWORD(-300), 10);
    fake.add_record(DIJOFS_BUTTON(3), 0x80, 11);
    fake.add_record(DIJOFS_POV(0), 9000, 12);
    fake.add_record(DIJOFS_X, 400, 13);
    fake.add_record(DIJOFS_SLIDER(1), 5, 14);
    fake.add_record(DIJOFS_RZ, 77, 15);
    fake.add_record(DIJOFS_POV(3), 0xFFFFFFFF, 16);
    fake.add_record(DIJOFS_BUTTON(31), 0, 17);
    // The joystick format puts its 32 buttons at offsets 48 to 79, so 80 belongs to no control and
    // must be skipped without a callback.
    fake.add_record(80, 1, 18); // past the last button
    device.update();
    // Buttons and hats are passed on as they are read. Axis and slider records are gathered first:
    // X keeps its last value, 400, and the time is that of the last axis record, 15. The released
    // hat value 0xFFFFFFFF arrives unchanged as 4294967295.
    EXPECT_EQ((std::vector<std::string>{"state", "button 3=128@11", "pov 0=9000@12", "pov 3=4294967295@16",
                                        "button 31=0@17", "axes [400 - - - - 77]@15", "sliders [- 5]@14"}),
              device.seen);
    // The read asks for as many records as the buffer size that was set.
    EXPECT_EQ(64u, fake.largest_read);

    // Nothing buffered: the axes and sliders are still called, with nothing flagged.
    device.seen.clear();
    // Called directly, so no state line comes first; with no records the times stay 0.
    device.read_buffer();
    EXPECT_EQ((std::vector<std::string>{"axes [- - - - - -]@0", "sliders [- -]@0"}), device.seen);
    EXPECT_TRUE(CaptureLogOutput::lines().empty());
}

TEST_F(DeviceDI7Test, AReadNeverAsksForMoreThanItsBufferHolds) {
    bind();
    // An entry of DI_OK answers just as a missing entry would.
    fake.fail["set buffer"] = DI_OK;
    device.set_buffer_size(5000);
    // More records than one read can hold, so the limit is really reached.
    for (DWORD i = 0; i < 300; ++i)
        fake.add_record(DIJOFS_BUTTON(0), i & 0x80, i);
    fake.data_result = DI_BUFFEROVERFLOW; // still a success: the records come
    device.read_buffer();
    EXPECT_EQ(256u, fake.largest_read);
    // 256 button lines, then one for the axes and one for the sliders. The other 44 records stay
    // queued in the fake.
    EXPECT_EQ(256u + 2u, device.seen.size());
}

TEST_F(DeviceDI7Test, FailuresStopTheUpdate) {
    // Each row scripts one failure and lists the exact calls up to the stop. The last row shows
    // the longest path: acquire, poll and state, then acquire and poll again before the data. A
    // lost or unacquired device is acquired once more without a log line, and that update ends
    // there.
    struct Case {
        const char *what;
        std::function<void(FakeDevice &)> script;
        std::vector<std::string> calls;
        std::vector<std::string> log;
    } cases[] = {
        {"acquire refused", [](FakeDevice &f) { f.acquire_results = {DIERR_OTHERAPPHASPRIO}; }, {"acquire"},
         {"W:FAILED to acquire device:\n" + text(DIERR_OTHERAPPHASPRIO) + "\n"}},
        {"poll refused", [](FakeDevice &f) { f.fail["poll"] = DIERR_NOTACQUIRED; }, {"acquire", "poll"},
         {"W:FAILED to poll device:\n" + text(DIERR_NOTACQUIRED) + "\n"}},
        {"input lost", [](FakeDevice &f) { f.state_results = {DIERR_INPUTLOST}; },
         {"acquire", "poll", "state", "acquire"}, {}},
        {"not acquired", [](FakeDevice &f) { f.state_results = {DIERR_NOTACQUIRED}; },
         {"acquire", "poll", "state", "acquire"}, {}},
        {"state refused", [](FakeDevice &f) { f.state_results = {DIERR_INVALIDPARAM}; }, {"acquire", "poll", "state"},
         {"W:FAILED to get device state:\n" + text(DIERR_INVALIDPARAM) + "\n"}},
        {"data refused", [](FakeDevice &f) { f.data_result = DIERR_NOTBUFFERED; },
         {"acquire", "poll", "state", "acquire", "poll", "data"},
         {"E:FAILED to get device data:\n" + text(DIERR_NOTBUFFERED) + "\n"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        FakeDevice failing;
        // A waiting button press, so an update that failed to stop would give itself away.
        failing.add_record(DIJOFS_BUTTON(0), 0x80, 1);
        RecordingDevice made;
        ASSERT_TRUE(made.init(&failing));
        // Applied after init, so that the scripted failure can only meet the update.
        c.script(failing);
        failing.calls.clear();
        CaptureLogOutput::lines().clear();
        made.update();
        EXPECT_EQ(c.calls, failing.calls);
        EXPECT_EQ(c.log, log_of("DeviceDI7"));
        // Only button lines count, since a row whose state read succeeds may still have other
        // callbacks in the list.
        bool delivered = false;
        for (const std::string &s : made.seen)
            delivered |= s.compare(0, 6, "button") == 0;
        EXPECT_FALSE(delivered);
        made.uninit();
    }
}

TEST_F(DeviceDI7Test, WithoutADeviceNothingIsCalled) {
    // No init has run, so each call has to return quietly without touching a device or a callback.
    EXPECT_FALSE(device.acquire());
    device.update();
    device.read_buffer();
    EXPECT_TRUE(device.seen.empty());
    // The arrow operator of the device object asserts that a device is bound, so this throws
    // before Poll is reached.
    EXPECT_THROW(device->Poll(), AssertionFailure);
}

} // namespace
