// Folder searches, copies, moves, deletes and attributes over POSIX calls, with
// the Windows path rules (either separator, drive prefix, letter case ignored).
#include "Win32/FileOps.h"
#include "Win32/Process.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <mutex>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#include <unordered_set>
#include <vector>

namespace {

bool is_separator(char c) { return c == '/' || c == '\\'; }
char fold(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }
bool is_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

bool same_ignoring_case(const char *a, const char *b) {
    for (; *a && *b; ++a, ++b)
        if (fold(*a) != fold(*b))
            return false;
    // The loop stops at the first NUL, so this holds when both texts ended together; a mere prefix
    // such as "save" against "save.dat" leaves a '.' against NUL and fails.
    return *a == *b;
}

// Stores the error for GetLastError and gives back false, which becomes FALSE in the BOOL
// functions, so a failure path is a single return.
bool fail(int error) {
    SetLastError(DWORD(error));
    return false;
}

// '/' for every separator; a drive prefix becomes the root.
std::string translate(const char *path) {
    std::string out;
    const char *p = path;
    // "C:\Data" gives "/Data". "C:Data" and a bare "C:" have no separator after the prefix, so one
    // is added and they become "/Data" and "/". The letter itself is dropped, so every drive is
    // the same root.
    if (is_letter(p[0]) && p[1] == ':') {
        p += 2;
        if (!is_separator(*p))
            out = "/";
    }
    for (; *p; ++p)
        out += is_separator(*p) ? '/' : *p;
    return out;
}

// lstat looks at the entry itself, so a symbolic link counts as present even when its target is
// gone.
bool present(const std::string &path) {
    struct stat info;
    return lstat(path.c_str(), &info) == 0;
}

// An empty folder means the current one and adds nothing, which keeps relative paths relative; a
// folder that ends in '/' gets no second one.
std::string join(const std::string &folder, const std::string &name) {
    if (folder.empty())
        return name;
    if (folder.back() == '/')
        return folder + name;
    return folder + "/" + name;
}

// The last component, trailing separators ignored.
std::string last_component(const std::string &path) {
    size_t end = path.size();
    // Stopping at one character keeps "/" from being trimmed to nothing. "/data/saves//" is cut
    // back to "/data/saves" and yields "saves"; "/" yields an empty name.
    while (end > 1 && path[end - 1] == '/')
        --end;
    size_t start = path.rfind('/', end - 1);
    start = start == std::string::npos ? 0 : start + 1;
    return path.substr(start, end - start);
}

// The folder part, "." for a bare name and "/" for a name in the root.
std::string parent_of(const std::string &path) {
    size_t end = path.size();
    while (end > 1 && path[end - 1] == '/')
        --end;
    size_t slash = path.rfind('/', end - 1);
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// The entry of `folder` that equals `name` ignoring letter case; the first in
// byte order when several do, so every run picks the same one.
bool find_ignoring_case(const std::string &folder, const std::string &name, std::string *found) {
    DIR *dir = opendir(folder.empty() ? "." : folder.c_str());
    if (!dir)
        return false;
    bool any = false;
    while (dirent *entry = readdir(dir)) {
        if (!same_ignoring_case(entry->d_name, name.c_str()))
            continue;
        // readdir gives no fixed order, so the whole folder is read and the smallest name kept:
        // with "Theme" and "theme" both there, "Theme" wins because 'T' sorts before 't'.
        if (!any || strcmp(entry->d_name, found->c_str()) < 0) {
            *found = entry->d_name;
            any = true;
        }
    }
    closedir(dir);
    return any;
}

// A symbolic link is described by what it points to; a dangling one by itself.
bool describe(const std::string &path, struct stat *info) {
    return stat(path.c_str(), info) == 0 || lstat(path.c_str(), info) == 0;
}

// Judged from the mode bits, not from what this process may do: 0444 is read-only, 0644 is not.
// Folders and links do not count, so a folder without write permission does not get the attribute.
bool read_only(const struct stat &info) {
    return S_ISREG(info.st_mode) && !(info.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH));
}

DWORD attributes_of(const std::string &name, const struct stat &info) {
    DWORD attributes = 0;
    if (S_ISDIR(info.st_mode))
        attributes |= FILE_ATTRIBUTE_DIRECTORY;
    if (read_only(info))
        attributes |= FILE_ATTRIBUTE_READONLY;
    // The size test leaves out "." and the comparison leaves out "..". A folder named ".config"
    // gets both bits, 0x10 | 0x02 = 0x12.
    if (name.size() > 1 && name[0] == '.' && name != "..")
        attributes |= FILE_ATTRIBUTE_HIDDEN;
    return attributes ? attributes : FILE_ATTRIBUTE_NORMAL;
}

// '*' any run, '?' one character, letter case ignored.
bool glob(const char *pattern, const char *name) {
    // The latest '*' and the place in the name where its run now ends. On a mismatch the run grows
    // by one character and matching resumes after the star. With "*.dat" on "a.b.dat", the first
    // '.' matches but 'd' fails against 'b', so the run grows until it holds "a.b". Earlier stars
    // need no retry, as the latest one can take up whatever they would.
    const char *star = nullptr, *resume = nullptr;
    while (*name) {
        if (*pattern == '*') {
            star = pattern++;
            resume = name;
        } else if (*pattern && (*pattern == '?' || fold(*pattern) == fold(*name))) {
            ++pattern;
            ++name;
        } else if (star) {
            pattern = star + 1;
            name = ++resume;
        } else {
            return false;
        }
    }
    // The name is used up, so what is left of the pattern may only be stars, which match an empty
    // run.
    while (*pattern == '*')
        ++pattern;
    return *pattern == 0;
}

bool name_matches(const std::string &pattern, const char *name) {
    if (glob(pattern.c_str(), name))
        return true;
    // "name.*" takes "name" itself too, as the Windows search does ("theme.data.*"
    // finds "theme.data").
    size_t n = pattern.size();
    // This is also what makes "*.*" list names without a dot: "readme" fails the full pattern,
    // then matches the "*" that is left once ".*" is cut off.
    return n >= 2 && pattern.compare(n - 2, 2, ".*") == 0 && glob(pattern.substr(0, n - 2).c_str(), name);
}

void fill(WIN32_FIND_DATAA *data, const std::string &name, const struct stat &info) {
    // The zeroes also end the name: at most MAX_PATH - 1 = 259 bytes are copied below, so the last
    // byte stays NUL and a longer name is cut.
    memset(data, 0, sizeof(*data));
    data->dwFileAttributes = attributes_of(name, info);
    uint64_t size = S_ISDIR(info.st_mode) ? 0 : uint64_t(info.st_size);
    // A size of 5 GiB, 0x140000000, is split into high 1 and low 0x40000000; a caller has to join
    // both halves. Folders report 0.
    data->nFileSizeHigh = DWORD(size >> 32);
    data->nFileSizeLow = DWORD(size);
    size_t length = std::min(name.size(), size_t(MAX_PATH - 1));
    memcpy(data->cFileName, name.data(), length);
}

// One search, listed in full when it is opened. Later calls read this copy, so files added,
// removed or resized meanwhile do not change what the search reports.
struct Search {
    std::vector<WIN32_FIND_DATAA> entries;
    // Index of the entry the next FindNextFileA hands out; it equals entries.size() once all have
    // been given.
    size_t next = 0;
};

// Handles are looked up here before use, so a stale or foreign one is refused.
struct Searches {
    std::mutex lock;
    // The searches between FindFirstFileA and FindClose, which the set owns. The handle a caller
    // holds is the pointer itself. Take `lock` to read or change the set.
    std::unordered_set<Search *> open;
};

Searches &searches() {
    static Searches *s = new Searches; // never destroyed: searches may close during exit
    return *s;
}

// Compares the handle by address without following it, so INVALID_HANDLE_VALUE, null or a closed
// handle gives nullptr instead of a read through a bad pointer.
Search *find_search(HANDLE handle) {
    Searches &s = searches();
    std::lock_guard<std::mutex> guard(s.lock);
    auto it = s.open.find(static_cast<Search *>(handle));
    return it == s.open.end() ? nullptr : *it;
}

// write may take fewer bytes than asked, so the rest is offered again until all are out. A signal
// is retried; a result of 0 counts as failure, since otherwise the loop could spin forever. On
// false, errno is left for the caller.
bool write_all(int fd, const char *bytes, size_t count) {
    while (count) {
        ssize_t n = write(fd, bytes, count);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        bytes += n;
        count -= size_t(n);
    }
    return true;
}

// Copies into a new file beside the target and renames it over the target, so
// the target is either the old file or the whole copy.
bool copy_contents(const std::string &source, const struct stat &info, const std::string &target) {
    int in = open(source.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0)
        return fail(errno);
    // The temporary file sits in the target's own folder because rename works only within one file
    // system, and there it replaces the target in a single step.
    std::string temp = join(parent_of(target), ".copy-XXXXXX");
    std::vector<char> name(temp.begin(), temp.end());
    // mkostemp writes the chosen name over the six X's, so it needs a writable buffer, and the
    // characters taken from the string came without their NUL.
    name.push_back(0);
    int out = mkostemp(name.data(), O_CLOEXEC);
    if (out < 0) {
        // errno is saved first, as close may overwrite it.
        int error = errno;
        close(in);
        return fail(error);
    }
    int error = 0;
    char buffer[65536];
    for (;;) {
        ssize_t n = read(in, buffer, sizeof(buffer));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            error = errno;
            break;
        }
        if (n == 0)
            break;
        if (!write_all(out, buffer, size_t(n))) {
            error = errno ? errno : EIO;
            break;
        }
    }
    close(in);
    if (!error) {
        // Set after the last write, because writing would move the modification time again. fchmod
        // is needed since mkostemp creates the file for its owner alone, and it is not subject to
        // the umask.
        struct timespec times[2] = {info.st_atim, info.st_mtim};
        if (fchmod(out, info.st_mode & 07777) != 0 || futimens(out, times) != 0)
            error = errno;
    }
    // Some file systems report a failed write only at close, so this is checked before the rename
    // puts the copy in place.
    if (close(out) != 0 && !error)
        error = errno;
    if (!error && rename(name.data(), target.c_str()) != 0)
        error = errno;
    // From mkostemp on, every failure ends here, so no temporary file is left beside the target.
    if (error) {
        unlink(name.data());
        return fail(error);
    }
    return true;
}

} // namespace

