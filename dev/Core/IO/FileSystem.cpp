// The engine's file access: packaged files first, then the disk below the root
// folder; folder listings, copies, moves and deletes through the platform calls.
#include "Core/IO/FileSystem.h"

#include "Core/Base/Assert.h"
#include "Core/Debug/Log.h"
#include "Core/IO/Stream.h"
#include "Core/IO/InputDiskFile.h"
#include "Core/IO/OutputDiskFile.h"
#include "Core/Text/StringUtil.h"
#include "Win32/FileOps.h"

#include <cctype>
#include <cstdio>
#include <cstring>

// Finds and opens streams by name and does the folder work around them. An input name is looked up
// among the packaged files, then below the root folder, against the process's current folder and
// below the program folder, while a relative output name goes below the root folder only. Opened
// disk streams are entered in _open, and outputs in _outputs as well; close() relies on both lists
// to accept a stream and to finish an output before deleting it. The listing, copy, move, delete
// and folder functions use their paths as given, so relative ones follow the current folder, not
// the root.
static const char *const Category = "FileSystem";

#define FS_ASSERT(expr) ASSERT_AT("io_FileSystem", __LINE__, expr)

namespace {

inline bool is_separator(char c) { return c == '\\' || c == '/'; }

// Accepts both kinds of separator and returns null when the path has none; _enum then lists the
// current folder.
const char *last_separator(const char *path) {
    const char *found = nullptr;
    for (const char *p = path; *p; ++p)
        if (is_separator(*p))
            found = p;
    return found;
}

// True when some component of the path is "..".
bool climbs(const char *path) {
    const char *start = path;
    for (const char *p = path;; ++p) {
        if (*p == 0 || is_separator(*p)) {
            // A component has to be exactly the two dots: "a/../b" is caught at its second
            // separator, while "a..b" is one component of four characters and passes.
            if (p - start == 2 && start[0] == '.' && start[1] == '.')
                return true;
            // Tested after the component, so that a closing ".." as in "a/.." is still seen.
            if (*p == 0)
                return false;
            start = p + 1;
        }
    }
}

// "%s<sep>%s" into a buffer of `size` bytes; false when it does not fit.
bool compose(char *buffer, u32 size, const char *folder, char separator, const char *name) {
    // snprintf returns the length the whole text needs, without the terminator, so a result equal
    // to the size is already cut. With a size of 8, "abc" and "def" fit as 7 characters, but "abc"
    // and "defg" need 8 and are refused. After false the buffer may hold a cut path and must not
    // be used.
    int n = snprintf(buffer, size, "%s%c%s", folder, separator, name);
    return n >= 0 && u32(n) < size;
}

} // namespace

FileSystem *FileSystem::Instance() {
    static FileSystem *instance = new FileSystem; // kept until the process ends
    if (!instance)
        Log::fatal(Category, "out of memory for the file system\n");
    return instance;
}

// Until set_working_dir is called the root is ".", the current folder. An empty program folder
// means that there is no such place to fall back to.
FileSystem::FileSystem() : _open(mem_tmp()), _outputs(mem_tmp()) {
    _root[0] = '.';
    _root[1] = 0;
    _program_dir[0] = 0;
}

FileSystem::~FileSystem() {}

namespace {
// While this is null, packaged files are not looked up at all and names go straight to the disk.
FileSystem::PackagedFinder g_packaged_finder = nullptr;
}

void FileSystem::set_packaged_finder(PackagedFinder finder) { g_packaged_finder = finder; }

void FileSystem::set_working_dir(const char *dir_fullpath) {
    FS_ASSERT(dir_fullpath);
    size_t length = strlen(dir_fullpath);
    if (length >= RootSize) {
        // A cut folder would name some other place: keep the one we have.
        Log::warning(Category, "working folder of %u characters is too long, keeping \"%s\"\n", u32(length), _root);
        return;
    }
    memcpy(_root, dir_fullpath, length + 1);
}

