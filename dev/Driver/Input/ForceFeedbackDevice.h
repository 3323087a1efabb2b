// Force feedback as its users see it: a device that makes effects and has an overall
// gain, and one effect whose parameters reach the device when it is downloaded.
#pragma once

#include "Core/Base/Types.h"

class ForceFeedbackDevice {
public:
    // Effect kinds; anything else is "Unknown".
    enum Kind {
        ConstForce = 0,
        RampForce = 1,
        Square = 2,
        Sine = 3,
        Triangle = 4,
        SawtoothUp = 5,
        SawtoothDown = 6,
        KindCount = 7
    };

    struct Envelope {
        float attack_level; // 1.0 is full strength
        u32 attack_time;    // milliseconds
        float fade_level;
        u32 fade_time;
    };

    // Every operation but the destructor answers true on success.
    class Effect {
    public:
        virtual ~Effect() {}
        virtual bool download() = 0;
        virtual bool unload() = 0;
        virtual bool start(u32 iterations) = 0;
        virtual bool stop() = 0;
        virtual bool set_duration(u32 ms) = 0;
        // 0..1
        virtual bool set_gain(float gain) = 0;
        virtual bool set_envelope(const Envelope &envelope) = 0;
        virtual bool set_direction(const float &x, const float &y, const float &z) = 0;
        // Ramps: start and end, -1..1.
        virtual bool set_magnitude(float start, float end) = 0;
        // Constant forces -1..1, periodic effects 0..1.
        virtual bool set_magnitude(float magnitude) = 0;
        virtual bool set_period(u32 ms) = 0;
        virtual bool reserved(u32 unused) = 0;
    };

    virtual ~ForceFeedbackDevice() {}
    virtual bool init_feedback() = 0;
    virtual bool uninit_feedback() = 0;
    // A new effect that the caller owns and deletes, or null.
    virtual Effect *create_effect(int kind) = 0;
    // 0..1 for the whole device.
    virtual bool set_gain(float gain) = 0;

    // "ConstForce" ... "SawtoothDown", "Unknown" outside 0..6.
    static const char *kind_name(int kind) {
        static const char *const names[KindCount] = {"ConstForce", "RampForce", "Square",      "Sine",
                                                     "Triangle",   "SawtoothUp", "SawtoothDown"};
        return kind >= 0 && kind < KindCount ? names[kind] : "Unknown";
    }
};
