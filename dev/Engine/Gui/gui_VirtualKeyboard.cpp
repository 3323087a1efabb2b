// VirtualKeyboard: keys read from the code pixels of its picture, what each key does
// to the display box's text, the highlight moved by keys and gamepads, and drawing.
#include "Engine/Gui/gui_VirtualKeyboard.h"

#include "Core/Config/DataTree.h"
#include "Core/Debug/Log.h"
#include "Core/Runtime/Clipboard.h"
#include "Core/Runtime/Core.h"
#include "Core/Text/Hash.h"
#include "Driver/Input/Gamepad.h"
#include "Driver/Input/InputSystem.h"
#include "Driver/Video/Render2D.h"
#include "Driver/Video/Texture.h"
#include "Engine/Gui/gui_DescKeys.h"
#include "Engine/Gui/gui_HotSpotManager.h"
#include "Engine/Gui/gui_WinEditBox.h"
#include "Win32/Input.h"

#include <cmath>
#include <cstring>

namespace {

// Turns a single picture into a clickable keyboard that edits the text of a display box.
// process_desc has the picture's code pixels scanned into key rectangles, paired in order with the
// words of char_set, and then looks for the box among the children. The mouse selects a key on
// press and fires it on release, while arrow keys, hat and stick move a separate highlight that is
// fired on its own. Both ways end in press_key, which takes the box's text, changes it, writes it
// back and raises the event last. Without a display box press_key does nothing.
const char *const Category = "VirtualKeyboard";
const u32 FormatA8R8G8B8 = 21;
// The longest word a key can hold, since _Key::value is a FixedString<10>.
const u32 WordMax = 9;
// The stick moves the highlight once per push past this, and again after it came
// back inside the rest zone.
const f32 StickPush = 0.5f, StickRest = 0.25f;

// on_pov_down passes a hat direction on as one of these after checking that it lies from Up to
// Left, so the values must stay 0 to 3 in this order.
enum : int { Up = 0, Right = 1, Down = 2, Left = 3 };

// A page texel, A8R8G8B8 in memory order B, G, R, A.
struct Pixels {
    const u8 *bits;
    // Bytes from one row to the next, as the lock reports them; rows must be stepped by this and
    // not by the frame's width.
    u32 pitch;
    // Alpha plays no part, and a texel that is neither pure white nor pure black fails both tests.
    // With a pitch of 1024, texel (3, 2) starts at byte 2 * 1024 + 3 * 4 = 2060.
    bool white(i32 x, i32 y) const {
        const u8 *p = bits + size_t(y) * pitch + size_t(x) * 4;
        return p[0] == 255 && p[1] == 255 && p[2] == 255;
    }
    bool black(i32 x, i32 y) const {
        const u8 *p = bits + size_t(y) * pitch + size_t(x) * 4;
        return p[0] == 0 && p[1] == 0 && p[2] == 0;
    }
};

// Words that close the keyboard (its controller's); they type nothing worth hiding.
bool is_closing_word(const char *v) { return strcmp(v, "ok") == 0 || strcmp(v, "cancel") == 0; }

} // namespace

u32 VirtualKeyboard::ClassId() {
    static const u32 id = hash_string("VirtualKeyboard");
    return id;
}

u32 VirtualKeyboard::MaskedKeyCode() {
    static const u32 code = hash_string("*");
    return code;
}

ScreenItem *VirtualKeyboard::create() { return new VirtualKeyboard; }

VirtualKeyboard::VirtualKeyboard()
    : _keys(mem_tmp()), _selected(-1), _pressed(false), _caps(false), _shift(false), _edit_box(nullptr),
      _highlight(-1), _stick_x(0.0f), _stick_y(0.0f), _stick_dir_x(0), _stick_dir_y(0) {
    // The whole window, in place: wherever the keyboard lies in front, it takes the clicks.
    set_hot_spot_rect(f32(Core::Instance()->width()), f32(Core::Instance()->height()));
}

// The gamepads were given a pointer to this object, so it has to leave their handler lists before
// it goes.
VirtualKeyboard::~VirtualKeyboard() { listen_to_gamepads(false); }

