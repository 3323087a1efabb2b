// Clipboard over SDL's text clipboard, and the movable memory blocks it trades in.
#include "Win32/Clipboard.h"

#include "Win32/Display.h"
#include "Win32/Process.h"

#include <SDL.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <unordered_set>

namespace {

// ---- Windows-1252 ----------------------------------------------------------------

// Characters of the bytes 0x80..0x9F; the unassigned ones keep their own number.
const uint16_t HighControls[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

uint32_t char_of_byte(unsigned char b) { return (b >= 0x80 && b < 0xA0) ? HighControls[b - 0x80] : b; }

char byte_of_char(uint32_t c) {
    if (c < 0x80 || (c >= 0xA0 && c <= 0xFF))
        return char(c);
    for (unsigned i = 0; i < 32; ++i)
        if (HighControls[i] == c)
            return char(0x80 + i);
    return '?';
}

void put_utf8(std::string &out, uint32_t c) {
    if (c < 0x80) {
        out += char(c);
    } else if (c < 0x800) {
        out += char(0xC0 | (c >> 6));
        out += char(0x80 | (c & 0x3F));
    } else {
        out += char(0xE0 | (c >> 12));
        out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
    }
}

// ---- global memory ---------------------------------------------------------------

struct GlobalBlock {
    size_t size;
    unsigned locks;
    unsigned char *data;
};

std::mutex g_blocks_lock;
std::unordered_set<GlobalBlock *> g_blocks;

// Null for anything that is not a live block: handles are looked up, never trusted.
GlobalBlock *find_block(HGLOBAL mem) {
    GlobalBlock *block = static_cast<GlobalBlock *>(mem);
    std::lock_guard<std::mutex> guard(g_blocks_lock);
    return g_blocks.count(block) ? block : nullptr;
}

void destroy_block(GlobalBlock *block) {
    {
        std::lock_guard<std::mutex> guard(g_blocks_lock);
        g_blocks.erase(block);
    }
    free(block->data);
    delete block;
}

// ---- clipboard ---------------------------------------------------------------------

struct ClipboardState {
    bool open = false;
    HWND owner = nullptr;
    bool video = false;      // we hold a reference on SDL's video subsystem
    GlobalBlock *held = nullptr;  // the block given to SetClipboardData
    std::string published;        // what we handed to SDL for it
    GlobalBlock *cache = nullptr; // the last text read from SDL, as a block
};

ClipboardState g_clip;

bool owned_by_clipboard(GlobalBlock *block) { return block && (block == g_clip.held || block == g_clip.cache); }

void drop(GlobalBlock *&block) {
    if (block) {
        destroy_block(block);
        block = nullptr;
    }
}

// SDL keeps the clipboard in its video device, so video must be up, and stay up:
// a program that later starts and stops video itself only moves the count.
bool ensure_video() {
    if (g_clip.video && SDL_WasInit(SDL_INIT_VIDEO))
        return true;
    g_clip.video = false; // SDL_Quit took everything down in between
    if (!platform_start_video())
        return false;
    g_clip.video = true;
    return true;
}

HGLOBAL new_text_block(const std::string &bytes) {
    HGLOBAL mem = GlobalAlloc(GMEM_MOVEABLE, bytes.size() + 1);
    if (!mem)
        return nullptr;
    GlobalBlock *block = static_cast<GlobalBlock *>(mem);
    memcpy(block->data, bytes.c_str(), bytes.size() + 1);
    return mem;
}

} // namespace

std::string platform_utf8_from_cp1252(const char *bytes, size_t count) {
    std::string out;
    if (!bytes)
        return out;
    out.reserve(count);
    for (size_t i = 0; i < count; ++i)
        put_utf8(out, char_of_byte(static_cast<unsigned char>(bytes[i])));
    return out;
}

std::string platform_cp1252_from_utf8(const char *utf8) {
    std::string out;
    if (!utf8)
        return out;
    const unsigned char *p = reinterpret_cast<const unsigned char *>(utf8);
    while (*p) {
        unsigned lead = *p;
        if (lead < 0x80) {
            out += char(lead);
            ++p;
            continue;
        }
        unsigned tail;
        uint32_t c, least;
        if ((lead & 0xE0) == 0xC0) {
            tail = 1, c = lead & 0x1F, least = 0x80;
        } else if ((lead & 0xF0) == 0xE0) {
            tail = 2, c = lead & 0x0F, least = 0x800;
        } else if ((lead & 0xF8) == 0xF0) {
            tail = 3, c = lead & 0x07, least = 0x10000;
        } else {
            out += '?'; // a stray continuation byte or an impossible lead
            ++p;
            continue;
        }
        // A NUL is no continuation byte, so this never reads past the text's end.
        unsigned i = 1;
        for (; i <= tail && (p[i] & 0xC0) == 0x80; ++i)
            c = (c << 6) | (p[i] & 0x3F);
        p += i;
        if (i <= tail || c < least || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF))
            out += '?';
        else
            out += byte_of_char(c);
    }
    return out;
}

