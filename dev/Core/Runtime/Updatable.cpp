// The per-tick registry: one flat list walked once per tick, with additions and
// removals made during a walk held back until it ends.
#include "Core/Runtime/Updatable.h"

#include "Core/Containers/Array.h"
#include "Core/Debug/Log.h"
#include "Core/Memory/Memory.h"

namespace {

struct Registry {
    Array<Updatable *> list{mem_tmp()};
    Array<Updatable *> added{mem_tmp()}; // made during a pass
    bool in_pass = false;
    u32 nulled = 0;
    bool pause_pending = false;
    bool pause_value = false;
};

// Made by the first object and kept to the end: objects that live until exit leave
// it from their own destructors, which run before this one.
Registry &registry() {
    static Registry r;
    return r;
}

i32 find(const Array<Updatable *> &list, const Updatable *object) {
    for (u32 i = 0; i < list.count(); ++i)
        if (list[i] == object)
            return static_cast<i32>(i);
    return -1;
}

void after_pass(Registry &r) {
    for (u32 i = 0; i < r.added.count(); ++i)
        r.list.append(r.added[i]);
    r.added.clear();
    for (; r.nulled > 0; --r.nulled) {
        i32 at = find(r.list, nullptr);
        if (at < 0)
            break;
        r.list.erase(static_cast<u32>(at));
    }
    r.nulled = 0;
    if (r.pause_pending) {
        for (u32 i = 0; i < r.list.count(); ++i)
            if (r.list[i]->pausable)
                r.list[i]->paused = r.pause_value ? 1 : 0;
        r.pause_pending = false;
    }
}

} // namespace

Updatable::Updatable() : active(0), spare(0), started(0), pausable(0), paused(0) {
    Registry &r = registry();
    if (r.in_pass)
        r.added.append(this);
    else
        r.list.append(this);
}

Updatable::~Updatable() {
    Registry &r = registry();
    i32 at = find(r.list, this);
    if (at >= 0) {
        if (r.in_pass) {
            r.list[static_cast<u32>(at)] = nullptr;
            ++r.nulled;
        } else {
            r.list.erase(static_cast<u32>(at));
        }
        return;
    }
    at = find(r.added, this);
    if (at >= 0) {
        r.added.erase(static_cast<u32>(at));
        return;
    }
    // A destructor may not throw: report the broken registry and go on.
    Log::assert_failed("Updatable", __LINE__, "Updatable::~Updatable", "ao_iter != _AddedObject.end()");
}

void Updatable::update_all(int dt_ms) {
    Registry &r = registry();
    if (r.in_pass) {
        // A pass started from inside an update would walk a list in mid-change.
        Log::error("Updatable", "update_all called during a pass, ignored\n");
        return;
    }
    r.in_pass = true;
    u32 end = r.list.count();
    for (u32 i = 0; i < end; ++i) {
        Updatable *u = r.list[i];
        if (!u)
            continue;
        if (!u->active || u->paused) {
            u->started = 0;
            continue;
        }
        if (u->started) {
            u->update(dt_ms);
        } else {
            u->update(0);
            // The object may have gone during its own update.
            if (r.list[i] == u)
                u->started = 1;
        }
    }
    r.in_pass = false;
    after_pass(r);
}

void Updatable::pause_all(bool paused) {
    Registry &r = registry();
    r.pause_pending = true;
    r.pause_value = paused;
}

u32 Updatable::registered_count() { return registry().list.count(); }

bool Updatable::is_registered(const Updatable *object) {
    Registry &r = registry();
    return object && (find(r.list, object) >= 0 || find(r.added, object) >= 0);
}

bool Updatable::in_pass() { return registry().in_pass; }
