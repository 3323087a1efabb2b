// Reads of our own memory that report a bad address instead of faulting.
#include "DbgHelp/DbgHelpInternal.h"
#include "Win32/Process.h"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/uio.h>
#include <unistd.h>

namespace dbghelp {

// Copies bytes out of the process's own address space through system calls, so an unreadable
// address shows up as a short count. One routine does the copying: it uses process_vm_readv until
// that fails for a reason other than the address, then a shared flag moves later copies to the
// pipe. The boolean readers, ReadProcessMemory and IsBadStringPtrA build on it and differ in how
// they report a short count.
static const uint64_t PageSize = 4096;

// Some sandboxes refuse process_vm_readv; a pipe then does the checked copy, because
// write() reports EFAULT for memory it cannot read.
static std::atomic<bool> g_use_pipe{false};

static size_t copy_by_pipe(uint64_t address, void *out, size_t size) {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0)
        return 0;
    size_t done = 0;
    while (done < size) {
        uint64_t at = address + done;
        // Chunks stop at page boundaries, so a bad page cannot spoil the readable bytes before it:
        // 100 bytes from 0x1ff0 go as 16, then 84. Each chunk is drained before the next write, so
        // the pipe never has to hold more than a page.
        size_t chunk = size_t(PageSize - (at & (PageSize - 1)));
        if (chunk > size - done)
            chunk = size - done;
        ssize_t written = write(fds[1], reinterpret_cast<const void *>(uintptr_t(at)), chunk);
        if (written <= 0)
            break;
        ssize_t got = read(fds[0], static_cast<char *>(out) + done, size_t(written));
        if (got != written)
            break;
        done += size_t(got);
        if (size_t(written) < chunk)
            break;
    }
    close(fds[0]);
    close(fds[1]);
    return done;
}

// Copies the readable leading part of [address, address + size); returns its length.
static size_t safe_copy(uint64_t address, void *out, size_t size) {
    if (size == 0)
        return 0;
    // Clip a range that wraps past the top of the address space: 0x20 bytes at 0xfffffffffffffff0
    // become 0x10, which callers then see as short.
    if (address + size < address)
        size = size_t(0 - address);
    if (!g_use_pipe.load(std::memory_order_relaxed)) {
        iovec local = {out, size};
        iovec remote = {reinterpret_cast<void *>(uintptr_t(address)), size};
        int saved = errno;
        ssize_t n = process_vm_readv(getpid(), &local, 1, &remote, 1, 0);
        int error = errno;
        errno = saved;
        if (n >= 0)
            return size_t(n);
        // These errors answer the question about the address; any other means the call itself is
        // unusable.
        if (error == EFAULT || error == ESRCH)
            return 0;
        g_use_pipe.store(true, std::memory_order_relaxed);
    }
    return copy_by_pipe(address, out, size);
}

bool safe_read(uint64_t address, void *out, size_t size) {
    return safe_copy(address, out, size) == size;
}

bool safe_read_reader(uint64_t address, void *out, size_t size, void *) {
    return safe_read(address, out, size);
}

} // namespace dbghelp

BOOL ReadProcessMemory(HANDLE process, const void *address, void *buffer, SIZE_T size,
                       SIZE_T *bytes_read) {
    if (bytes_read)
        *bytes_read = 0;
    if (!dbghelp::is_current_process(process) || (!buffer && size)) {
        SetLastError(EINVAL);
        return FALSE;
    }
    size_t done = dbghelp::safe_copy(uint64_t(uintptr_t(address)), buffer, size);
    // A failed read still reports how many leading bytes were copied.
    if (bytes_read)
        *bytes_read = done;
    if (done != size) {
        SetLastError(EFAULT);
        return FALSE;
    }
    return TRUE;
}

BOOL IsBadStringPtrA(const char *text, UINT_PTR max_chars) {
    if (max_chars == 0)
        return FALSE;
    if (!text)
        return TRUE;
    uint64_t at = uint64_t(uintptr_t(text));
    UINT_PTR left = max_chars;
    char chunk[256];
    while (left > 0) {
        // Never ask past the page boundary, so a readable prefix is judged on its own.
        size_t want = size_t(dbghelp::PageSize - (at & (dbghelp::PageSize - 1)));
        if (want > sizeof(chunk))
            want = sizeof(chunk);
        if (want > left)
            want = size_t(left);
        if (dbghelp::safe_copy(at, chunk, want) != want)
            return TRUE;
        if (memchr(chunk, 0, want))
            return FALSE;
        at += want;
        left -= want;
    }
    // Running out of max_chars without finding a terminator still counts as good.
    return FALSE;
}
