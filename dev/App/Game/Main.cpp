// Program entry: opens the log, reports and closes in the fixed order.
#include "Core/Log.h"
#include "Core/LogOutput.h"
#include "Core/Memory.h"

int main(int, char **) {
    Log::add_output(file_log_output_id());
    Log::add_output(debug_log_output_id());
    Log::enable_output(file_log_output_id(), true);
    Log::enable_output(debug_log_output_id(), true);
    Log::open();
    Log::info("Core", "starting up...\n");
    mem_print_statistics();
    Log::close();
    return 0;
}
