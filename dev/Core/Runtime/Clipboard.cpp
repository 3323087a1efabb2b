// Clipboard texts: movable global memory handed to and taken from the clipboard.
#include "Core/Runtime/Clipboard.h"

#include "Core/Debug/Log.h"
#include "Win32/Clipboard.h"

#include <cstring>

static const char *const Category = "Clipboard";

bool get_clipboard_text(Array<char> *text) {
    if (!text)
        return false;
    if (!OpenClipboard(nullptr))
        return false;

    bool grown = true;
    HANDLE data = GetClipboardData(CF_TEXT);
    const char *chars = data ? static_cast<const char *>(GlobalLock(data)) : nullptr;
    // Bounded by the block: a text that lost its NUL is never read past its end.
    SIZE_T length = chars ? strnlen(chars, GlobalSize(data)) : 0;
    if (length >= 0xFFFFFFFFu)
        length = 0xFFFFFFFEu;
    if (text->resize(u32(length) + 1)) {
        if (length)
            memcpy(text->data(), chars, length);
        (*text)[u32(length)] = 0;
    } else {
        Log::error(Category, "no memory for a clipboard text of %u bytes\n", u32(length));
        grown = false;
    }
    if (chars)
        GlobalUnlock(data);

    bool closed = CloseClipboard() != FALSE;
    return grown && closed;
}

bool set_clipboard_text(const Array<char> &text) {
    if (!OpenClipboard(nullptr))
        return false;

    bool placed = false;
    if (EmptyClipboard()) {
        // Up to the NUL, but never past the array: it may hold no NUL at all.
        u32 length = text.count() ? u32(strnlen(text.data(), text.count())) : 0;
        HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, SIZE_T(length) + 1);
        char *dst = block ? static_cast<char *>(GlobalLock(block)) : nullptr;
        if (dst) {
            if (length)
                memcpy(dst, text.data(), length);
            dst[length] = 0;
            GlobalUnlock(block);
            placed = SetClipboardData(CF_TEXT, block) != nullptr;
        } else {
            Log::error(Category, "no memory for a clipboard text of %u bytes\n", length);
        }
        // The clipboard owns the block only once it took it.
        if (block && !placed)
            GlobalFree(block);
    }

    bool closed = CloseClipboard() != FALSE;
    return placed && closed;
}
