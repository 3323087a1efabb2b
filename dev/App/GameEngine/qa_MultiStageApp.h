// The application as a set of stages, one of them current: the stages are held by id
// (hash_string of the stage's class name), switched between on request with a
// history of the ones left, and given the application's ticks, frames and
// activation changes.
#pragma once

#include "Core/Base/Types.h"
#include "Core/Containers/Array.h"
#include "Core/Containers/HashTab.h"
#include "Core/Runtime/Application.h"

class MultiStageApp : public Application {
public:
    // What the stage machine drives; every default does nothing.
    class Stage {
    public:
        virtual ~Stage() {}
        // Once, after every stage was added and before any is entered.
        virtual void init() {}
        virtual void on__enter() {}
        virtual void on__leave() {}
        virtual void update(int ms) { (void)ms; }
        // The main window lost or regained activation while the stage is current.
        virtual void on__deactivate() {}
        virtual void on__activate() {}
        virtual void render() {}

        // Set by add_stage: the machine the stage switches through.
        MultiStageApp *app = nullptr;
        // Set by the application that made the stage.
        u32 id = 0;
    };

    MultiStageApp();
    // The stages belong to whoever made them.
    ~MultiStageApp() override;

    void register_components() override;
    void initialize() override;
    void uninitialize() override;
    void update(int ms) override;
    void on_deactivate() override;
    void on_activate() override;
    void visualize() override;

    // False, with a warning, for an id that is already taken.
    bool add_stage(Stage *stage, u32 id);
    Stage *find_stage(u32 id) const;
    // Leaves the current stage (also when it is the one asked for) and enters the
    // other at once, or at the next update while initialising. An unknown id is
    // warned about and changes nothing.
    void switch_to(u32 id);
    // Back to the stage left last; with no history the program ends (fatal).
    void switch_to_previous();
    // Leaves the current stage for none (the program's end): it is left as a
    // switch leaves it, so what it keeps on leaving is kept.
    void leave_current();

    u32 current_id() const { return _current_id; }
    Stage *current() const { return _current; }
    bool is_initialising() const { return _initialising; }
    bool has_pending() const { return _pending; }
    u32 pending_id() const { return _pending_id; }
    // Ids of the stages left, oldest first.
    const Array<u32> &history() const { return _history; }
    u32 stage_count() const { return _stages.count(); }
    Stage *stage(u32 i) const { return _stages[i].value; }

protected:
    virtual void _register_components() {}
    virtual void _initialize() {}
    virtual void _uninitialize() {}

    bool _initialising;
    HashTab<Stage *> _stages;
    u32 _current_id;
    Stage *_current;
    bool _pending;
    u32 _pending_id;
    Array<u32> _history;
};
