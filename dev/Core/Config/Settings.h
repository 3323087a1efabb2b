// The program's settings in two layers: the file shipped beside the program, always
// read, and the player's file of the same name in the per-user folder, which holds
// only what the player changed and is read over it key by key. Also how any file the
// program keeps for the player is read: whole, or found damaged and set aside.
#pragma once

#include "Core/Text/AString.h"

class DataNode;
class DataParser;
class DataTree;

namespace settings {

// What reading one of the player's files found.
enum FileState { FileMissing, FileRead, FileDamaged };

// Reads a player's file at exactly `path` (no packaged file, no other folder) into
// `tree`. FileDamaged, with the reason in `why`, when it is there but larger than
// `largest` bytes (not a byte of it is read then), cannot be read, is empty, does not
// parse, names a file to include or would come to more than `largest` with its
// references replaced (bound_players_file), or ends inside a block (cut short).
// FileMissing leaves `tree` empty.
FileState read_whole(const char *path, DataTree *tree, AString *why, u32 largest);

// The same for the program's own settings beside it: any size, its includes followed,
// its defines as large as they make it.
FileState read_shipped(const char *path, DataTree *tree, AString *why);

// Sets a parser to read a player's file as every reader of them does: at most
// `largest` bytes, and its text, every reference and evaluation replaced by what it
// stands for, at most `largest` characters too (a few bytes of defines could
// otherwise grow into more than the memory holds); no other file included.
void bound_players_file(DataParser *parser, u32 largest);
// After a parse set so has failed: whether it stopped at one of those bounds, `why`
// then saying which as the player's other damaged files say it.
bool refused_players_file(const DataParser &parser, u32 largest, AString *why);

// Whether the file at `path` is there and larger than `largest` bytes, told from its
// size alone; `why` then says so ("it is larger than 1 MiB").
bool larger_than(const char *path, u32 largest, AString *why);

// Moves a damaged file out of the way, whole, to "<path>.damaged" (".damaged.1" and
// on when that name is taken: an older one is never replaced); `aside` gets the new
// name. False when it cannot be moved.
bool set_aside(const char *path, AString *aside);

// The line that says a file was found damaged and what became of it, for the log and
// the error output: "<path>" is damaged (<why>): set aside as "<aside>", <instead>.
void damage_line(const char *path, const char *why, const char *aside, const char *instead, AString *out);

// The two files of the settings named `name` ("Config.lcfg"): the shipped one beside
// the program (the file system's program folder, or the current folder when none is
// set) and the player's in the file system's working folder. `player` is empty when
// both folders are one: there is no player's layer then.
void shipped_path(const char *name, AString *out);
void player_path(const char *name, AString *out);

// The deepest a player's settings may nest their blocks, "config" being the first
// level. The game's own nest four deep; a file nested far deeper is no settings file,
// and the menus' rewrite, which indents every level, would make it hundreds of times
// its size.
enum : u32 { DeepestBlock = 64 };

// The largest a player's settings file may be, and the profile and the saved round
// with it. The game's own are a few KB; a file far larger is none of them, and
// reading it could take the memory the game needs.
enum : u32 { LargestFile = 1u << 20 };

// The bools the menus store in the player's settings, by the path of their node:
// whether a new game asks before it replaces the unfinished round, and full screen.
struct Choice {
    const char *path;
    const char *key;
};
enum : u32 { ChoiceCount = 2 };
extern const Choice Choices[ChoiceCount];

// The sides of the main window the settings give, in pixels: its client size in a
// window, and the display mode in full screen. A window can have a side of 1 to
// LargestSide (its value truncated toward zero).
struct Side {
    const char *path;
    const char *key;
};
enum : u32 { SideCount = 4, LargestSide = 16384 };
extern const Side WindowSides[SideCount];
bool side_in_range(f32 value);
// A side out of that range in the player's settings `mine`, read from `file`, takes
// the value of `shipped` where that has one: the shipped size stands, and one line
// says so (and how many there were), as for a setting of another type.
void keep_window_sides(DataTree *shipped, DataTree *mine, const char *file);

// The player's settings file read alone, as overrides, into `tree` (an empty root
// when there is none). Damaged as read_whole says, and also when it is larger than
// LargestFile, holds anything but "config" nodes at its top, nests blocks deeper
// than DeepestBlock, or would be larger than LargestFile once the menus rewrite it
// (the tree's own form, indented a step a level, every choice in it at its longest):
// whatever the game writes there, it reads back.
FileState read_overrides(const char *path, DataTree *tree, AString *why);

// The node at an absolute path ("/config/video"), the first of each name on the way;
// with `make`, every missing level is made. Null when there is none, or no room.
DataNode *node_at(DataTree *tree, const char *path, bool make);
// Sets the bool `key` of the node at `path` (made when missing), whatever it held.
bool put_bool(DataTree *tree, const char *path, const char *key, bool value);
// The same for a number.
bool put_number(DataTree *tree, const char *path, const char *key, f32 value);

// Puts every node and attribute of `over` onto `base`, key by key: an attribute
// replaces the one of the same name, missing nodes and attributes are added; of
// several of one name in `over` the last stands. An attribute whose type differs from
// the one it would replace is left out with a warning naming `file`: the base value
// stands. So is an attribute or a node (with all it holds) whose name could not be
// written back as CFG text (data_text::cfg_name_ok: a control character in it, a key
// too long for its type suffix). False when the tree ran out of room.
bool overlay(DataTree *base, const DataTree &over, const char *file);

// The same without the type check: every attribute of `over` replaces its namesake.
bool replace(DataTree *base, const DataTree &over);

// The player's settings `over` as a reader took them into `read` (overlay): every
// node and attribute once, at the first place of its name, an attribute with the value
// `read` holds, which is the last of its type in `over`; one that the reader left out
// for its type every time keeps its last value (left out again when read); what the
// reader left out for its name is not there. Written into `out`, it reads as `over`.
bool taken(const DataTree &over, const DataTree &read, DataTree *out);

// Writes into `out` the attributes of `over` that change something in `base` (any
// that `base` lacks or holds with another value), with the nodes that lead to them.
bool differences(const DataTree &over, const DataTree &base, DataTree *out);

// The settings named `name` as every reader wants them: the shipped file with the
// player's read over it. A player's file that reads as damaged is left out (the entry
// sets it aside at start). A name with a folder part, or both folders being one, reads
// that one file alone. False when no layer could be read. While settings of that name
// are held (below), a copy of them: no file is read.
bool load(const char *name, DataTree *tree);

// The settings named `name` as the entry read them at start, held for the readers
// during the start so that the files are read once: `name` and `tree` must live until
// the hold ends. A null or empty `tree` ends it; later readers read the files again,
// which the menus may have changed.
void hold(const char *name, const DataTree *tree);

} // namespace settings

// Defined only by tests, which the game never links: told, as each overlay, replace
// or differences ends, how many entries its search of names by their buckets looked at.
void settings_hook_names_looked_at(u64 entries) __attribute__((weak));
