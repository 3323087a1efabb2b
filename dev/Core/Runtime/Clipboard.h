// Text copy and paste through the system clipboard (CF_TEXT, NUL-terminated).
#pragma once

#include "Core/Containers/Array.h"

// `text` becomes the clipboard's text with its NUL ("" when it holds none).
// False, text untouched, when the clipboard cannot be opened or the text cannot
// grow; otherwise the result of closing the clipboard.
bool get_clipboard_text(Array<char> *text);

// Puts a copy of `text` (up to its NUL; "" for an empty array) on the clipboard.
// False when the clipboard cannot be opened or the text did not land there;
// otherwise the result of closing the clipboard.
bool set_clipboard_text(const Array<char> &text);
