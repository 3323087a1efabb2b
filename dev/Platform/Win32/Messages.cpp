// The message queue: posted messages, SDL events as window messages, SIGINT/SIGTERM,
// and another copy's request to raise the main window.
#include "Win32/WindowInternal.h"

#include "Win32/Process.h"
#include "Win32/SysTime.h"

#include <csignal>
#include <ctime>
#include <deque>

namespace {

struct Queued {
    MSG msg;
    std::string chars; // text typed with a key-down, Windows-1252
    char control = 0;  // the key's control character when no text came
    uint64_t key_serial = 0;
};

std::deque<Queued> g_queue;
bool g_quit = false;
int g_quit_code = 0;
uint64_t g_key_serial = 0; // of the newest key message posted

// The key-down that PeekMessageA handed out last, for TranslateMessage.
struct {
    bool valid = false;
    MSG msg;
    std::string chars;
    char control = 0;
    uint64_t serial = 0;
} g_last_key;

volatile sig_atomic_t g_signal_pending = 0;
// When the waiting request came, in ms of the monotonic clock (set by the handler only).
volatile int64_t g_signal_since_ms = 0;
// A request repeated within this is the same one: tools send theirs twice at once
// (`timeout` to the program, then to its process group), and a program that is still
// starting reads no messages for a while.
const int64_t SignalPatienceMs = 1000;
int g_signal_users = 0;
uint64_t g_idle_passes = 0; // PeekMessageA calls that found nothing
struct sigaction g_old_int, g_old_term;

bool is_key_down_message(UINT m) { return m == WM_KEYDOWN || m == WM_SYSKEYDOWN; }
bool is_key_message(UINT m) { return m == WM_KEYDOWN || m == WM_SYSKEYDOWN || m == WM_KEYUP || m == WM_SYSKEYUP; }

MSG make(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
    MSG msg;
    msg.hwnd = hwnd;
    msg.message = message;
    msg.wParam = wparam;
    msg.lParam = lparam;
    msg.time = GetTickCount();
    msg.pt = win32::cursor_pos();
    return msg;
}

bool same_message(const MSG &a, const MSG &b) {
    return a.hwnd == b.hwnd && a.message == b.message && a.wParam == b.wParam && a.lParam == b.lParam &&
           a.time == b.time;
}

int64_t monotonic_ms() {
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now); // safe in a signal handler
    return int64_t(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

void on_signal(int sig) {
    const int64_t now = monotonic_ms();
    if (g_signal_pending) {
        if (now - g_signal_since_ms < SignalPatienceMs)
            return;
        // The first request has waited too long: the program is not reading its
        // messages, so this one ends it the default way.
        struct sigaction dfl = {};
        dfl.sa_handler = SIG_DFL;
        sigaction(sig, &dfl, nullptr);
        raise(sig);
        return;
    }
    g_signal_since_ms = now;
    g_signal_pending = sig;
}

void take_signal() {
    HWND main = platform_main_window();
    if (main)
        win32::answer_raise_request(main);
    if (!g_signal_pending || !main)
        return; // a request before the window waits for it
    g_signal_pending = 0;
    win32::post(main, WM_CLOSE, 0, 0);
}

bool matches(const MSG &msg, HWND hwnd, UINT lo, UINT hi) {
    if (hwnd == HWND(-1)) {
        if (msg.hwnd)
            return false;
    } else if (hwnd && msg.hwnd != hwnd && !win32::is_descendant(msg.hwnd, hwnd)) {
        return false;
    }
    return (lo == 0 && hi == 0) || (msg.message >= lo && msg.message <= hi);
}

void convert(const SDL_Event &event) {
    switch (event.type) {
    case SDL_WINDOWEVENT:
        if (event.window.event == SDL_WINDOWEVENT_ENTER || event.window.event == SDL_WINDOWEVENT_LEAVE)
            win32::input_event(event);
        else
            win32::window_event(event.window);
        break;
    case SDL_QUIT:
        if (HWND main = platform_main_window())
            win32::post(main, WM_CLOSE, 0, 0);
        break;
    case SDL_KEYDOWN:
    case SDL_KEYUP:
    case SDL_TEXTINPUT:
    case SDL_MOUSEMOTION:
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
    case SDL_MOUSEWHEEL:
    case SDL_SYSWMEVENT:
        win32::input_event(event);
        break;
    default:
        break;
    }
}

} // namespace

namespace win32 {

void post(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
    Queued q;
    q.msg = make(hwnd, message, wparam, lparam);
    g_queue.push_back(q);
}

void post_key(HWND hwnd, UINT message, WPARAM vk, LPARAM lparam, char control) {
    Queued q;
    q.msg = make(hwnd, message, vk, lparam);
    q.control = control;
    q.key_serial = ++g_key_serial;
    g_queue.push_back(q);
}

bool attach_text(const std::string &bytes) {
    for (auto it = g_queue.rbegin(); it != g_queue.rend(); ++it) {
        if (!is_key_message(it->msg.message))
            continue;
        if (!is_key_down_message(it->msg.message))
            return false;
        it->chars += bytes;
        return true;
    }
    // The key-down may already be out of the queue, not yet translated.
    if (g_last_key.valid && g_last_key.serial == g_key_serial) {
        g_last_key.chars += bytes;
        return true;
    }
    return false;
}

void purge(HWND hwnd) {
    for (auto it = g_queue.begin(); it != g_queue.end();) {
        if (it->msg.hwnd == hwnd)
            it = g_queue.erase(it);
        else
            ++it;
    }
    if (g_last_key.valid && g_last_key.msg.hwnd == hwnd)
        g_last_key.valid = false;
}

void signals_acquire() {
    if (g_signal_users++ > 0)
        return;
    g_signal_pending = 0;
    struct sigaction sa = {};
    sa.sa_handler = on_signal;
    // One handler at a time: the request and its time go together.
    sigemptyset(&sa.sa_mask);
    sigaddset(&sa.sa_mask, SIGINT);
    sigaddset(&sa.sa_mask, SIGTERM);
    sa.sa_flags = SA_RESTART;
    sigaction(SIGINT, &sa, &g_old_int);
    sigaction(SIGTERM, &sa, &g_old_term);
}

uint64_t idle_passes() { return g_idle_passes; }

void signals_release() {
    if (g_signal_users == 0 || --g_signal_users > 0)
        return;
    sigaction(SIGINT, &g_old_int, nullptr);
    sigaction(SIGTERM, &g_old_term, nullptr);
    g_signal_pending = 0;
}

} // namespace win32

void platform_hold_stop_requests() { win32::signals_acquire(); }
void platform_release_stop_requests() { win32::signals_release(); }

BOOL PeekMessageA(MSG *msg, HWND hwnd, UINT filter_min, UINT filter_max, UINT remove) {
    if (!msg)
        return FALSE;
    if (win32::video_ready()) {
        SDL_Event event;
        while (SDL_PollEvent(&event))
            convert(event);
    }
    // After the window system's news: a raise acts on the window as it is now.
    take_signal();
    win32::input_idle();
    for (auto it = g_queue.begin(); it != g_queue.end(); ++it) {
        if (!matches(it->msg, hwnd, filter_min, filter_max))
            continue;
        *msg = it->msg;
        if (remove & PM_REMOVE) {
            if (is_key_down_message(it->msg.message)) {
                g_last_key.valid = true;
                g_last_key.msg = it->msg;
                g_last_key.chars = it->chars;
                g_last_key.control = it->control;
                g_last_key.serial = it->key_serial;
            }
            g_queue.erase(it);
        }
        return TRUE;
    }
    if (g_quit) {
        *msg = make(nullptr, WM_QUIT, WPARAM(g_quit_code), 0);
        if (remove & PM_REMOVE)
            g_quit = false;
        return TRUE;
    }
    ++g_idle_passes;
    return FALSE;
}

BOOL TranslateMessage(const MSG *msg) {
    if (!msg || !is_key_message(msg->message))
        return FALSE;
    if (!is_key_down_message(msg->message))
        return TRUE;
    std::string chars;
    if (g_last_key.valid && same_message(g_last_key.msg, *msg)) {
        chars = g_last_key.chars;
        if (chars.empty() && g_last_key.control)
            chars.assign(1, g_last_key.control);
        g_last_key.valid = false;
    } else {
        // A key message made by hand: only the keys whose character needs no layout.
        switch (msg->wParam) {
        case VK_BACK:
        case VK_TAB:
        case VK_RETURN:
        case VK_ESCAPE:
            chars.assign(1, char(msg->wParam));
            break;
        default:
            break;
        }
    }
    UINT char_message = msg->message == WM_SYSKEYDOWN ? WM_SYSCHAR : WM_CHAR;
    // Ahead of the input still waiting, in typing order.
    for (size_t i = 0; i < chars.size(); ++i) {
        Queued q;
        q.msg = make(msg->hwnd, char_message, WPARAM(uint8_t(chars[i])), msg->lParam);
        g_queue.insert(g_queue.begin() + std::ptrdiff_t(i), q);
    }
    return TRUE;
}

LRESULT DispatchMessageA(const MSG *msg) {
    if (!msg || !win32::is_window(msg->hwnd) || !msg->hwnd->proc)
        return 0;
    return msg->hwnd->proc(msg->hwnd, msg->message, msg->wParam, msg->lParam);
}

BOOL PostMessageA(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
    if (hwnd && !win32::is_window(hwnd)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    win32::post(hwnd, message, wparam, lparam);
    return TRUE;
}

LRESULT SendMessageA(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
    if (!win32::is_window(hwnd)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return 0;
    }
    return hwnd->proc ? hwnd->proc(hwnd, message, wparam, lparam) : 0;
}

void PostQuitMessage(int exit_code) {
    g_quit = true;
    g_quit_code = exit_code;
}

DWORD GetTickCount() { return timeGetTime(); }
