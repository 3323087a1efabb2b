// Interface, device, object, effect and property ids, and the two standard data formats.
#include "DInput/dinput.h"

// Object and effect ids share their tails.
#define OBJ_GUID(d1) {d1, 0xC9F3, 0x11CF, {0xBF, 0xC7, 0x44, 0x45, 0x53, 0x54, 0x00, 0x00}}
// A braced initialiser, not an expression: it can only initialise a GUID. Effects differ from each
// other in the first field alone, and their tail keeps them distinct from every object id.
#define FX_GUID(d1) {d1, 0x8E33, 0x11D0, {0x9A, 0xD0, 0x00, 0xA0, 0xC9, 0xA0, 0x6E, 0x35}}
// The property number sits in the first field, where property_number() reads it back: PROP_ID(4)
// yields 4.
#define PROP_ID(n) {n, 0, 0, {0, 0, 0, 0, 0, 0, 0, 0}}

// A const at namespace scope is private to its source file unless declared extern beforehand. The
// include of dinput.h is therefore what lets other files link to these ids.
const IID IID_IDirectInput7A = {0x9A4CB684, 0x236D, 0x11D3, {0x8E, 0x9D, 0x00, 0xC0, 0x4F, 0x68, 0x44, 0xAE}};
const IID IID_IDirectInputDevice7A = {0x57D7C6BC, 0x2356, 0x11D3, {0x8E, 0x9D, 0x00, 0xC0, 0x4F, 0x68, 0x44, 0xAE}};
const IID IID_IDirectInputEffect = {0xE7E1F7C0, 0x88D2, 0x11D0, {0x9A, 0xD0, 0x00, 0xA0, 0xC9, 0xA0, 0x6E, 0x35}};

const GUID GUID_SysMouse = {0x6F1D2B60, 0xD5A0, 0x11CF, {0xBF, 0xC7, 0x44, 0x45, 0x53, 0x54, 0x00, 0x00}};
const GUID GUID_SysKeyboard = {0x6F1D2B61, 0xD5A0, 0x11CF, {0xBF, 0xC7, 0x44, 0x45, 0x53, 0x54, 0x00, 0x00}};

const GUID GUID_XAxis = OBJ_GUID(0xA36D02E0);
const GUID GUID_YAxis = OBJ_GUID(0xA36D02E1);
const GUID GUID_ZAxis = OBJ_GUID(0xA36D02E2);
// The first fields do not follow the axis slots: Rz ends in E3, while Rx and Ry end in F4 and F5.
// A slot cannot be computed from the id by subtraction.
const GUID GUID_RzAxis = OBJ_GUID(0xA36D02E3);
const GUID GUID_Slider = OBJ_GUID(0xA36D02E4);
const GUID GUID_Button = OBJ_GUID(0xA36D02F0);
const GUID GUID_POV = OBJ_GUID(0xA36D02F2);
const GUID GUID_Unknown = OBJ_GUID(0xA36D02F3);
const GUID GUID_RxAxis = OBJ_GUID(0xA36D02F4);
const GUID GUID_RyAxis = OBJ_GUID(0xA36D02F5);
// Shares the last eight bytes of the object ids but not the two middle fields, so OBJ_GUID does
// not fit.
const GUID GUID_Key = {0x55728220, 0xD33C, 0x11CF, {0xBF, 0xC7, 0x44, 0x45, 0x53, 0x54, 0x00, 0x00}};

const GUID GUID_ConstantForce = FX_GUID(0x13541C20);
const GUID GUID_RampForce = FX_GUID(0x13541C21);
const GUID GUID_Square = FX_GUID(0x13541C22);
const GUID GUID_Sine = FX_GUID(0x13541C23);
const GUID GUID_Triangle = FX_GUID(0x13541C24);
const GUID GUID_SawtoothUp = FX_GUID(0x13541C25);
const GUID GUID_SawtoothDown = FX_GUID(0x13541C26);