// Null and a folder that is too long both leave the program folder empty, which switches the
// fallback off; set_working_dir, in contrast, keeps its old value.
void FileSystem::set_program_dir(const char *dir) {
    size_t length = dir ? strlen(dir) : 0;
    if (length >= RootSize) {
        Log::warning(Category, "program folder of %u characters is too long, ignored\n", u32(length));
        length = 0;
    }
    memcpy(_program_dir, dir ? dir : "", length);
    _program_dir[length] = 0;
}

// Only builds the text and does not look for the file. With the program folder "C:/game",
// "data/a.txt" becomes "C:/game/data/a.txt"; an absolute path, or any path while no program folder
// is set, comes out unchanged.
void FileSystem::content_path(const char *path, AString *out) const {
    FS_ASSERT(out);
    if (!path)
        path = "";
    if (!_program_dir[0] || is_absolute_path(path)) {
        out->set(path);
        return;
    }
    out->set(_program_dir);
    out->append("/");
    out->append(path);
}

bool FileSystem::is_absolute_path(const char *path) {
    if (!path)
        return false;
    if (path[0] == '/')
        return true;
    // A drive counts only with a separator after it: "C:/a" is absolute, "C:a" is not. The tests
    // run left to right and stop at the terminator, so a short text is not read past its end.
    return isalpha(static_cast<unsigned char>(path[0])) && path[1] == ':' && is_separator(path[2]);
}

// Stricter than a relative path: null, empty text, a leading separator of either kind, a drive
// prefix and any ".." component are all refused. It judges the text alone and does not ask the
// disk.
bool FileSystem::is_contained_path(const char *path) {
    if (!path || !*path || is_separator(path[0]))
        return false;
    if (isalpha(static_cast<unsigned char>(path[0])) && path[1] == ':')
        return false; // a drive, with or without a separator after it
    return !climbs(path);
}

bool FileSystem::resolves_inside(const char *folder, const char *path) {
    return platform_resolves_inside(folder, path);
}

template <class S> S *FileSystem::_list_open(S *file, const char *path) {
    // The append reports no failure itself, so an unchanged count is the sign that the list could
    // not grow. The stream is then deleted here, and the caller must use the returned pointer, not
    // the one passed in.
    u32 before = _open.count();
    _open.append(file);
    if (_open.count() == before) {
        Log::error(Category, "out of memory opening \"%s\"\n", path);
        delete file;
        return nullptr;
    }
    return file;
}

namespace {

// A packaged file is stored under its upper-cased path. A longer path than the
// lookup buffer cannot name one.
InStream *find_packaged(const char *path) {
    if (!g_packaged_finder)
        return nullptr;
    size_t length = strlen(path);
    if (length >= FileSystem::NameSize)
        return nullptr;
    char upper[FileSystem::NameSize];
    // Runs up to and including the terminator. Only letters change: "data/a.txt" is looked up as
    // "DATA/A.TXT", with its separators as they were given. The cast is needed because toupper is
    // undefined for negative char values.
    for (size_t i = 0; i <= length; ++i)
        upper[i] = char(toupper(static_cast<unsigned char>(path[i])));
    return g_packaged_finder(upper);
}

} // namespace

InStream *FileSystem::open_input(const char *path) {
    FS_ASSERT(path);

    if (InStream *packaged = find_packaged(path))
        return packaged; // belongs to its resource: not on the open list

    InputDiskFile *file = new InputDiskFile;
    if (!file) {
        Log::error(Category, "out of memory opening \"%s\"\n", path);
        return nullptr;
    }
    bool opened;
    char joined[PathSize];
    // For "cfg/a.txt" with the root "D:/save" and the program folder "C:/game", the order is
    // "D:/save/cfg/a.txt", "cfg/a.txt" in the current folder, then "C:/game/cfg/a.txt". A joined
    // path that does not fit is passed over. When no candidate exists, the last branch tries the
    // name as given, and its failure becomes the null result.
    if (is_absolute_path(path))
        opened = file->open(path);
    else if (compose(joined, PathSize, _root, '/', path) && exists(joined))
        opened = file->open(joined);
    else if (!exists(path) && _program_dir[0] && compose(joined, PathSize, _program_dir, '/', path) &&
             exists(joined))
        opened = file->open(joined); // started from another folder: the default content
    else
        opened = file->open(path);
    if (!opened) {
        delete file;
        return nullptr;
    }
    return _list_open(file, path);
}

