// The one-copy lock: held against other processes, named by its holder, dropped
// when the holder ends however it ends, and the holder's window raised on request,
// with the holder's notice in a box over it.
#include "WindowFixture.h"

#include "TempDir.h"
#include "Win32/InstanceLock.h"
#include "Win32/MsgBox.h"

#include "Core/Memory/Memory.h"
#include "SpawnProgram.h"

#include <cstdlib>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

// What a child is given: the lock's file, and where it says that it holds the lock.
const char *const ChildLockFile = "VANTAS_TEST_LOCK_FILE";
const char *const ChildReadyPipe = "VANTAS_TEST_READY_PIPE";

// Starts the child test case `name` on the lock file `path` (and `more` in its
// environment). The child is this program again, started while the heap's lock is
// held, as another thread of the test may hold it: a forked copy that allocated
// would wait for that lock forever.
pid_t start_child(const std::string &name, const std::string &path, std::vector<std::string> more = {}) {
    std::thread([] {}).join(); // from its second thread on, a process's allocations take the lock
    more.push_back(std::string(ChildLockFile) + "=" + path);
    mem_heap_section().enter();
    const pid_t pid = spawn_test_case("InstanceLockChild." + name, more);
    mem_heap_section().leave();
    return pid;
}

// The child's exit code once it ended.
int exit_code(pid_t pid) {
    if (pid <= 0)
        return -1;
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 100 + (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
}

// The children's parts, each ending its process with what it found.
// 0: refused and told the holder (the test); 1: taken; 2: refused for another reason.
TEST(InstanceLockChild, DISABLED_Attempt) {
    DWORD who = 0;
    if (platform_lock_instance(getenv(ChildLockFile), &who))
        _exit(1);
    _exit(GetLastError() == ERROR_LOCK_VIOLATION && who == DWORD(getppid()) ? 0 : 2);
}

// Takes the lock, says so, and waits to be killed holding it.
TEST(InstanceLockChild, DISABLED_Hold) {
    const char *ready = getenv(ChildReadyPipe);
    char byte = platform_lock_instance(getenv(ChildLockFile), nullptr) ? 1 : 0;
    if (!ready || write(atoi(ready), &byte, 1) != 1)
        _exit(2);
    pause();
    _exit(3);
}

// 0: the holder was asked to raise its window; 1: the lock was free; 2: the request failed.
TEST(InstanceLockChild, DISABLED_Raise) {
    DWORD holder = 0;
    if (platform_lock_instance(getenv(ChildLockFile), &holder))
        _exit(1);
    _exit(platform_raise_instance(holder) ? 0 : 2);
}

TEST(InstanceLock, AnotherProcessFindsItHeldAndByWhom) {
    TempDir temp("lock");
    ASSERT_TRUE(temp.ok());
    const std::string path = temp.file("instance.lock");
    DWORD holder = 1;
    PlatformInstanceLock *lock = platform_lock_instance(path.c_str(), &holder);
    ASSERT_NE(nullptr, lock);
    EXPECT_EQ(0u, holder);
    EXPECT_EQ(0, exit_code(start_child("DISABLED_Attempt", path)));
    EXPECT_EQ("", TempDir::read(path)) << "nothing is written into the file";

    platform_unlock_instance(lock);
    EXPECT_EQ(1, exit_code(start_child("DISABLED_Attempt", path)));
}

TEST(InstanceLock, AHolderThatDiesLeavesItFree) {
    TempDir temp("lock");
    ASSERT_TRUE(temp.ok());
    const std::string path = temp.file("instance.lock");
    int ready[2];
    ASSERT_EQ(0, pipe(ready));
    const pid_t pid =
        start_child("DISABLED_Hold", path, {std::string(ChildReadyPipe) + "=" + std::to_string(ready[1])});
    ASSERT_GT(pid, 0);
    char byte = 0;
    ASSERT_EQ(1, read(ready[0], &byte, 1));
    ASSERT_EQ(1, byte);
    DWORD holder = 0;
    EXPECT_EQ(nullptr, platform_lock_instance(path.c_str(), &holder));
    EXPECT_EQ(DWORD(pid), holder);
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    PlatformInstanceLock *lock = platform_lock_instance(path.c_str(), &holder);
    EXPECT_NE(nullptr, lock);
    platform_unlock_instance(lock);
    close(ready[0]);
    close(ready[1]);
}

TEST(InstanceLock, AFolderThatCannotHoldTheFileIsNoViolation) {
    DWORD holder = 7;
    EXPECT_EQ(nullptr, platform_lock_instance("/nonexistent-folder-of-vantas/instance.lock", &holder));
    EXPECT_NE(DWORD(ERROR_LOCK_VIOLATION), GetLastError());
    EXPECT_EQ(0u, holder);
    EXPECT_FALSE(platform_raise_instance(0));
    EXPECT_FALSE(platform_raise_instance(DWORD(getpid())));
}

using InstanceLockWindow = WindowTest;

// The holder's minimised main window comes back when another copy asks for it.
TEST_F(InstanceLockWindow, ARequestRaisesTheHoldersWindow) {
    TempDir temp("lock");
    ASSERT_TRUE(temp.ok());
    const std::string path = temp.file("instance.lock");
    HWND main = make_window();
    ASSERT_NE(nullptr, main);
    ASSERT_EQ(main, platform_main_window());
    platform_inject_minimizing_desktop(true);
    ShowWindow(main, SW_MINIMIZE);
    platform_inject_minimizing_desktop(false);
    pump();
    ASSERT_TRUE(IsIconic(main));
    PlatformInstanceLock *lock = platform_lock_instance(path.c_str(), nullptr);
    ASSERT_NE(nullptr, lock);
    EXPECT_EQ(0, exit_code(start_child("DISABLED_Raise", path)));
    // The signal has arrived by now (it was sent before the child ended).
    std::vector<MSG> seen = pump();
    EXPECT_FALSE(IsIconic(main));
    bool restored = false;
    for (const MSG &m : only(seen, WM_SIZE))
        restored = restored || m.wParam == SIZE_RESTORED;
    EXPECT_TRUE(restored);
    platform_unlock_instance(lock);
}

// A request that comes before the program has its main window is kept for it: the
// window is raised once it is shown.
TEST_F(InstanceLockWindow, ARequestBeforeTheWindowWaitsForIt) {
    TempDir temp("lock");
    ASSERT_TRUE(temp.ok());
    const std::string path = temp.file("instance.lock");
    ASSERT_EQ(nullptr, platform_main_window());
    PlatformInstanceLock *lock = platform_lock_instance(path.c_str(), nullptr);
    ASSERT_NE(nullptr, lock);
    EXPECT_EQ(0, exit_code(start_child("DISABLED_Raise", path)));
    pump(); // as a program that reads its messages while it starts

    HWND main = make_window();
    ASSERT_EQ(main, platform_main_window());
    platform_inject_minimizing_desktop(true);
    ShowWindow(main, SW_MINIMIZE);
    platform_inject_minimizing_desktop(false);
    pump();
    EXPECT_FALSE(IsIconic(main)) << "the request was lost before the window was there";
    platform_unlock_instance(lock);
}

// Where the box would be shown: a display named, which the test hook stands for.
// The environment is set back with the rest after the test.
class ShownBoxes {
public:
    ShownBoxes() {
        setenv("SDL_VIDEODRIVER", "x11", 1);
        setenv("DISPLAY", ":9999", 1);
        platform_set_message_box_hook(&ShownBoxes::hook, this);
    }
    ~ShownBoxes() { platform_set_message_box_hook(nullptr, nullptr); }

    struct Box {
        std::string text, caption;
        bool over_restored_window; // the main window was no longer minimised
    };
    std::vector<Box> boxes;
    int requests_meanwhile = 0; // sent to this process while the box is open

private:
    static int hook(const char *text, const char *caption, UINT, void *user) {
        ShownBoxes *self = static_cast<ShownBoxes *>(user);
        HWND main = platform_main_window();
        self->boxes.push_back({text, caption, main && !IsIconic(main)});
        for (int i = 0; i < self->requests_meanwhile; ++i)
            kill(getpid(), SIGUSR1);
        return IDOK;
    }
};

// The holder's notice comes in one box once its window is restored, and answers the
// requests that came while it was open; without a notice the window is only raised,
// and the last lock taken away takes the notice with it.
TEST_F(InstanceLockWindow, TheNoticeIsShownOverTheRaisedWindowOnce) {
    TempDir temp("lock");
    ASSERT_TRUE(temp.ok());
    const std::string path = temp.file("instance.lock");
    HWND main = make_window();
    ASSERT_EQ(main, platform_main_window());
    auto minimise = [&] {
        platform_inject_minimizing_desktop(true);
        ShowWindow(main, SW_MINIMIZE);
        platform_inject_minimizing_desktop(false);
        pump();
        return IsIconic(main);
    };
    ShownBoxes shown;
    shown.requests_meanwhile = 2;
    PlatformInstanceLock *lock = platform_lock_instance(path.c_str(), nullptr);
    ASSERT_NE(nullptr, lock);
    platform_set_instance_notice("The game is already running.", "Vantas");
    ASSERT_TRUE(minimise());
    EXPECT_EQ(0, exit_code(start_child("DISABLED_Raise", path)));
    pump();
    pump();
    ASSERT_EQ(1u, shown.boxes.size());
    EXPECT_EQ("The game is already running.", shown.boxes[0].text);
    EXPECT_EQ("Vantas", shown.boxes[0].caption);
    EXPECT_TRUE(shown.boxes[0].over_restored_window);
    platform_unlock_instance(lock);

    lock = platform_lock_instance(path.c_str(), nullptr);
    ASSERT_NE(nullptr, lock);
    ASSERT_TRUE(minimise());
    EXPECT_EQ(0, exit_code(start_child("DISABLED_Raise", path)));
    pump();
    EXPECT_FALSE(IsIconic(main));
    EXPECT_EQ(1u, shown.boxes.size()) << "a notice of an earlier lock was shown";
    platform_unlock_instance(lock);
}

// A window the window system took off the screen (unmapped: minimised on X, or on
// another desktop) comes back for a request, its notice over it once it is shown to the
// player again (exposed) and drawn: a box over a window on its way back would be placed
// where the window is not, over a picture not yet drawn. The request used to wait until
// the player brought the window back by hand.
TEST_F(InstanceLockWindow, AWindowTheWindowSystemHidComesBackWithItsNotice) {
    TempDir temp("lock");
    ASSERT_TRUE(temp.ok());
    const std::string path = temp.file("instance.lock");
    HWND main = make_window();
    ASSERT_EQ(main, platform_main_window());
    ShownBoxes shown;
    PlatformInstanceLock *lock = platform_lock_instance(path.c_str(), nullptr);
    ASSERT_NE(nullptr, lock);
    platform_set_instance_notice("The game is already running.", "Vantas");
    ShowWindow(main, SW_SHOWNORMAL);
    pump();
    ASSERT_TRUE(platform_inject_window_event(main, SDL_WINDOWEVENT_HIDDEN));
    ASSERT_TRUE(platform_inject_window_event(main, SDL_WINDOWEVENT_MINIMIZED));
    pump();
    ASSERT_FALSE(IsWindowVisible(main));
    ASSERT_TRUE(IsIconic(main));

    EXPECT_EQ(0, exit_code(start_child("DISABLED_Raise", path)));
    pump();
    pump();
    EXPECT_TRUE(IsWindowVisible(main)) << "the window stayed off the screen";
    EXPECT_FALSE(IsIconic(main));
    EXPECT_EQ(0u, shown.boxes.size()) << "the box came before the window was shown to the player";
    ASSERT_TRUE(platform_inject_window_event(main, SDL_WINDOWEVENT_EXPOSED));
    pump();
    pump();
    ASSERT_EQ(1u, shown.boxes.size());
    EXPECT_TRUE(shown.boxes[0].over_restored_window);
    platform_unlock_instance(lock);
}

} // namespace
