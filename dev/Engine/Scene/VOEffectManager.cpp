// The effect manager: handing effects over and back, the per-tick pass and clearing.
#include "Engine/Scene/VOEffectManager.h"

#include "Engine/Scene/Timed.h"

VOEffectManager *VOEffectManager::Instance() {
    static VOEffectManager *instance = new VOEffectManager();
    return instance;
}

VOEffectManager::VOEffectManager() : _effects(mem_tmp()), _pass_next(0), _pass_end(0), _in_pass(false) {
    active = 1;
    pausable = 1;
}

VOEffectManager::~VOEffectManager() {
    for (Timed *effect : _effects)
        delete effect;
    _effects.clear();
}

void VOEffectManager::add(Timed *effect, u32 event_id) {
    if (!effect)
        return;
    effect->set_event_id(event_id);
    _effects.append(effect);
}

void VOEffectManager::remove(Timed *effect) {
    i32 at = effect ? _effects.index_of(effect) : -1;
    if (at < 0)
        return;
    _effects.erase(u32(at));
    if (_in_pass) {
        if (u32(at) < _pass_next)
            --_pass_next;
        if (u32(at) < _pass_end)
            --_pass_end;
    }
}

bool VOEffectManager::holds(const Timed *effect) const {
    for (const Timed *held : _effects)
        if (held == effect)
            return true;
    return false;
}

void VOEffectManager::update(int dt_ms) {
    u32 dt = u32(dt_ms);
    if (dt > MaxTickMs)
        return;
    // Each effect present when the pass starts is visited once. Effects that handlers
    // add lie beyond the end and wait for the next pass; remove keeps the cursor and
    // the end on the same effects when handlers take some back meanwhile.
    _pass_end = _effects.count();
    _pass_next = 0;
    _in_pass = true;
    while (_pass_next < _pass_end && _pass_next < _effects.count()) {
        u32 i = _pass_next;
        Timed *effect = _effects[i];
        if (effect->is_finished()) {
            _effects.erase(i);
            --_pass_end;
            delete effect;
        } else {
            _pass_next = i + 1;
            effect->update(dt);
        }
    }
    _in_pass = false;
}

void VOEffectManager::clear() {
    while (_effects.count()) {
        Timed *effect = _effects[0];
        if (!effect->is_finished())
            effect->finish();
        // A handler may have taken it back meanwhile: then it is no longer ours to delete.
        i32 at = _effects.index_of(effect);
        if (at < 0)
            continue;
        _effects.erase(u32(at));
        delete effect;
    }
}
