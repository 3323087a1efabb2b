// The 2D sprite batcher's interface as the video system sees it: made by class
// name, given its class id, asked to create and release its device resources.
#pragma once

#include "Core/Types.h"

class Render2D {
public:
    Render2D() : _class_id(0) {}
    virtual ~Render2D() {}
    Render2D(const Render2D &) = delete;
    Render2D &operator=(const Render2D &) = delete;

    virtual void begin() = 0;
    virtual void end() = 0;
    virtual bool create_resources(int unused) = 0;
    virtual bool release_resources() = 0;
    virtual void draw_group(int group) = 0;
    virtual void draw_geometry() = 0;

    // hash_string of the class name the batcher was made by; 0 until the video system sets it.
    u32 class_id() const { return _class_id; }
    void set_class_id(u32 id) { _class_id = id; }

private:
    u32 _class_id;
};
