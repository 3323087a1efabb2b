// Files, mappings and views over open, fstat and mmap.
#include "Win32/Files.h"
#include "Win32/FileOps.h"
#include "Win32/Process.h"

#include <cerrno>
#include <fcntl.h>
#include <mutex>
#include <string>
#include <sys/mman.h>
#include <sys/eventfd.h>
#include <sys/stat.h>
#include <unistd.h>
#include <unordered_map>
#include <unordered_set>

namespace {

enum class Kind { File, Mapping, Event };

// Behind every handle. A mapping holds its own descriptor so that it outlives
// the file handle it was made from.
struct KernelObject {
    Kind kind;
    int fd;
    uint64_t size; // mappings only
};

// Handles and views are looked up here before use, so a stale or foreign value
// is refused instead of followed.
struct Registry {
    std::mutex lock;
    std::unordered_set<KernelObject *> handles;
    std::unordered_map<const void *, size_t> views;
};

Registry &registry() {
    static Registry *r = new Registry; // never destroyed: handles may close during exit
    return *r;
}

KernelObject *find(HANDLE handle, Kind kind) {
    Registry &r = registry();
    std::lock_guard<std::mutex> guard(r.lock);
    auto it = r.handles.find(static_cast<KernelObject *>(handle));
    if (it == r.handles.end() || (*it)->kind != kind)
        return nullptr;
    return *it;
}

HANDLE add(Kind kind, int fd, uint64_t size) {
    KernelObject *object = new KernelObject{kind, fd, size};
    Registry &r = registry();
    std::lock_guard<std::mutex> guard(r.lock);
    r.handles.insert(object);
    return object;
}

std::string native_path(const char *path) { return platform_native_path(path); }

} // namespace

HANDLE CreateFileA(LPCSTR path, DWORD access, DWORD share, SECURITY_ATTRIBUTES *, DWORD disposition, DWORD flags,
                   HANDLE) {
    (void)share; // no mandatory sharing modes here; readers never lock others out
    if (!path || access != GENERIC_READ || disposition != OPEN_EXISTING) {
        SetLastError(EINVAL);
        return INVALID_HANDLE_VALUE;
    }
    // Non-blocking so that a FIFO is refused below instead of waiting for a writer.
    int fd = open(native_path(path).c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        SetLastError(DWORD(errno));
        return INVALID_HANDLE_VALUE;
    }
    struct stat info;
    int error = 0;
    if (fstat(fd, &info) != 0)
        error = errno;
    else if (S_ISDIR(info.st_mode) && (flags & FILE_FLAG_BACKUP_SEMANTICS))
        error = 0; // folders open only with backup semantics, as on Windows
    else if (!S_ISREG(info.st_mode))
        error = S_ISDIR(info.st_mode) ? EISDIR : EACCES; // as Windows refuses folders and devices
    if (error) {
        close(fd);
        SetLastError(DWORD(error));
        return INVALID_HANDLE_VALUE;
    }
    return add(Kind::File, fd, 0);
}

DWORD GetFileSize(HANDLE file, DWORD *high) {
    KernelObject *object = find(file, Kind::File);
    struct stat info;
    if (!object || fstat(object->fd, &info) != 0) {
        SetLastError(object ? DWORD(errno) : DWORD(EBADF));
        return INVALID_FILE_SIZE;
    }
    uint64_t size = uint64_t(info.st_size);
    if (high) {
        *high = DWORD(size >> 32);
    } else if (size >> 32) {
        SetLastError(EFBIG);
        return INVALID_FILE_SIZE;
    }
    SetLastError(0); // lets a caller tell a real size of 0xFFFFFFFF from a failure
    return DWORD(size);
}

HANDLE CreateFileMappingA(HANDLE file, SECURITY_ATTRIBUTES *, DWORD protect, DWORD max_size_high,
                          DWORD max_size_low, LPCSTR name) {
    KernelObject *object = find(file, Kind::File);
    if (!object) {
        SetLastError(EBADF);
        return nullptr;
    }
    if (protect != PAGE_READONLY || max_size_high || max_size_low || name) {
        SetLastError(EINVAL);
        return nullptr;
    }
    struct stat info;
    if (fstat(object->fd, &info) != 0) {
        SetLastError(DWORD(errno));
        return nullptr;
    }
    if (info.st_size == 0) {
        SetLastError(EINVAL);
        return nullptr;
    }
    int fd = fcntl(object->fd, F_DUPFD_CLOEXEC, 0);
    if (fd < 0) {
        SetLastError(DWORD(errno));
        return nullptr;
    }
    return add(Kind::Mapping, fd, uint64_t(info.st_size));
}

LPVOID MapViewOfFile(HANDLE mapping, DWORD access, DWORD offset_high, DWORD offset_low, SIZE_T bytes) {
    KernelObject *object = find(mapping, Kind::Mapping);
    if (!object) {
        SetLastError(EBADF);
        return nullptr;
    }
    if (access != FILE_MAP_READ || offset_high || offset_low || bytes > object->size) {
        SetLastError(EINVAL);
        return nullptr;
    }
    size_t length = bytes ? bytes : size_t(object->size);
    void *view = mmap(nullptr, length, PROT_READ, MAP_SHARED, object->fd, 0);
    if (view == MAP_FAILED) {
        SetLastError(DWORD(errno));
        return nullptr;
    }
    Registry &r = registry();
    std::lock_guard<std::mutex> guard(r.lock);
    r.views[view] = length;
    return view;
}

BOOL UnmapViewOfFile(const void *view) {
    size_t length = 0;
    {
        Registry &r = registry();
        std::lock_guard<std::mutex> guard(r.lock);
        auto it = r.views.find(view);
        if (it == r.views.end()) {
            SetLastError(EINVAL);
            return FALSE;
        }
        length = it->second;
        r.views.erase(it);
    }
    if (munmap(const_cast<void *>(view), length) != 0) {
        SetLastError(DWORD(errno));
        return FALSE;
    }
    return TRUE;
}

HANDLE CreateEventA(SECURITY_ATTRIBUTES *, BOOL manual_reset, BOOL initial_state, LPCSTR name) {
    (void)manual_reset; // nothing waits on these events, so the reset mode never shows
    if (name) {
        SetLastError(EINVAL); // named events would be shared between processes: not offered
        return nullptr;
    }
    int fd = eventfd(initial_state ? 1u : 0u, EFD_CLOEXEC | EFD_NONBLOCK);
    if (fd < 0) {
        SetLastError(DWORD(errno));
        return nullptr;
    }
    return add(Kind::Event, fd, 0);
}

BOOL CloseHandle(HANDLE handle) {
    KernelObject *object = nullptr;
    {
        Registry &r = registry();
        std::lock_guard<std::mutex> guard(r.lock);
        auto it = r.handles.find(static_cast<KernelObject *>(handle));
        if (it == r.handles.end()) {
            SetLastError(EBADF);
            return FALSE;
        }
        object = *it;
        r.handles.erase(it);
    }
    int result = close(object->fd);
    int error = errno;
    delete object;
    if (result != 0) {
        SetLastError(DWORD(error));
        return FALSE;
    }
    return TRUE;
}

FILE *platform_fopen(const char *path, const char *mode) {
    if (!path || !mode) {
        errno = EINVAL;
        return nullptr;
    }
    return fopen(native_path(path).c_str(), mode);
}

bool platform_fsync(FILE *file) {
    if (!file) {
        errno = EINVAL;
        return false;
    }
    return fflush(file) == 0 && fsync(fileno(file)) == 0;
}
