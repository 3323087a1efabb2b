// The one-copy lock: held against other processes, named by its holder, dropped
// when the holder ends however it ends, and the holder's window raised on request.
#include "WindowFixture.h"

#include "TempDir.h"
#include "Win32/InstanceLock.h"

#include <sys/wait.h>
#include <unistd.h>

namespace {

// Runs `body` in a child process; its exit code.
template <class F> int in_child(F body) {
    pid_t pid = fork();
    if (pid == 0)
        _exit(body());
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 100 + (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
}

TEST(InstanceLock, AnotherProcessFindsItHeldAndByWhom) {
    TempDir temp("lock");
    ASSERT_TRUE(temp.ok());
    const std::string path = temp.file("instance.lock");
    DWORD holder = 1;
    PlatformInstanceLock *lock = platform_lock_instance(path.c_str(), &holder);
    ASSERT_NE(nullptr, lock);
    EXPECT_EQ(0u, holder);
    const DWORD parent = DWORD(getpid());
    // 0: refused and told the holder; 1: taken; 2: refused for another reason.
    auto attempt = [&path, parent] {
        DWORD who = 0;
        PlatformInstanceLock *mine = platform_lock_instance(path.c_str(), &who);
        if (mine)
            return 1;
        return GetLastError() == ERROR_LOCK_VIOLATION && who == parent ? 0 : 2;
    };
    EXPECT_EQ(0, in_child(attempt));
    EXPECT_EQ("", TempDir::read(path)) << "nothing is written into the file";

    platform_unlock_instance(lock);
    EXPECT_EQ(1, in_child(attempt));
}

TEST(InstanceLock, AHolderThatDiesLeavesItFree) {
    TempDir temp("lock");
    ASSERT_TRUE(temp.ok());
    const std::string path = temp.file("instance.lock");
    int ready[2];
    ASSERT_EQ(0, pipe(ready));
    pid_t pid = fork();
    if (pid == 0) {
        // Takes the lock, says so, and is killed holding it.
        char byte = platform_lock_instance(path.c_str(), nullptr) ? 1 : 0;
        if (write(ready[1], &byte, 1) != 1)
            _exit(2);
        pause();
        _exit(3);
    }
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
    EXPECT_EQ(0, in_child([&path] {
        DWORD holder = 0;
        if (platform_lock_instance(path.c_str(), &holder))
            return 1;
        return platform_raise_instance(holder) ? 0 : 2;
    }));
    // The signal has arrived by now (it was sent before the child ended).
    std::vector<MSG> seen = pump();
    EXPECT_FALSE(IsIconic(main));
    bool restored = false;
    for (const MSG &m : only(seen, WM_SIZE))
        restored = restored || m.wParam == SIZE_RESTORED;
    EXPECT_TRUE(restored);
    platform_unlock_instance(lock);
}

} // namespace