std::string platform_native_path(const char *path) {
    if (!path)
        return std::string();
    std::string exact = translate(path);
    if (exact.empty() || present(exact))
        return exact;

    // Not there as written: walk it, taking each missing component's letter case
    // from the disk. Once a component is not found, the rest is kept as given.
    std::string out = exact[0] == '/' ? "/" : "";
    bool missing = false;
    size_t at = 0;
    while (at < exact.size()) {
        size_t end = exact.find('/', at);
        if (end == std::string::npos)
            end = exact.size();
        std::string part = exact.substr(at, end - at);
        at = end + 1;
        // Doubled separators and the leading one give empty parts, which are dropped.
        if (part.empty())
            continue;
        std::string candidate = join(out, part);
        // "." and ".." are kept as they stand. After one miss no more folders are searched, since
        // nothing can exist below a component that does not.
        if (!missing && part != "." && part != ".." && !present(candidate)) {
            std::string found;
            if (find_ignoring_case(out, part, &found))
                candidate = join(out, found);
            else
                missing = true;
        }
        out = candidate;
    }
    // The walk loses a trailing separator, so one the caller wrote is put back.
    if (exact.back() == '/' && (out.empty() || out.back() != '/'))
        out += '/';
    return out;
}

HANDLE FindFirstFileA(LPCSTR pattern, WIN32_FIND_DATAA *data) {
    if (!pattern || !data) {
        SetLastError(EINVAL);
        return INVALID_HANDLE_VALUE;
    }
    std::string text = translate(pattern);
    size_t slash = text.rfind('/');
    std::string folder = slash == std::string::npos ? "" : text.substr(0, slash == 0 ? 1 : slash);
    std::string name = slash == std::string::npos ? text : text.substr(slash + 1);
    if (name.empty()) {
        SetLastError(ENOENT);
        return INVALID_HANDLE_VALUE;
    }

    Search *search = new Search;
    // Without a wildcard the folder is not listed. The entry gets the name as found on disk, so
    // asking for "THEME.DAT" may report "theme.dat".
    if (name.find_first_of("*?") == std::string::npos) {
        std::string path = platform_native_path(text.c_str());
        struct stat info;
        if (describe(path, &info)) {
            WIN32_FIND_DATAA entry;
            fill(&entry, last_component(path), info);
            search->entries.push_back(entry);
        }
    } else {
        // Wildcards in the folder part have no special meaning; they are looked up as ordinary
        // characters.
        std::string where = folder.empty() ? "." : platform_native_path(folder.c_str());
        DIR *dir = opendir(where.c_str());
        if (!dir) {
            int error = errno;
            delete search;
            SetLastError(DWORD(error));
            return INVALID_HANDLE_VALUE;
        }
        std::vector<std::string> names;
        while (dirent *entry = readdir(dir)) {
            if (strcmp(entry->d_name, ".") == 0 || strcmp(entry->d_name, "..") == 0)
                continue;
            if (name_matches(name, entry->d_name))
                names.push_back(entry->d_name);
        }
        closedir(dir);
        // Sorted because readdir's order depends on the file system, and callers are promised byte
        // order.
        std::sort(names.begin(), names.end());
        for (const std::string &n : names) {
            struct stat info;
            if (!describe(join(where, n), &info))
                continue; // gone since the listing
            WIN32_FIND_DATAA entry;
            fill(&entry, n, info);
            search->entries.push_back(entry);
        }
    }
    if (search->entries.empty()) {
        delete search;
        SetLastError(ERROR_FILE_NOT_FOUND);
        return INVALID_HANDLE_VALUE;
    }
    *data = search->entries[0];
    // The first entry was just handed out, so FindNextFileA goes on from the second. The search
    // enters the set last, once it is complete; `data` has stayed untouched on the failure paths
    // above.
    search->next = 1;
    Searches &s = searches();
    std::lock_guard<std::mutex> guard(s.lock);
    s.open.insert(search);
    return search;
}

