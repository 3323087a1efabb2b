// The one place through which the engine opens, lists, copies, moves and deletes
// files. Relative paths are resolved against a root folder; a file packaged in a
// loaded resource package is returned before a disk file of the same path.
#pragma once

#include "Core/Text/AString.h"
#include "Core/Containers/Array.h"
#include "Core/Containers/DynArray.h"
#include "Core/Base/Types.h"

class Stream;
class InStream;
class OutStream;

class FileSystem {
public:
    enum : u32 {
        RootSize = 1024, // the root folder, NUL included
        PathSize = 1024, // paths composed from the root or the current folder
        NameSize = 260   // the upper-cased lookup name and every listed name
    };

    // Created on first call and kept until the process ends.
    static FileSystem *Instance();

    // Tests make private instances; the program only uses Instance().
    FileSystem();
    virtual ~FileSystem();
    FileSystem(const FileSystem &) = delete;
    FileSystem &operator=(const FileSystem &) = delete;

    // Finds a packaged file by its upper-cased path, or gives null. The resource
    // layer installs it where packaged files are kept (InputDataFile); until then
    // no file is packaged.
    typedef InStream *(*PackagedFinder)(const char *upper_path);
    static void set_packaged_finder(PackagedFinder finder);

    // The folder relative paths are taken against (at most RootSize - 1 characters).
    void set_working_dir(const char *dir_fullpath);
    const char *working_dir() const { return _root; }
    // The folder the program lies in, where its default content is: the last place
    // open_input looks for a relative path. Empty until set.
    void set_program_dir(const char *dir);
    const char *program_dir() const { return _program_dir; }
    // Where a path of the program's own content (packages, theme folders, the files
    // it ships for the per-user folder) lies, whatever the current folder: a relative
    // path below the program's folder. Absolute paths, and every path while no
    // program folder is set, stay as they are.
    void content_path(const char *path, AString *out) const;

    // Packaged file first, then below the root, the current folder and the program's folder.
    InStream *open_input(const char *path);
    // Whether open_input would find a file of that path (a packaged one or on disk).
    bool input_exists(const char *path);
    // Absolute paths as they are, relative ones below the root; no fallback. The
    // file is never found half written: its new bytes take the old ones' place only
    // when the stream is closed with everything written (see OutputDiskFile).
    OutStream *open_output(const char *path);
    // Deletes a stream this file system opened; anything else is only warned about.
    // False when an output's bytes did not all reach its file (which then stays as
    // it was).
    bool close(Stream *stream);

    // True when the first entry a search for the path finds is not a folder;
    // wildcards are allowed.
    bool exists(const char *path);
    // The same for a path taken as written: a '*' or '?' in it is part of a name,
    // never a pattern (names from the user's environment may hold them).
    bool is_file(const char *path);
    // True for an existing folder, and equally for an existing file.
    bool directory_exists(const char *dir_path);
    // Creates every missing level; relative paths are taken against the current folder.
    bool create_directory(const char *dir_path);
    // The process's current folder, without a trailing separator.
    void get_current_dir(AString *dir);
    // The user's application-data folder, empty on failure.
    static void get_app_data_dir(AString *out);

    // Empty `out`, then list the matching files (or folders) as "<folder>/<name>",
    // the folder being the pattern's part before its last separator, or ".".
    // False when the search finds nothing at all.
    bool enum_files(const char *wildcard, DynArray<AString> *out);
    bool enum_dirs(const char *wildcard, DynArray<AString> *out);

    // Deletes every file the pattern matches (wildcards in the name only); true
    // when all went or nothing matched. A pattern with a ".." component is refused.
    bool delete_file(const char *url_wildcard);
    // Deletes the one file at the path taken as written (no pattern); folders and
    // read-only files are refused.
    bool remove_file(const char *path);
    // Copies over an existing target (its read-only attribute cleared first).
    bool copy_file(const char *src_file, const char *dst_file);
    // Renames, replacing an existing target; across file systems copies and deletes.
    bool move_file(const char *src_file, const char *dst_file);
    // Copies every file the pattern matches into the folder.
    bool copy_files(const char *src_wildcard, const char *dst_dir);
    bool _move_copy_files(const char *src_wildcard, const char *dst_dir, bool move);

    // A drive form ("C:\...", "C:/...") or a path from the file-system root ("/...").
    static bool is_absolute_path(const char *path);
    // For names taken from outside input (packages, files, the network): true when
    // the path is relative and none of its components is "..", so joined to a
    // folder it stays below that folder.
    static bool is_contained_path(const char *path);
    // True when `path`, with every symbolic link of its existing part followed,
    // lies inside `folder` (itself resolved the same way). Relative paths are
    // taken against the current folder.
    static bool resolves_inside(const char *folder, const char *path);

    // How many streams the open list holds.
    u32 open_count() const { return _open.count(); }

protected:
    bool _enum(const char *wildcard, DynArray<AString> *out, bool files);
    // Puts a stream just opened on the open list; when the list cannot take it, the
    // stream is deleted and the result is null.
    template <class S> S *_list_open(S *file, const char *path);

    Array<Stream *> _open;
    // The open streams that are OutputDiskFiles (from open_output), whose close
    // reports whether their file was written.
    Array<Stream *> _outputs;
    char _root[RootSize];
    char _program_dir[RootSize];
};
