// Force feedback over DirectInput 7: a joystick-class device that learns what its
// motor can play and makes effects, and one DirectInput effect whose parameter changes
// are collected and sent at the next download.
#pragma once

#include "Core/Containers/Array.h"
#include "Core/Base/Types.h"
#include "DInput/dinput.h"
#include "Driver/Input/DeviceDI7.h"
#include "Driver/Input/ForceFeedbackDevice.h"

class ForceFeedbackDeviceDI7 : public DeviceDI7, public ForceFeedbackDevice {
public:
    // Parameter types of an effect.
    enum ParamType { ParamConstant = 0, ParamRamp = 1, ParamPeriodic = 2, ParamNone = 3 };

    class EffectDI7 : public ForceFeedbackDevice::Effect {
    public:
        // `device` must outlive the effect unless the effect came from create_effect.
        explicit EffectDI7(DeviceDI7 *device);
        ~EffectDI7() override;

        // Releases the DirectInput effect and every parameter block.
        void release();
        // Makes the DirectInput effect of `kind` with default parameters, off the
        // device until the first download.
        bool create(int kind);

        bool download() override;
        bool unload() override;
        bool start(u32 iterations) override;
        bool stop() override;
        bool set_duration(u32 ms) override;
        bool set_gain(float gain) override;
        bool set_envelope(const Envelope &envelope) override;
        bool set_direction(const float &x, const float &y, const float &z) override;
        bool set_magnitude(float start, float end) override;
        bool set_magnitude(float magnitude) override;
        bool set_period(u32 ms) override;
        bool reserved(u32 unused) override;

        bool bound() const { return _bound; }
        int kind() const { return _kind; }
        int type() const { return _type; }
        // DIEP_* flags the next download sends.
        u32 pending() const { return _pending; }
        // The description and blocks as they stand; null before create.
        const DIEFFECT *description() const { return _desc; }
        const DIENVELOPE *envelope() const { return _envelope; }
        const void *params() const { return _params; }
        LONG direction(u32 i) const { return _direction[i < 2 ? i : 1]; }

    private:
        friend class ForceFeedbackDeviceDI7;
        EffectDI7(const EffectDI7 &) = delete;
        EffectDI7 &operator=(const EffectDI7 &) = delete;

        // Logs and answers false when there is no DirectInput effect to work on.
        bool made(const char *what) const;
        bool has_blocks(const char *what) const;
        bool start_once(u32 iterations, HRESULT *result);

        bool _bound;
        int _kind;
        int _type;
        void *_params;
        DIEFFECT *_desc;
        DIENVELOPE *_envelope;
        u32 _pending;
        IDirectInputEffect *_effect;
        DeviceDI7 *_device;
        DWORD _ff_axes[2];
        LONG _direction[2];
        ForceFeedbackDeviceDI7 *_owner; // set for effects made by create_effect
    };

    ForceFeedbackDeviceDI7();
    // Effects made here that are still alive lose their DirectInput effect and their
    // device, so that using them later fails cleanly. Does not release the device.
    ~ForceFeedbackDeviceDI7() override;

    // Binds the device and learns its force-feedback capabilities and effects.
    bool init(IDirectInputDevice7A *device);
    // Releases the device; it offers no effects afterwards.
    void uninit();

    bool is_supported(int kind) const;
    ForceFeedbackDevice::Effect *create_effect(int kind) override;
    bool set_gain(float gain) override;

    static const GUID &effect_guid(int kind);

    bool has_feedback() const { return _ff; }
    // Axes X, Y, Z, Rx, Ry, Rz that the device lists as force-feedback actuators.
    bool is_actuator(u32 axis) const { return axis < 6 && _actuators[axis]; }

    bool _supported[KindCount];
    bool _ff;

private:
    static BOOL on_effect_listed(LPCDIEFFECTINFOA info, LPVOID self);
    static BOOL on_axis_listed(LPCDIDEVICEOBJECTINSTANCEA object, LPVOID self);
    void forget(EffectDI7 *effect);

    bool _actuators[6];
    Array<EffectDI7 *> _effects;
};
