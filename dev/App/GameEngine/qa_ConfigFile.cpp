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

// The node at an absolute path, made with every missing level when `make` is set.
DataNode *node_at(DataTree *tree, const char *path, bool make) {
    if (tree->is_empty()) {
        if (!make)
            return nullptr;
        tree->add_root();
    }
    if (!path || path[0] != '/')
        return nullptr;
    DataNode *node = tree->root();
    for (const char *at = path + 1; node && *at;) {
        const char *end = strchr(at, '/');
        const u32 length = u32(end ? end - at : strlen(at));
        if (length == 0)
            return nullptr;
        DataNode *child = node->find_child(at, length);
        if (!child && make)
            child = tree->get_node(tree->add_node(tree->get_node_id(node), at, length));
        node = child;
        at = end ? end + 1 : at + length;
    }
    return node;
}

// Sets the bool, whatever the attribute held before.
bool put_bool(DataTree *tree, const char *path, const char *key, bool value) {
    DataNode *node = node_at(tree, path, true);
    if (!node || !key)
        return false;
    DataAttribute *a = node->find_attribute(key);
    if (!a)
        a = tree->add_attribute(tree->get_node_id(node), key);
    if (!a)
        return false;
    a->set_bool(value);
    return true;
}

} // namespace

const ConfigFile::PlayerKey ConfigFile::PlayerKeys[] = {{"/config", "confirm"}, {"/config/video", "fullscreen"}};
const u32 ConfigFile::PlayerKeyCount = sizeof(PlayerKeys) / sizeof(PlayerKeys[0]);

ConfigFile::ConfigFile() : _damaged(false) {}

bool ConfigFile::load() {
    _tree.clear();
    _overrides.clear();
    _own.clear();
    _damaged = false;
    AString shipped;
    settings::shipped_path(app_config_name, &shipped);
    settings::player_path(app_config_name, &_player);
    if (settings::read_shipped(shipped.text(), &_shipped, &_why) == settings::FileDamaged)
        Log::error(Category, "\"%s\" cannot be used (%s)\n", shipped.text(), _why.text());
    _tree.add_root();
    settings::overlay(&_tree, _shipped, shipped.text());
    _own.add_root();
    if (_player.is_empty()) {
        _overrides.add_root();
        return true;
    }
    if (settings::read_overrides(_player.text(), &_overrides, &_why) == settings::FileDamaged) {
        Log::warning(Category, "\"%s\" is damaged (%s): set aside when the settings are stored\n", _player.text(),
                     _why.text());
        _damaged = true;
        _overrides.add_root();
        return false;
    }
    settings::overlay(&_tree, _overrides, _player.text());
    for (u32 i = 0; i < PlayerKeyCount; ++i) {
        const DataNode *node = node_at(&_overrides, PlayerKeys[i].path, false);
        const DataAttribute *a = node ? node->find_attribute(PlayerKeys[i].key) : nullptr;
        if (a && a->is_bool())
            put_bool(&_own, PlayerKeys[i].path, PlayerKeys[i].key, bool(*a));
    }
    return true;
}

bool ConfigFile::get_bool(const char *path, const char *key, bool fallback) const {
    // Without `make` nothing changes.
    DataNode *node = node_at(const_cast<DataTree *>(&_tree), path, false);
    const DataAttribute *a = node ? node->find_attribute(key) : nullptr;
    if (!a)
        return fallback;
    if (!a->is_bool()) {
        Log::warning(Category, "\"%s\" of \"%s\" is no bool, taken as %s\n", key, path, fallback ? "true" : "false");
        return fallback;
    }
    return static_cast<bool>(*a);
}

bool ConfigFile::set_bool(const char *path, const char *key, bool value) {
    return put_bool(&_tree, path, key, value) && put_bool(&_own, path, key, value);
}

bool ConfigFile::save() {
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
    if (!settings::differences(_overrides, _shipped, &out) || !settings::replace(&out, _own)) {
        Log::error(Category, "no room for the settings of \"%s\"\n", _player.text());
        return false;
    }
    if (!out.root()->find_child(TopNode))
        out.add_node(out.root_id(), TopNode); // an empty file would read as damaged
    return out.save_lcfg(_player.text());
}
