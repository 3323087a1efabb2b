// The message panel: its description, its layout, the fade and the listener's notice.
#include "App/GameEngine/qa_Messanger.h"

#include "Core/Config/DataParser.h"
#include "Core/Config/DataTree.h"
#include "Core/Debug/Log.h"
#include "Engine/Scene/Scene2D.h"
#include "Engine/Scene/StringVisual.h"
#include "Engine/Scene/TransparencyEffect.h"
#include "Engine/Scene/VOEffectManager.h"
#include "Engine/Scene/World2D.h"

namespace {

const char *const Category = "Messanger";

// Half transparent, opaque through the middle third, gone at the end.
const float FadeKeys[] = {50.0f, 0.0f, 0.0f, 100.0f};

// A fade that forgets itself in the panel when the effect manager deletes it, so
// the panel never touches an effect that has gone. Given a panel to take away, it
// does so when it ends while still the panel's current fade: the fade stops short of
// its last key, and what stays in the scene would show as a ghost.
class PanelFade : public TransparencyEffect {
public:
    PanelFade(u32 duration_ms, TransparencyEffect **slot)
        : TransparencyEffect(FadeKeys, sizeof(FadeKeys) / sizeof(FadeKeys[0]), duration_ms), _slot(slot),
          _hides(nullptr) {
        *_slot = this;
    }
    ~PanelFade() override {
        if (*_slot == this)
            *_slot = nullptr;
    }
    void hide_at_end(Messanger *panel) { _hides = panel; }
    void finish() override {
        TransparencyEffect::finish();
        if (_hides && *_slot == this)
            _hides->hide();
    }

private:
    TransparencyEffect **_slot;
    Messanger *_hides;
};

void read_child(VisualObject *visual, DataNode *root, const char *name, const char *file) {
    DataNode *node = root ? root->find_child(name) : nullptr;
    if (!node) {
        Log::warning(Category, "\"%s\" has no \"%s\" node, that part keeps its look\n", file, name);
        return;
    }
    visual->process_desc(node);
}

// The middle of a drawn extent of `size` aligned on `anchor`.
f32 middle(f32 anchor, i32 size, u32 align) {
    switch (align) {
    case VisualObject::AlignNear:
        return anchor + f32(size / 2);
    case VisualObject::AlignFar:
        return anchor - f32(size / 2);
    default:
        return anchor;
    }
}

} // namespace

Messanger *Messanger::instance() {
    static Messanger *panel = new Messanger();
    return panel;
}

Messanger::Messanger()
    : _display_ms(DefaultDisplayMs), _scene(World2D::Instance()->create_scene()), _listener(nullptr),
      _message_effect(nullptr), _reason_effect(nullptr), _panel_effect(nullptr), _message(nullptr),
      _reason(nullptr), _panel(nullptr) {}

bool Messanger::construct(const char *file) {
    DataTree tree;
    if (!file || !LoadConfig(file, &tree)) {
        Log::error(Category, "can't read panel description \"%s\"\n", file ? file : "(null)");
        return false;
    }
    if (!_message) {
        _message = new StringVisual;
        _reason = new StringVisual;
        _panel = new VisualObject(false);
    }
    DataNode *root = tree.root();
    read_child(_message, root, "message", file);
    read_child(_reason, root, "reason", file);
    read_child(_panel, root, "panel", file);
    return true;
}

void Messanger::set_message(const char *text) {
    if (_message)
        _message->set_text(text);
}

void Messanger::set_reason(const char *text) {
    if (_reason)
        _reason->set_text(text);
}

void Messanger::remove_listener(TimedEventHandler *listener) {
    if (_listener == listener)
        _listener = nullptr;
}

void Messanger::_lay_out() {
    // The texts go to the middle of the panel as drawn, whichever edge its
    // description anchors it by.
    const Vector2<float> size = _panel->image().get_frame(_panel->get_frame()).size();
    const f32 x = middle(_panel->get_x(), VisualObject::trunc_i32(size.x * _panel->get_scale_x()),
                         _panel->get_hor_align());
    const f32 y = middle(_panel->get_y(), VisualObject::trunc_i32(size.y * _panel->get_scale_y()),
                         _panel->get_ver_align());
    if (!_reason->has_text() || _reason->text()[0] == 0) {
        _message->set_position(x, y);
        return;
    }
    _message->set_position(x, y - f32(ReasonOffset));
    _reason->set_position(x, y + f32(ReasonOffset));
}

void Messanger::_add_to_scene() {
    // The panel outlives the packages of the looks it was given: a picture read from
    // a theme is gone with the theme, and a later description that says nothing of
    // the panel (or does not load) leaves it bound to the freed page. Bound again by
    // its name, it shows what is loaded now, or nothing.
    _message->image().reconstruct();
    _reason->image().reconstruct();
    _panel->image().reconstruct();
    _scene->add(_message);
    _scene->add(_reason);
    _scene->add(_panel);
}

void Messanger::_remove_from_scene() {
    _scene->remove(_message);
    _scene->remove(_reason);
    _scene->remove(_panel);
}

void Messanger::_set_opaque() {
    _message->set_transparency(0.0f);
    _reason->set_transparency(0.0f);
    _panel->set_transparency(0.0f);
}

void Messanger::show() {
    if (!_message) {
        Log::error(Category, "shown before any description was read, nothing to show\n");
        return;
    }
    // Bound again first: the layout reads the panel's picture.
    _add_to_scene();
    _lay_out();
    PanelFade *message = new PanelFade(_display_ms, &_message_effect);
    PanelFade *reason = new PanelFade(_display_ms, &_reason_effect);
    PanelFade *panel = new PanelFade(_display_ms, &_panel_effect);
    message->set_target(_message);
    reason->set_target(_reason);
    panel->set_target(_panel);
    message->start();
    reason->start();
    panel->start();
    if (_listener)
        message->add_handler(_listener);
    VOEffectManager *effects = VOEffectManager::Instance();
    effects->add(message, ShownEventId);
    effects->add(reason, 0);
    effects->add(panel, 0);
}

const char *const Messanger::WarningFile = "GUI/Warning.lcfg";

void Messanger::warn(const char *what) {
    Log::warning(Category, "shown: %s\n", what);
    construct(WarningFile);
    set_message(what);
    set_reason("");
    show();
    if (_message_effect)
        static_cast<PanelFade *>(_message_effect)->hide_at_end(this);
}

void Messanger::show_static() {
    if (!_message) {
        Log::error(Category, "shown before any description was read, nothing to show\n");
        return;
    }
    _add_to_scene();
    _lay_out();
}

void Messanger::hide() {
    if (!_message)
        return;
    _remove_from_scene();
    _set_opaque();
}

void Messanger::clear() {
    if (!_message)
        return;
    _remove_from_scene();
    _message->set_text("");
    _reason->set_text("");
    if (_message_effect)
        _message_effect->set_event_id(0);
    _message_effect = nullptr;
    _reason_effect = nullptr;
    _panel_effect = nullptr;
    _set_opaque();
}

void Messanger::pause() {
    TransparencyEffect *effects[3] = {_message_effect, _reason_effect, _panel_effect};
    for (TransparencyEffect *effect : effects)
        if (effect)
            effect->pause();
}

void Messanger::resume() {
    TransparencyEffect *effects[3] = {_message_effect, _reason_effect, _panel_effect};
    for (TransparencyEffect *effect : effects)
        if (effect)
            effect->resume();
}