// Asks the same places as open_input, so the two must be changed together. No disk file is opened
// here, so a later open can still fail.
bool FileSystem::input_exists(const char *path) {
    if (!path || !*path)
        return false;
    if (find_packaged(path))
        return true;
    if (is_absolute_path(path))
        return exists(path);
    char joined[PathSize];
    return (compose(joined, PathSize, _root, '/', path) && exists(joined)) || exists(path) ||
           (_program_dir[0] && compose(joined, PathSize, _program_dir, '/', path) && exists(joined));
}

OutStream *FileSystem::open_output(const char *path) {
    FS_ASSERT(path);
    char joined[PathSize];
    const char *target = path;
    if (!is_absolute_path(path)) {
        // There is no second place for output: a path that does not fit below the root fails
        // rather than landing in another folder.
        if (!compose(joined, PathSize, _root, '/', path)) {
            Log::error(Category, "path \"%s\" is too long below the working folder\n", path);
            return nullptr;
        }
        target = joined;
    }
    OutputDiskFile *file = new OutputDiskFile;
    if (!file) {
        Log::error(Category, "out of memory opening \"%s\"\n", path);
        return nullptr;
    }
    if (!file->open_replacing(target)) {
        delete file;
        return nullptr;
    }
    u32 before = _open.count();
    _open.append(file);
    if (_open.count() == before) {
        Log::error(Category, "out of memory opening \"%s\"\n", path);
        // Must come before the delete, since deleting an output stream otherwise replaces the
        // target file.
        file->discard(); // the file stays as it was
        delete file;
        return nullptr;
    }
    // Without room on this list the stream still replaces its file when deleted.
    _outputs.append(file);
    return file;
}

// Takes only streams on the open list; null, a packaged stream or one already closed gives a
// warning and false, and nothing is deleted. For a listed stream, false means that the output
// could not be finished, but the stream is deleted all the same and its pointer is no longer
// valid.
bool FileSystem::close(Stream *stream) {
    i32 at = stream ? _open.index_of(stream) : -1;
    if (at < 0) {
        Log::warning(Category, "attempt to close not open file, ignoring\n");
        return false;
    }
    _open.erase(u32(at));
    bool ok = true;
    // Being on this list is what proves the stream's real type and makes the cast valid. The
    // explicit close() is there for its result, which a destructor could not return.
    if (_outputs.index_of(stream) >= 0) {
        _outputs.erase(u32(_outputs.index_of(stream)));
        ok = static_cast<OutputDiskFile *>(stream)->close();
    }
    delete stream;
    return ok;
}

bool FileSystem::exists(const char *path) {
    if (!path)
        return false;
    WIN32_FIND_DATAA data;
    // The search call also accepts wildcards, so "save*.dat" exists when the first match is not a
    // folder. is_file asks for the attributes of one exact name instead.
    HANDLE search = FindFirstFileA(path, &data);
    if (search == INVALID_HANDLE_VALUE)
        return false;
    FindClose(search);
    return !(data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY);
}

