// Base of every engine system registered with Core: a logged life cycle and a
// timed per-tick update.
#pragma once

#include "Core/Base/Types.h"
#include "Core/Runtime/Updatable.h"

class DataNode;

class Component : public Updatable {
public:
    Component();
    ~Component() override;

    // Times on_update; the last duration is what the statistics report.
    void update(int dt_ms) final;

    // The class name: also the log category and the configuration node name.
    virtual const char *name() const = 0;
    // Two spare hooks that no caller uses; kept so that derived systems can fill them.
    virtual void hook_a() {}
    virtual void hook_b() {}
    // Agreement to be registered: when true the component becomes active.
    virtual bool on_register() { return true; }
    // `node` is the component's own child of "/config/component", or null.
    virtual bool on_initialize(DataNode *node) {
        (void)node;
        return true;
    }
    virtual bool on_uninitialize() { return true; }
    virtual void on_update(int dt_ms) { (void)dt_ms; }

    // Called by Core::register_component.
    void _register();
    // Warns and answers true when already initialised; otherwise on_initialize's result.
    bool initialize(DataNode *node);
    // Warns and answers true when not initialised; otherwise on_uninitialize's result.
    bool uninitialize();

    bool is_initialized() const { return initialized != 0; }
    f32 last_update_ms() const { return _update_ms; }

    u8 initialized;

protected:
    f32 _update_ms; // duration of the last own update
};