void VirtualKeyboard::process_desc(const DataNode *desc) {
    _edit_box = nullptr; // the old children go with the description
    ScreenItem::process_desc(desc);
    const char *char_set = DescKeys::string(desc, "char_set", nullptr, Category);
    check_images(Category, "it has no keys");
    if (_image.construct_wc().length()) {
        if (char_set)
            _scan_keys(char_set);
        else
            Log::error(Category, "\"%s\" has no char_set: it has no keys\n", _id.text());
    }

    // The first child of that class wins; the class_id test is what makes the static_cast valid.
    for (u32 i = 0; i < child_count() && !_edit_box; ++i)
        if (child_item(i)->class_id == WinEditBox::ClassId())
            _edit_box = static_cast<WinEditBox *>(child_item(i));
    if (!_edit_box) {
        Log::error(Category, "\"%s\" has no WinEditBox to show its text: its keys type nothing\n", _id.text());
        return;
    }
    // It only shows the text.
    _edit_box->set_active(false);
}

void VirtualKeyboard::_scan_keys(const char *char_set) {
    if (_image.frame_count() == 0)
        return;
    const TextureImage::Frame &frame = _image.get_frame(0);
    Texture *texture = frame.texture;
    // Pixels steps four bytes per texel, so a page in another format would be misread.
    if (!texture || texture->format != FormatA8R8G8B8) {
        Log::warning(Category, "\"%s\": the picture's page can't be read: no keys\n", _id.text());
        return;
    }
    Render::Rect rect = HotSpotManager::texel_rect(frame);
    const i32 width = rect.right - rect.left, height = rect.bottom - rect.top;
    if (width <= 0 || height <= 0)
        return;
    Pixels px;
    px.pitch = 0;
    px.bits = static_cast<const u8 *>(texture->lock_rect(&rect, 0, &px.pitch));
    if (!px.bits) {
        Log::warning(Category, "\"%s\": the picture's page can't be locked: no keys\n", _id.text());
        return;
    }

    // A row whose column 0 is white is a code line, and its keys lie below it. The height is added
    // as a closing entry, so that the last code line has a lower edge too: code lines at 0 and 50
    // in a frame 100 high give keys with top 1, bottom 50 and top 51, bottom 100. With no code
    // line the list holds only the height and no key is made.
    Array<i32> lines(mem_tmp());
    for (i32 y = 0; y < height; ++y)
        if (px.white(0, y))
            lines.append(y);
    lines.append(height);

    const char *word = char_set;
    // Hands out the words of char_set in order, one for each key found, along a code line and then
    // down. When the words run out it gives an empty one; the key is still added, but types
    // nothing.
    auto next_word = [&](FixedString<10> *out) {
        out->clear();
        while (*word == ' ')
            ++word;
        const char *start = word;
        while (*word && *word != ' ')
            ++word;
        u32 n = u32(word - start);
        if (n > WordMax) {
            Log::warning(Category, "key word \"%.*s\" is longer than %u characters: cut\n", int(n), start, WordMax);
            n = WordMax;
        }
        out->set(start, n);
    };
    for (u32 i = 0; i + 1 < lines.count() && width >= 2; ++i) {
        const i32 r = lines[i], below = lines[i + 1];
        i32 start = 1;
        for (i32 x = 1; x < width; ++x) {
            // A key ends where white turns to black and the next begins where black turns to
            // white. With texels 0 to 40 white, 41 black and 42 white again, the first key gets
            // left 1 and right 41, and the next starts at 42. A white run that reaches the frame's
            // edge without a black texel makes no key.
            if (px.white(x - 1, r) && px.black(x, r)) {
                _Key key;
                next_word(&key.value);
                key.top = r + 1;
                key.left = start;
                key.right = x;
                key.bottom = below;
                _keys.append(key);
            } else if (px.black(x - 1, r) && px.white(x, r)) {
                start = x;
            }
        }
    }
    texture->unlock(0);
}

void VirtualKeyboard::set_text(const AString &text) {
    if (_edit_box)
        _edit_box->set_text(text);
}

const char *VirtualKeyboard::get_text() const { return _edit_box ? _edit_box->text() : ""; }

// --- keys --------------------------------------------------------------------------------

void VirtualKeyboard::find_key() {
    // The cursor is taken in the item's own coordinates, which the key rectangles share. Both
    // edges count as inside, so the black column and the closing code line still belong to the key
    // before them.
    const Vector2<float> p = cursor_in_item();
    const i32 x = i32(p.x), y = i32(p.y);
    _selected = -1;
    for (u32 i = 0; i < _keys.count(); ++i) {
        const _Key &k = _keys[i];
        if (k.left <= x && x <= k.right && k.top <= y && y <= k.bottom) {
            _selected = i32(i);
            return;
        }
    }
}