BOOL FindNextFileA(HANDLE handle, WIN32_FIND_DATAA *data) {
    Search *search = find_search(handle);
    if (!search || !data)
        return fail(search ? EINVAL : EBADF);
    // A search that has run out stays open and keeps giving this error until FindClose frees it.
    if (search->next >= search->entries.size())
        return fail(ERROR_NO_MORE_FILES);
    *data = search->entries[search->next++];
    return TRUE;
}

BOOL FindClose(HANDLE handle) {
    Search *search = nullptr;
    {
        Searches &s = searches();
        std::lock_guard<std::mutex> guard(s.lock);
        auto it = s.open.find(static_cast<Search *>(handle));
        if (it == s.open.end())
            return fail(EBADF);
        // Taken out of the set under the lock, so of two closes of one handle only the first finds
        // it and deletes; the other gets EBADF.
        search = *it;
        s.open.erase(it);
    }
    delete search;
    return TRUE;
}

BOOL CopyFileA(LPCSTR existing, LPCSTR target, BOOL fail_if_exists) {
    if (!existing || !target)
        return fail(EINVAL);
    std::string source = platform_native_path(existing);
    std::string destination = platform_native_path(target);
    struct stat from;
    // stat follows links, so copying a link copies the file it points to.
    if (stat(source.c_str(), &from) != 0)
        return fail(errno);
    if (!S_ISREG(from.st_mode))
        return fail(ERROR_ACCESS_DENIED);
    struct stat to;
    if (stat(destination.c_str(), &to) == 0) {
        if (fail_if_exists)
            return fail(ERROR_FILE_EXISTS);
        // Same device and inode means one file, even when reached by another spelling, a symbolic
        // link or a hard link; a copy onto itself is refused.
        bool same = to.st_dev == from.st_dev && to.st_ino == from.st_ino;
        if (same || S_ISDIR(to.st_mode) || read_only(to))
            return fail(ERROR_ACCESS_DENIED);
    }
    return copy_contents(source, from, destination);
}

