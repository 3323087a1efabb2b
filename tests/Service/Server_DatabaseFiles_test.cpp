// The database's files as an operator handles them around a service that serves it
// while players post: a second name given to the file (a hard link), a backup
// restored through a symbolic link after a crash. No command writes into a file that
// two names lead to; the README's restore gives back what the backup held.
#include "ServiceFixture.h"

#include "PostingPlayers.h"
#include "ReadmeExample.h"
#include "SpawnProgram.h"
#include "TempDir.h"

#include <sqlite3.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <poll.h>
#include <sstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using namespace game_client;


namespace {

// Every player's best result taken by the service is in the file at `path`.
void expect_every_result_taken_in(const PostingPlayers &posting, int players, const std::string &path) {
    const std::vector<long> stored = stored_bests(path, players, 3);
    for (int i = 0; i < players; ++i) {
        EXPECT_GT(posting.best_accepted(size_t(i)), 0u) << "player " << i;
        EXPECT_GE(stored[size_t(i)], long(posting.best_accepted(size_t(i))))
            << "player " << i << ": a result taken was lost";
    }
}

// A file with a second name (a hard link): SQLite keeps its journal beside the name
// a file is opened by, so a program that opens it by the other name after a crash
// reads it without the journal that would mend it. The service does not start on such a file, by either name, and no
// command runs on it, each saying why. Made while the service serves and players post,
// the second name changes nothing for the service, which holds the file alone and
// carries out a command by the name it serves; a command by the other name finds no
// way in beside it and is refused as before the start. Once the name is gone, the
// commands run again, the file is sound and every result taken is in it.
TEST(ServiceDatabaseFiles, AFileWithASecondNameIsRefusedByServeAndEveryCommand) {
    const int players = 8;
    struct Case {
        const char *name;
        bool serving; // the second name made while the service serves
    };
    const Case cases[] = {
        {"a second name made before the service starts", false},
        {"a second name made while the service serves", true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ServiceTestServer s;
        ASSERT_TRUE(s.dir.ok());
        const std::string file = s.dir.make_dir("real") + "/s.db";
        const std::string other = s.dir.file("h.db");
        s.db_file = file;
        ASSERT_EQ(0, s.admin({"import-players"}, PostingPlayers::list(players)));
        ASSERT_TRUE(s.add_tournament(3, "Spring Cup", "now-1d", 7));
        // Each command on each name: refused, saying why, with no log of its own made
        // beside the other name; while the service does not serve, the file keeps its
        // bytes (what the commands would have added is looked for at the end).
        auto expect_refused = [&] {
            const std::string before = TempDir::read(file);
            for (const std::string &name : {file, other}) {
                s.db_file = name;
                for (const std::vector<std::string> &command :
                     {std::vector<std::string>{"import-players"}, std::vector<std::string>{"players"}}) {
                    std::string out;
                    EXPECT_EQ(1, s.admin(command, "cid\tCid\tcid-secret\n", &out)) << command[0] << " on " << name;
                    EXPECT_NE(std::string::npos, out.find(name + " has 2 names (hard links)")) << out;
                    EXPECT_NE(std::string::npos, out.find("would not find the journal")) << out;
                }
            }
            s.db_file = file;
            for (const char *beside : {"-journal", "-wal", "-shm"})
                EXPECT_NE(0, access((other + beside).c_str(), F_OK)) << beside << " made beside " << other;
            if (!c.serving) {
                EXPECT_TRUE(TempDir::read(file) == before) << "written into";
            }
        };
        if (!c.serving) {
            ASSERT_EQ(0, link(file.c_str(), other.c_str()));
            for (const std::string &name : {file, other}) {
                s.db_file = name;
                const size_t logged = s.log().size();
                // One that starts all the same is stopped before the next.
                EXPECT_FALSE(s.start() && s.stop() >= 0) << "serve on " << name;
                EXPECT_EQ(1, s.exit_status);
                EXPECT_NE(std::string::npos, s.log().find(name + " has 2 names (hard links)", logged)) << s.log();
            }
            s.db_file = file;
            expect_refused();
            ASSERT_EQ(0, unlink(other.c_str()));
        }
        ASSERT_TRUE(s.start()) << s.log();
        {
            PostingPlayers posting(s.port, players, 3);
            if (c.serving)
                posting.next_phase_after(5, [&] {
                    // The service holds the file alone: a command by its name is
                    // carried out by it, one by the other name refused, and nothing
                    // is made beside the other name.
                    ASSERT_EQ(0, link(file.c_str(), other.c_str()));
                    std::string by_file, by_other;
                    s.db_file = file;
                    EXPECT_EQ(0, s.admin({"players"}, "", &by_file)) << by_file;
                    EXPECT_NE(std::string::npos, by_file.find("p0")) << by_file;
                    s.db_file = other;
                    EXPECT_EQ(1, s.admin({"players"}, "", &by_other)) << by_other;
                    EXPECT_NE(std::string::npos, by_other.find(other + " has 2 names (hard links)")) << by_other;
                    s.db_file = file;
                    for (const char *beside : {"-journal", "-wal", "-shm"})
                        EXPECT_NE(0, access((other + beside).c_str(), F_OK)) << beside << " made beside " << other;
                    ASSERT_EQ(0, unlink(other.c_str()));
                });
            posting.finish_after(5);
            ASSERT_EQ(0, s.stop()) << s.log();
            EXPECT_EQ("ok", integrity_of(file));
            expect_every_result_taken_in(posting, players, file);
        }
        // Cid was not added while the file had two names.
        std::string out;
        EXPECT_EQ(0, s.admin({"import-players"}, "cid\tCid\tcid-secret\n", &out)) << out;
    }
}

// The service's default database, a symbolic link (service.db, leading to real/s.db),
// is backed up as the README's example says while no service serves it (a service
// holds the file alone), then served to eight players, and the service is killed as
// in a crash once they have posted. Restored as the README's example says, from
// another folder, the service serves what the backup held, and nothing of what it
// took after the backup.
TEST(ServiceDatabaseFiles, TheReadmesRestoreThroughASymbolicLinkGivesTheBackup) {
    const int players = 8;
    std::string backup, restore, said;
    ASSERT_TRUE(readme_backup_and_restore(&backup, &restore)) << "no example of a backup in " << VANTAS_README;
    ServiceTestServer s;
    ASSERT_TRUE(s.dir.ok());
    const std::string home = s.dir.make_dir("home"), checkout = checkout_in(s.dir);
    const std::string folder = s.dir.make_dir("home/.local/share/vantas-service");
    s.db_file = s.dir.make_dir("home/.local/share/vantas-service/real") + "/s.db";
    ASSERT_EQ(0, s.admin({"import-players"}, PostingPlayers::list(players)));
    ASSERT_TRUE(s.add_tournament(3, "Spring Cup", "now-1d", 7));
    ASSERT_EQ(0, symlink("real/s.db", (folder + "/service.db").c_str()));
    s.names_db = false;
    s.db_file = folder + "/service.db";
    s.environment.insert(s.environment.end(), {"HOME=" + home, "XDG_DATA_HOME"});
    ASSERT_EQ(0, operator_runs(checkout, home, s.runtime.path, backup, &said)) << backup << ": " << said;
    ASSERT_TRUE(s.start()) << s.log();
    {
        PostingPlayers posting(s.port, players, 3);
        posting.finish_after(5);
        s.kill_hard();
        const std::vector<long> backed_up = stored_bests(home + "/backup.db", players, 3);
        for (int i = 0; i < players; ++i)
            ASSERT_GT(long(posting.best_accepted(size_t(i))), backed_up[size_t(i)]) << "taken after the backup";
    }
    ASSERT_EQ(0, operator_runs(s.dir.path, home, s.runtime.path, restore, &said)) << restore << ": " << said;
    ASSERT_TRUE(s.start()) << s.log();
    ASSERT_EQ(0, s.stop()) << s.log();
    EXPECT_EQ("ok", integrity_of(s.db()));
    EXPECT_EQ(stored_bests(home + "/backup.db", players, 3), stored_bests(s.db(), players, 3));
}

} // namespace
