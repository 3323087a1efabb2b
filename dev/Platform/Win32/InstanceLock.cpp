// The one-copy lock over a POSIX record lock, and the request to raise the window
// over SIGUSR1, answered by the message pump, and while the notice's box is open by a
// thread of its own.
#include "Win32/InstanceLock.h"

#include "Win32/FileOps.h"
#include "Win32/MsgBox.h"
#include "Win32/Process.h"
#include "Win32/WindowInternal.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <pthread.h>
#include <semaphore.h>
#include <string>
#include <system_error>
#include <thread>
#include <unistd.h>

struct PlatformInstanceLock {
    int fd;
};

namespace {

volatile sig_atomic_t g_raise_requested = 0;
// Each request is counted here too, for the thread that answers while the box is open
// (sem_post is safe in a signal handler), once the count is set up.
sem_t g_requests;
volatile sig_atomic_t g_requests_ready = 0;
// A request taken and not yet answered, and whether the window was asked back for it.
bool g_answering = false;
bool g_asked_back = false;
// Coming back to the screen for it: answered once the window has been drawn after the
// message loop's pass of that number and beyond that many frames, and, when the window
// system had taken it off (unmapped), once it has been exposed beyond that many times.
bool g_coming_back = false;
bool g_wait_exposure = false;
uint64_t g_draw_after = 0;
uint64_t g_frames = 0;
uint64_t g_exposures = 0;
int g_locks = 0;
struct sigaction g_old_usr1;
// What the box over the raised window says; no box while the text is empty.
char g_notice[256] = {};
char g_notice_caption[256] = {};

void on_raise_request(int) {
    g_raise_requested = 1;
    if (g_requests_ready)
        sem_post(&g_requests);
}

void answer_requests() {
    if (g_locks++ > 0)
        return;
    g_raise_requested = 0;
    if (!g_requests_ready)
        g_requests_ready = sem_init(&g_requests, 0, 0) == 0;
    struct sigaction sa = {};
    sa.sa_handler = on_raise_request;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    sigaction(SIGUSR1, &sa, &g_old_usr1);
}

void stop_answering() {
    if (g_locks == 0 || --g_locks > 0)
        return;
    sigaction(SIGUSR1, &g_old_usr1, nullptr);
    g_raise_requested = 0;
    g_answering = g_asked_back = g_coming_back = g_wait_exposure = false;
    g_notice[0] = g_notice_caption[0] = 0;
}

// Whole-file write lock, not waiting. 0, or the errno of the failure.
int try_lock(int fd) {
    struct flock lock = {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    return fcntl(fd, F_SETLK, &lock) == 0 ? 0 : errno;
}

// The process that holds a lock on the file; 0 when none does.
DWORD holder_of(int fd) {
    struct flock lock = {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    if (fcntl(fd, F_GETLK, &lock) != 0 || lock.l_type == F_UNLCK || lock.l_pid <= 0)
        return 0;
    return DWORD(lock.l_pid);
}

} // namespace

namespace win32 {

bool take_raise_request() {
    if (!g_raise_requested)
        return false;
    g_raise_requested = 0;
    return true;
}

namespace {

// Whether the window is on the screen as the player sees it: shown, not minimised.
bool on_screen(HWND hwnd) { return hwnd->visible && !hwnd->minimized; }

// The window back on the screen, whatever took it off: minimised (by the player or the
// boss key, which it leaves: the window restored says so to the program as a restore
// by hand does), hidden by the window manager, on another desktop. An X window manager
// is asked without waiting: SDL would wait for the window to be mapped, which one never
// does for a window on another desktop.
void bring_back(HWND hwnd) {
    if (!ask_window_manager_back(hwnd->sdl))
        ShowWindow(hwnd, SW_RESTORE);
}

// While the box is open, this thread waits in it with SDL's connection to the display:
// requests that come meanwhile are answered on a thread of their own, which asks the
// window manager for the window and then its box on a connection of its own, as for
// the window alone before the box. Unanswered, a box the player minimised (and the
// window with it) or left on another desktop stayed there, the game waiting on it.
// That thread starts once SDL has forked the box's process, in the fork's handler of
// this process: a thread of ours at the moment of the fork could hold a lock (the
// heap's of the C library, Xlib's) that the box's process would then wait on for
// ever. Where SDL forks none, requests are answered once the box is.
class AnswerWhileTheBoxIsOpen;
thread_local AnswerWhileTheBoxIsOpen *t_box_coming = nullptr;
void start_after_fork();

class AnswerWhileTheBoxIsOpen {
public:
    explicit AnswerWhileTheBoxIsOpen(HWND main) : _place(x_window_place(main->sdl)) {
        static const bool watched = pthread_atfork(nullptr, &start_after_fork, nullptr) == 0;
        if (watched && g_requests_ready && !_place.display.empty())
            t_box_coming = this;
    }
    AnswerWhileTheBoxIsOpen(const AnswerWhileTheBoxIsOpen &) = delete;
    AnswerWhileTheBoxIsOpen &operator=(const AnswerWhileTheBoxIsOpen &) = delete;
    ~AnswerWhileTheBoxIsOpen() {
        t_box_coming = nullptr;
        if (!_thread.joinable())
            return;
        _done = true;
        sem_post(&g_requests);
        _thread.join();
    }

    void start() {
        // Those taken before were answered by bringing the window back.
        while (sem_trywait(&g_requests) == 0) {
        }
        try {
            _thread = std::thread(&AnswerWhileTheBoxIsOpen::run, this);
        } catch (const std::system_error &) {
            // No thread: requests are answered once the box is.
        }
    }

private:
    void run() {
        for (;;) {
            if (sem_wait(&g_requests) != 0) {
                if (errno == EINTR)
                    continue;
                return;
            }
            if (_done)
                return;
            ask_window_manager_back_with_boxes(_place);
        }
    }

    const XWindowPlace _place;
    std::atomic<bool> _done{false};
    std::thread _thread;
};

void start_after_fork() {
    AnswerWhileTheBoxIsOpen *coming = t_box_coming;
    t_box_coming = nullptr;
    if (coming)
        coming->start();
}

} // namespace

// The box is the window's own (the window manager keeps it above the window, in
// whatever order the two reach it), and it is shown by the copy the player already
// sees: a box of the asking copy, a window of another program, may be placed below
// the one just raised. It waits for the window to be back on the screen: a box owned
// by a window off it is placed by the window manager where the window is not, or on
// the window's desktop.
void answer_raise_request(HWND main) {
    if (take_raise_request()) {
        g_answering = true;
        g_asked_back = false; // a window manager that did nothing is asked again
    }
    // A box over a window the window manager does not have yet would end below it.
    if (!g_answering || !main->shown_once)
        return;
    if (!on_screen(main)) {
        g_coming_back = true;
        g_wait_exposure = g_wait_exposure || !main->visible;
        g_exposures = main->exposures;
        g_draw_after = idle_passes();
        g_frames = main->frames;
        if (!g_asked_back)
            bring_back(main);
        g_asked_back = true;
        if (!on_screen(main))
            return; // answered once the window system reports it back
    }
    // The box stops the program until it is answered: a window back on the screen is
    // drawn first, or it stays black under the box. Drawn in the loop's next pass
    // without a message, and, by a program that draws through a present, once a frame
    // reached it (full screen comes back with a device to reset first). One that was
    // taken off the screen is drawn once it is shown to the player again (exposed),
    // which a window manager may do only after it has animated the window's way back:
    // the box is placed only then, over the window where it ends.
    if (g_coming_back) {
        if (g_wait_exposure) {
            if (main->exposures == g_exposures)
                return;
            g_wait_exposure = false;
            g_draw_after = idle_passes();
            g_frames = main->frames;
        }
        if (idle_passes() <= g_draw_after || (main->frames > 0 && main->frames == g_frames))
            return;
    }
    g_answering = g_coming_back = false;
    raise(main);
    // Headless there is no one to see it; the asking copy says it on its own output.
    if (!g_notice[0] || platform_is_headless())
        return;
    // The box takes the focus from the window, which learns it once the box is
    // answered: a full-screen window is not minimised for its own box.
    const char *hint = SDL_GetHint(SDL_HINT_VIDEO_MINIMIZE_ON_FOCUS_LOSS);
    const std::string was = hint ? hint : "";
    SDL_SetHint(SDL_HINT_VIDEO_MINIMIZE_ON_FOCUS_LOSS, "0");
    {
        AnswerWhileTheBoxIsOpen meanwhile(main);
        MessageBoxA(main, g_notice, g_notice_caption, MB_OK | MB_ICONINFORMATION);
    }
    SDL_PumpEvents();
    if (hint)
        SDL_SetHint(SDL_HINT_VIDEO_MINIMIZE_ON_FOCUS_LOSS, was.c_str());
    else
        SDL_ResetHint(SDL_HINT_VIDEO_MINIMIZE_ON_FOCUS_LOSS);
    // Those that came while it was open were answered with it.
    take_raise_request();
}

} // namespace win32

PlatformInstanceLock *platform_lock_instance(const char *path, DWORD *holder) {
    if (holder)
        *holder = 0;
    if (!path || !*path) {
        SetLastError(EINVAL);
        return nullptr;
    }
    // The request to raise the window may come as soon as the lock is visible to
    // others, so it is answered before: unanswered, it would end this process.
    answer_requests();
    int fd = open(platform_native_path(path).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    int error = fd < 0 ? errno : 0;
    // A holder that ends between the two calls leaves the lock free: one more try.
    for (int attempt = 0; fd >= 0 && attempt < 2; ++attempt) {
        error = try_lock(fd);
        if (error == 0)
            return new PlatformInstanceLock{fd};
        if (error != EACCES && error != EAGAIN)
            break;
        error = ERROR_LOCK_VIOLATION;
        const DWORD pid = holder_of(fd);
        if (pid) {
            if (holder)
                *holder = pid;
            break;
        }
    }
    if (fd >= 0)
        close(fd);
    stop_answering();
    SetLastError(DWORD(error));
    return nullptr;
}

void platform_unlock_instance(PlatformInstanceLock *lock) {
    if (!lock)
        return;
    close(lock->fd);
    delete lock;
    stop_answering();
}

void platform_set_instance_notice(const char *text, const char *caption) {
    snprintf(g_notice, sizeof(g_notice), "%s", text ? text : "");
    snprintf(g_notice_caption, sizeof(g_notice_caption), "%s", caption ? caption : "");
}

BOOL platform_raise_instance(DWORD holder) {
    if (holder == 0 || pid_t(holder) == getpid()) {
        SetLastError(EINVAL);
        return FALSE;
    }
    if (kill(pid_t(holder), SIGUSR1) != 0) {
        SetLastError(DWORD(errno));
        return FALSE;
    }
    return TRUE;
}
