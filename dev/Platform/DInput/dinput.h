// DirectInput 7 stand-in: the system mouse, joysticks and their force feedback over SDL2,
// with the codes, records and interfaces that the input devices call.
#pragma once

#include "Win32/Base.h"

// Version 7.0 as major and minor byte, the highest that DirectInputCreateEx accepts.
#define DIRECTINPUT_VERSION 0x0700

#ifndef CALLBACK
#define CALLBACK
#endif
#ifndef WINAPI
#define WINAPI
#endif
#ifndef MAX_PATH
// Sets the size of the name arrays in the records below, so every file that shares those records
// must see the same value.
#define MAX_PATH 260
#endif
#ifndef INFINITE
#define INFINITE 0xFFFFFFFFu
#endif

typedef char CHAR;
typedef IUnknown *LPUNKNOWN;
typedef DWORD *LPDWORD;
typedef LONG *LPLONG;
typedef GUID *LPGUID;

// ---- result codes --------------------------------------------------------------
#define DI_OK S_OK
// Four names share S_FALSE, so its meaning depends on the method that returned it. It counts as
// success: a FAILED() test does not notice a buffer overflow.
#define DI_NOTATTACHED S_FALSE
#define DI_BUFFEROVERFLOW S_FALSE
#define DI_PROPNOEFFECT S_FALSE
#define DI_NOEFFECT S_FALSE
// These have the high bit clear and so count as success too. Code that compares with DI_OK alone
// would take them for errors.
#define DI_POLLEDDEVICE ((HRESULT)0x00000002)
#define DI_DOWNLOADSKIPPED ((HRESULT)0x00000003)
#define DI_EFFECTRESTARTED ((HRESULT)0x00000004)
#define DI_TRUNCATED ((HRESULT)0x00000008)
// The bits of DI_TRUNCATED (8) and DI_EFFECTRESTARTED (4) together.
#define DI_TRUNCATEDANDRESTARTED ((HRESULT)0x0000000C)

#ifndef E_PENDING
#define E_PENDING ((HRESULT)0x8000000A)
#endif
#ifndef E_ACCESSDENIED
#define E_ACCESSDENIED ((HRESULT)0x80070005)
#endif
#ifndef E_HANDLE
#define E_HANDLE ((HRESULT)0x80070006)
#endif

// Codes of the form 0x8007xxxx wrap a Win32 error number in the low 16 bits, while 0x8004xxxx
// codes belong to COM or DirectInput itself.
#define DIERR_OLDDIRECTINPUTVERSION ((HRESULT)0x8007047E)
#define DIERR_BETADIRECTINPUTVERSION ((HRESULT)0x80070481)
#define DIERR_BADDRIVERVER ((HRESULT)0x80070077)
#define DIERR_DEVICENOTREG ((HRESULT)0x80040154)
#define DIERR_NOTFOUND ((HRESULT)0x80070002)
// Same value as DIERR_NOTFOUND, so one switch cannot have a case for each.
#define DIERR_OBJECTNOTFOUND ((HRESULT)0x80070002)
#define DIERR_INVALIDPARAM E_INVALIDARG
#define DIERR_NOINTERFACE E_NOINTERFACE
#define DIERR_GENERIC E_FAIL
#define DIERR_OUTOFMEMORY E_OUTOFMEMORY
#define DIERR_UNSUPPORTED E_NOTIMPL
#define DIERR_NOTINITIALIZED ((HRESULT)0x80070015)
#define DIERR_ALREADYINITIALIZED ((HRESULT)0x800704DF)
#define DIERR_NOAGGREGATION ((HRESULT)0x80040110)
// Shares E_ACCESSDENIED with DIERR_READONLY and DIERR_HANDLEEXISTS, so a caller cannot tell the
// three apart by value.
#define DIERR_OTHERAPPHASPRIO E_ACCESSDENIED
#define DIERR_INPUTLOST ((HRESULT)0x8007001E)
#define DIERR_ACQUIRED ((HRESULT)0x800700AA)
#define DIERR_NOTACQUIRED ((HRESULT)0x8007000C)
#define DIERR_READONLY E_ACCESSDENIED
#define DIERR_HANDLEEXISTS E_ACCESSDENIED
#define DIERR_INSUFFICIENTPRIVS ((HRESULT)0x80040200)
#define DIERR_DEVICEFULL ((HRESULT)0x80040201)
#define DIERR_MOREDATA ((HRESULT)0x80040202)
#define DIERR_NOTDOWNLOADED ((HRESULT)0x80040203)
#define DIERR_HASEFFECTS ((HRESULT)0x80040204)
#define DIERR_NOTEXCLUSIVEACQUIRED ((HRESULT)0x80040205)
#define DIERR_INCOMPLETEEFFECT ((HRESULT)0x80040206)
#define DIERR_NOTBUFFERED ((HRESULT)0x80040207)
#define DIERR_EFFECTPLAYING ((HRESULT)0x80040208)
#define DIERR_UNPLUGGED ((HRESULT)0x80040209)
#define DIERR_REPORTFULL ((HRESULT)0x8004020A)