void VirtualKeyboard::press_key(i32 index) {
    if (index < 0 || u32(index) >= _keys.count() || !_edit_box)
        return;
    AString text(_edit_box->text());
    const char *v = _keys[u32(index)].value.text();
    // Hashed from the word as char_set spells it, before any change of case, so a letter raises
    // the same code with or without shift.
    const u32 h = hash_string(v);
    bool types = false;
    if (strcmp(v, "space") == 0) {
        text += ' ';
        _shift = false;
        types = true;
    } else if (strcmp(v, "copy") == 0) {
        if (!_edit_box->is_masked())
            set_clipboard_text(text);
        _shift = false;
    } else if (strcmp(v, "paste") == 0) {
        // The characters the display box accepts: no line breaks or other controls.
        AString clip;
        // Replaces the whole text instead of inserting into it. If the clipboard can't be read,
        // the text stays as it was.
        if (get_clipboard_text(&clip)) {
            text = "";
            for (const char *p = clip.text(); *p; ++p)
                if (_edit_box->accepts(*p))
                    text += *p;
        }
        _shift = false;
    } else if (strcmp(v, "clear") == 0) {
        text = "";
        _shift = false;
    } else if (strcmp(v, "backspace") == 0) {
        if (text.length())
            text.set(text.text(), text.length() - 1);
        _shift = false;
    } else if (strcmp(v, "capslock") == 0) {
        _caps = !_caps;
    } else if (strcmp(v, "shift") == 0) {
        _shift = true;
    } else {
        AString typed(v);
        // Shift and caps lock cancel each other: either one alone turns "a" into "A", both
        // together leave "a". Shift lasts for one key, caps lock until it is pressed again.
        if (_caps != _shift)
            for (u32 i = 0; i < typed.length(); ++i)
                if (typed[i] >= 'a' && typed[i] <= 'z')
                    typed[i] = char(typed[i] - 'a' + 'A');
        text += typed;
        _shift = false;
        // The closing words keep their own code even over a masked box, so a listener can still
        // recognise them.
        types = !is_closing_word(v);
    }
    _edit_box->set_text(text);
    raise_event(GuiEvent::DeviceMouse, types && _edit_box->is_masked() ? MaskedKeyCode() : h, 0);
}

void VirtualKeyboard::on_button_down(int button) {
    if (button != 0)
        return;
    find_key();
    _pressed = true;
}

// While the button is held the selection follows the cursor, so sliding off the keys before
// letting go presses nothing.
void VirtualKeyboard::on_move(float, float, int) {
    if (_pressed)
        find_key();
}

void VirtualKeyboard::on_button_up(int) {
    const i32 key = _selected;
    _selected = -1;
    _pressed = false;
    // Last: the event may close the keyboard.
    if (key >= 0 && _edit_box)
        press_key(key);
}

void VirtualKeyboard::on_key_down(int vk) {
    switch (vk) {
    case VK_UP:
        _move_highlight(Up);
        return;
    case VK_RIGHT:
        _move_highlight(Right);
        return;
    case VK_DOWN:
        _move_highlight(Down);
        return;
    case VK_LEFT:
        _move_highlight(Left);
        return;
    case VK_SPACE:
        // With no highlight yet, Space falls through and is raised as an ordinary key event.
        if (_highlight >= 0) {
            press_key(_highlight);
            return;
        }
        break;
    default:
        break;
    }
    const bool hide = _edit_box && _edit_box->is_masked() && WinEditBox::is_character_key(vk);
    raise_event(GuiEvent::DeviceKeyboard, hide ? 0u : u32(vk), 0);
}

