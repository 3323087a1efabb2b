// Tournaments: a competition downloaded from the web service, or the local table
// (id 0), with its hall of fame. Each is one XML file in the per-user folder
// ("tournaments/tournament<id>.xml", "tournaments/local_tournament.xml"). The
// screens and the play stage work through the shared tournament.
#pragma once

#include "App/GameEngine/qa_HOF.h"
#include "App/GameEngine/qa_Layout.h"
#include "Core/Containers/DynArray.h"
#include "Core/Text/AString.h"

class DataTree;
class DataNode;

class Tournament {
public:
    enum : u32 { NoId = 0xFFFFFFFFu, LocalId = 0, SecondsPerDay = 86400 };
    // The largest tournament file that is read, and so written. Reading one takes
    // several times its size in memory, and the densest file of this size takes a
    // good part of the heap.
    enum : u32 { LargestFile = 4u << 20 };

    struct Data : LayoutImpl<Data> {
        Data() { reset(); }
        static void describe(Descriptor &d);
        void reset() override;

        // Days from the tournament's start to `now` (seconds since 1970); 0 while
        // the start still lies ahead.
        f32 days_since_start(u32 now) const;

        u32 id;          // 0 is the local table
        AString title;   // shown in the tournament list and the hall of fame
        AString desc;
        f32 start;       // days relative to synch_date; negative when it began before
        u32 end;         // start + duration, set when the tournament is received
        u32 duration;    // days
        u32 seed;
        u32 synch_date;  // the last synchronisation, seconds since 1970
    };

    // One entry of the stored tournaments' list.
    struct TournamentLoadInfo {
        AString title;
        u32 id = 0;
    };

    // The shared tournament, made on first use and kept until the process ends.
    static Tournament *instance();

    Tournament();
    virtual ~Tournament();
    Tournament(const Tournament &) = delete;
    Tournament &operator=(const Tournament &) = delete;

    // Appends {title, id} for every readable stored tournament file (never the
    // local table), in the order the folder lists them. A null list only scans.
    static void load_list(DynArray<TournamentLoadInfo> *list);
    // Reads the file of `id` into the shared tournament; on a failure it keeps
    // what it held before (an unreadable table leaves an empty one).
    static bool load_by_id(u32 id);
    // Writes the shared tournament to the file of `id`; the old file stays whole
    // until the new one is.
    static bool save_by_id(u32 id);
    // Deletes the file of `id`; the local table's file (id 0) is never deleted.
    static bool remove_file(u32 id);
    static bool remove_file_by_id(u32 id);
    // The received tournaments of `tree` take the place of the file of `id`. Every
    // one is read whole before any file changes: a tree that cannot be read leaves
    // the stored files as they were.
    static bool replace_from_response(u32 id, DataTree *tree);
    // Empties the shared tournament's table.
    static void clear_records();
    // Stores every "tournament" child of the tree's root as the file of its own id;
    // nothing is written unless every one could be read.
    static bool import_tree(DataTree *tree);

    bool save(const char *path);
    bool load(const char *path);
    // The record and its table from a "tournament" node; the table is local
    // exactly when the id is 0. Records left out of the table are counted in one
    // line that begins with `source` (the file, or where the node came from), and so
    // is each member that records hold with another type.
    bool read(const DataNode *node, const char *source);
    void reset();

    Data data;
    HOF hof;

private:
    // Reads every received tournament, then writes each to the file of its id;
    // with `replaced`, that id's file is removed afterwards unless one of them
    // took its place.
    static bool _import(DataTree *tree, const u32 *replaced);
};

// Appends the file path of the tournament `id` to `out`.
void _TournamentFilename(u32 id, AString *out);