// Numbering starts at 1 because property_number() returns 0 for an unknown id. A new property also
// needs an entry in that function's table, or it stays unknown.
const GUID DIPROP_BUFFERSIZE = PROP_ID(1);
const GUID DIPROP_AXISMODE = PROP_ID(2);
const GUID DIPROP_GRANULARITY = PROP_ID(3);
const GUID DIPROP_RANGE = PROP_ID(4);
const GUID DIPROP_DEADZONE = PROP_ID(5);
const GUID DIPROP_SATURATION = PROP_ID(6);
const GUID DIPROP_FFGAIN = PROP_ID(7);
const GUID DIPROP_FFLOAD = PROP_ID(8);
const GUID DIPROP_AUTOCENTER = PROP_ID(9);
const GUID DIPROP_CALIBRATIONMODE = PROP_ID(10);

namespace {

// Leaves the instance number open, so an entry fits any object of its type.
const DWORD kAny = DIDFT_ANYINSTANCE;
// Lets a device lacking the object still accept the format.
const DWORD kOpt = DIDFT_OPTIONAL;

// X, Y and the first two buttons are required; the wheel and the other two buttons are optional. A
// null GUID accepts any object of the given type.
const DIOBJECTDATAFORMAT kMouseObjects[] = {
    {&GUID_XAxis, DIMOFS_X, DIDFT_AXIS | kAny, 0},
    {&GUID_YAxis, DIMOFS_Y, DIDFT_AXIS | kAny, 0},
    {&GUID_ZAxis, DIMOFS_Z, DIDFT_AXIS | kAny | kOpt, 0},
    {nullptr, DIMOFS_BUTTON0, DIDFT_BUTTON | kAny, 0},
    {nullptr, DIMOFS_BUTTON1, DIDFT_BUTTON | kAny, 0},
    {nullptr, DIMOFS_BUTTON2, DIDFT_BUTTON | kAny | kOpt, 0},
    {nullptr, DIMOFS_BUTTON3, DIDFT_BUTTON | kAny | kOpt, 0},
};

#define JOY_BUTTON(n) {nullptr, DIJOFS_BUTTON(n), DIDFT_BUTTON | kAny | kOpt, 0}
// Every entry is optional, so a stick with two axes and four buttons fits too. The two sliders
// share one GUID and differ only in offset, as do the four hats.
const DIOBJECTDATAFORMAT kJoystickObjects[] = {
    {&GUID_XAxis, DIJOFS_X, DIDFT_AXIS | kAny | kOpt, DIDOI_ASPECTPOSITION},
    {&GUID_YAxis, DIJOFS_Y, DIDFT_AXIS | kAny | kOpt, DIDOI_ASPECTPOSITION},
    {&GUID_ZAxis, DIJOFS_Z, DIDFT_AXIS | kAny | kOpt, DIDOI_ASPECTPOSITION},
    {&GUID_RxAxis, DIJOFS_RX, DIDFT_AXIS | kAny | kOpt, DIDOI_ASPECTPOSITION},
    {&GUID_RyAxis, DIJOFS_RY, DIDFT_AXIS | kAny | kOpt, DIDOI_ASPECTPOSITION},
    {&GUID_RzAxis, DIJOFS_RZ, DIDFT_AXIS | kAny | kOpt, DIDOI_ASPECTPOSITION},
    {&GUID_Slider, DIJOFS_SLIDER(0), DIDFT_AXIS | kAny | kOpt, DIDOI_ASPECTPOSITION},
    {&GUID_Slider, DIJOFS_SLIDER(1), DIDFT_AXIS | kAny | kOpt, DIDOI_ASPECTPOSITION},
    {&GUID_POV, DIJOFS_POV(0), DIDFT_POV | kAny | kOpt, 0},
    {&GUID_POV, DIJOFS_POV(1), DIDFT_POV | kAny | kOpt, 0},
    {&GUID_POV, DIJOFS_POV(2), DIDFT_POV | kAny | kOpt, 0},
    {&GUID_POV, DIJOFS_POV(3), DIDFT_POV | kAny | kOpt, 0},
    JOY_BUTTON(0),  JOY_BUTTON(1),  JOY_BUTTON(2),  JOY_BUTTON(3),  JOY_BUTTON(4),  JOY_BUTTON(5),
    JOY_BUTTON(6),  JOY_BUTTON(7),  JOY_BUTTON(8),  JOY_BUTTON(9),  JOY_BUTTON(10), JOY_BUTTON(11),
    JOY_BUTTON(12), JOY_BUTTON(13), JOY_BUTTON(14), JOY_BUTTON(15), JOY_BUTTON(16), JOY_BUTTON(17),
    JOY_BUTTON(18), JOY_BUTTON(19), JOY_BUTTON(20), JOY_BUTTON(21), JOY_BUTTON(22), JOY_BUTTON(23),
    JOY_BUTTON(24), JOY_BUTTON(25), JOY_BUTTON(26), JOY_BUTTON(27), JOY_BUTTON(28), JOY_BUTTON(29),
    JOY_BUTTON(30), JOY_BUTTON(31),
};

// Three axes and four buttons. The formats below repeat the counts as plain numbers, so change
// both together.
static_assert(sizeof(kMouseObjects) / sizeof(kMouseObjects[0]) == 7, "mouse format objects");
// Eight axes, four hats and 32 buttons.
static_assert(sizeof(kJoystickObjects) / sizeof(kJoystickObjects[0]) == 44, "joystick format objects");

} // namespace

