// The store's backup: its copy has no name until it is whole, and then takes its
// name only where nothing stands, so that a file another program puts at the name,
// or a link it puts there to lead the copy elsewhere, is never written over.
#include "Store.h"

#include "HookedVfs.h"
#include "TempDir.h"

#include <gtest/gtest.h>

#include <sqlite3.h>

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

// A namespace of its own: the unity build joins this file with others of the same helpers' names.
namespace store_backup_test {

// Runs `sql` on the file at `path`, opened with SQLite alone; SQLite's result.
int run_sql(const std::string &path, const std::string &sql) {
    sqlite3 *db = nullptr;
    int rc = sqlite3_open(path.c_str(), &db);
    if (rc == SQLITE_OK)
        rc = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr);
    sqlite3_close(db);
    return rc;
}

// The results the file at `path` holds; -1 when it cannot be read as the store's.
long results_in(const std::string &path) {
    sqlite3 *db = nullptr;
    sqlite3_stmt *s = nullptr;
    long n = -1;
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK &&
        sqlite3_prepare_v2(db, "SELECT count(*) FROM results", -1, &s, nullptr) == SQLITE_OK &&
        sqlite3_step(s) == SQLITE_ROW)
        n = sqlite3_column_int64(s, 0);
    sqlite3_finalize(s);
    sqlite3_close(db);
    return n;
}

// The store's file at `path` with 2,000 results of 4 KiB, more than SQLite's cache
// holds: a backup reads from the file as it copies.
const long Results = 2000;
void make_large(const std::string &path) {
    {
        Store store;
        std::string error;
        ASSERT_TRUE(store.open(path, &error)) << error;
    }
    ASSERT_EQ(SQLITE_OK,
              run_sql(path, "BEGIN;"
                            "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 2000)"
                            " INSERT INTO players(login, alias, pass_hash, created)"
                            " SELECT 'p' || i, 'Player ' || i, 'x', 0 FROM n;"
                            "INSERT INTO tournaments VALUES(100, 'Old Cup', '', 946684800, 7);"
                            "INSERT INTO results SELECT 100, id, id, zeroblob(4000), 0.5, 0, id FROM players;"
                            "COMMIT;"));
}

// Puts a symbolic link to `other` at `name`, in the place of whatever stands there.
bool link_at(const std::string &name, const std::string &other) {
    const std::string made = name + ".link";
    return symlink(other.c_str(), made.c_str()) == 0 && rename(made.c_str(), name.c_str()) == 0;
}

// Another user who may write into the backup's folder puts a symbolic link at its
// name, leading to another program's database, at the moment SQLite would resolve or
// open that name (SQLite follows a link in a name it is given), or while the store
// reads for the copy, after every look at the name before the copy. The other file
// stays as it was; the backup is whole at its name, a file and no link, or refused
// because something stands there, the link left as it was.
TEST(StoreBackup, ALinkPutAtTheBackupsNameLeadsTheCopyNowhereElse) {
    enum When { AtTheName, WhileTheStoreReads };
    struct Case {
        const char *name;
        When when;
    };
    const std::vector<Case> cases = {
        {"as SQLite would resolve or open the name", AtTheName},
        {"at the store's first read for the copy", WhileTheStoreReads},
    };
    hooked_vfs::install();
    TempDir dir("store-backup");
    make_large(dir.file("s.db"));
    Store store;
    std::string error;
    ASSERT_TRUE(store.open(dir.file("s.db"), &error)) << error;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string file = dir.file(std::string(c.when == AtTheName ? "named" : "read") + ".db");
        const std::string other = file + ".other";
        ASSERT_EQ(SQLITE_OK, run_sql(other, "CREATE TABLE notes(t); INSERT INTO notes VALUES('not the service''s')"));
        const std::string kept = TempDir::read(other);
        bool linked = false;
        if (c.when == AtTheName)
            hooked_vfs::at_name = [&](const std::string &name) {
                if (!linked && name == file)
                    linked = link_at(file, other);
            };
        else
            hooked_vfs::at_database_call = [&] { linked = link_at(file, other); };
        error.clear();
        const bool made = store.backup(file, &error);
        hooked_vfs::at_name = nullptr;
        hooked_vfs::at_database_call = nullptr;
        EXPECT_TRUE(TempDir::read(other) == kept) << "the other file was written into";
        struct stat st;
        ASSERT_EQ(0, lstat(file.c_str(), &st));
        if (made) {
            EXPECT_TRUE(S_ISREG(st.st_mode)) << "a backup said to be made at a link";
            EXPECT_EQ(Results, results_in(file));
        } else {
            EXPECT_TRUE(linked);
            EXPECT_NE(std::string::npos, error.find(file + " exists")) << error;
            EXPECT_TRUE(S_ISLNK(st.st_mode));
        }
        if (c.when == WhileTheStoreReads) {
            EXPECT_TRUE(linked) << "the store did not read for the copy";
        }
    }
}

// A FILE in a folder on a file system that makes no file of no name (/proc, a POSIX
// message queue's), where this user may write: refused, naming the folder and what to
// do, and nothing made there.
TEST(StoreBackup, AFolderThatTakesNoFileOfNoNameIsNamedWithWhatToDo) {
    std::string folder;
    for (const char *candidate : {"/dev/mqueue", "/proc"}) {
        const int fd = open(candidate, O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
        if (fd >= 0)
            close(fd);
        else if (errno == EOPNOTSUPP && folder.empty())
            folder = candidate;
    }
    if (folder.empty())
        GTEST_SKIP() << "no folder here that this user may write into on a file system that makes no file of no "
                        "name (/proc for root, /dev/mqueue)";
    TempDir dir("store-backup");
    Store store;
    std::string error;
    ASSERT_TRUE(store.open(dir.file("s.db"), &error)) << error;
    const std::string file = folder + "/vantas-backup-" + std::to_string(getpid()) + ".db";
    EXPECT_FALSE(store.backup(file, &error));
    EXPECT_NE(std::string::npos, error.find("the folder " + folder + " is on a file system that cannot make a file "
                                            "of no name"))
        << error;
    EXPECT_NE(std::string::npos, error.find("name a file on another file system")) << error;
    EXPECT_NE(0, access(file.c_str(), F_OK));
}

} // namespace store_backup_test
