// "Config.lcfg" as the menus read and store it: the shipped settings beside the
// program with the player's file in the per-user folder read over them, a bool of a
// node given by path, and the player's own choices written back into the player's
// file alone (replacing it only once written whole).
#pragma once

#include "Core/Config/DataTree.h"
#include "Core/Text/AString.h"

class ConfigFile {
public:
    // The settings the menus let the player change (settings::Choices) are the
    // player's choices. The player's file is written only when a choice changes what
    // the settings give; it then holds every choice stored in it or made (one equal
    // to the shipped setting too) and whatever else it held that differs from the
    // shipped settings, each once with the value it was read with (of one given twice,
    // the later): what equals them goes at that write, not before (README,
    // "Per-user files").
    ConfigFile();

    // Reads both files (a missing one reads as empty). False when the player's file
    // is there but damaged: it is left out, and set aside by save().
    bool load();
    // The bool `key` of the node at `path` ("/config/video"); `fallback` when the
    // node or the attribute is missing or the attribute is no bool.
    bool get_bool(const char *path, const char *key, bool fallback) const;
    // Sets it as the player's choice; `fallback` is what the settings give without
    // it. False when the tree is full.
    bool set_bool(const char *path, const char *key, bool value, bool fallback);
    // Writes the player's file when a choice changed what the settings give: the
    // player's choices, and whatever else it held that still differs from the
    // shipped settings. True when nothing changed (nothing is written then); false
    // when there is no per-user folder, a damaged file cannot be set aside, or the
    // file cannot be written.
    bool save();

    // The settings as they stand: the shipped ones with the player's over them.
    DataTree &tree() { return _tree; }
    // The player's file; empty when there is no per-user folder.
    const char *file() const { return _player.text(); }

private:
    AString _player;
    DataTree _tree;      // what the readers see
    DataTree _shipped;   // the file beside the program
    DataTree _overrides; // the player's file as it was read: each setting once, as taken
    DataTree _own;       // the player's choices: from the file and set here
    AString _why;        // what is wrong with a damaged player's file
    bool _damaged;
    bool _changed; // a choice now differs from what the settings gave
};