// ---- interface, device, object and effect ids ---------------------------------
extern const IID IID_IDirectInput7A;
extern const IID IID_IDirectInputDevice7A;
extern const IID IID_IDirectInputEffect;
// The unsuffixed names stand for the narrow-character interfaces, the only ones declared here.
#define IID_IDirectInput7 IID_IDirectInput7A
#define IID_IDirectInputDevice7 IID_IDirectInputDevice7A

extern const GUID GUID_SysMouse;
extern const GUID GUID_SysKeyboard;

// Object types, not single objects: a device can have many GUID_Button objects, which differ in
// offset and instance number.
extern const GUID GUID_XAxis;
extern const GUID GUID_YAxis;
extern const GUID GUID_ZAxis;
extern const GUID GUID_RxAxis;
extern const GUID GUID_RyAxis;
extern const GUID GUID_RzAxis;
extern const GUID GUID_Slider;
extern const GUID GUID_Button;
extern const GUID GUID_Key;
extern const GUID GUID_POV;
extern const GUID GUID_Unknown;

// Effect kinds, passed to CreateEffect and listed by EnumEffects when the motor can play them.
extern const GUID GUID_ConstantForce;
extern const GUID GUID_RampForce;
extern const GUID GUID_Square;
extern const GUID GUID_Sine;
extern const GUID GUID_Triangle;
extern const GUID GUID_SawtoothUp;
extern const GUID GUID_SawtoothDown;

// Property ids. Each is an object of its own (its number in Data1), compared by value.
extern const GUID DIPROP_BUFFERSIZE;
extern const GUID DIPROP_AXISMODE;
extern const GUID DIPROP_GRANULARITY;
extern const GUID DIPROP_RANGE;
extern const GUID DIPROP_DEADZONE;
extern const GUID DIPROP_SATURATION;
extern const GUID DIPROP_FFGAIN;
extern const GUID DIPROP_FFLOAD;
extern const GUID DIPROP_AUTOCENTER;
extern const GUID DIPROP_CALIBRATIONMODE;

// ---- device types --------------------------------------------------------------
#define DIDEVTYPE_DEVICE 1
#define DIDEVTYPE_MOUSE 2
#define DIDEVTYPE_KEYBOARD 3
#define DIDEVTYPE_JOYSTICK 4
// Sits above the type and subtype bytes, so it can be ORed in without disturbing either.
#define DIDEVTYPE_HID 0x00010000u

// Subtype numbers start again for each device type: 4 is a touchpad for a mouse but a gamepad for
// a joystick. Check the type first.
#define DIDEVTYPEMOUSE_UNKNOWN 1
#define DIDEVTYPEMOUSE_TRADITIONAL 2
#define DIDEVTYPEMOUSE_FINGERSTICK 3
#define DIDEVTYPEMOUSE_TOUCHPAD 4
#define DIDEVTYPEMOUSE_TRACKBALL 5

#define DIDEVTYPEJOYSTICK_UNKNOWN 1
#define DIDEVTYPEJOYSTICK_TRADITIONAL 2
#define DIDEVTYPEJOYSTICK_FLIGHTSTICK 3
#define DIDEVTYPEJOYSTICK_GAMEPAD 4
#define DIDEVTYPEJOYSTICK_RUDDER 5
#define DIDEVTYPEJOYSTICK_WHEEL 6
#define DIDEVTYPEJOYSTICK_HEADTRACKER 7

