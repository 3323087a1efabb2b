// The service's database while the service serves it and players post: the file
// read-only for a moment, its disk full and room made again. What the service
// answered as taken is in the file; what it could not keep it answers 503, and it
// says so in few lines.
#include "ServiceFixture.h"

#include "PlainUser.h"
#include "PostingPlayers.h"
#include "SmallDisk.h"
#include "TempDir.h"

#include <sqlite3.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <netinet/in.h>
#include <poll.h>
#include <sched.h>
#include <spawn.h>
#include <sstream>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using namespace game_client;

namespace {

// The database made read-only right after the start, as a backup tool's chmod does,
// and writable again once 200 posts were refused: from then on every post is taken,
// without a restart, and the moment leaves a few lines in the log, not one a post.
// The service runs as a user whom permissions bind, with room for 128 open files,
// a few score more than it needs: a file handle kept for each post refused would use
// them up. While the file is read-only no post is taken, although the service's
// connection, opened before, could still write.
TEST(ServiceDatabaseServed, AFileReadOnlyForAMomentTakesPostsAgainOnceWritable) {
    const PlainUser user;
    if (!user.unavailable().empty())
        GTEST_SKIP() << user.unavailable();
    const char *const limit = "/usr/bin/prlimit";
    if (access(limit, X_OK) != 0)
        GTEST_SKIP() << "no " << limit << " to bound the files the service may open";
    const int players = 8;
    const auto began = std::chrono::steady_clock::now();
    ServiceTestServer s({"--threads", "8"});
    ASSERT_TRUE(s.dir.ok());
    serve_as(user, s);
    ASSERT_EQ(0, s.admin({"import-players"}, PostingPlayers::list(players)));
    ASSERT_TRUE(s.add_tournament(3, "Spring Cup", "now-1d", 7));
    // Some 30 files of its own, the players' connections and the database's handles.
    s.runner.insert(s.runner.begin(), {limit, "--nofile=128:128", "--"});
    ASSERT_TRUE(s.start()) << s.log();
    ASSERT_EQ(0, chmod(s.db().c_str(), 0400));
    PostingPlayers posting(s.port, players, 3);
    posting.next_phase_after_refused(200, 2000, [&] { ASSERT_EQ(0, chmod(s.db().c_str(), 0600)); });
    posting.finish_after(10);
    ASSERT_EQ(0, s.stop()) << s.log();
    const std::string log = s.log();
    for (int i = 0; i < players; ++i) {
        SCOPED_TRACE("player " + std::to_string(i));
        ASSERT_TRUE(posting.logged_on[size_t(i)]);
        std::map<long, size_t> refused; // by status
        for (const PostingPlayers::Post &p : posting.posts[size_t(i)])
            if (p.phase == 1 && !p.accepted)
                ++refused[p.status];
        std::string said;
        for (const auto &r : refused)
            said += std::to_string(r.second) + " answered " + std::to_string(r.first) + "; ";
        EXPECT_EQ("", said) << "of the posts sent once the file could be written\n" << log;
    }
    // The first of each kind at once, then their counts once a minute and at the stop.
    const size_t minutes = size_t(std::chrono::duration_cast<std::chrono::minutes>(
                                      std::chrono::steady_clock::now() - began)
                                      .count());
    EXPECT_LE(log_lines_with(log, "readonly").size() + log_lines_with(log, "cannot be read and written").size(),
              2 * (minutes + 2))
        << log;
    std::string out;
    ASSERT_EQ(0, s.admin({"table", "3"}, "", &out)) << out;
    for (int i = 0; i < players; ++i)
        EXPECT_NE(std::string::npos, out.find(std::to_string(posting.best_accepted(size_t(i))))) << i << "\n" << out;
}

// Made read-only while the service serves it, the file is named so by each command
// that writes, through the service in the same words as once the service has
// stopped: what keeps the user from it, where the service once said only that the
// database could not be opened.
TEST(ServiceDatabaseServed, AFileMadeReadOnlyIsNamedSoByACommandThroughTheServiceAsWithoutIt) {
    const PlainUser user;
    if (!user.unavailable().empty())
        GTEST_SKIP() << user.unavailable();
    ServiceTestServer s;
    ASSERT_TRUE(s.dir.ok());
    serve_as(user, s);
    ASSERT_TRUE(s.add_player("ann", "Ann", "ann-secret"));
    ASSERT_TRUE(s.add_player("bob", "Bob", "bob-secret"));
    ASSERT_TRUE(s.start()) << s.log();
    ASSERT_EQ(0, chmod(s.db().c_str(), 0444));
    struct Command {
        std::vector<std::string> args;
        std::string input;
    };
    const Command commands[] = {
        {{"add-tournament", "--id", "30", "--title", "Cup", "--start", "now", "--duration", "3"}, ""},
        {{"add-player", "cid", "Cid"}, "cid-secret\n"},
        {{"set-password", "ann"}, "ann-changed\n"},
        {{"remove-player", "bob"}, ""},
    };
    std::vector<std::string> through;
    for (const Command &c : commands) {
        std::string out;
        EXPECT_EQ(1, s.admin(c.args, c.input, &out)) << c.args[0] << ": " << out;
        through.push_back(out);
    }
    ASSERT_EQ(0, s.stop()) << s.log();
    for (size_t i = 0; i < through.size(); ++i) {
        SCOPED_TRACE(commands[i].args[0]);
        std::string alone;
        EXPECT_EQ(1, s.admin(commands[i].args, commands[i].input, &alone)) << alone;
        EXPECT_NE(std::string::npos,
                  alone.find(s.db() + " cannot be read and written by this user (Permission denied)"))
            << alone;
        EXPECT_EQ(alone, through[i]);
    }
}

// A player posts while the service's small disk is filled by another file: posts are
// answered 503 while no room is left, and once 1 MiB is freed the posts are taken
// again, never two refused in a row, for as long as the player posts. Nothing taken
// is lost, and the refusals are counted in a few lines of the log.
TEST(ServiceDatabaseServed, RoomFreedOnAFullDiskBringsPostsBack) {
    const SmallDisk disk;
    if (disk.root.empty())
        GTEST_SKIP() << disk.why;
    const auto began = std::chrono::steady_clock::now();
    ServiceTestServer s;
    ASSERT_TRUE(s.dir.ok());
    s.db_file = disk.folder + "/service.db";
    s.runner = disk.runner();
    ASSERT_TRUE(s.add_player("ann", "Ann", "ann-secret"));
    ASSERT_TRUE(s.add_tournament(3, "Spring Cup", "now-1d", 7));
    ASSERT_TRUE(s.start()) << s.log();
    RawClient ann(s.port);
    ASSERT_TRUE(read_document(ann.logon("ann", "ann-secret").body).accepted());
    unsigned score = 0, best = 0;
    size_t refused = 0;
    // Whether the next post is taken; 503 when it is not.
    auto post = [&] {
        RawAnswer a = ann.post(3, ++score);
        const bool taken = read_document(a.body).accepted();
        if (taken)
            best = score;
        else
            ++refused;
        EXPECT_EQ(taken ? 200 : 503, a.status) << score;
        return taken;
    };
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(post());

    // The rest of the disk filled.
    const std::string filler = disk.root + "/filler";
    off_t filled = 0;
    const int fd = fill_disk(filler, &filled);
    ASSERT_GE(fd, 0) << filler << ": " << strerror(errno);
    ASSERT_EQ(ENOSPC, errno);
    // Posts go on until one finds no room.
    bool full = false;
    for (int i = 0; i < 100000 && !full; ++i)
        full = !post();
    ASSERT_TRUE(full) << "a post found no room";

    ASSERT_EQ(0, ftruncate(fd, filled - 1024 * 1024));
    close(fd);
    int in_a_row = 0, most_in_a_row = 0;
    const size_t refused_before = refused;
    for (int i = 0; i < 2000; ++i) {
        in_a_row = post() ? 0 : in_a_row + 1;
        most_in_a_row = std::max(most_in_a_row, in_a_row);
    }
    EXPECT_LE(most_in_a_row, 1) << refused - refused_before << " of 2000 refused once 1 MiB was freed";

    RawAnswer listed = ann.list(3);
    Reply r = read_document(listed.body);
    ASSERT_TRUE(r.accepted()) << listed.status << " " << listed.body;
    ASSERT_EQ(1u, r.tournaments.size());
    ASSERT_EQ(1u, r.tournaments[0].records.size());
    EXPECT_EQ(float(best), r.tournaments[0].records[0].score);
    ASSERT_EQ(0, s.stop()) << s.log();
    std::string out;
    ASSERT_EQ(0, s.admin({"table", "3"}, "", &out)) << out;
    EXPECT_NE(std::string::npos, out.find(" " + std::to_string(best) + " ")) << best << "\n" << out;
    const size_t minutes = size_t(std::chrono::duration_cast<std::chrono::minutes>(
                                      std::chrono::steady_clock::now() - began)
                                      .count());
    const std::string log = s.log();
    EXPECT_LE(log_lines_with(log, "full").size(), 2 * (minutes + 2)) << refused << " refused\n" << log;
}

} // namespace