bool FileSystem::is_file(const char *path) {
    if (!path)
        return false;
    const DWORD attributes = GetFileAttributesA(path);
    return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

bool FileSystem::directory_exists(const char *dir_path) {
    FS_ASSERT(dir_path);
    // CreateFileA gives a handle to a folder only with FILE_FLAG_BACKUP_SEMANTICS. Sharing
    // everything keeps this brief open from getting in the way of other users of the folder.
    HANDLE handle = CreateFileA(dir_path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        return false;
    CloseHandle(handle);
    return true;
}

// Creates each missing level from the top down, and succeeds when all of them are there already.
// After a failure, the levels made so far stay.
bool FileSystem::create_directory(const char *dir_path) {
    FS_ASSERT(dir_path);
    char path[PathSize];
    if (is_absolute_path(dir_path)) {
        size_t length = strlen(dir_path);
        if (length >= PathSize) {
            Log::warning(Category, "folder path of %u characters is too long\n", u32(length));
            return false;
        }
        memcpy(path, dir_path, length + 1);
    } else {
        AString current;
        get_current_dir(&current);
        if (!compose(path, PathSize, current.text(), '/', dir_path)) {
            Log::warning(Category, "folder path \"%s\" is too long below the current folder\n", dir_path);
            return false;
        }
    }
    StringUtil::normalize_path(path);
    // The parts carry no separators, so a leading one is remembered here and put back in front of
    // them.
    bool rooted = is_separator(path[0]);

    Array<const char *> parts(mem_tmp());
    StringUtil::tokenize(path, "\\/", &parts);

    char built[PathSize];
    u32 used = 0;
    if (rooted)
        built[used++] = '/';
    built[used] = 0;
    for (const char *part : parts) {
        u32 length = u32(strlen(part));
        // The 2 leaves room for the separator and the terminator written after each part.
        if (used + length + 2 > PathSize)
            return false; // cannot happen: the parts came from a shorter text
        memcpy(built + used, part, length);
        used += length;
        built[used++] = '\\';
        built[used] = 0;
        // A drive cannot be created, so it is only added to the path: "C:/a/b" creates "C:\a\" and
        // then "C:\a\b\".
        bool drive = length == 2 && isalpha(static_cast<unsigned char>(part[0])) && part[1] == ':';
        if (drive)
            continue;
        if (CreateDirectoryA(built, nullptr))
            continue;
        // The error code has to be read before any other platform call can overwrite it.
        if (GetLastError() != ERROR_ALREADY_EXISTS)
            return false;
        // Something of that name is there; a file in the way is no folder.
        DWORD attributes = GetFileAttributesA(built);
        if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_DIRECTORY))
            return false;
    }
    return true;
}

void FileSystem::get_current_dir(AString *dir) {
    FS_ASSERT(dir);
    char buffer[PathSize];
    DWORD length = GetCurrentDirectoryA(PathSize, buffer);
    // Zero is a failure; when the buffer is too small, the call returns the size it needs instead
    // of a length. Both give an empty text.
    if (length == 0 || length >= PathSize) {
        dir->set("");
        return;
    }
    // Callers add their own separator, so closing ones are removed: "C:\" becomes "C:". A path
    // that is a single separator is kept.
    while (length > 1 && is_separator(buffer[length - 1]))
        buffer[--length] = 0;
    dir->set(buffer);
}

void FileSystem::get_app_data_dir(AString *out) {
    if (!out)
        return;
    char buffer[MAX_PATH];
    // Any result but S_OK gives an empty text, including S_FALSE for a folder that does not exist.
    if (SHGetFolderPathA(nullptr, CSIDL_APPDATA, nullptr, SHGFP_TYPE_CURRENT, buffer) != S_OK) {
        out->set("");
        return;
    }
    out->set(buffer);
}

bool FileSystem::enum_files(const char *wildcard, DynArray<AString> *out) { return _enum(wildcard, out, true); }

bool FileSystem::enum_dirs(const char *wildcard, DynArray<AString> *out) { return _enum(wildcard, out, false); }