// The cast keeps the low byte. A HID wheel is 0x00010604, which gives type 4 here and subtype 6
// below.
#define GET_DIDEVICE_TYPE(type) ((BYTE)(type))
#define GET_DIDEVICE_SUBTYPE(type) ((BYTE)((type) >> 8))

// ---- flags ---------------------------------------------------------------------
#define DIENUM_STOP 0
// The effect listing stops only on DIENUM_STOP, so any value other than zero carries on.
#define DIENUM_CONTINUE 1

#define DIEDFL_ALLDEVICES 0x00000000u
#define DIEDFL_ATTACHEDONLY 0x00000001u
#define DIEDFL_FORCEFEEDBACK 0x00000100u

// The first two flags say how the device is shared and the next two when it may be used. The mouse
// refuses exclusive together with background.
#define DISCL_EXCLUSIVE 0x00000001u
#define DISCL_NONEXCLUSIVE 0x00000002u
#define DISCL_FOREGROUND 0x00000004u
#define DISCL_BACKGROUND 0x00000008u
#define DISCL_NOWINKEY 0x00000010u

#define DIDC_ATTACHED 0x00000001u
#define DIDC_POLLEDDEVICE 0x00000002u
#define DIDC_EMULATED 0x00000004u
#define DIDC_POLLEDDATAFORMAT 0x00000008u
#define DIDC_FORCEFEEDBACK 0x00000100u
// From here on the effect-related bits have the same positions as the DIEFT_ flags, so attack is
// 0x200 in both sets.
#define DIDC_FFATTACK 0x00000200u
#define DIDC_FFFADE 0x00000400u
#define DIDC_SATURATION 0x00000800u
#define DIDC_POSNEGCOEFFICIENTS 0x00001000u
#define DIDC_POSNEGSATURATION 0x00002000u
#define DIDC_DEADBAND 0x00004000u
#define DIDC_STARTDELAY 0x00008000u

// Object types: the low byte is the kind, bits 8-23 the instance.
#define DIDFT_ALL 0x00000000u
#define DIDFT_RELAXIS 0x00000001u
#define DIDFT_ABSAXIS 0x00000002u
// Relative and absolute bits together, a mask for testing whether an object is an axis of either
// sort.
#define DIDFT_AXIS 0x00000003u
#define DIDFT_PSHBUTTON 0x00000004u
#define DIDFT_TGLBUTTON 0x00000008u
// Push and toggle bits together, the matching mask for buttons.
#define DIDFT_BUTTON 0x0000000Cu
#define DIDFT_POV 0x00000010u
#define DIDFT_COLLECTION 0x00000040u
#define DIDFT_NODATA 0x00000080u
// Covers the whole instance field. DIDFT_NOCOLLECTION has the same value, so only the context
// tells them apart.
#define DIDFT_ANYINSTANCE 0x00FFFF00u
#define DIDFT_INSTANCEMASK DIDFT_ANYINSTANCE
// Lies above the instance bits, so marking an axis as an actuator changes its dwType but not its
// instance number.
#define DIDFT_FFACTUATOR 0x01000000u
#define DIDFT_FFEFFECTTRIGGER 0x02000000u
#define DIDFT_NOCOLLECTION 0x00FFFF00u
#define DIDFT_OPTIONAL 0x80000000u
// Shifts the instance into bits 8 to 23, and the WORD cast keeps larger numbers from spilling into
// the flags above. Push button 3 becomes 0x00000304.
#define DIDFT_MAKEINSTANCE(n) ((DWORD)((WORD)(n)) << 8)
#define DIDFT_GETTYPE(n) ((BYTE)(n))
// The WORD cast drops the flags above the instance: 0x01000102, an actuator axis, gives 1.
#define DIDFT_GETINSTANCE(n) ((WORD)((n) >> 8))

#define DIDOI_FFACTUATOR 0x00000001u
#define DIDOI_FFEFFECTTRIGGER 0x00000002u
#define DIDOI_POLLED 0x00008000u
#define DIDOI_ASPECTPOSITION 0x00000100u

// Both devices want exactly one of these in a data format. The joystick takes only the absolute
// one, the mouse either.
#define DIDF_ABSAXIS 0x00000001u
#define DIDF_RELAXIS 0x00000002u

#define DIGDD_PEEK 0x00000001u

