// "Config.lcfg" as the menus read and rewrite it: a bool of a node given by path,
// the node and the attribute made when the file lacks them, and the whole tree
// written back (to the per-user copy, replacing it only once written whole).
#pragma once

#include "Core/Config/DataTree.h"

class ConfigFile {
public:
    ConfigFile();

    // Reads the file as every reader finds it (the per-user copy first). A missing
    // file gives an empty tree that can be written; false when the file is there
    // but cannot be read, and save() then leaves it alone.
    bool load();
    // The bool `key` of the node at `path` ("/config/video"); `fallback` when the
    // node or the attribute is missing or the attribute is no bool.
    bool get_bool(const char *path, const char *key, bool fallback) const;
    // Sets it, making every missing node of the path and the attribute; an
    // attribute of another type becomes this bool. False when the tree is full.
    bool set_bool(const char *path, const char *key, bool value);
    // Writes the tree back to the file. False when the file was unreadable at
    // load() (it is not overwritten) or cannot be written.
    bool save();

    DataTree &tree() { return _tree; }
    const char *file() const { return _file; }

private:
    // The node at an absolute path, made when `make` is set and it is missing.
    DataNode *_node(const char *path, bool make);

    const char *_file;
    DataTree _tree;
    bool _readable;
};