HGLOBAL GlobalAlloc(UINT flags, SIZE_T bytes) {
    if (!(flags & GMEM_MOVEABLE) || (flags & ~(GMEM_MOVEABLE | GMEM_ZEROINIT))) {
        SetLastError(EINVAL);
        return nullptr;
    }
    GlobalBlock *block = new (std::nothrow) GlobalBlock{bytes, 0, nullptr};
    if (!block) {
        SetLastError(ENOMEM);
        return nullptr;
    }
    if (bytes) {
        block->data = static_cast<unsigned char *>((flags & GMEM_ZEROINIT) ? calloc(1, bytes) : malloc(bytes));
        if (!block->data) {
            delete block;
            SetLastError(ENOMEM);
            return nullptr;
        }
    }
    std::lock_guard<std::mutex> guard(g_blocks_lock);
    g_blocks.insert(block);
    return block;
}

LPVOID GlobalLock(HGLOBAL mem) {
    GlobalBlock *block = find_block(mem);
    if (!block) {
        SetLastError(EBADF);
        return nullptr;
    }
    if (!block->data) {
        SetLastError(EINVAL); // nothing to point at
        return nullptr;
    }
    ++block->locks;
    return block->data;
}

BOOL GlobalUnlock(HGLOBAL mem) {
    GlobalBlock *block = find_block(mem);
    if (!block) {
        SetLastError(EBADF);
        return FALSE;
    }
    if (block->locks == 0) {
        SetLastError(EINVAL);
        return FALSE;
    }
    if (--block->locks)
        return TRUE;
    SetLastError(0);
    return FALSE;
}

HGLOBAL GlobalFree(HGLOBAL mem) {
    if (!mem)
        return nullptr;
    GlobalBlock *block = find_block(mem);
    if (!block) {
        SetLastError(EBADF);
        return mem;
    }
    if (owned_by_clipboard(block)) {
        SetLastError(EACCES);
        return mem;
    }
    destroy_block(block);
    return nullptr;
}

SIZE_T GlobalSize(HGLOBAL mem) {
    GlobalBlock *block = find_block(mem);
    if (!block) {
        SetLastError(EBADF);
        return 0;
    }
    return block->size;
}

BOOL OpenClipboard(HWND owner) {
    if (g_clip.open && g_clip.owner != owner) {
        SetLastError(EBUSY);
        return FALSE;
    }
    if (!ensure_video()) {
        SetLastError(EIO);
        return FALSE;
    }
    g_clip.open = true;
    g_clip.owner = owner;
    return TRUE;
}

BOOL CloseClipboard() {
    if (!g_clip.open) {
        SetLastError(EPERM);
        return FALSE;
    }
    drop(g_clip.cache);
    g_clip.open = false;
    g_clip.owner = nullptr;
    return TRUE;
}

BOOL EmptyClipboard() {
    if (!g_clip.open) {
        SetLastError(EPERM);
        return FALSE;
    }
    drop(g_clip.cache);
    drop(g_clip.held);
    g_clip.published.clear();
    if (SDL_SetClipboardText("") != 0) {
        SetLastError(EIO);
        return FALSE;
    }
    return TRUE;
}

HANDLE GetClipboardData(UINT format) {
    if (!g_clip.open) {
        SetLastError(EPERM);
        return nullptr;
    }
    if (format != CF_TEXT) {
        SetLastError(EINVAL);
        return nullptr;
    }
    char *current = SDL_GetClipboardText(); // never null; "" when there is none
    std::string text = current ? current : "";
    SDL_free(current);
    // Our own text comes back as the very block it was set with: an empty text
    // stays a text, and no conversion can change it.
    if (g_clip.held && text == g_clip.published)
        return g_clip.held;
    drop(g_clip.cache);
    if (text.empty())
        return nullptr;
    HGLOBAL mem = new_text_block(platform_cp1252_from_utf8(text.c_str()));
    g_clip.cache = static_cast<GlobalBlock *>(mem);
    return mem;
}

HANDLE SetClipboardData(UINT format, HANDLE data) {
    if (!g_clip.open) {
        SetLastError(EPERM);
        return nullptr;
    }
    GlobalBlock *block = find_block(data);
    if (format != CF_TEXT || !block) {
        SetLastError(format != CF_TEXT ? EINVAL : EBADF);
        return nullptr;
    }
    size_t length = block->data ? strnlen(reinterpret_cast<const char *>(block->data), block->size) : 0;
    std::string utf8 = platform_utf8_from_cp1252(reinterpret_cast<const char *>(block->data), length);
    if (SDL_SetClipboardText(utf8.c_str()) != 0) {
        SetLastError(EIO);
        return nullptr;
    }
    drop(g_clip.cache);
    if (g_clip.held != block)
        drop(g_clip.held);
    g_clip.held = block;
    g_clip.published = utf8;
    return data;
}
