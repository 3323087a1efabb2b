// Reading the settings in their two layers for the menus, and storing the player's
// choices in the player's file, whatever nodes either file has.
#include "App/GameEngine/qa_ConfigFile.h"

#include "Core/Config/Settings.h"
#include "Core/Debug/Log.h"
#include "Core/Runtime/Application.h"

#include <cstring>

namespace {

const char *const Category = "ConfigFile";
const char *const TopNode = "config";

} // namespace

ConfigFile::ConfigFile() : _damaged(false), _changed(false) {}

bool ConfigFile::load() {
    _tree.clear();
    _overrides.clear();
    _own.clear();
    _damaged = false;
    _changed = false;
    AString shipped;
    settings::shipped_path(app_config_name, &shipped);
    settings::player_path(app_config_name, &_player);
    if (settings::read_shipped(shipped.text(), &_shipped, &_why) == settings::FileDamaged)
        Log::error(Category, "\"%s\" cannot be used (%s)\n", shipped.text(), _why.text());
    // Node for node, as the start reads it: the player's settings go where it puts them.
    if (!_tree.copy_from(_shipped))
        Log::error(Category, "no room to read \"%s\"\n", shipped.text());
    if (_tree.is_empty())
        _tree.add_root();
    _own.add_root();
    if (_player.is_empty()) {
        _overrides.add_root();
        return true;
    }
    DataTree file;
    if (settings::read_overrides(_player.text(), &file, &_why) == settings::FileDamaged) {
        Log::warning(Category, "\"%s\" is damaged (%s): set aside when the settings are stored\n", _player.text(),
                     _why.text());
        _damaged = true;
        _overrides.add_root();
        return false;
    }
    // What the file holds twice is kept once, as it was read: a choice stored in the
    // first of two blocks would be read over by the second.
    if (!settings::overlay(&_tree, file, _player.text()))
        Log::error(Category, "no room to read \"%s\"\n", _player.text());
    if (!settings::taken(file, _tree, &_overrides) && !_overrides.copy_from(file))
        _overrides.clear(); // stored, it would lose the player's settings
    for (const settings::Choice &choice : settings::Choices) {
        const DataNode *node = settings::node_at(&_overrides, choice.path, false);
        const DataAttribute *a = node ? node->find_attribute(choice.key) : nullptr;
        if (a && a->is_bool())
            settings::put_bool(&_own, choice.path, choice.key, bool(*a));
    }
    return true;
}

bool ConfigFile::get_bool(const char *path, const char *key, bool fallback) const {
    // Without `make` nothing changes.
    DataNode *node = settings::node_at(const_cast<DataTree *>(&_tree), path, false);
    const DataAttribute *a = node ? node->find_attribute(key) : nullptr;
    if (!a)
        return fallback;
    if (!a->is_bool()) {
        Log::warning(Category, "\"%s\" of \"%s\" is no bool, taken as %s\n", key, path, fallback ? "true" : "false");
        return fallback;
    }
    return static_cast<bool>(*a);
}

bool ConfigFile::set_bool(const char *path, const char *key, bool value, bool fallback) {
    _changed = _changed || get_bool(path, key, fallback) != value;
    return settings::put_bool(&_tree, path, key, value) && settings::put_bool(&_own, path, key, value);
}

bool ConfigFile::save() {
    if (!_changed)
        return true; // a choice left as it was is no reason to write the file
    if (_player.is_empty()) {
        Log::error(Category, "there is no per-user folder: the settings are not stored\n");
        return false;
    }
    if (_damaged) {
        AString aside, line;
        settings::set_aside(_player.text(), &aside);
        settings::damage_line(_player.text(), _why.text(), aside.text(), "the player's choices take its place",
                              &line);
        Log::warning(Category, "%s", line.text());
        if (aside.is_empty())
            return false; // never written over
        _damaged = false;
    }
    DataTree out;
    if (_overrides.is_empty() || !settings::differences(_overrides, _shipped, &out) || !settings::replace(&out, _own)) {
        Log::error(Category, "no room for the settings of \"%s\"\n", _player.text());
        return false;
    }
    if (!out.root()->find_child(TopNode))
        out.add_node(out.root_id(), TopNode); // an empty file would read as damaged
    return out.save_lcfg(_player.text());
}