BOOL MoveFileExA(LPCSTR existing, LPCSTR target, DWORD flags) {
    if (!existing || !target)
        return fail(EINVAL);
    std::string source = platform_native_path(existing);
    std::string destination = platform_native_path(target);
    struct stat from;
    if (lstat(source.c_str(), &from) != 0)
        return fail(errno);
    struct stat to;
    if (lstat(destination.c_str(), &to) == 0) {
        if (to.st_dev == from.st_dev && to.st_ino == from.st_ino) {
            // The same entry found ignoring case: at most its letter case changes.
            std::string spelled = join(parent_of(destination), last_component(translate(target)));
            if (spelled == source)
                return TRUE;
            return rename(source.c_str(), spelled.c_str()) == 0 ? TRUE : fail(errno);
        }
        if (!(flags & MOVEFILE_REPLACE_EXISTING))
            return fail(ERROR_ALREADY_EXISTS);
        // rename replaces an existing file without asking and pays no heed to its write
        // permission, so these refusals must come before it.
        if (S_ISDIR(to.st_mode) || S_ISDIR(from.st_mode) || read_only(to))
            return fail(ERROR_ACCESS_DENIED);
    }
    if (rename(source.c_str(), destination.c_str()) == 0)
        return TRUE;
    int error = errno;
    // EXDEV means source and target are on different file systems. Only a regular file is then
    // copied; a folder or a link fails with that error.
    if (error != EXDEV || !(flags & MOVEFILE_COPY_ALLOWED) || !S_ISREG(from.st_mode))
        return fail(error);
    if (!copy_contents(source, from, destination))
        return FALSE;
    // The source goes only after the copy is in place. If it cannot be deleted, the call fails and
    // the file is at both paths.
    return unlink(source.c_str()) == 0 ? TRUE : fail(errno);
}