// Says how dwObj in DIPROPHEADER is to be read: the whole device, an offset in the data format, or
// an object id made of type and instance.
#define DIPH_DEVICE 0
#define DIPH_BYOFFSET 1
#define DIPH_BYID 2

#define DIPROPAXISMODE_ABS 0
#define DIPROPAXISMODE_REL 1
#define DIPROPAUTOCENTER_OFF 0
#define DIPROPAUTOCENTER_ON 1
#define DIPROPCALIBRATIONMODE_COOKED 0
#define DIPROPCALIBRATIONMODE_RAW 1

// Effects.
#define DI_FFNOMINALMAX 10000
// Effect times are in microseconds, so half a second is DI_SECONDS / 2, or 500000.
#define DI_SECONDS 1000000
// Angles are in hundredths of a degree, so 90 degrees is 9000, the unit hats use as well.
#define DI_DEGREES 100

// The low byte is a number and not a set of bits: periodic (3) is not constant (1) with ramp (2).
// Take it out with DIEFT_GETTYPE and compare for equality. The flags from 0x200 up can be
// combined.
#define DIEFT_ALL 0x00000000u
#define DIEFT_CONSTANTFORCE 0x00000001u
#define DIEFT_RAMPFORCE 0x00000002u
#define DIEFT_PERIODIC 0x00000003u
#define DIEFT_CONDITION 0x00000004u
#define DIEFT_CUSTOMFORCE 0x00000005u
#define DIEFT_HARDWARE 0x000000FFu
#define DIEFT_FFATTACK 0x00000200u
#define DIEFT_FFFADE 0x00000400u
#define DIEFT_SATURATION 0x00000800u
#define DIEFT_POSNEGCOEFFICIENTS 0x00001000u
#define DIEFT_POSNEGSATURATION 0x00002000u
#define DIEFT_DEADBAND 0x00004000u
#define DIEFT_STARTDELAY 0x00008000u
#define DIEFT_GETTYPE(n) ((BYTE)(n))

// The first two say how rgdwAxes names the axes, by object id or by offset. The other three say
// which coordinates rglDirection uses.
#define DIEFF_OBJECTIDS 0x00000001u
#define DIEFF_OBJECTOFFSETS 0x00000002u
#define DIEFF_CARTESIAN 0x00000010u
#define DIEFF_POLAR 0x00000020u
#define DIEFF_SPHERICAL 0x00000040u

// Each bit up to DIEP_STARTDELAY picks a field, or a group of fields, of DIEFFECT, so that a call
// can change some and leave the rest alone.
#define DIEP_DURATION 0x00000001u
#define DIEP_SAMPLEPERIOD 0x00000002u
#define DIEP_GAIN 0x00000004u
#define DIEP_TRIGGERBUTTON 0x00000008u
#define DIEP_TRIGGERREPEATINTERVAL 0x00000010u
#define DIEP_AXES 0x00000020u
#define DIEP_DIRECTION 0x00000040u
#define DIEP_ENVELOPE 0x00000080u
#define DIEP_TYPESPECIFICPARAMS 0x00000100u
#define DIEP_STARTDELAY 0x00000200u
// Everything but DIEP_STARTDELAY, for the shorter DIEFFECT that has no such field.
#define DIEP_ALLPARAMS_DX5 0x000001FFu
#define DIEP_ALLPARAMS 0x000003FFu
// The three high bits are instructions on how to apply the change and pick no field, so
// DIEP_ALLPARAMS does not include them.
#define DIEP_START 0x20000000u
#define DIEP_NORESTART 0x40000000u
#define DIEP_NODOWNLOAD 0x80000000u

#define DIEB_NOTRIGGER 0xFFFFFFFFu

#define DIES_SOLO 0x00000001u
// The same bit as DIEP_NODOWNLOAD, but for Start instead of SetParameters.
#define DIES_NODOWNLOAD 0x80000000u

#define DIEGES_PLAYING 0x00000001u
#define DIEGES_EMULATED 0x00000002u

