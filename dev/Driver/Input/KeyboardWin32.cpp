// Key, double key-up and character events from the main window's messages.
#include "Driver/Input/KeyboardWin32.h"

#include "Core/Text/Hash.h"
#include "Core/Debug/Log.h"
#include "Win32/Input.h"
#include "Win32/Messages.h"

namespace {

// Turns the main window's key and character messages into keyboard handler calls. init puts the
// object in the window's keyboard slot, and on_message then receives the messages. Releases pass
// through key_released, which pairs two quick releases of one key into a double event. Held keys
// are not tracked here: is_key_down asks Windows.
const char *const kCategory = "KeyboardWin32";
const u32 kClassId = hash_string("KeyboardWin32");

// Mouse buttons have virtual-key codes too; their key messages are not keys here.
bool is_mouse_button(WPARAM vk) { return vk == VK_LBUTTON || vk == VK_RBUTTON || vk == VK_MBUTTON; }

} // namespace

Keyboard *KeyboardWin32::create() { return new KeyboardWin32; }

u32 KeyboardWin32::class_id_of() { return kClassId; }

KeyboardWin32::KeyboardWin32() : _last_release_time(NoReleaseTime), _last_release_key(0) {}

KeyboardWin32::~KeyboardWin32() {
    if (Win32EventHandler::Handler(KeyboardSlot) == this)
        Win32EventHandler::UnRegisterHandler(KeyboardSlot);
}

bool KeyboardWin32::init(int) {
    Win32EventHandler::RegisterHandler(KeyboardSlot, this);
    Log::info(kCategory, "initialized\n");
    return true;
}

bool KeyboardWin32::uninit() {
    // Another device's registration is left alone.
    if (Win32EventHandler::Handler(KeyboardSlot) == this)
        Win32EventHandler::UnRegisterHandler(KeyboardSlot);
    Log::info(kCategory, "un-initialized\n");
    return true;
}

// The high bit means down now; the mask drops the low bit, which tells of earlier presses.
bool KeyboardWin32::is_key_down(int vk) { return (GetAsyncKeyState(vk) & 0x8000) != 0; }

LRESULT KeyboardWin32::on_message(UINT message, WPARAM wparam, LPARAM) {
    switch (message) {
    case WM_KEYDOWN:
    case WM_SYSKEYDOWN:
        if (is_mouse_button(wparam))
            return 1;
        // Auto-repeat of a held key arrives here too, so one press can be dispatched many times.
        dispatch(&KeyboardEventHandler::on_key_down, int(wparam));
        return 0;
    case WM_KEYUP:
    case WM_SYSKEYUP:
        if (is_mouse_button(wparam))
            return 1;
        key_released(int(wparam));
        return 0;
    case WM_CHAR:
        // Characters above 127 arrive negative: 233 becomes -23.
        dispatch(&KeyboardEventHandler::on_char, int(static_cast<signed char>(wparam & 0xFF)));
        return 1;
    default:
        return 1;
    }
}

void KeyboardWin32::key_released(int vk) {
    // The unsigned difference survives the tick counter's wrap. Releases at 1000, 1400 and 1700
    // give one double at 1400; the pair is then forgotten, so 1700 starts anew.
    u32 now = GetTickCount();
    // Key 0 marks "no release yet", so the first release never pairs.
    if (_last_release_key != 0 && u32(vk) == _last_release_key && now - _last_release_time <= DoubleReleaseMs) {
        dispatch(&KeyboardEventHandler::on_key_double, vk);
        dispatch(&KeyboardEventHandler::on_key_up, vk);
        _last_release_time = NoReleaseTime;
        _last_release_key = 0;
        return;
    }
    dispatch(&KeyboardEventHandler::on_key_up, vk);
    _last_release_key = u32(vk);
    // Read again so that time spent in the handlers does not shorten the double window.
    _last_release_time = GetTickCount();
}