void VirtualKeyboard::_move_highlight(int direction) {
    if (_keys.count() == 0)
        return;
    // The first move only places the highlight on key 0, whatever the direction.
    if (_highlight < 0 || u32(_highlight) >= _keys.count()) {
        _highlight = 0;
        return;
    }
    auto centre = [](const _Key &k, f32 *x, f32 *y) {
        *x = f32(k.left + k.right) * 0.5f;
        *y = f32(k.top + k.bottom) * 0.5f;
    };
    f32 cx, cy;
    centre(_keys[u32(_highlight)], &cx, &cy);
    i32 best = -1;
    f32 best_score = 0.0f;
    for (u32 i = 0; i < _keys.count(); ++i) {
        f32 x, y;
        centre(_keys[i], &x, &y);
        // Distance along the direction, and how far the key lies off its line.
        const f32 ahead = direction == Up ? cy - y : direction == Down ? y - cy : direction == Left ? cx - x : x - cx;
        const f32 aside = direction == Up || direction == Down ? std::fabs(x - cx) : std::fabs(y - cy);
        // Leaves out the current key, whose distance is 0, and keys level with it or behind it.
        if (ahead <= 0.5f)
            continue;
        // Sideways offset costs double, so a key straight ahead beats a nearer one off the line.
        // Going right from (20, 20), a key centred at (60, 20) scores 40 and one at (40, 40)
        // scores 20 + 2 * 20 = 60. On a tie the earlier key stays; with no candidate the highlight
        // does not move.
        const f32 score = ahead + 2.0f * aside;
        if (best < 0 || score < best_score) {
            best = i32(i);
            best_score = score;
        }
    }
    if (best >= 0)
        _highlight = best;
}

// --- gamepads ------------------------------------------------------------------------------

void VirtualKeyboard::listen_to_gamepads(bool on) {
    InputSystem *input = InputSystem::instance();
    _stick_x = _stick_y = 0.0f;
    _stick_dir_x = _stick_dir_y = 0;
    for (u32 i = 0; i < input->gamepad_count(); ++i)
        if (Gamepad *pad = input->gamepad(i)) {
            // Removing first keeps a repeated call with true from entering the handler twice.
            pad->remove_handler(this);
            if (on)
                pad->add_handler(this);
        }
}

void VirtualKeyboard::on_button_down(int button, int) {
    if (!_active || !is_visible())
        return;
    if (button == 0) {
        // The first press only brings up the highlight; a key is fired from the second press on.
        if (_highlight < 0)
            _move_highlight(Right);
        else
            press_key(_highlight);
    } else if (button == 1) {
        raise_event(GuiEvent::DeviceKeyboard, VK_ESCAPE, 0);
    }
}

void VirtualKeyboard::on_pov_down(int direction, int) {
    if (_active && is_visible() && direction >= Up && direction <= Left)
        _move_highlight(direction);
}

void VirtualKeyboard::on_stick(int stick, float x, float y, int, int) {
    if (stick != 0 || !_active || !is_visible())
        return;
    // The values are added up, so the running sums stand for the stick's position.
    // listen_to_gamepads sets them back to zero.
    _stick_x += x;
    _stick_y += y;
    auto axis = [this](f32 value, i32 *dir, int negative, int positive) {
        // One step per push: a sum of 0.6 moves the highlight, 0.4 does nothing, 0.2 arms the axis
        // again. A swing from 0.6 straight to -0.6 with no report inside the rest zone does not
        // move it. The axes are judged apart, so a diagonal push can step twice.
        if (std::fabs(value) < StickRest) {
            *dir = 0;
        } else if (std::fabs(value) > StickPush && *dir == 0) {
            *dir = value > 0.0f ? 1 : -1;
            _move_highlight(value > 0.0f ? positive : negative);
        }
    };
    axis(_stick_x, &_stick_dir_x, Left, Right);
    axis(_stick_y, &_stick_dir_y, Up, Down);
}

// --- drawing ----------------------------------------------------------------------------------

void VirtualKeyboard::visualize(Render2D *render) {
    ScreenItem::visualize(render);
    const u32 frames = _image.frame_count();
    if (!render || frames == 0)
        return;
    const Matrix2D<float> &world = *world_transform();
    // A key held by the mouse goes before the highlight. While the button is down off the keys
    // nothing is lit.
    const i32 lit = _selected >= 0 ? _selected : _pressed ? -1 : _highlight;
    for (u32 i = 0; i < _keys.count(); ++i) {
        const _Key &k = _keys[i];
        // Frame 1 is cut with the rectangles found in frame 0, so both frames need the same
        // layout. With a single frame the lit key looks like the others.
        const TextureImage::Frame &frame = _image.get_frame(i32(i) == lit && frames > 1 ? 1 : 0);
        render->Image(frame, k.top, k.left, k.right, k.bottom, f32(k.left), f32(k.top), z, _color, int(_blending),
                      world);
    }
}