BOOL MoveFileA(LPCSTR existing, LPCSTR target) { return MoveFileExA(existing, target, MOVEFILE_COPY_ALLOWED); }

BOOL DeleteFileA(LPCSTR path) {
    if (!path)
        return fail(EINVAL);
    std::string native = platform_native_path(path);
    struct stat info;
    if (lstat(native.c_str(), &info) != 0)
        return fail(errno);
    // unlink depends on the folder's permissions, not the file's, so without this test a read-only
    // file would be deleted. A link is neither a folder nor read-only here, and goes.
    if (S_ISDIR(info.st_mode) || read_only(info))
        return fail(ERROR_ACCESS_DENIED);
    return unlink(native.c_str()) == 0 ? TRUE : fail(errno);
}

BOOL platform_remove_file(LPCSTR path) {
    if (!path)
        return fail(EINVAL);
    return unlink(path) == 0 ? TRUE : fail(errno);
}

BOOL CreateDirectoryA(LPCSTR path, SECURITY_ATTRIBUTES *) {
    if (!path)
        return fail(EINVAL);
    std::string native = platform_native_path(path);
    if (native.empty())
        return fail(ENOENT);
    // The lookup above turns "DATA" into an existing "data", so mkdir fails with EEXIST instead of
    // making a second folder that differs only in case. The umask cuts down 0777.
    return mkdir(native.c_str(), 0777) == 0 ? TRUE : fail(errno);
}

DWORD GetFileAttributesA(LPCSTR path) {
    if (!path) {
        SetLastError(EINVAL);
        return INVALID_FILE_ATTRIBUTES;
    }
    std::string native = platform_native_path(path);
    struct stat info;
    if (native.empty() || !describe(native, &info)) {
        SetLastError(native.empty() ? ENOENT : DWORD(errno));
        return INVALID_FILE_ATTRIBUTES;
    }
    // For a link, the type and permissions are those of its target, but hidden is judged by the
    // link's own name.
    return attributes_of(last_component(native), info);
}

BOOL SetFileAttributesA(LPCSTR path, DWORD attributes) {
    if (!path)
        return fail(EINVAL);
    std::string native = platform_native_path(path);
    struct stat info;
    if (stat(native.c_str(), &info) != 0)
        return fail(errno);
    // A folder or other special file reports success with nothing changed.
    if (!S_ISREG(info.st_mode))
        return TRUE;
    mode_t mode = info.st_mode & 07777;
    mode_t wanted = mode;
    // Setting the attribute turns 0664 into 0444. Clearing it gives write back to the owner alone,
    // 0444 to 0644, as the earlier group bit is not remembered; a file with any write bit is left
    // as it is.
    if (attributes & FILE_ATTRIBUTE_READONLY)
        wanted &= mode_t(~(S_IWUSR | S_IWGRP | S_IWOTH));
    else if (!(mode & (S_IWUSR | S_IWGRP | S_IWOTH)))
        wanted |= S_IWUSR;
    if (wanted != mode && chmod(native.c_str(), wanted) != 0)
        return fail(errno);
    return TRUE;
}

DWORD GetCurrentDirectoryA(DWORD size, LPSTR buffer) {
    char *cwd = getcwd(nullptr, 0);
    if (!cwd) {
        SetLastError(DWORD(errno));
        return 0;
    }
    size_t length = strlen(cwd);
    // For "/home", length 5, a size of 5 has no room for the NUL and gives 6, the size needed; a
    // size of 6 gives 5, the length written.
    if (!buffer || size <= length) {
        free(cwd);
        return DWORD(length + 1);
    }
    memcpy(buffer, cwd, length + 1);
    free(cwd);
    return DWORD(length);
}