// ---- records -------------------------------------------------------------------
struct DIDEVICEINSTANCEA {
    DWORD dwSize;
    // Tells apart two devices of the same model, which share guidProduct. This is the id to open a
    // device with.
    GUID guidInstance;
    GUID guidProduct;
    // Type, subtype and the HID flag packed together; take it apart with the GET_DIDEVICE_ macros.
    DWORD dwDevType;
    CHAR tszInstanceName[MAX_PATH];
    CHAR tszProductName[MAX_PATH];
    GUID guidFFDriver;
    WORD wUsagePage;
    WORD wUsage;
};
typedef DIDEVICEINSTANCEA *LPDIDEVICEINSTANCEA;
typedef const DIDEVICEINSTANCEA *LPCDIDEVICEINSTANCEA;

// Describes one axis, button or hat. Either dwOfs or dwType can later name the object in a
// property header, depending on dwHow.
struct DIDEVICEOBJECTINSTANCEA {
    DWORD dwSize;
    GUID guidType;
    DWORD dwOfs;
    DWORD dwType;
    DWORD dwFlags;
    CHAR tszName[MAX_PATH];
    DWORD dwFFMaxForce;
    DWORD dwFFForceResolution;
    WORD wCollectionNumber;
    WORD wDesignatorIndex;
    WORD wUsagePage;
    WORD wUsage;
    DWORD dwDimension;
    WORD wExponent;
    WORD wReserved;
};
typedef DIDEVICEOBJECTINSTANCEA *LPDIDEVICEOBJECTINSTANCEA;
typedef const DIDEVICEOBJECTINSTANCEA *LPCDIDEVICEOBJECTINSTANCEA;

// The joystick and the mouse each fill in only the fields they know about.
struct DIDEVCAPS {
    DWORD dwSize;
    DWORD dwFlags;
    DWORD dwDevType;
    DWORD dwAxes;
    DWORD dwButtons;
    DWORD dwPOVs;
    DWORD dwFFSamplePeriod;
    // In microseconds. The joystick gives 1000, as SDL works in milliseconds.
    DWORD dwFFMinTimeResolution;
    DWORD dwFirmwareRevision;
    DWORD dwHardwareRevision;
    DWORD dwFFDriverVersion;
};
typedef DIDEVCAPS *LPDIDEVCAPS;

// Comes first in each property record, so a pointer to it can be cast to the full record once the
// property is known. dwSize covers the full record and dwHeaderSize only this part: 20 and 16 for
// a DIPROPDWORD.
struct DIPROPHEADER {
    DWORD dwSize;
    DWORD dwHeaderSize;
    DWORD dwObj;
    DWORD dwHow;
};
typedef DIPROPHEADER *LPDIPROPHEADER;
typedef const DIPROPHEADER *LPCDIPROPHEADER;

// dwData lies where DIPROPRANGE has lMin, so reading it from a range record stays within the
// record.
struct DIPROPDWORD {
    DIPROPHEADER diph;
    DWORD dwData;
};

// Both ends can be reached, and the joystick requires lMin to be less than lMax.
struct DIPROPRANGE {
    DIPROPHEADER diph;
    LONG lMin;
    LONG lMax;
};

struct DIOBJECTDATAFORMAT {
    const GUID *pguid;
    DWORD dwOfs;
    DWORD dwType;
    DWORD dwFlags;
};

// Lists the objects an application wants and where each goes in its state buffer. rgodf points to
// dwNumObjs entries that the format does not own.
struct DIDATAFORMAT {
    DWORD dwSize;
    DWORD dwObjSize;
    DWORD dwFlags;
    DWORD dwDataSize;
    DWORD dwNumObjs;
    const DIOBJECTDATAFORMAT *rgodf;
};
typedef const DIDATAFORMAT *LPCDIDATAFORMAT;

// The system mouse (DIMOUSESTATE) and the standard joystick (DIJOYSTATE).
extern const DIDATAFORMAT c_dfDIMouse;
extern const DIDATAFORMAT c_dfDIJoystick;

// One buffered change. dwOfs tells which object it was, by its offset in the state record.
struct DIDEVICEOBJECTDATA {
    DWORD dwOfs;
    // Signed values are stored as their bits, so cast to LONG for axes. Buttons use 0x80 for down
    // and 0 for up, and a centred hat is all ones.
    DWORD dwData;
    DWORD dwTimeStamp;
    // Changes from one event share a number, as X and Y of a single mouse motion do.
    DWORD dwSequence;
};
typedef DIDEVICEOBJECTDATA *LPDIDEVICEOBJECTDATA;

