// The service's decision about its files once lost, from what it saw: one row for
// each way an operator or another program meets the files while the service serves.
#include "LostFiles.h"

#include <gtest/gtest.h>

namespace {

using lost_files::AtName;
using lost_files::Seen;
using lost_files::Verdict;
using lost_files::Why;

TEST(LostFiles, TheLogGoesIntoTheFileOnlyOnProofThatNothingElseWroteIntoIt) {
    // Seen with the lock held, the files as the service's own, nobody else there.
    const Seen alone;
    struct Case {
        const char *name;
        Seen seen;
        Verdict verdict;
        Why why;
    };
    const auto with = [&](void (*change)(Seen &)) {
        Seen s = alone;
        change(s);
        return s;
    };
    const Case cases[] = {
        {"the -wal removed, nobody opened the file since", with([](Seen &s) { s.log = AtName::None; }),
         Verdict::WriteBack, Why::None},
        {"the file moved with its -wal and -shm", alone, Verdict::WriteBack, Why::None},
        {"no name leads to the file", with([](Seen &s) { s.named = false; }), Verdict::LetGo, Why::None},
        {"the lock not had this moment", with([](Seen &s) { s.locked = false; }), Verdict::Wait, Why::NotLocked},
        {"the lock never to be had", with([](Seen &s) { s.locked = s.lockable = false; }), Verdict::WriteNothing,
         Why::NotLockable},
        // `: > service.db-wal`: SQLite would write zeros into the file.
        {"the -wal emptied in place", with([](Seen &s) { s.log_cut = true; }), Verdict::WriteNothing, Why::LogCut},
        {"the -wal emptied in place while a program from before reads",
         with([](Seen &s) { s.log_cut = s.others_hold = true; }), Verdict::WriteNothing, Why::LogCut},
        // `rm service.db-wal service.db-shm`, then sqlite3 writes and its
        // `PRAGMA wal_checkpoint(TRUNCATE)` leaves its log empty: the file changed.
        {"another program's write checkpointed into the file, its log left empty",
         with([](Seen &s) {
             s.log = s.index = AtName::Other;
             s.file_as_left = false;
         }),
         Verdict::WriteNothing, Why::FileWritten},
        {"another program's write checkpointed, its log removed at its close",
         with([](Seen &s) {
             s.log = s.index = AtName::None;
             s.file_as_left = false;
         }),
         Verdict::WriteNothing, Why::FileWritten},
        {"another program's write in a log of its own",
         with([](Seen &s) {
             s.log = s.index = AtName::Other;
             s.other_log_written = true;
         }),
         Verdict::WriteNothing, Why::OtherLog},
        {"another program opened the file since and has not closed it",
         with([](Seen &s) {
             s.log = s.index = AtName::Other;
             s.others_hold = true;
         }),
         Verdict::Wait, Why::OpenedSince},
        {"another program opened the file since, read it and closed it",
         with([](Seen &s) { s.log = s.index = AtName::Other; }), Verdict::WriteBack, Why::None},
        // `cp service.db-wal x`, later `mv x service.db-wal`: the next open reads it.
        {"an older copy of the -wal put back",
         with([](Seen &s) {
             s.log = AtName::Other;
             s.other_log_written = true;
         }),
         Verdict::WriteNothing, Why::OtherLog},
        // `rm service.db-wal`, the -shm kept: sqlite3 writes past the frames the index counts.
        {"the -wal removed and another program's write put into a new one through the service's index",
         with([](Seen &s) {
             s.log = AtName::Other;
             s.other_log_written = true;
         }),
         Verdict::WriteNothing, Why::OtherLog},
        {"the -shm replaced by another program's index",
         with([](Seen &s) { s.index = AtName::Other; }), Verdict::LeaveInLog, Why::IndexReplaced},
        {"a program from before reads, the lock just taken",
         with([](Seen &s) { s.others_hold = s.just_locked = true; }), Verdict::Wait, Why::JustLocked},
        {"a program from before reads", with([](Seen &s) { s.others_hold = true; }), Verdict::WriteBack, Why::None},
        {"the file written by a program from before, the lock taken a while ago",
         with([](Seen &s) {
             s.others_hold = true;
             s.file_as_left = false;
         }),
         Verdict::WriteNothing, Why::FileWritten},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const lost_files::Decision d = lost_files::decide(c.seen);
        EXPECT_EQ(int(c.verdict), int(d.verdict));
        EXPECT_EQ(int(c.why), int(d.why));
    }
}

} // namespace
