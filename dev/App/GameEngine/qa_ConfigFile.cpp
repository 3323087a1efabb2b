// Reading, changing and writing back bools of "Config.lcfg", whatever nodes the
// file has.
#include "App/GameEngine/qa_ConfigFile.h"

#include "Core/Config/DataParser.h"
#include "Core/Debug/Log.h"
#include "Core/IO/FileSystem.h"
#include "Core/IO/Stream.h"
#include "Core/Runtime/Application.h"

#include <cstring>

namespace {
const char *const Category = "ConfigFile";
} // namespace

ConfigFile::ConfigFile() : _file(app_config_name), _readable(true) {}

bool ConfigFile::load() {
    _tree.clear();
    _readable = true;
    FileSystem *files = FileSystem::Instance();
    InStream *in = files->open_input(_file);
    if (!in) {
        _tree.add_root();
        return true;
    }
    DataParser parser;
    _readable = parser.parse_stream(in, &_tree);
    files->close(in);
    if (!_readable) {
        Log::error(Category, "\"%s\" cannot be read: the settings are not stored\n", _file);
        _tree.clear();
        _tree.add_root();
    }
    return _readable;
}

DataNode *ConfigFile::_node(const char *path, bool make) {
    if (_tree.is_empty()) {
        if (!make)
            return nullptr;
        _tree.add_root();
    }
    if (!path || path[0] != '/')
        return nullptr;
    DataNode *node = _tree.root();
    for (const char *at = path + 1; node && *at;) {
        const char *end = strchr(at, '/');
        const u32 length = u32(end ? end - at : strlen(at));
        if (length == 0)
            return nullptr;
        DataNode *child = node->find_child(at, length);
        if (!child && make)
            child = _tree.get_node(_tree.add_node(_tree.get_node_id(node), at, length));
        node = child;
        at = end ? end + 1 : at + length;
    }
    return node;
}

bool ConfigFile::get_bool(const char *path, const char *key, bool fallback) const {
    // Without `make` nothing changes.
    DataNode *node = const_cast<ConfigFile *>(this)->_node(path, false);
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
    DataNode *node = _node(path, true);
    if (!node || !key)
        return false;
    DataAttribute *a = node->find_attribute(key);
    if (!a)
        a = _tree.add_attribute(_tree.get_node_id(node), key);
    if (!a)
        return false;
    a->set_bool(value);
    return true;
}

bool ConfigFile::save() {
    if (!_readable) {
        Log::error(Category, "\"%s\" was unreadable: left as it is\n", _file);
        return false;
    }
    return _tree.save_lcfg(_file);
}