// Mouse axes report movement, joystick axes a position; hence the relative and absolute flags.
const DIDATAFORMAT c_dfDIMouse = {sizeof(DIDATAFORMAT), sizeof(DIOBJECTDATAFORMAT), DIDF_RELAXIS,
                                  sizeof(DIMOUSESTATE), 7, kMouseObjects};
const DIDATAFORMAT c_dfDIJoystick = {sizeof(DIDATAFORMAT), sizeof(DIOBJECTDATAFORMAT), DIDF_ABSAXIS,
                                     sizeof(DIJOYSTATE), 44, kJoystickObjects};

// The record sizes callers and files rely on.
static_assert(sizeof(DIDEVICEINSTANCEA) == 580, "DIDEVICEINSTANCEA");
static_assert(sizeof(DIDEVICEOBJECTINSTANCEA) == 316, "DIDEVICEOBJECTINSTANCEA");
static_assert(sizeof(DIDEVCAPS) == 44, "DIDEVCAPS");
// Four DWORDs: offset, data, time stamp and sequence.
static_assert(sizeof(DIDEVICEOBJECTDATA) == 16, "DIDEVICEOBJECTDATA");
// Three LONG axes take 12 bytes, the four button bytes the rest.
static_assert(sizeof(DIMOUSESTATE) == 16, "DIMOUSESTATE");
// 8 axes of 4 bytes, 4 hats of 4 and 32 button bytes: 32 + 16 + 32 = 80.
static_assert(sizeof(DIJOYSTATE) == 80, "DIJOYSTATE");
// The 16-byte property header plus one DWORD; DIPROPRANGE adds two LONGs instead, which makes 24.
static_assert(sizeof(DIPROPDWORD) == 20, "DIPROPDWORD");
static_assert(sizeof(DIPROPRANGE) == 24, "DIPROPRANGE");
static_assert(sizeof(DIENVELOPE) == 20, "DIENVELOPE");
static_assert(sizeof(DICONSTANTFORCE) == 4, "DICONSTANTFORCE");
static_assert(sizeof(DIRAMPFORCE) == 8, "DIRAMPFORCE");
static_assert(sizeof(DIPERIODIC) == 16, "DIPERIODIC");
static_assert(sizeof(DIEFFECTINFOA) == 292, "DIEFFECTINFOA");
