// Alignment texts of screen files turned into the fraction by which a widget shifts
// its content against its anchor: 0 right of (below) it, 0.5 centred, 1 left of (above).
#pragma once

#include "Core/Base/Types.h"

class Alignment {
public:
    // One numbering for both directions.
    enum : u32 { alignLeft = 0, alignCenter = 1, alignRight = 2, alignTop = 3, alignBottom = 4 };

    explicit Alignment(f32 initial) : value(initial) {}
    virtual ~Alignment() {}

    // Sets the fraction from its text; any other text is a broken precondition and
    // leaves the value as it was.
    virtual void set(const char *text) = 0;
    virtual u32 get() const = 0;

    f32 value;
};

class HorAlignment : public Alignment {
public:
    explicit HorAlignment(f32 initial = 0.0f) : Alignment(initial) {}
    // "alignLeft" 0, "alignCenter" 0.5, "alignRight" 1 (case-sensitive).
    void set(const char *text) override;
    // Whether set takes the text: readers of outside files check first.
    static bool accepts(const char *text);
    // alignLeft below 0.5 (and for a value that is no number), alignCenter at 0.5,
    // alignRight above.
    u32 get() const override;
};

class VerAlignment : public Alignment {
public:
    explicit VerAlignment(f32 initial = 0.0f) : Alignment(initial) {}
    // "alignTop" 0, "alignCenter" 0.5, "alignBottom" 1 (case-sensitive).
    void set(const char *text) override;
    static bool accepts(const char *text);
    // alignTop below 0.5 (and for a value that is no number), alignCenter at 0.5,
    // alignBottom above.
    u32 get() const override;
};
