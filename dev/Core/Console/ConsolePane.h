// The console window's output pane: the text of every line the console received.
#pragma once

#include "Core/Base/Types.h"

void console_append_text(const char *text);
// The collected text (NUL-terminated); valid until the next append.
const char *console_pane_text();
void console_pane_clear();