BOOL SetCurrentDirectoryA(LPCSTR path) {
    if (!path)
        return fail(EINVAL);
    std::string native = platform_native_path(path);
    if (native.empty())
        return fail(ENOENT);
    return chdir(native.c_str()) == 0 ? TRUE : fail(errno);
}

HRESULT SHGetFolderPathA(HWND, int folder, HANDLE, DWORD, LPSTR path) {
    if (!path)
        return E_INVALIDARG;
    // Emptied first, so the failures below leave an empty text. They are told by the result alone;
    // the last error is not set.
    path[0] = 0;
    if (folder != CSIDL_APPDATA)
        return E_INVALIDARG;
    // Relative values of these variables are to be ignored.
    std::string dir;
    const char *data_home = getenv("XDG_DATA_HOME");
    if (data_home && data_home[0] == '/') {
        dir = data_home;
    } else {
        const char *home = getenv("HOME");
        // Without an absolute HOME, the home folder comes from the user database.
        if (!home || home[0] != '/') {
            struct passwd *user = getpwuid(getuid());
            home = user ? user->pw_dir : nullptr;
        }
        if (!home || home[0] != '/')
            return E_FAIL;
        dir = home;
        while (dir.size() > 1 && dir.back() == '/')
            dir.pop_back();
        // Only the root still ends in '/' after the trimming, so it takes the suffix without one:
        // "/" gives "/.local/share", and "/home/u/" gives "/home/u/.local/share".
        dir += dir == "/" ? ".local/share" : "/.local/share";
    }
    while (dir.size() > 1 && dir.back() == '/')
        dir.pop_back();
    if (dir.size() >= MAX_PATH)
        return E_FAIL;
    memcpy(path, dir.c_str(), dir.size() + 1);
    return S_OK;
}

bool platform_native_path(const char *path, char *out, size_t size) {
    if (!out || size == 0)
        return false;
    out[0] = 0;
    std::string native = platform_native_path(path);
    // Equal sizes do not fit, because the NUL needs a byte too: "save.dat" needs 9. A null path
    // yields an empty text and true.
    if (native.size() >= size)
        return false;
    memcpy(out, native.c_str(), native.size() + 1);
    return true;
}

bool platform_resolves_inside(const char *folder, const char *path) {
    if (!folder || !path || !*path)
        return false;
    // The folder must exist, as realpath fails otherwise and the answer is false.
    char *real_base = realpath(platform_native_path(folder).c_str(), nullptr);
    if (!real_base)
        return false;
    std::string base = real_base;
    free(real_base);

    std::string native = platform_native_path(path);
    std::vector<std::string> parts;
    for (size_t at = 0; at <= native.size();) {
        size_t end = native.find('/', at);
        if (end == std::string::npos)
            end = native.size();
        if (end > at)
            parts.push_back(native.substr(at, end - at));
        at = end + 1;
    }
    // The longest part that exists is resolved by the system; the rest must not
    // climb out or hide a link.
    for (size_t keep = parts.size();; --keep) {
        // A relative path starts from the current folder, so with no parts kept there is still
        // something to resolve.
        std::string prefix = native[0] == '/' ? "/" : ".";
        for (size_t i = 0; i < keep; ++i)
            prefix = join(prefix, parts[i]);
        char *real = realpath(prefix.c_str(), nullptr);
        if (real) {
            std::string resolved = real;
            free(real);
            for (size_t i = keep; i < parts.size(); ++i) {
                if (parts[i] == "..")
                    return false;
                if (parts[i] == ".")
                    continue;
                resolved = join(resolved, parts[i]);
                if (present(resolved))
                    return false; // there, yet not resolvable: a dangling link
            }
            // Everything lies inside the root. It needs its own case, as base + "/" would be "//",
            // which no resolved path starts with.
            if (base == "/")
                return true;
            // The added '/' makes the match end at a whole component: "/data/x" is inside "/data",
            // "/database" is not.
            return resolved == base || resolved.compare(0, base.size() + 1, base + "/") == 0;
        }
        // Not even the start resolves. Returning here also keeps the unsigned `keep` from wrapping
        // below zero.
        if (keep == 0)
            return false;
    }
}
