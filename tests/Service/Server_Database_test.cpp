// The service's database file as an administrator meets it: a damaged file is
// refused by the service and by every command, by name and as damaged, and left
// byte for byte as it was; a file the service cannot use is refused with what is
// wrong with it.
#include "ServiceFixture.h"

#include "PlainUser.h"
#include "TempDir.h"

#include <sqlite3.h>

#include <functional>
#include <random>
#include <sys/stat.h>
#include <unistd.h>

using namespace game_client;

namespace {

// The good file with page `page` (1 the first) overwritten by noise.
std::string with_noise(const std::string &good, size_t page, size_t page_size) {
    std::string damaged = good;
    std::mt19937 noise{unsigned(page)};
    for (size_t i = 0; i < page_size; ++i)
        damaged[(page - 1) * page_size + i] = char(noise() & 0xFF);
    return damaged;
}

// The page size of a database file, from its header (bytes 16 and 17, big-endian; 1 stands for 65536).
size_t page_size_of(const std::string &file) {
    if (file.size() < 100)
        return 0;
    size_t size = size_t(static_cast<unsigned char>(file[16])) << 8 | static_cast<unsigned char>(file[17]);
    return size == 1 ? 65536 : size;
}

// Whatever page of a good database is overwritten with noise, the service does not
// start on it and no command runs on it: each ends non-zero with the file's name and
// the word "damaged", and the file keeps every byte it had.
TEST_F(ServiceTest, ADamagedDatabaseIsRefusedByNameAndLeftAsItIs) {
    GameClient ann(server->port);
    ASSERT_TRUE(ann.logon("ann", "ann-secret").accepted());
    EXPECT_ACCEPTED(ann.post(3, 1200, "x", 0.5f));
    EXPECT_ACCEPTED(ann.post(0, 700));
    ASSERT_EQ(0, server->stop()) << server->log();
    {
        // Everything in the file itself, none of it in a log beside it.
        sqlite3 *db = nullptr;
        ASSERT_EQ(SQLITE_OK, sqlite3_open(server->db().c_str(), &db));
        ASSERT_EQ(SQLITE_OK, sqlite3_exec(db, "PRAGMA wal_checkpoint(TRUNCATE)", nullptr, nullptr, nullptr));
        sqlite3_close(db);
    }
    const std::string good = TempDir::read(server->db());
    const size_t page_size = page_size_of(good);
    ASSERT_GT(page_size, 0u);
    ASSERT_EQ(0u, good.size() % page_size);
    ASSERT_GE(good.size() / page_size, 8u) << "the schema's tables and indexes each have a page";

    struct Command {
        const char *name;
        std::vector<std::string> args;
        std::string input;
    };
    const Command commands[] = {
        {"add-tournament", {"add-tournament", "--id", "30", "--title", "Cup", "--start", "now", "--duration", "3"}, ""},
        {"add-player", {"add-player", "cid", "Cid"}, "cid-secret\n"},
        {"import-players", {"import-players"}, "dan\tDan\tdan-secret\n"},
        {"set-password", {"set-password", "ann"}, "ann-changed\n"},
        {"remove-player", {"remove-player", "bob"}, ""},
        {"players", {"players"}, ""},
        {"tournaments", {"tournaments"}, ""},
        {"table", {"table", "3"}, ""},
    };
    for (size_t page = 1; page <= good.size() / page_size; ++page) {
        SCOPED_TRACE("page " + std::to_string(page));
        const std::string damaged = with_noise(good, page, page_size);
        server->dir.write("service.db", damaged);
        unlink((server->db() + "-wal").c_str());
        unlink((server->db() + "-shm").c_str());
        for (const Command &c : commands) {
            std::string out;
            EXPECT_EQ(1, server->admin(c.args, c.input, &out)) << c.name << ": " << out;
            EXPECT_NE(std::string::npos, out.find(server->db())) << c.name << ": " << out;
            EXPECT_NE(std::string::npos, out.find("damaged")) << c.name << ": " << out;
            EXPECT_TRUE(TempDir::read(server->db()) == damaged) << c.name << " changed the file";
        }
        const size_t logged = server->log().size();
        EXPECT_FALSE(server->start()) << "serve";
        EXPECT_EQ(1, server->exit_status);
        const std::string said = server->log().substr(logged);
        EXPECT_NE(std::string::npos, said.find(server->db() + " is")) << said;
        EXPECT_NE(std::string::npos, said.find("damaged")) << said;
        EXPECT_TRUE(TempDir::read(server->db()) == damaged) << "serve changed the file";
    }
    // The good file still serves.
    server->dir.write("service.db", good);
    ASSERT_TRUE(server->start()) << server->log();
}

// A file the service cannot use is refused, by the service and by a command, with
// what is wrong with it; what is there stays as it was.
TEST(ServiceDatabase, AFileThatCannotBeUsedIsRefusedWithWhatIsWrong) {
    const PlainUser user;
    if (!user.unavailable().empty())
        GTEST_SKIP() << user.unavailable();
    struct Case {
        const char *name;
        // Makes the database at `db` in the folder `folder` (the service user's, writable).
        std::function<void(const std::string &folder, const std::string &db, ServiceTestServer &s)> make;
        const char *said;
    };
    auto good = [](ServiceTestServer &s) { ASSERT_EQ(0, s.admin({"players"})) << "a good file"; };
    const Case cases[] = {
        {"a text file",
         [](const std::string &, const std::string &, ServiceTestServer &s) {
             s.dir.write("data/service.db", "players: ann, bob\n");
         },
         "is no database of this service"},
        {"a folder in its place",
         [](const std::string &, const std::string &db, ServiceTestServer &) { mkdir(db.c_str(), 0700); },
         "is a folder, not a database file"},
        {"a folder that does not exist",
         [](const std::string &, const std::string &, ServiceTestServer &s) { s.db_file = s.db() + ".d/service.db"; },
         "does not exist"},
        {"a read-only folder",
         [&](const std::string &folder, const std::string &, ServiceTestServer &s) {
             good(s);
             chmod(folder.c_str(), 0500);
         },
         "cannot be written by this user"},
        {"a read-only file",
         [&](const std::string &, const std::string &db, ServiceTestServer &s) {
             good(s);
             chmod(db.c_str(), 0400);
         },
         "cannot be read and written by this user"},
        {"the -shm file of another user",
         [&](const std::string &, const std::string &db, ServiceTestServer &s) {
             good(s);
             s.dir.write("data/service.db-shm", "");
             // As root the file stays root's, as an administrator's command would leave it.
             chmod((db + "-shm").c_str(), user.other ? 0600 : 0400);
         },
         "-shm, which SQLite keeps beside the database, cannot be read and written"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ServiceTestServer s;
        ASSERT_TRUE(s.dir.ok());
        // A folder of the service user's, in one that user can pass through.
        chmod(s.dir.path.c_str(), 0711);
        const std::string folder = s.dir.make_dir("data");
        user.own(folder);
        s.db_file = folder + "/service.db";
        s.runner = user.runner();
        c.make(folder, s.db(), s);
        // What is at the database's place: a file's bytes, nothing for a folder.
        auto held = [&s] {
            return std::filesystem::is_regular_file(s.db()) ? TempDir::read(s.db()) : std::string();
        };
        if (std::filesystem::is_regular_file(s.db()))
            user.own(s.db());
        const std::string before = held();
        std::string out;
        EXPECT_EQ(1, s.admin({"add-tournament", "--id", "30", "--title", "Cup", "--start", "now", "--duration", "3"},
                             "", &out));
        EXPECT_NE(std::string::npos, out.find(c.said)) << out;
        EXPECT_NE(std::string::npos, out.find(s.db())) << out;
        EXPECT_FALSE(s.start());
        EXPECT_EQ(1, s.exit_status);
        EXPECT_NE(std::string::npos, s.log().find(c.said)) << s.log();
        EXPECT_EQ(before, held());
        chmod(folder.c_str(), 0700);
    }
}

} // namespace
