// A table of every listed allocator's peak and call counts, then each one's own
// statistics, written raw to the log.
#pragma once

void mem_print_statistics();