// The DIMOFS_ offsets below are written out by hand, so the order and sizes here must stay in step
// with them.
struct DIMOUSESTATE {
    LONG lX;
    LONG lY;
    LONG lZ;
    BYTE rgbButtons[4];
};

#define DIMOFS_X 0u
#define DIMOFS_Y 4u
#define DIMOFS_Z 8u
#define DIMOFS_BUTTON0 12u
#define DIMOFS_BUTTON1 13u
#define DIMOFS_BUTTON2 14u
#define DIMOFS_BUTTON3 15u

// 80 bytes: eight axes of 4, four hats of 4 and 32 button bytes. Both the DIJOFS_ macros and the
// joystick's slot numbers depend on this order.
struct DIJOYSTATE {
    LONG lX;
    LONG lY;
    LONG lZ;
    LONG lRx;
    LONG lRy;
    LONG lRz;
    LONG rglSlider[2];
    DWORD rgdwPOV[4];
    BYTE rgbButtons[32];
};

#define DIJOFS_X 0u
#define DIJOFS_Y 4u
#define DIJOFS_Z 8u
#define DIJOFS_RX 12u
#define DIJOFS_RY 16u
#define DIJOFS_RZ 20u
// Sliders follow the six axes directly: DIJOFS_SLIDER(1) is 28, the same as slot 7 times 4.
#define DIJOFS_SLIDER(n) (24u + (n) * 4u)
#define DIJOFS_POV(n) (32u + (n) * 4u)
// The last button, 31, is at 79, the final byte of DIJOYSTATE. The macro does not check its
// argument.
#define DIJOFS_BUTTON(n) (48u + (n))

// Shapes the start and end of an effect. Levels go up to DI_FFNOMINALMAX and times are in
// microseconds.
struct DIENVELOPE {
    DWORD dwSize;
    DWORD dwAttackLevel;
    DWORD dwAttackTime;
    DWORD dwFadeLevel;
    DWORD dwFadeTime;
};
typedef DIENVELOPE *LPDIENVELOPE;

// Signed, from -DI_FFNOMINALMAX to DI_FFNOMINALMAX; a negative value pushes against the effect's
// direction.
struct DICONSTANTFORCE {
    LONG lMagnitude;
};

struct DIRAMPFORCE {
    LONG lStart;
    LONG lEnd;
};

// A wave of height dwMagnitude around lOffset. dwPhase is in hundredths of a degree and dwPeriod
// in microseconds.
struct DIPERIODIC {
    DWORD dwMagnitude;
    LONG lOffset;
    DWORD dwPhase;
    DWORD dwPeriod;
};

// dwSize is sizeof(DIEFFECT); the form without dwStartDelay is accepted too.
struct DIEFFECT {
    DWORD dwSize;
    DWORD dwFlags;
    // In microseconds, or INFINITE to play until stopped.
    DWORD dwDuration;
    DWORD dwSamplePeriod;
    DWORD dwGain;
    DWORD dwTriggerButton;
    DWORD dwTriggerRepeatInterval;
    // The length of both rgdwAxes and rglDirection.
    DWORD cAxes;
    LPDWORD rgdwAxes;
    LPLONG rglDirection;
    LPDIENVELOPE lpEnvelope;
    // Size in bytes of what lpvTypeSpecificParams points to, which depends on the effect kind: one
    // DICONSTANTFORCE, DIRAMPFORCE or DIPERIODIC.
    DWORD cbTypeSpecificParams;
    LPVOID lpvTypeSpecificParams;
    // Has to stay last, because the shorter form is this struct cut off before it. Read it only
    // when dwSize covers it.
    DWORD dwStartDelay;
};
typedef DIEFFECT *LPDIEFFECT;
typedef const DIEFFECT *LPCDIEFFECT;

struct DIEFFECTINFOA {
    DWORD dwSize;
    GUID guid;
    DWORD dwEffType;
    // Static parameters can be set while the effect is stopped, dynamic ones while it plays. The
    // joystick reports the same set for both.
    DWORD dwStaticParams;
    DWORD dwDynamicParams;
    CHAR tszName[MAX_PATH];
};
typedef const DIEFFECTINFOA *LPCDIEFFECTINFOA;

typedef DIDEVICEINSTANCEA DIDEVICEINSTANCE;
typedef DIDEVICEOBJECTINSTANCEA DIDEVICEOBJECTINSTANCE;
typedef DIEFFECTINFOA DIEFFECTINFO;

