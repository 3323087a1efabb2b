// The administration commands' way into the service that serves their database: a
// socket in a folder of the service's user beside the file, and one in the user's
// registry of running services, made at each start, made again while it serves where
// gone or no longer where a command on the path looks, and gone at the stop; found by
// the path's name whatever its length and whatever became of the file's folder.
// Another local user reaches nothing through it, floods no log, learns nothing and
// takes no name that keeps the service's commands out; a command on the path of a
// file the service lost is refused by that service at once; a client that leaves,
// breaks or falls silent holds up nothing; a command that cannot reach a service that
// holds the file says so.
#include "ServiceFixture.h"

#include "TempDir.h"

#include <cerrno>
#include <csignal>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <grp.h>
#include <linux/capability.h>
#include <poll.h>
#include <set>
#include <sstream>
#include <stddef.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

// A namespace of its own: the unity build joins this file with others of the same helpers' names.
namespace way_in_test {

// Where the commands of the database `db` come in: the socket "socket" in the folder
// "<name>.commands" beside the file.
std::string way_in(const std::string &db) { return db + ".commands/socket"; }

bool there(const std::string &path) {
    struct stat st;
    return lstat(path.c_str(), &st) == 0;
}

// The address of a socket at a path, or of an abstract name (its leading NUL included).
struct Address {
    sockaddr_un where;
    socklen_t length = 0;
};
Address address_of(const std::string &name) {
    Address a;
    memset(&a.where, 0, sizeof(a.where));
    a.where.sun_family = AF_UNIX;
    const size_t n = std::min(name.size(), sizeof(a.where.sun_path) - 1);
    memcpy(a.where.sun_path, name.data(), n);
    a.length = socklen_t(offsetof(sockaddr_un, sun_path) + n + (name[0] ? 1 : 0));
    return a;
}

// A frame as the commands' socket carries it: its type, its length in 32 bits (the
// high byte first), its bytes.
std::string frame(char type, const std::string &data) {
    std::string bytes(1, type);
    for (int shift = 24; shift >= 0; shift -= 8)
        bytes += char((data.size() >> shift) & 0xFF);
    return bytes + data;
}

// The frames of a command's request: its hello, its words (as the command program
// sends them) and its standard input; the frame that ends it apart.
std::string request_frames(const std::vector<std::string> &words, const std::string &input) {
    std::string bytes = frame('V', "vantas-service commands 1");
    for (const std::string &word : std::vector<std::string>{"--hash-ops", "1", "--hash-mem-mib", "8"})
        bytes += frame('A', word);
    for (const std::string &word : words)
        bytes += frame('A', word);
    return bytes + frame('I', input);
}
const std::string RequestEnd = frame('G', "");

// Waits up to 30 s for a line of the log of `s` that holds one of `texts`.
bool log_shows(const ServiceTestServer &s, const std::vector<std::string> &texts) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    for (;;) {
        const std::string log = s.log();
        for (const std::string &text : texts)
            if (!log_lines_with(log, text).empty())
                return true;
        if (std::chrono::steady_clock::now() >= until)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

// The names at which the process `pid` listens on unix sockets, as /proc/net/unix
// shows them to anyone: a path, or an abstract name with its leading NUL.
std::vector<std::string> listening_names(pid_t pid) {
    std::set<std::string> inodes;
    const std::string fds = "/proc/" + std::to_string(pid) + "/fd";
    for (int fd = 0; fd < 4096; ++fd) {
        char text[64];
        const ssize_t n = readlink((fds + "/" + std::to_string(fd)).c_str(), text, sizeof(text) - 1);
        if (n > 9 && std::string(text, 8) == "socket:[")
            inodes.insert(std::string(text + 8, size_t(n) - 9));
    }
    std::vector<std::string> names;
    std::ifstream table("/proc/net/unix");
    std::string line;
    std::getline(table, line);
    while (std::getline(table, line)) {
        std::istringstream fields(line);
        std::string slot, count, protocol, flags, type, state, inode, name;
        fields >> slot >> count >> protocol >> flags >> type >> state >> inode >> name;
        if (flags == "00010000" && inodes.count(inode) && !name.empty())
            names.push_back(name[0] == '@' ? std::string(1, '\0') + name.substr(1) : name);
    }
    return names;
}

// Another local user: a child process of the user "nobody", its groups dropped; with
// `passes_permissions`, also with CAP_DAC_OVERRIDE, the most such a user can be short
// of root. It runs `act` and ends with what that returns, or CannotBecome; `act`
// makes system calls only, since another thread of the test may have held a lock at
// the fork.
enum : int { CannotBecome = 99 };
const uid_t Stranger = 65534;
template <class Act> pid_t as_stranger(bool passes_permissions, Act act) {
    const pid_t pid = fork();
    if (pid != 0)
        return pid;
    if (passes_permissions && prctl(PR_SET_KEEPCAPS, 1, 0, 0, 0) != 0)
        _exit(CannotBecome);
    if (setgroups(0, nullptr) != 0 || setresgid(Stranger, Stranger, Stranger) != 0 ||
        setresuid(Stranger, Stranger, Stranger) != 0)
        _exit(CannotBecome);
    if (passes_permissions) {
        __user_cap_header_struct head = {_LINUX_CAPABILITY_VERSION_3, 0};
        __user_cap_data_struct data[2] = {};
        data[0].effective = data[0].permitted = 1u << CAP_DAC_OVERRIDE;
        if (syscall(SYS_capset, &head, data) != 0)
            _exit(CannotBecome);
    }
    _exit(act());
}

// How the child `pid` ended: its exit code, -1 when it did not exit by itself.
int end_of(pid_t pid) {
    int status = 0;
    if (waitpid(pid, &status, 0) != pid)
        return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Puts the database of `s`, with one player, in its folder "data" of mode `mode`,
// which other users may reach (they may pass through the service's folder); false
// when it cannot.
bool in_folder_for_others(ServiceTestServer &s, mode_t mode) {
    if (!s.dir.ok())
        return false;
    chmod(s.dir.path.c_str(), 0711);
    const std::string data = s.dir.make_dir("data");
    chmod(data.c_str(), mode);
    s.db_file = data + "/service.db";
    return s.add_player("ann", "Ann", "ann-secret");
}

// Why a test of another user cannot run here; empty when it can.
std::string no_other_user() {
    if (geteuid() != 0)
        return "not running as root: no process of another user can be made";
    return "";
}

// The socket lives beside the file the path leads to, in a folder of the service's
// user closed to others, while the service serves: for a path longer than a socket's
// address holds, and through a symbolic link. A stop removes it; one a killed service
// left makes a command run on the file alone, and the next start makes it anew.
TEST(ServiceWayIn, TheSocketLivesBesideTheFileWhileTheServiceServes) {
    struct Case {
        const char *name;
        bool long_path;
        bool through_link;
    };
    const Case cases[] = {
        {"a short path", false, false},
        {"a path longer than a socket's address holds", true, false},
        {"a symbolic link to the file", false, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ServiceTestServer s;
        ASSERT_TRUE(s.dir.ok());
        const std::string folder =
            c.long_path ? s.dir.make_dir(std::string(100, 'a') + "/" + std::string(100, 'b')) : s.dir.make_dir("real");
        const std::string file = folder + "/service.db";
        if (c.long_path) {
            ASSERT_GT(way_in(file).size(), sizeof(sockaddr_un::sun_path));
        }
        s.db_file = file;
        ASSERT_TRUE(s.add_player("ann", "Ann", "ann-secret"));
        if (c.through_link) {
            ASSERT_EQ(0, symlink(file.c_str(), s.dir.file("l.db").c_str()));
            s.db_file = s.dir.file("l.db");
        }
        ASSERT_TRUE(s.start()) << s.log();
        struct stat st;
        ASSERT_EQ(0, lstat((file + ".commands").c_str(), &st));
        EXPECT_TRUE(S_ISDIR(st.st_mode));
        EXPECT_EQ(0700u, st.st_mode & 0777);
        EXPECT_EQ(geteuid(), st.st_uid);
        ASSERT_EQ(0, lstat(way_in(file).c_str(), &st));
        EXPECT_TRUE(S_ISSOCK(st.st_mode));
        std::string out;
        EXPECT_EQ(0, s.admin({"add-player", "cid", "Cid"}, "cid-secret\n", &out)) << out;
        EXPECT_EQ(0, s.stop()) << s.log();
        EXPECT_FALSE(there(file + ".commands")) << "left at the stop";
        ASSERT_TRUE(s.start()) << s.log();
        s.kill_hard();
        EXPECT_TRUE(there(way_in(file))) << "a killed service removes nothing";
        EXPECT_EQ(0, s.admin({"players"}, "", &out)) << out;
        EXPECT_NE(std::string::npos, out.find("Cid")) << out;
        ASSERT_TRUE(s.start()) << s.log();
        EXPECT_EQ(0, s.admin({"add-player", "dan", "Dan"}, "dan-secret\n", &out)) << out;
        EXPECT_EQ(0, s.stop()) << s.log();
        EXPECT_FALSE(there(file + ".commands")) << "left at the stop";
        // Both additions went through a service; the look at the players after the kill did not.
        EXPECT_EQ(2u, log_lines_with(s.log(), "vantas-service: ran add-player").size()) << s.log();
        EXPECT_EQ(0u, log_lines_with(s.log(), "vantas-service: ran players").size()) << s.log();
    }
}

// A command run by another user (not root) while a service of root serves a file
// that user may read and write: the way in is closed to it, so the service hears
// nothing of it and logs nothing; the command says why and what to do, and does
// nothing. As root only: another user is needed for it.
TEST(ServiceWayIn, ACommandOfAnotherUserReachesNothingAndSaysWhy) {
    PlainUser user;
    if (!user.other)
        GTEST_SKIP() << "not running as root: no other user to run the command as";
    if (!user.unavailable().empty())
        GTEST_SKIP() << user.unavailable();
    ServiceTestServer s;
    ASSERT_TRUE(in_folder_for_others(s, 01777));
    chmod(s.db().c_str(), 0666);
    ASSERT_TRUE(s.start()) << s.log();
    s.runner = user.runner();
    s.binary = user.reachable(s.binary, s.dir.path);
    const std::string why = user.cannot_start(s.binary);
    if (!why.empty())
        GTEST_SKIP() << why;
    std::string out, err;
    EXPECT_EQ(1, s.admin_to({"add-player", "eve", "Eve"}, "eve-secret\n", &out, &err));
    EXPECT_NE(std::string::npos,
              err.find(s.db() + " is in use, and the commands of a service of it come in through " + s.db() +
                       ".commands, which is user 0's alone: this user (" + std::to_string(user.uid) +
                       ") cannot enter it"))
        << err;
    EXPECT_NE(std::string::npos, err.find("Nothing was sent to it and nothing was done")) << err;
    EXPECT_EQ("", out);
    s.runner.clear();
    s.binary = VANTAS_SERVICE_BINARY;
    std::string listed;
    EXPECT_EQ(0, s.admin({"players"}, "", &listed));
    EXPECT_EQ(std::string::npos, listed.find("eve")) << listed;
    EXPECT_EQ(0, s.stop()) << s.log();
    EXPECT_EQ(0u, log_lines_with(s.log(), "user " + std::to_string(user.uid)).size()) << s.log();
    EXPECT_EQ(1u, log_lines_with(s.log(), "vantas-service: ran ").size()) << s.log();
}

// Another user floods every name the service listens at (as anyone may read them in
// /proc/net/unix) and its way in: as a plain user it reaches none; with
// CAP_DAC_OVERRIDE, the most it can be short of root, each connection is refused
// with an answer that names neither the file nor the service's user, the log has one
// line of them (then a count a minute), and the service's commands are carried out
// meanwhile.
TEST(ServiceWayIn, AFloodOfAnotherUsersConnectionsFloodsNoLogAndLearnsNothing) {
    const std::string no_user = no_other_user();
    if (!no_user.empty())
        GTEST_SKIP() << no_user;
    const int connections = 1000;
    ServiceTestServer s;
    ASSERT_TRUE(in_folder_for_others(s, 0755));
    ASSERT_TRUE(s.start()) << s.log();
    std::vector<std::string> names = listening_names(s.pid());
    names.push_back(way_in(s.db()));
    std::vector<Address> targets;
    for (const std::string &name : names)
        targets.push_back(address_of(name));
    // What a stranger got: the connections made, and the first answer.
    struct Got {
        int connected = 0;
        size_t kept = 0;
        char answer[1024] = {};
    };
    auto flood = [&](bool passes, int each, Got *got) {
        int result[2];
        if (pipe(result) != 0)
            return -1;
        const pid_t pid = as_stranger(passes, [&] {
            Got g;
            size_t &kept = g.kept;
            for (const Address &a : targets)
                for (int i = 0; i < each; ++i) {
                    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
                    if (fd < 0 || connect(fd, reinterpret_cast<const sockaddr *>(&a.where), a.length) != 0) {
                        if (fd >= 0)
                            close(fd);
                        continue;
                    }
                    ++g.connected;
                    // The first answer is waited for longest: it is the one looked at.
                    pollfd p = {fd, POLLIN, 0};
                    const int wait_ms = kept == 0 ? 30000 : 5000;
                    for (ssize_t n = 1; n > 0 && kept < sizeof(g.answer) - 1 && poll(&p, 1, wait_ms) == 1;) {
                        n = read(fd, g.answer + kept, sizeof(g.answer) - 1 - kept);
                        kept += n > 0 ? size_t(n) : 0;
                    }
                    close(fd);
                }
            return write(result[1], &g, sizeof(g)) == ssize_t(sizeof(g)) ? 0 : 1;
        });
        close(result[1]);
        const bool read_whole = pid > 0 && read(result[0], got, sizeof(*got)) == ssize_t(sizeof(*got));
        close(result[0]);
        const int ended = pid > 0 ? end_of(pid) : -1;
        return read_whole ? ended : ended == 0 ? -1 : ended;
    };
    Got plain;
    const int plain_ended = flood(false, 1, &plain);
    if (plain_ended == CannotBecome)
        GTEST_SKIP() << "no process of the user " << Stranger << " can be made here";
    ASSERT_EQ(0, plain_ended);
    EXPECT_EQ(0, plain.connected) << "a plain user of another uid reached the service: "
                                  << std::string(plain.answer, plain.kept);
    Got capable;
    int capable_ended = -1;
    std::thread flooding([&] { capable_ended = flood(true, connections, &capable); });
    for (const char *login : {"p1", "p2", "p3"}) {
        std::string out;
        EXPECT_EQ(0, s.admin({"add-player", login, login}, "secret-of-a-player\n", &out)) << out;
    }
    flooding.join();
    if (capable_ended == CannotBecome)
        GTEST_SKIP() << "no process of the user " << Stranger << " with CAP_DAC_OVERRIDE can be made here";
    ASSERT_EQ(0, capable_ended);
    EXPECT_EQ(connections, capable.connected);
    const std::string answer(capable.answer, capable.kept);
    EXPECT_NE(std::string::npos, answer.find("takes commands of its own user and root only")) << answer;
    EXPECT_EQ(std::string::npos, answer.find(s.dir.path)) << answer;
    EXPECT_EQ(std::string::npos, answer.find("service.db")) << answer;
    EXPECT_EQ(std::string::npos, answer.find("(0)")) << answer;
    EXPECT_EQ(0, s.stop()) << s.log();
    const std::vector<std::string> lines = log_lines_with(s.log(), "user " + std::to_string(Stranger));
    EXPECT_GE(2u, lines.size()) << s.log().substr(0, 4096);
    EXPECT_EQ(1u, log_lines_with(s.log(), "commands of user " + std::to_string(Stranger) + ": refused").size())
        << s.log().substr(0, 4096);
    EXPECT_EQ(3u, log_lines_with(s.log(), "vantas-service: ran add-player").size()) << s.log().substr(0, 4096);
}

// Before the service starts, another user takes the name of its way in, in a folder
// others may write into (as /tmp is): a folder of its own with a socket listening
// there, a symbolic link to one, or a file; and an abstract socket named after the
// file's identity, which anyone may take. The service says so in its log and takes
// its commands through a folder of another name; the service's user's commands are
// carried out, the stranger is sent nothing, and at the stop the service removes
// only what it made.
TEST(ServiceWayIn, ANameTakenByAnotherUserBeforeAStartKeepsNoCommandOut) {
    const std::string no_user = no_other_user();
    if (!no_user.empty())
        GTEST_SKIP() << no_user;
    enum Takes { AFolder, ALink, AFile };
    struct Case {
        const char *name;
        Takes takes;
        const char *logged;
    };
    const Case cases[] = {
        {"a folder of its own with a socket listening", AFolder, "is a folder of user 65534"},
        {"a symbolic link to a folder of its own", ALink, "is a symbolic link of user 65534"},
        {"a file", AFile, "is a file of user 65534"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ServiceTestServer s;
        ASSERT_TRUE(in_folder_for_others(s, 01777));
        const std::string data = s.dir.file("data");
        struct stat st;
        ASSERT_EQ(0, stat(s.db().c_str(), &st));
        const std::string name = s.db() + ".commands";
        const std::string own_folder = data + "/stranger";
        const std::string folder = c.takes == ALink ? own_folder : name;
        const Address abstract = address_of(std::string(1, '\0') + "vantas-service:" +
                                            std::to_string(uint64_t(st.st_dev)) + ":" +
                                            std::to_string(uint64_t(st.st_ino)));
        const Address listening = address_of(folder + "/socket");
        // The stranger's pipes: `ready` to the test, `done` from it; the stranger ends at the latest with the test.
        struct Held {
            int ready[2] = {-1, -1}, done[2] = {-1, -1};
            pid_t pid = -1;
            ~Held() {
                for (int fd : {ready[0], ready[1], done[0], done[1]})
                    if (fd >= 0)
                        close(fd);
                if (pid > 0) {
                    kill(pid, SIGKILL);
                    waitpid(pid, nullptr, 0);
                }
            }
        } held;
        int *ready = held.ready, *done = held.done;
        ASSERT_EQ(0, pipe(ready));
        ASSERT_EQ(0, pipe(done));
        const pid_t stranger = as_stranger(false, [&] {
            close(ready[0]);
            close(done[1]);
            int fds[2] = {socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0),
                          socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0)};
            bool took = fds[0] >= 0 && fds[1] >= 0 &&
                        bind(fds[0], reinterpret_cast<const sockaddr *>(&abstract.where), abstract.length) == 0 &&
                        listen(fds[0], 16) == 0;
            if (c.takes == AFile) {
                const int file = open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0666);
                took = took && file >= 0;
                close(fds[1]);
                fds[1] = -1;
            } else {
                took = took && mkdir(folder.c_str(), 0777) == 0 && chmod(folder.c_str(), 0777) == 0 &&
                       bind(fds[1], reinterpret_cast<const sockaddr *>(&listening.where), listening.length) == 0 &&
                       listen(fds[1], 16) == 0 && (c.takes != ALink || symlink("stranger", name.c_str()) == 0);
            }
            if (write(ready[1], took ? "y" : "n", 1) != 1 || !took)
                return 1;
            char go;
            if (read(done[0], &go, 1) != 1)
                return 1;
            // What came meanwhile: any connection, any byte.
            unsigned char heard = 0;
            for (int fd : fds)
                for (int taken; fd >= 0 && (taken = accept(fd, nullptr, nullptr)) >= 0; close(taken))
                    heard = 1;
            return write(ready[1], &heard, 1) == 1 ? 0 : 1;
        });
        ASSERT_GT(stranger, 0);
        held.pid = stranger;
        close(ready[1]);
        close(done[0]);
        ready[1] = done[0] = -1;
        char took = 0;
        if (read(ready[0], &took, 1) != 1 || took != 'y') {
            held.pid = -1;
            if (end_of(stranger) == CannotBecome)
                GTEST_SKIP() << "no process of the user " << Stranger << " can be made here";
            FAIL() << "the stranger could not take the names";
        }
        ASSERT_TRUE(s.start()) << s.log();
        EXPECT_TRUE(log_shows(s, {"not a folder of the service's user: the commands of " + s.db() + " come in"}))
            << s.log();
        const std::vector<std::string> said = log_lines_with(s.log(), "not a folder of the service's user");
        ASSERT_EQ(1u, said.size()) << s.log();
        EXPECT_NE(std::string::npos, said[0].find(name + " " + c.logged)) << said[0];
        std::string out;
        EXPECT_EQ(0, s.admin({"add-player", "cid", "Cid"}, "cid-secret\n", &out)) << out;
        EXPECT_EQ("added cid as \"Cid\"\n", out);
        EXPECT_EQ(0, s.admin({"players"}, "", &out)) << out;
        EXPECT_NE(std::string::npos, out.find("Cid")) << out;
        EXPECT_EQ(1, write(done[1], "x", 1));
        unsigned char heard = 1;
        EXPECT_EQ(1, read(ready[0], &heard, 1));
        EXPECT_EQ(0, heard) << "the stranger was reached";
        held.pid = -1;
        EXPECT_EQ(0, end_of(stranger));
        EXPECT_EQ(0, s.stop()) << s.log();
        EXPECT_EQ(2u, log_lines_with(s.log(), "vantas-service: ran ").size()) << s.log();
        // The stranger's name is left as it was; the folder the service made is gone.
        ASSERT_EQ(0, lstat(name.c_str(), &st));
        EXPECT_EQ(Stranger, st.st_uid);
        for (const auto &entry : std::filesystem::directory_iterator(data)) {
            const std::string left = entry.path().filename().string();
            EXPECT_TRUE(left == "service.db" || left == "service.db-journal" || left == "service.db.commands" ||
                        left == "stranger")
                << left << " was left";
        }
    }
}

// A command run on the path of a file the service lost while it serves (removed,
// moved away, or another file renamed over it) reaches that service, which refuses
// it at once and says why: no file is made at the path, and none there is written.
TEST(ServiceWayIn, ACommandOnThePathOfAFileTheServiceLostIsRefusedByIt) {
    struct Case {
        const char *name;
        const char *from; // renamed to `to`, or removed when `to` is empty
        const char *to;
    };
    const Case cases[] = {
        {"the file removed", "service.db", ""},
        {"the file moved away", "service.db", "moved.db"},
        {"another file renamed over it", "other.db", "service.db"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ServiceTestServer s;
        ASSERT_TRUE(s.dir.ok());
        ASSERT_TRUE(s.add_player("ann", "Ann", "ann-secret"));
        const std::string other = s.dir.write("other.db", TempDir::read(s.db()));
        ASSERT_TRUE(s.start()) << s.log();
        if (*c.to)
            ASSERT_EQ(0, rename(s.dir.file(c.from).c_str(), s.dir.file(c.to).c_str()));
        else
            ASSERT_EQ(0, unlink(s.dir.file(c.from).c_str()));
        const std::string before = there(s.db()) ? TempDir::read(s.db()) : std::string();
        std::string out;
        EXPECT_EQ(1, s.admin({"add-player", "zed", "Zed"}, "zed-secret\n", &out)) << out;
        EXPECT_NE(std::string::npos,
                  out.find("the service that serves " + s.db() + " stopped taking results when its files were "
                                                                  "changed under it"))
            << out;
        EXPECT_EQ(std::string::npos, out.find("added zed")) << out;
        if (before.empty()) {
            EXPECT_FALSE(there(s.db())) << "a file was made at the path";
        } else {
            EXPECT_TRUE(TempDir::read(s.db()) == before) << "the file at the path was written into";
        }
        EXPECT_EQ(0, s.stop()) << s.log();
        EXPECT_EQ(1u, log_lines_with(s.log(), "vantas-service: ran add-player").size()) << s.log();
    }
}

// A client that leaves once its request is whole, or midway through it: the service
// runs nothing it did not get whole, carries out or not one that came whole (as the
// moment it saw the client leave tells), says in its log which, and goes on taking
// commands and stopping.
TEST(ServiceWayIn, AClientThatLeavesAfterItsRequestHoldsUpNothing) {
    struct Case {
        const char *name;
        bool whole;
    };
    const Case cases[] = {{"it leaves once its request is whole", true}, {"it leaves midway through it", false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ServiceTestServer s;
        ASSERT_TRUE(s.dir.ok());
        ASSERT_TRUE(s.add_player("ann", "Ann", "ann-secret"));
        ASSERT_TRUE(s.start()) << s.log();
        const Address a = address_of(way_in(s.db()));
        const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        ASSERT_EQ(0, connect(fd, reinterpret_cast<const sockaddr *>(&a.where), a.length)) << strerror(errno);
        const std::string bytes =
            request_frames({"add-player", "zed", "Zed"}, "zed-secret\n") + (c.whole ? RequestEnd : std::string());
        ASSERT_EQ(ssize_t(bytes.size()), write(fd, bytes.data(), bytes.size()));
        close(fd);
        const std::string me = "process " + std::to_string(getpid());
        const std::string not_run = "a command of " + me + " ended before it was run: it was not run";
        const std::string ran = "ran add-player of " + me + ", user " + std::to_string(geteuid()) + ": exit code 0";
        const std::string unanswered = "the answer to a command of " + me + " could not be sent";
        const std::string cut = "a command of " + me + ": it ended the connection before its request was whole; "
                                                       "nothing was done";
        const std::vector<std::string> told = {c.whole ? unanswered : cut, c.whole ? not_run : cut};
        EXPECT_TRUE(log_shows(s, told)) << s.log();
        std::string out;
        EXPECT_EQ(0, s.admin({"add-player", "cid", "Cid"}, "cid-secret\n", &out)) << out;
        EXPECT_EQ(0, s.stop()) << s.log();
        const bool carried_out = !log_lines_with(s.log(), ran).empty();
        EXPECT_EQ(carried_out, !log_lines_with(s.log(), unanswered).empty()) << s.log();
        EXPECT_EQ(c.whole && !carried_out, !log_lines_with(s.log(), not_run).empty()) << s.log();
        EXPECT_TRUE(c.whole || !carried_out) << s.log();
        EXPECT_EQ(0, s.admin({"players"}, "", &out)) << out;
        EXPECT_EQ(carried_out, out.find("Zed") != std::string::npos) << out;
        EXPECT_NE(std::string::npos, out.find("Cid")) << out;
    }
}

// A listener at the way in of a database that answers a command as no service does:
// it closes at once, sends a frame longer than a command takes or one it does not
// know, or says nothing. The command ends with its reason, does not wait for ever,
// and never opens the file itself: what the service did is not known.
TEST(ServiceWayIn, ABrokenOrSilentListenerEndsTheCommandWithItsReason) {
    struct Case {
        const char *name;
        std::string answer; // written once the connection is taken; "close": its side closed at once
        const char *says;
    };
    const std::vector<Case> cases = {
        {"it closes at once", "close", "ended the connection before it answered"},
        {"a frame too long", std::string("O\xff\xff\xff\xff", 5), "sent a frame longer than 1048576 bytes"},
        {"a frame of no known kind", std::string("Z\0\0\0\0", 5), "answered in a way this command does not understand"},
        {"it says nothing", "", "sent nothing for 10 s before it answered"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ServiceTestServer s;
        ASSERT_TRUE(s.dir.ok());
        ASSERT_TRUE(s.add_player("ann", "Ann", "ann-secret"));
        ASSERT_EQ(0, mkdir((s.db() + ".commands").c_str(), 0700));
        const Address a = address_of(way_in(s.db()));
        const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        ASSERT_EQ(0, bind(fd, reinterpret_cast<const sockaddr *>(&a.where), a.length));
        ASSERT_EQ(0, listen(fd, 4));
        std::thread listener([&] {
            const int taken = accept(fd, nullptr, nullptr);
            if (taken < 0)
                return;
            if (c.answer == "close")
                shutdown(taken, SHUT_WR);
            else if (!c.answer.empty() && write(taken, c.answer.data(), c.answer.size()) < 0)
                ADD_FAILURE() << "cannot answer";
            char skipped[4096];
            while (read(taken, skipped, sizeof(skipped)) > 0) {
            }
            close(taken);
        });
        std::string out, err;
        EXPECT_EQ(1, s.admin_to({"add-player", "eve", "Eve"}, "eve-secret\n", &out, &err));
        // A command that never came leaves the listener waiting: woken here.
        shutdown(fd, SHUT_RDWR);
        listener.join();
        close(fd);
        EXPECT_NE(std::string::npos, err.find(c.says)) << err;
        EXPECT_NE(std::string::npos, err.find("whether the command was carried out is not known")) << err;
        std::string listed;
        EXPECT_EQ(0, s.admin({"players"}, "", &listed));
        EXPECT_EQ(std::string::npos, listed.find("eve")) << "the command opened the file itself: " << listed;
    }
}

// The lines of the service's log that say it ran a command `command`.
size_t runs_of(const ServiceTestServer &s, const std::string &command) {
    return log_lines_with(s.log(), "vantas-service: ran " + command + " of").size();
}

// Whether the log of the serving `s` says within 30 s that it ran `command` `n`
// times: its lines go out through a queue, after the answer.
bool ran(const ServiceTestServer &s, const std::string &command, size_t n) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (runs_of(s, command) < n && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return runs_of(s, command) == n;
}

// The names in `folder` that end in ".commands" or hold ".commands-": ways in left there.
std::vector<std::string> ways_in_left(const std::string &folder) {
    std::vector<std::string> left;
    for (const auto &entry : std::filesystem::directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        if (name.find(".commands") != std::string::npos)
            left.push_back(name);
    }
    return left;
}

// The command line that starts a program in a mount namespace of its own, where
// `folder` is bound over `at` ("$$" in it names the program's process), with the
// folders of /tmp that `kept` lie in still there when `at` is /tmp; the program and its
// arguments after it. Empty, with why in `why`, where that cannot be made (not root,
// no unshare).
std::vector<std::string> bound_over(const std::string &folder, const std::string &at,
                                    const std::vector<std::string> &kept, std::string *why) {
    if (geteuid() != 0) {
        *why = "not running as root: no mount namespace can be made";
        return {};
    }
    std::string script;
    for (const std::string &path : kept) {
        if (at != "/tmp" || path.rfind("/tmp/", 0) != 0)
            continue;
        const std::string top = path.substr(5, path.find('/', 5) - 5);
        mkdir((folder + "/" + top).c_str(), 0700);
        script += "mount --bind \"/tmp/" + top + "\" \"" + folder + "/" + top + "\" && ";
    }
    script += "mount --rbind \"" + folder + "\" " + at + " && exec \"$@\"";
    const std::vector<std::string> runner = {"/usr/bin/unshare", "--mount", "--propagation", "private",
                                             "--",           "/bin/sh", "-c",           script,
                                             "sh"};
    std::vector<std::string> args = runner;
    args.push_back("/bin/true");
    int status = -1;
    const pid_t pid = spawn_program(args.front(), environment_with({}), "", "/dev/null", args);
    if (pid > 0)
        waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        *why = "no mount namespace with a folder bound over " + at + " can be made here";
        return {};
    }
    return runner;
}

// A command at the default path, while the service serves its file, after the
// file's folder was renamed or removed: the command reaches the service, which
// refuses it, and no file is made at the path. It used to find no way in, make the
// folders and a new file, and say it added the player, into a file that the
// service's advice then replaced.
TEST(ServiceWayIn, ACommandAtTheDefaultPathReachesItsServiceWhateverBecameOfItsFolder) {
    struct Case {
        const char *name;
        bool removed; // else renamed
    };
    const Case cases[] = {{"the folder renamed", false}, {"the folder removed", true}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ServiceTestServer s;
        ASSERT_TRUE(s.dir.ok());
        s.own_group = true;
        const std::string home = s.dir.make_dir("home");
        const std::string folder = home + "/.local/share/vantas-service";
        s.names_db = false;
        s.environment = {"HOME=" + home, "XDG_DATA_HOME"};
        s.db_file = folder + "/service.db";
        ASSERT_TRUE(s.add_player("ann", "Ann", "ann-secret"));
        ASSERT_TRUE(s.start()) << s.log();
        if (c.removed) {
            // With the service held still: removed in place while it serves, the folder
            // would get its way in again from the service while it is emptied.
            int status = 0;
            ASSERT_EQ(0, kill(s.pid(), SIGSTOP));
            ASSERT_EQ(s.pid(), waitpid(s.pid(), &status, WUNTRACED));
            std::error_code failed;
            std::filesystem::remove_all(folder, failed);
            kill(s.pid(), SIGCONT);
            ASSERT_FALSE(failed) << failed.message();
        } else {
            ASSERT_EQ(0, rename(folder.c_str(), (folder + ".renamed").c_str()));
        }
        std::string out;
        EXPECT_EQ(1, s.admin({"add-player", "zed", "Zed"}, "zed-secret\n", &out)) << out;
        EXPECT_NE(std::string::npos, out.find("stopped taking results")) << out;
        EXPECT_EQ(std::string::npos, out.find("added zed")) << out;
        // No database at the path; where the folder went with the file, the service
        // made it again for the copy of what it took, which the refusal names.
        EXPECT_FALSE(there(s.db_file)) << "a file was made at the path";
        EXPECT_EQ(c.removed, there(folder));
        EXPECT_EQ(c.removed, out.find(s.db_file + ".served-") != std::string::npos) << out;
        EXPECT_EQ(0, s.stop()) << s.log();
        EXPECT_EQ(1u, runs_of(s, "add-player")) << s.log();
    }
}

// While it serves, the service makes its way in again where a command on the path
// looks: after it was removed, after the file was moved and a link put at its path
// (the command looks beside the file the link leads to), and after the link it was
// started on was replaced by its file. A command reaches it through the registry and,
// run with a registry of its own, beside the file, within its usual wait; the ways in
// it replaced are gone, and at the stop every one. Each command used to wait 10 s and
// end saying the file was in use.
TEST(ServiceWayIn, TheWayInIsMadeAgainWhereACommandOnThePathLooks) {
    enum Change { Removed, MovedAndLinked, LinkReplacedByTheFile };
    struct Case {
        const char *name;
        Change change;
    };
    const Case cases[] = {
        {"its way in removed", Removed},
        {"the file moved and a link put at its path", MovedAndLinked},
        {"the link it was started on replaced by its file", LinkReplacedByTheFile},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ServiceTestServer s;
        ASSERT_TRUE(s.dir.ok());
        const std::string path = s.dir.file("service.db"), real = s.dir.file("real.db");
        if (c.change == LinkReplacedByTheFile) {
            s.db_file = real;
            ASSERT_TRUE(s.add_player("ann", "Ann", "ann-secret"));
            ASSERT_EQ(0, symlink("real.db", path.c_str()));
            s.db_file = path;
        } else {
            ASSERT_TRUE(s.add_player("ann", "Ann", "ann-secret"));
        }
        ASSERT_TRUE(s.start()) << s.log();
        std::error_code failed;
        if (c.change == Removed) {
            std::filesystem::remove_all(path + ".commands", failed);
            ASSERT_FALSE(failed) << failed.message();
        } else if (c.change == MovedAndLinked) {
            ASSERT_EQ(0, rename(path.c_str(), real.c_str()));
            ASSERT_EQ(0, symlink("real.db", path.c_str()));
        } else {
            ASSERT_EQ(0, rename(real.c_str(), path.c_str()));
        }
        // Through the registry, then beside the file alone.
        const TempDir other("run");
        ASSERT_TRUE(other.ok());
        const std::vector<std::string> environments[] = {{}, {"XDG_RUNTIME_DIR=" + other.path}};
        const char *logins[] = {"cid", "dan"}, *aliases[] = {"Cid", "Dan"};
        for (int way = 0; way < 2; ++way) {
            SCOPED_TRACE(way == 0 ? "through the registry" : "beside the file");
            s.environment = environments[way];
            std::string out;
            const int code = s.admin({"add-player", logins[way], aliases[way]}, "a-good-secret\n", &out);
            // The service's answer, whichever it is: it ran the command.
            EXPECT_TRUE(ran(s, "add-player", size_t(way + 1))) << s.log();
            EXPECT_EQ(std::string::npos, out.find("is in use by")) << out;
            if (c.change == Removed) {
                EXPECT_EQ(0, code) << out;
            }
        }
        s.environment.clear();
        const std::vector<std::string> before_stop = ways_in_left(s.dir.path);
        EXPECT_EQ(1u, before_stop.size()) << "ways in beside the file: " << before_stop.size();
        EXPECT_EQ(0, s.stop()) << s.log();
        EXPECT_TRUE(ways_in_left(s.dir.path).empty()) << "a way in was left at the stop";
    }
}

// Root's command on a file a service of another user serves reaches that service,
// which lets root in: in a folder of the service's user, and where the service is run
// by the file's owner in a folder of a third user (the command trusts the file's
// owner). As root only: other users are needed for it.
TEST(ServiceWayIn, RootsCommandReachesAServiceOfAnotherUser) {
    PlainUser user;
    if (!user.other)
        GTEST_SKIP() << "not running as root: no service of another user can be run";
    if (!user.unavailable().empty())
        GTEST_SKIP() << user.unavailable();
    struct Case {
        const char *name;
        uid_t folder_owner; // 0: the service's user
    };
    const Case cases[] = {
        {"in a folder of the service's user", 0},
        {"run by the file's owner in a folder of a third user", 65533},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ServiceTestServer s;
        ASSERT_TRUE(s.dir.ok());
        const std::string folder = serve_as(user, s);
        const std::string why = user.cannot_start(s.binary);
        if (!why.empty())
            GTEST_SKIP() << why;
        ASSERT_TRUE(s.add_player("ann", "Ann", "ann-secret"));
        if (c.folder_owner) {
            ASSERT_EQ(0, chown(folder.c_str(), c.folder_owner, c.folder_owner));
            ASSERT_EQ(0, chmod(folder.c_str(), 01777));
        }
        ASSERT_TRUE(s.start()) << s.log();
        s.runner.clear();
        s.binary = VANTAS_SERVICE_BINARY;
        std::string out;
        EXPECT_EQ(0, s.admin({"add-player", "cid", "Cid"}, "cid-secret\n", &out)) << out;
        EXPECT_EQ("added cid as \"Cid\"\n", out);
        EXPECT_EQ(0, s.stop()) << s.log();
        EXPECT_EQ(1u, log_lines_with(s.log(), "vantas-service: ran add-player of process").size()) << s.log();
        EXPECT_EQ(1u, log_lines_with(s.log(), ", user 0: exit code 0").size()) << s.log();
    }
}

// --db a symbolic link that leads on relative to its own folder, the service run in
// that folder and the command in another, naming it absolute or relative to where it
// runs: the command reaches the service.
TEST(ServiceWayIn, ARelativeLinkAtTheDbIsFollowedFromItsOwnFolder) {
    ServiceTestServer s;
    ASSERT_TRUE(s.dir.ok());
    s.dir.make_dir("data");
    s.db_file = s.dir.file("data/service.db");
    ASSERT_TRUE(s.add_player("ann", "Ann", "ann-secret"));
    ASSERT_EQ(0, symlink("data/service.db", s.dir.file("l.db").c_str()));
    s.db_file = "l.db";
    {
        const CurrentDir in(s.dir.path);
        ASSERT_TRUE(in.ok());
        ASSERT_TRUE(s.start()) << s.log();
    }
    const std::string elsewhere = s.dir.make_dir("elsewhere");
    const CurrentDir in(elsewhere);
    ASSERT_TRUE(in.ok());
    struct Case {
        const char *name;
        std::string db;
        const char *login, *alias;
    };
    const Case cases[] = {
        {"named absolute", s.dir.file("l.db"), "cid", "Cid"},
        {"named relative to the command's folder", "../l.db", "dan", "Dan"},
    };
    size_t done = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        s.db_file = c.db;
        std::string out;
        EXPECT_EQ(0, s.admin({"add-player", c.login, c.alias}, "a-good-secret\n", &out)) << out;
        EXPECT_TRUE(ran(s, "add-player", ++done)) << s.log();
    }
    EXPECT_EQ(0, s.stop()) << s.log();
}

// Where XDG_RUNTIME_DIR names no folder of the user closed to others, the services
// of the user are found in /tmp/vantas-service-<uid>, and where another user took
// that name first, in a folder of a spare name beside it: a command at the path of a
// file whose folder was renamed reaches the service there, the other user's folder
// gets nothing, and the stop leaves no entry. In a /tmp of the test's own (a mount
// namespace): as root only.
TEST(ServiceWayIn, ServicesAreFoundInTmpWhereTheRuntimeFolderIsNoneOfTheirs) {
    const std::string no_user = no_other_user();
    if (!no_user.empty())
        GTEST_SKIP() << no_user;
    const TempDir tmp("tmp");
    ASSERT_TRUE(tmp.ok());
    ASSERT_EQ(0, chmod(tmp.path.c_str(), 01777));
    const std::string name = tmp.file("vantas-service-" + std::to_string(geteuid()));
    const pid_t stranger = as_stranger(false, [&] { return mkdir(name.c_str(), 0777) == 0 ? 0 : 1; });
    ASSERT_GT(stranger, 0);
    const int took = end_of(stranger);
    if (took == CannotBecome)
        GTEST_SKIP() << "no process of the user " << Stranger << " can be made here";
    ASSERT_EQ(0, took);
    struct Case {
        const char *name;
        bool open_folder; // else not set
    };
    const Case cases[] = {{"XDG_RUNTIME_DIR not set", false}, {"XDG_RUNTIME_DIR open to others", true}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ServiceTestServer s;
        ASSERT_TRUE(s.dir.ok());
        std::string why;
        const std::vector<std::string> runner = bound_over(tmp.path, "/tmp", {s.dir.path, s.binary}, &why);
        if (runner.empty())
            GTEST_SKIP() << why;
        const std::string open = s.dir.make_dir("open");
        ASSERT_EQ(0, chmod(open.c_str(), 0755));
        s.environment = {c.open_folder ? "XDG_RUNTIME_DIR=" + open : "XDG_RUNTIME_DIR"};
        s.runner = runner;
        s.db_file = s.dir.make_dir("data") + "/service.db";
        std::string out;
        ASSERT_EQ(0, s.admin({"add-player", "ann", "Ann"}, "ann-secret\n", &out)) << out;
        ASSERT_TRUE(s.start()) << s.log();
        EXPECT_EQ(1u, log_lines_with(s.log(), "/tmp/vantas-service-" + std::to_string(geteuid()) +
                                                  " is a folder of user 65534, not a folder of the service's user")
                          .size())
            << s.log();
        ASSERT_EQ(0, rename(s.dir.file("data").c_str(), s.dir.file("data2").c_str()));
        EXPECT_EQ(1, s.admin({"add-player", "zed", "Zed"}, "zed-secret\n", &out)) << out;
        EXPECT_NE(std::string::npos, out.find("stopped taking results")) << out;
        EXPECT_FALSE(there(s.dir.file("data"))) << "a folder was made at the path";
        // The spare folder of the service's user, closed to others, with its one entry.
        std::vector<std::string> spares;
        for (const auto &entry : std::filesystem::directory_iterator(tmp.path))
            if (entry.path().string().rfind(name + "-", 0) == 0)
                spares.push_back(entry.path().string());
        ASSERT_EQ(1u, spares.size());
        struct stat st;
        ASSERT_EQ(0, lstat(spares[0].c_str(), &st));
        EXPECT_TRUE(S_ISDIR(st.st_mode));
        EXPECT_EQ(0700u, st.st_mode & 0777);
        EXPECT_EQ(geteuid(), st.st_uid);
        EXPECT_EQ(1, std::distance(std::filesystem::directory_iterator(spares[0]), {}));
        EXPECT_EQ(0, s.stop()) << s.log();
        EXPECT_EQ(0, std::distance(std::filesystem::directory_iterator(spares[0]), {})) << "left at the stop";
        EXPECT_EQ(0, std::distance(std::filesystem::directory_iterator(name), {})) << "the other user's folder";
        EXPECT_EQ(0, std::distance(std::filesystem::directory_iterator(open), {})) << "a folder open to others";
        EXPECT_EQ(1u, runs_of(s, "add-player")) << s.log();
    }
}

// A command that reaches no service while one holds the file (here one whose
// process cannot name its sockets, as where /proc is not mounted) says, once its wait
// is over, that the holder is a service of this program with no way in it could
// reach, where it looked and to restart it; it used to say to wait until that
// program was done. The service says once that it has no way in. As root only (a
// mount namespace).
TEST(ServiceWayIn, ACommandThatReachesNoServiceHoldingTheFileSaysToRestartIt) {
    ServiceTestServer s;
    ASSERT_TRUE(s.dir.ok());
    const std::string empty = s.dir.make_dir("empty");
    std::string why;
    const std::vector<std::string> runner = bound_over(empty, "/proc/$$/fd", {}, &why);
    if (runner.empty())
        GTEST_SKIP() << why;
    ASSERT_TRUE(s.add_player("ann", "Ann", "ann-secret"));
    s.runner = runner;
    ASSERT_TRUE(s.start()) << s.log();
    s.runner.clear();
    std::string out, err;
    EXPECT_EQ(1, s.admin_to({"add-player", "zed", "Zed"}, "zed-secret\n", &out, &err));
    EXPECT_NE(std::string::npos,
              err.find(s.db() + " is in use by process " + std::to_string(s.pid()) + ", a vantas-service that serves " +
                       s.db() + ", which has no way in for commands that this command could reach: it looked for "
                                "one at " + s.runtime.path + "/vantas-service/"))
        << err;
    EXPECT_NE(std::string::npos, err.find(" and " + s.db() + ".commands/socket.")) << err;
    EXPECT_NE(std::string::npos, err.find("Restart that service (stop it, then start it again), then run the command "
                                          "again"))
        << err;
    EXPECT_EQ(std::string::npos, err.find("wait until it is done")) << err;
    EXPECT_EQ(0, s.stop()) << s.log();
    EXPECT_EQ(1u, log_lines_with(s.log(), "no way in for the commands of " + s.db()).size()) << s.log();
    EXPECT_EQ(0u, log_lines_with(s.log(), "cannot be made again").size()) << s.log();
    EXPECT_EQ(0u, runs_of(s, "add-player")) << s.log();
}

} // namespace way_in_test
