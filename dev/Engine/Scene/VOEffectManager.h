// The single owner of the effects handed to it: it steps them every tick, in the
// order they were added, and deletes each in the first pass that finds it finished.
// A tick longer than 200 ms is dropped; pause_all stops every effect at once.
#pragma once

#include "Core/Base/Types.h"
#include "Core/Containers/Array.h"
#include "Core/Runtime/Updatable.h"

class Timed;

class VOEffectManager : public Updatable {
public:
    enum : u32 { MaxTickMs = 200 };

    // Made on first call (active and pausable in the per-tick list) and kept until exit.
    static VOEffectManager *Instance();

    VOEffectManager();
    // Deletes the effects without finishing them.
    ~VOEffectManager() override;

    // Takes the effect over under the id; the caller starts it before or after.
    void add(Timed *effect, u32 event_id);
    // Hands the effect back unfinished and undeleted; an unknown one is ignored.
    void remove(Timed *effect);
    // Finishes (telling their handlers) and deletes every effect, also those that the
    // handlers add meanwhile. Not from inside a handler called by the pass.
    void clear();

    // The per-tick pass.
    void update(int dt_ms) override;

    u32 count() const { return _effects.count(); }
    Timed *effect(u32 index) const { return _effects[index]; }
    bool holds(const Timed *effect) const;

private:
    Array<Timed *> _effects;
    // The running pass: the next entry to visit and the end of the entries it visits.
    u32 _pass_next;
    u32 _pass_end;
    bool _in_pass;
};
