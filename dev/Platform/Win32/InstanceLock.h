// One running copy of a program per folder: an advisory lock on a file there. The
// system drops the lock when the process ends, however it ends, so a crash never
// leaves a copy locked out. A later copy learns which process holds it and may ask
// that one to bring its main window to the front and say why, over that window.
#pragma once

#include "Win32/Base.h"

#include <cerrno>

struct PlatformInstanceLock;

// Takes the lock on the file at `path` (made when missing; nothing is written into
// it). Null when it is not taken: then GetLastError is ERROR_LOCK_VIOLATION and
// `*holder` the id of the process that holds it, or another error (the file cannot
// be made or opened) with `*holder` 0.
// While the lock is held, this process answers platform_raise_instance: once the main
// window has been shown, the message pump brings it back to the screen wherever the
// player left it (minimised, hidden, on another desktop: brought to the one shown),
// raises it and, once it is drawn there, shows the notice (platform_set_instance_notice)
// in a box owned by that window. Requests that come while the box is open bring the
// window and the box back the same way, the box in front; the box answers them.
PlatformInstanceLock *platform_lock_instance(const char *path, DWORD *holder);
// Lets the lock go (the file stays); null does nothing. The last one also drops the
// notice.
void platform_unlock_instance(PlatformInstanceLock *lock);
// What the box says when another copy asks for the main window (`caption` its title);
// a null text shows none, the window is only raised.
void platform_set_instance_notice(const char *text, const char *caption);
// Asks the process that holds a lock to bring its main window to the front and show
// its notice there. FALSE when the request cannot be sent.
BOOL platform_raise_instance(DWORD holder);

#define ERROR_LOCK_VIOLATION EAGAIN
