// The service's end on SIGBUS: a line written from the signal handler.
#include "IndexFault.h"

#include "Log.h"

#include <algorithm>
#include <csignal>
#include <cstring>
#include <unistd.h>

namespace index_fault {

namespace {

// Made before the handler is set; the handler only writes it.
char message[service_log::LineMax];
size_t message_length = 0;

void on_bus_error(int, siginfo_t *info, void *) {
    // Only calls that are safe in a signal handler. One sent by a program (kill) tells
    // nothing of the file: it ends the process as it would have.
    if (info && info->si_code <= 0) {
        signal(SIGBUS, SIG_DFL);
        raise(SIGBUS);
        return;
    }
    size_t at = 0;
    while (at < message_length) {
        const ssize_t n = write(2, message + at, message_length - at);
        if (n <= 0)
            break;
        at += size_t(n);
    }
    _exit(ExitCode);
}

} // namespace

void watch(const std::string &index, const std::string &log) {
    const std::string line = service_log::whole(
        "the service ended at once (exit code %d): a read of %s, the index of the write-ahead log that SQLite maps "
        "into memory, found it emptied or cut short while in use (SIGBUS). Start the service again: SQLite makes the "
        "index anew from the write-ahead log %s, and what the service took is in that log or in the database file",
        int(ExitCode), index.c_str(), log.c_str());
    message_length = std::min(line.size(), sizeof(message));
    memcpy(message, line.data(), message_length);
    struct sigaction action;
    memset(&action, 0, sizeof(action));
    action.sa_sigaction = &on_bus_error;
    action.sa_flags = SA_SIGINFO;
    sigemptyset(&action.sa_mask);
    sigaction(SIGBUS, &action, nullptr);
}

} // namespace index_fault
