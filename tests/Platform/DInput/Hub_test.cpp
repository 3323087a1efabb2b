// Making the DirectInput object and its devices: versions, interfaces, device ids,
// lifetimes and SDL's subsystems.
#include "DInputFixture.h"

namespace {

// Table rows and direct calls drive DirectInputCreateEx, QueryInterface and CreateDeviceEx,
// comparing both the HRESULT and what lands in the out pointer. The tests start from the fixture's
// di, the DirectInput object they share; one of them releases it early and counts references on
// objects of its own. SDL's haptic subsystem serves there as the outward sign that some
// DirectInput object is still alive.
class DInputCreateTest : public DInputTest {};

// Version 0x0500 is accepted although the interface asked for is version 7; 0x0800 is too new and
// 0x0200 too early.
TEST_F(DInputCreateTest, DirectInputCreateExChecksItsArguments) {
    struct Case {
        DWORD version;
        const IID *iid;
        bool outer;
        HRESULT expected;
    } cases[] = {
        {0x0700, &IID_IDirectInput7A, false, DI_OK},
        {0x0500, &IID_IDirectInput7A, false, DI_OK},
        {0x0800, &IID_IDirectInput7A, false, DIERR_OLDDIRECTINPUTVERSION},
        {0x0200, &IID_IDirectInput7A, false, DIERR_BETADIRECTINPUTVERSION},
        {0x0700, &IID_IDirectInputDevice7A, false, DIERR_NOINTERFACE},
        {0x0700, &IID_IDirectInput7A, true, DIERR_NOAGGREGATION},
    };
    for (const Case &c : cases) {
        // Start from a non-null junk value, so the null check below proves that a refused call
        // clears the out pointer instead of leaving it alone.
        IDirectInput7A *made = reinterpret_cast<IDirectInput7A *>(1);
        HRESULT result = DirectInputCreateEx(nullptr, c.version, *c.iid, reinterpret_cast<void **>(&made),
                                             c.outer ? reinterpret_cast<LPUNKNOWN>(di) : nullptr);
        EXPECT_EQ(c.expected, result) << std::hex << c.version;
        if (result == DI_OK) {
            ASSERT_NE(nullptr, made);
            made->Release();
        } else {
            EXPECT_EQ(nullptr, made);
        }
    }
    EXPECT_EQ(DIERR_INVALIDPARAM, DirectInputCreateEx(nullptr, 0x0700, IID_IDirectInput7A, nullptr, nullptr));
}

TEST_F(DInputCreateTest, InterfacesAnswerForThemselves) {
    IUnknown *unknown = nullptr;
    ASSERT_EQ(S_OK, di->QueryInterface(IID_IUnknown, reinterpret_cast<void **>(&unknown)));
    // COM identity: asking for IUnknown leads back to the same object address.
    EXPECT_EQ(static_cast<IUnknown *>(di), unknown);
    unknown->Release();
    // unknown still holds the old address here, so the next check shows that the failed query
    // wrote null over it.
    EXPECT_EQ(E_NOINTERFACE, di->QueryInterface(IID_IDirectInputDevice7A, reinterpret_cast<void **>(&unknown)));
    EXPECT_EQ(nullptr, unknown);

    IDirectInputDevice7A *mouse = create(GUID_SysMouse);
    IDirectInputDevice7A *again = nullptr;
    ASSERT_EQ(S_OK, mouse->QueryInterface(IID_IDirectInputDevice7A, reinterpret_cast<void **>(&again)));
    EXPECT_EQ(mouse, again);
    again->Release();
    EXPECT_EQ(E_NOINTERFACE, mouse->QueryInterface(IID_IDirectInput7A, reinterpret_cast<void **>(&unknown)));
    EXPECT_EQ(E_POINTER, mouse->QueryInterface(IID_IUnknown, nullptr));
}

// The keyboard's well-known GUID is refused just like an invented one. The mouse rows use a good
// device id, so only the interface or the outer object can be at fault.
TEST_F(DInputCreateTest, CreateDeviceExKnowsOnlyItsDevices) {
    const GUID stranger = {0x12345678, 1, 2, {3, 4, 5, 6, 7, 8, 9, 10}};
    struct Case {
        const GUID *device;
        const IID *iid;
        bool outer;
        HRESULT expected;
    } cases[] = {
        {&GUID_SysKeyboard, &IID_IDirectInputDevice7A, false, DIERR_DEVICENOTREG},
        {&stranger, &IID_IDirectInputDevice7A, false, DIERR_DEVICENOTREG},
        {&GUID_SysMouse, &IID_IDirectInput7A, false, DIERR_NOINTERFACE},
        {&GUID_SysMouse, &IID_IDirectInputDevice7A, true, DIERR_NOAGGREGATION},
    };
    for (const Case &c : cases) {
        IDirectInputDevice7A *device = reinterpret_cast<IDirectInputDevice7A *>(1);
        EXPECT_EQ(c.expected, di->CreateDeviceEx(*c.device, *c.iid, reinterpret_cast<void **>(&device),
                                                 c.outer ? reinterpret_cast<LPUNKNOWN>(di) : nullptr))
            << c.device->Data1;
        EXPECT_EQ(nullptr, device);
    }
    EXPECT_EQ(DIERR_INVALIDPARAM, di->CreateDeviceEx(GUID_SysMouse, IID_IDirectInputDevice7A, nullptr, nullptr));

    // A joystick id stops working once the joystick is gone.
    SDL_Joystick *stick = attach(SDL_JOYSTICK_TYPE_UNKNOWN, 2, 2, 0, "brief");
    DIDEVICEINSTANCEA instance;
    ASSERT_TRUE(find("brief", &instance));
    // SDL_JoystickDetachVirtual takes a device index, while the open stick is known by its
    // instance id, so the loop looks for the index that carries this id.
    SDL_JoystickID id = SDL_JoystickInstanceID(stick);
    for (int i = 0; i < SDL_NumJoysticks(); ++i) {
        if (SDL_JoystickGetDeviceInstanceID(i) == id) {
            ASSERT_EQ(0, SDL_JoystickDetachVirtual(i));
        }
    }
    IDirectInputDevice7A *device = nullptr;
    EXPECT_EQ(DIERR_DEVICENOTREG, di->CreateDeviceEx(instance.guidInstance, IID_IDirectInputDevice7A,
                                                     reinterpret_cast<void **>(&device), nullptr));
}

TEST_F(DInputCreateTest, DevicesKeepTheirDirectInputAndSdlAlive) {
    di->Release();
    // The fixture's member must not keep pointing at the released object.
    di = nullptr;
    EXPECT_FALSE(SDL_WasInit(SDL_INIT_HAPTIC)) << "the last object let go of SDL's haptic subsystem";

    IDirectInput7A *first = nullptr;
    IDirectInput7A *second = nullptr;
    ASSERT_EQ(DI_OK, DirectInputCreateEx(nullptr, 0x0700, IID_IDirectInput7A, reinterpret_cast<void **>(&first),
                                         nullptr));
    ASSERT_EQ(DI_OK, DirectInputCreateEx(nullptr, 0x0700, IID_IDirectInput7A, reinterpret_cast<void **>(&second),
                                         nullptr));
    EXPECT_TRUE(SDL_WasInit(SDL_INIT_HAPTIC));
    IDirectInputDevice7A *mouse = nullptr;
    ASSERT_EQ(DI_OK, first->CreateDeviceEx(GUID_SysMouse, IID_IDirectInputDevice7A,
                                           reinterpret_cast<void **>(&mouse), nullptr));
    // Two references were held, the creator's and the mouse's, so releasing the first leaves 1.
    // The second object made no device and drops straight to 0.
    EXPECT_EQ(1u, first->Release()) << "the mouse holds one";
    EXPECT_EQ(0u, second->Release());
    EXPECT_TRUE(SDL_WasInit(SDL_INIT_HAPTIC)) << "the mouse still holds its DirectInput object";

    // The device still works, and still hears SDL.
    ASSERT_EQ(DI_OK, mouse->SetDataFormat(&c_dfDIMouse));
    ASSERT_EQ(DI_OK, mouse->SetCooperativeLevel(hwnd, DISCL_EXCLUSIVE | DISCL_FOREGROUND));
    // read() returns buffered records, so the mouse needs a buffer before it is acquired and
    // moved.
    ASSERT_EQ(DI_OK, set_dword(mouse, DIPROP_BUFFERSIZE, 4));
    focus(true);
    ASSERT_EQ(DI_OK, mouse->Acquire());
    motion(3, 0);
    EXPECT_EQ(1u, read(mouse).size());
    // This is the end of a chain: the mouse goes, then the DirectInput object only it was holding,
    // then SDL's haptic subsystem.
    EXPECT_EQ(0u, mouse->Release());
    EXPECT_FALSE(SDL_WasInit(SDL_INIT_HAPTIC));
    motion(3, 0); // nobody listens any more
}

} // namespace
