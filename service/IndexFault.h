// SQLite maps the index of the write-ahead log (the "-shm" beside the database) into
// memory; once that file is emptied or cut short in place, the next read of it ends
// the process with SIGBUS. The service then ends with one line that says so and
// what to do, and an exit code of its own, rather than without a word.
#pragma once

#include <string>

namespace index_fault {

// EX_TEMPFAIL of sysexits.h: start it again.
enum : int { ExitCode = 75 };

// From now on a SIGBUS ends the process with the line about `index` and `log` (the
// index and the write-ahead log SQLite keeps beside the database) and ExitCode.
void watch(const std::string &index, const std::string &log);

} // namespace index_fault