// The list is emptied first, even when the call then fails. False means that the search matched
// nothing; matches of the wrong kind alone give true with an empty list.
bool FileSystem::_enum(const char *wildcard, DynArray<AString> *out, bool files) {
    FS_ASSERT(out);
    out->clear();
    if (!wildcard)
        return false;
    WIN32_FIND_DATAA data;
    HANDLE search = FindFirstFileA(wildcard, &data);

    // The search returns bare names, so the folder part of the wildcard is put in front again:
    // "data\*.txt" gives "data/a.txt", and "*.txt" gives "./a.txt".
    const char *separator = last_separator(wildcard);
    AString prefix;
    if (separator)
        prefix.set(wildcard, u32(separator - wildcard));
    else
        prefix.set(".");

    if (search == INVALID_HANDLE_VALUE)
        return false;
    do {
        const char *name = data.cFileName;
        if (strcmp(name, ".") == 0 || strcmp(name, "..") == 0)
            continue;
        bool folder = (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
        // Equal values mean the wrong kind: a folder while files are wanted, or a file while
        // folders are. The continue still runs the loop's condition, so the search moves on.
        if (folder == files)
            continue;
        char entry[NameSize];
        if (!compose(entry, NameSize, prefix.text(), '/', name)) {
            Log::warning(Category, "skipping \"%s\" in \"%s\": the path is too long\n", name, prefix.text());
            continue;
        }
        AString text;
        text.set(entry);
        out->append(text);
    } while (FindNextFileA(search, &data));
    FindClose(search);
    return true;
}

bool FileSystem::delete_file(const char *url_wildcard) {
    FS_ASSERT(url_wildcard);
    if (climbs(url_wildcard)) {
        Log::warning(Category, "refusing to delete \"%s\": the path leaves its folder\n", url_wildcard);
        return false;
    }
    DynArray<AString> files(mem_tmp());
    // The names are collected before anything is deleted, so the deletions cannot disturb a
    // running search. No match counts as success; later, the first file that fails ends the work,
    // with the earlier ones already gone.
    if (!enum_files(url_wildcard, &files))
        return true;
    for (const AString &file : files) {
        DWORD attributes = GetFileAttributesA(file.text());
        if (attributes == INVALID_FILE_ATTRIBUTES)
            return false;
        // DeleteFileA refuses read-only files, so that attribute is cleared first.
        if (!SetFileAttributesA(file.text(), attributes & ~FILE_ATTRIBUTE_READONLY))
            return false;
        if (!DeleteFileA(file.text()))
            return false;
    }
    return true;
}

// Takes one exact name, without wildcards, and leaves the attributes alone, so a read-only file is
// not removed.
bool FileSystem::remove_file(const char *path) { return path && DeleteFileA(path); }

bool FileSystem::copy_file(const char *src_file, const char *dst_file) {
    FS_ASSERT(src_file);
    FS_ASSERT(dst_file);
    if (!exists(src_file))
        return false;
    if (exists(dst_file)) {
        DWORD attributes = GetFileAttributesA(dst_file);
        if (attributes == INVALID_FILE_ATTRIBUTES)
            return false;
        // CopyFileA cannot overwrite a read-only or hidden file, so both attributes are cleared on
        // an existing target. They stay cleared if the copy then fails.
        if (!SetFileAttributesA(dst_file, attributes & ~(FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN)))
            return false;
    }
    return CopyFileA(src_file, dst_file, FALSE) != FALSE;
}

bool FileSystem::move_file(const char *src_file, const char *dst_file) {
    FS_ASSERT(src_file);
    FS_ASSERT(dst_file);
    if (!exists(src_file))
        return false;
    // MOVEFILE_COPY_ALLOWED lets a move to another volume succeed as a copy followed by a delete.
    return MoveFileExA(src_file, dst_file, MOVEFILE_REPLACE_EXISTING | MOVEFILE_COPY_ALLOWED) != FALSE;
}

bool FileSystem::copy_files(const char *src_wildcard, const char *dst_dir) {
    FS_ASSERT(src_wildcard);
    FS_ASSERT(dst_dir);
    return _move_copy_files(src_wildcard, dst_dir, false);
}

bool FileSystem::_move_copy_files(const char *src_wildcard, const char *dst_dir, bool move) {
    FS_ASSERT(src_wildcard);
    FS_ASSERT(dst_dir);
    bool (FileSystem::*operation)(const char *, const char *) = move ? &FileSystem::move_file : &FileSystem::copy_file;
    // The target folder must exist already; it is not created here.
    if (!directory_exists(dst_dir))
        return false;
    DynArray<AString> files(mem_tmp());
    // Unlike in delete_file, finding no file is a failure.
    if (!enum_files(src_wildcard, &files) || files.is_empty())
        return false;
    bool all = true;
    // One failure does not stop the rest, so false can mean that some files were transferred. For
    // the target "out", "in/a.txt" goes to "out/a.txt".
    for (const AString &file : files) {
        AString name;
        StringUtil::split_path(file.text(), nullptr, &name);
        AString target;
        target.set(dst_dir);
        target.append("/");
        target.append(name.text());
        if (!(this->*operation)(file.text(), target.text()))
            all = false;
    }
    return all;
}