// Callbacks return DIENUM_CONTINUE or DIENUM_STOP. Copy what is needed from the record instead of
// keeping the pointer; ref is the caller's own value, passed through.
typedef BOOL (*LPDIENUMDEVICESCALLBACKA)(LPCDIDEVICEINSTANCEA instance, LPVOID ref);
typedef BOOL (*LPDIENUMDEVICEOBJECTSCALLBACKA)(LPCDIDEVICEOBJECTINSTANCEA object, LPVOID ref);
typedef BOOL (*LPDIENUMEFFECTSCALLBACKA)(LPCDIEFFECTINFOA effect, LPVOID ref);

// ---- interfaces ----------------------------------------------------------------
struct IDirectInputEffect : IUnknown {
    // flags is a set of DIEP_ bits that says which fields of effect to take.
    virtual HRESULT SetParameters(LPCDIEFFECT effect, DWORD flags) = 0;
    virtual HRESULT Start(DWORD iterations, DWORD flags) = 0;
    virtual HRESULT Stop() = 0;
    virtual HRESULT GetEffectStatus(LPDWORD status) = 0;
    virtual HRESULT Download() = 0;
    virtual HRESULT Unload() = 0;
};
typedef IDirectInputEffect *LPDIRECTINPUTEFFECT;

struct IDirectInputDevice7A : IUnknown {
    virtual HRESULT GetCapabilities(LPDIDEVCAPS caps) = 0;
    virtual HRESULT EnumObjects(LPDIENUMDEVICEOBJECTSCALLBACKA callback, LPVOID ref, DWORD flags) = 0;
    virtual HRESULT GetProperty(REFGUID property, LPDIPROPHEADER header) = 0;
    // Some properties cannot change while the device is acquired: the axis mode then fails with
    // DIERR_ACQUIRED.
    virtual HRESULT SetProperty(REFGUID property, LPCDIPROPHEADER header) = 0;
    virtual HRESULT Acquire() = 0;
    virtual HRESULT Unacquire() = 0;
    virtual HRESULT GetDeviceState(DWORD size, LPVOID data) = 0;
    virtual HRESULT GetDeviceData(DWORD record_size, LPDIDEVICEOBJECTDATA records, LPDWORD in_out, DWORD flags) = 0;
    virtual HRESULT SetDataFormat(LPCDIDATAFORMAT format) = 0;
    // The event is kept for the device; nothing in this program waits on it.
    virtual HRESULT SetEventNotification(HANDLE event) = 0;
    virtual HRESULT SetCooperativeLevel(HWND hwnd, DWORD flags) = 0;
    virtual HRESULT GetDeviceInfo(LPDIDEVICEINSTANCEA instance) = 0;
    // effect may be null, which creates the effect without parameters, to be set later. outer must
    // be null, as aggregation is refused.
    virtual HRESULT CreateEffect(REFGUID effect_guid, LPCDIEFFECT effect, LPDIRECTINPUTEFFECT *result,
                                 LPUNKNOWN outer) = 0;
    virtual HRESULT EnumEffects(LPDIENUMEFFECTSCALLBACKA callback, LPVOID ref, DWORD effect_type) = 0;
    virtual HRESULT Poll() = 0;
};
typedef IDirectInputDevice7A *LPDIRECTINPUTDEVICE7A;
typedef IDirectInputDevice7A IDirectInputDevice7;

struct IDirectInput7A : IUnknown {
    virtual HRESULT EnumDevices(DWORD dev_type, LPDIENUMDEVICESCALLBACKA callback, LPVOID ref, DWORD flags) = 0;
    virtual HRESULT CreateDeviceEx(REFGUID instance, REFIID iid, LPVOID *result, LPUNKNOWN outer) = 0;
};
typedef IDirectInput7A *LPDIRECTINPUT7A;
typedef IDirectInput7A IDirectInput7;

// Versions up to 0x0700 and IID_IDirectInput7A. Starts SDL's joystick, game-controller
// and (when it can) haptic subsystems for as long as the object lives.
HRESULT DirectInputCreateEx(HINSTANCE instance, DWORD version, REFIID iid, LPVOID *result, LPUNKNOWN outer);
