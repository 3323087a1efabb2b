// WinEditBox: the shared settings file, the window of visible characters, drawing,
// and editing from keys, characters, the clipboard and the mouse.
#include "Engine/Gui/gui_WinEditBox.h"

#include "Core/Config/DataParser.h"
#include "Core/Config/DataTree.h"
#include "Core/Config/NumberKeys.h"
#include "Core/Debug/Log.h"
#include "Core/Runtime/Clipboard.h"
#include "Core/Text/Hash.h"
#include "Driver/Video/Render2D.h"
#include "Engine/Gui/gui_DescKeys.h"
#include "Win32/Input.h"

#include <cmath>
#include <cstring>

namespace {

// Edits and draws one line of text in a box narrower than the text may be. The caret, the visible
// window and the two selection ends are all character indexes into the same text. An edit changes
// the text through _replace, moves the caret, and then has scroll fit the window before
// place_caret turns the index into pixels; that order matters, because pixel positions are
// measured from the window's first character. Keys are recorded in a table as they go down, and
// shortcuts are read from it. Drawing and measuring use the display text, which is masked when the
// box is.
const char *const Category = "WinEditBox";
const char *const CaretCategory = "EditBox";
// The distance caret_at_cursor starts from; a character edge must be nearer than this to be
// chosen.
const f32 FarAway = 10000.0f;
const u32 KeyCount = 256;
const u32 UnfocusedBlink = 499;
// Falls by one for each layer, in the order visualize draws them.
const f32 BackgroundZ = 52.0f, SelectionZ = 51.0f, TextZ = 50.0f, CaretZ = 49.0f;

i32 min_i(i32 a, i32 b) { return a < b ? a : b; }
i32 max_i(i32 a, i32 b) { return a > b ? a : b; }
i32 clamp_i(i32 v, i32 lo, i32 hi) { return v < lo ? lo : v > hi ? hi : v; }

} // namespace

u32 WinEditBox::ClassId() {
    static const u32 id = hash_string("WinEditBox");
    return id;
}

ScreenItem *WinEditBox::create() { return new WinEditBox; }

WinEditBox::WinEditBox()
    : _blink_time(0), _caret_shown(false), _dragging(false), _caret(0), _first_visible(0), _end_visible(0),
      _width(0.0f), _key_states(mem_tmp()), _sel_anchor(0), _sel_end(0) {
    // If the table can't be allocated it is left empty, and _key then reports every key as up
    // instead of reading past its end.
    if (_key_states.resize(KeyCount))
        memset(_key_states.data(), 0, KeyCount);
    else
        _key_states.clear();
    active = 1;
    _hover_focus = false;
    // Defined and empty: the description sets the rectangle, no outline is traced.
    _hot_spot.set_polygon(Array<Vector2<float>>(mem_tmp()));
}

WinEditBox::~WinEditBox() {}

// --- description ---------------------------------------------------------------------

void WinEditBox::process_desc(const DataNode *desc) {
    EditBoxBase::process_desc(desc);
    const u32 frames = _image.frame_count();
    if (frames && frames < 4)
        Log::warning(Category, "\"%s\": \"%s\" has %u frames; the background takes 3 and the selection a 4th\n",
                     _id.text(), _image.name(), frames);
    // Must be read before the common settings, which build the hit polygon from the width and from
    // the image.
    _width = DescKeys::number(desc, "width", 0.0f, Category);
    if (const char *settings = DescKeys::string(desc, "common_settings", nullptr, Category))
        _process_common_settings(settings);
    else
        Log::error(Category, "\"%s\" names no common_settings: it shows no text and takes none\n", _id.text());
    // Comes after the settings, so it normally narrows the characters they allowed.
    if (const char *chars = DescKeys::string(desc, "char_info", nullptr, Category))
        set_allowed_chars(chars);
    _clamp();
    scroll();
    place_caret();
}

// False means the file could not be read or has no text_info, and the box's settings are then
// untouched. A missing font, colour or caret image is only logged, and the rest is still applied.
bool WinEditBox::_process_common_settings(const char *file) {
    DataTree tree;
    DataParser parser;
    if (!file || !*file || !parser.parse(file, &tree) || !tree.root()) {
        Log::error(Category, "can't read edit-box settings \"%s\"\n", file ? file : "");
        return false;
    }
    const DataNode *info = tree.root()->find_child("text_info");
    if (!info) {
        Log::error(Category, "\"%s\" has no text_info node\n", file);
        return false;
    }

    // Pixels far beyond any screen, and few enough that the area's edges and the
    // sums that place the text and the caret in it stay within 32 bits.
    const i32 reach = 1 << 20;
    const i32 x = NumberKeys::integer(info, "x", 0, -reach, reach, Category);
    const i32 y = NumberKeys::integer(info, "y", 0, -reach, reach, Category);
    // Stored as edges, not as a size: x 10 with width 200 gives left 10 and right 210.
    _text_area.top = y;
    _text_area.left = x;
    _text_area.right = x + NumberKeys::integer(info, "width", 0, 0, reach, Category);
    _text_area.bottom = y + NumberKeys::integer(info, "height", 0, 0, reach, Category);

    const char *font_info = DescKeys::string(info, "font_info", nullptr, Category);
    if (!font_info || !_font.construct(font_info))
        Log::error(Category, "\"%s\": no font from \"%s\": the box shows no text\n", file, font_info ? font_info : "");
    // A new look starts from the font's own characters.
    _allowed_chars.clear();
    Text font_chars;
    _font.get_char_set(font_chars);
    // The list was just emptied, so this call fills it with the font's characters, and char_info
    // below can only pick from those. If the font offers none, char_info fills the list itself.
    set_allowed_chars(font_chars.text());

    if (const DataNode *colours = info->find_child("color_info")) {
        _active_colour = DescKeys::colour(colours->find_child("text_color_active"), Category);
        _focus_colour = DescKeys::colour(colours->find_child("text_color_focus"), Category);
        _disabled_colour = DescKeys::colour(colours->find_child("text_color_disable"), Category);
    } else {
        Log::error(Category, "\"%s\" has no color_info: the text is white\n", file);
    }

    if (const char *chars = DescKeys::string(info, "char_info", nullptr, Category))
        set_allowed_chars(chars);
    if (!_allowed_chars.length())
        Log::error(Category, "\"%s\": the box accepts no characters\n", file);

    const DataNode *selector = info->find_child("selector_info");
    const char *caret = selector ? DescKeys::string(selector, "selector_image", nullptr, Category) : nullptr;
    _caret_width = selector ? NumberKeys::integer(selector, "width", 0, 0, reach, Category) : 0;
    if (!caret || !_caret_image.construct(caret) || _caret_width == 0) {
        Log::warning(CaretCategory, "can not construct selector\n");
        // With no frames left, visualize gets the lookup's dummy for the caret and draws nothing.
        _caret_image.frames().clear();
    }

    _ver_alignment = DescKeys::integer(info, "ver_alignment", AlignCentre, Category);
    _hor_alignment = DescKeys::integer(info, "hor_alignment", AlignLeft, Category);

    const f32 l = DescKeys::number(info, "left_field", 0.0f, Category);
    const f32 r = DescKeys::number(info, "right_field", 0.0f, Category);
    const f32 t = DescKeys::number(info, "top_field", 0.0f, Category);
    const f32 b = DescKeys::number(info, "bottom_field", 0.0f, Category);
    // The fields are insets from the edges of the box, whose height is that of the left background
    // frame, or 0 without an image. Width 200, height 30 and fields left 5, right 10, top 2,
    // bottom 3 give the corners (5, 2), (190, 2), (190, 27) and (5, 27).
    const f32 h = _image.frame_count() ? _image.get_frame(0).size().y : 0.0f;
    Array<Vector2<float>> polygon(mem_tmp());
    polygon.append(Vector2<float>(l, t));
    polygon.append(Vector2<float>(_width - r, t));
    polygon.append(Vector2<float>(_width - r, h - b));
    polygon.append(Vector2<float>(l, h - b));
    _hot_spot.set_polygon(polygon);
    // The corners are in the item's own coordinates, so the world transform is applied to the new
    // polygon at once.
    _hot_spot.transform(world_transform()->m);
    return true;
}

// The first call on an empty list takes the characters as offered; later calls keep only those
// already in it. With "abc" allowed, offering "cxa" leaves "ca" and logs the x. If nothing is kept
// the list is empty again, and the next call fills it afresh.
void WinEditBox::set_allowed_chars(const char *chars) {
    if (!chars)
        return;
    if (!_allowed_chars.length()) {
        for (const char *p = chars; *p; ++p) {
            if (_allowed_chars.length() >= u32(TextMax)) {
                Log::warning(Category, "more than %i characters offered: the rest are not accepted\n", TextMax);
                break;
            }
            _allowed_chars += *p;
        }
        return;
    }
    Text narrowed;
    for (const char *p = chars; *p; ++p) {
        if (!memchr(_allowed_chars.text(), *p, _allowed_chars.length()))
            Log::warning(Category, "can't find char %c in font\n", *p);
        else if (narrowed.length() < u32(TextMax))
            narrowed += *p;
    }
    _allowed_chars = narrowed;
}

void WinEditBox::set_text(const AString &text) {
    // The text is cut to effective_max() and the caret goes to its end. The old window and
    // selection may point past a shorter text, so _clamp pulls them in before scroll uses them.
    _text.set(text.text(), u32(effective_max()));
    _caret = i32(_text.length());
    _clamp();
    scroll();
    place_caret();
}

// --- the visible window and drawing ---------------------------------------------------

WinEditBox::Text *WinEditBox::display_text(Text *out) const {
    // Indexes into _text are used on the display text as well, so the masked text must have
    // exactly one character for each real one.
    if (_masked)
        return masked_text(out);
    *out = _text;
    return out;
}

// Width in pixels of the characters from "from" up to, but not including, "to". Both are clamped
// into the text and a reversed range counts as empty. The part is copied because the font measures
// a terminated string; element 2 of its rectangle is taken as the width.
i32 WinEditBox::_measure(const Text &display, i32 from, i32 to) const {
    char part[Text::Length];
    const u32 a = u32(clamp_i(from, 0, i32(display.length())));
    const u32 b = u32(clamp_i(to, i32(a), i32(display.length())));
    memcpy(part, display.text() + a, b - a);
    part[b - a] = 0;
    int rect[4];
    return _font.measure_text(rect, part)[2];
}

bool WinEditBox::_fits(const Text &display, i32 from, i32 to) const {
    return f32(_measure(display, from, to)) <= _width - f32(ScrollMargin);
}

// Restores 0 <= _first_visible <= _end_visible <= length after the text changed. The window's
// start must be clamped before its end, which uses it as lower bound. When a text shrinks from 10
// to 4 characters, a window of 6 to 10 becomes 4 to 4. The caret may still lie outside the window;
// scroll sees to that.
void WinEditBox::_clamp() {
    const i32 n = i32(_text.length());
    _caret = clamp_i(_caret, 0, n);
    _first_visible = clamp_i(_first_visible, 0, n);
    _end_visible = clamp_i(_end_visible, _first_visible, n);
    _sel_anchor = clamp_i(_sel_anchor, 0, n);
    _sel_end = clamp_i(_sel_end, 0, n);
}

// Chooses the visible window so that it contains the caret. A caret past the right end pulls the
// window after it; otherwise the start stays, or steps back if the caret reached it, and the end
// is fitted anew. If characters are 10 pixels wide and 50 pixels fit, a caret moving to 6 with
// window 0 to 5 gives window 1 to 6.
void WinEditBox::scroll() {
    Text display;
    display_text(&display);
    _clamp();
    const i32 n = i32(display.length());
    auto follow_right = [&]() {
        // Stops at the caret at the latest, so even a character wider than the whole box can't
        // keep it looping.
        while (_first_visible < _caret && !_fits(display, _first_visible, _caret))
            ++_first_visible;
        _end_visible = _caret;
    };
    if (_caret > _end_visible) {
        follow_right();
        return;
    }
    // Stepping back by several characters keeps some text in view to the left of the caret.
    if (_caret <= _first_visible)
        _first_visible = max_i(_caret - ScrollBack, 0);
    _end_visible = n;
    while (_end_visible > _first_visible && !_fits(display, _first_visible, _end_visible))
        --_end_visible;
    // A character wider than the one it pushed out can leave the caret past the
    // window; the window then follows it.
    if (_caret > _end_visible)
        follow_right();
}

// Left edge of the visible text. In an area from 10 to 210, text 50 wide starts at (200 - 50) / 2
// + 10 = 85 when centred and at 160 when aligned right.
f32 WinEditBox::_text_x(const Text &display) {
    const i32 w = _measure(display, _first_visible, _end_visible);
    const Area &a = _text_area;
    switch (_hor_alignment) {
    case AlignCentre:
        return f32(((a.right - a.left) - w) / 2 + a.left);
    case AlignLeft:
        return f32(a.left);
    case AlignRight:
        return f32(a.right - w);
    default:
        return 0.0f;
    }
}

f32 WinEditBox::char_x(i32 index) {
    Text display;
    display_text(&display);
    _clamp();
    // An index outside the window is moved to its nearer edge, so a selection that began in
    // scrolled-out text is drawn from the edge of the visible part.
    const i32 i = clamp_i(index, _first_visible, _end_visible);
    return _text_x(display) + f32(_measure(display, _first_visible, i));
}

void WinEditBox::place_caret() {
    // Valid only for the current window, so scroll must have run first.
    _caret_pos.x = char_x(_caret);
    _caret_pos.y = f32(_text_area.top);
}

void WinEditBox::visualize(Render2D *render) {
    if (!render)
        return;
    const Matrix2D<float> world = *world_transform();
    const int blend = Render2D::BlendAlpha;
    // A missing frame is the frame lookup's dummy, which draws nothing; the lookup
    // says so in the log on every frame it is asked for.
    const TextureImage::Frame &left = _image.get_frame(0), &middle = _image.get_frame(1),
                              &right = _image.get_frame(2);
    const i32 w0 = i32(left.size().x), w1 = i32(middle.size().x), h1 = i32(middle.size().y);
    const i32 w2 = i32(right.size().x);
    render->Image(left, 0.0f, 0.0f, BackgroundZ, _color, blend, world);
    // The middle frame is stretched to fill the gap between the ends, without its outermost
    // columns, hence w1 - 2. With width 200, ends of 10 each and w1 = 12, s is 180 / 10 = 18. A
    // box no wider than its two ends gives no positive scale, and the middle is left out.
    const f32 s = w1 > 2 ? (_width - f32(w2) - f32(w0)) / f32(w1 - 2) : 0.0f;
    if (s > 0.0f) {
        const Matrix2D<float> m =
            Matrix2D<float>::Translation(f32(w0), 0.0f) * world * Matrix2D<float>::Scale(s, 1.0f);
        render->Image(middle, 0, 1, w1 - 1, h1, 0.0f, 0.0f, BackgroundZ, _color, blend, m);
    }
    render->Image(right, _width - f32(w2), 0.0f, BackgroundZ, _color, blend, world);

    if (has_selection()) {
        // The caret's pixel position serves as the moving end of the selection. Dragging to the
        // left puts it before the anchor, so the two are sorted first.
        const f32 a = char_x(_sel_anchor), b = _caret_pos.x;
        const f32 x1 = a < b ? a : b, x2 = a < b ? b : a;
        const TextureImage::Frame &sel = _image.get_frame(3);
        const i32 w3 = i32(sel.size().x), h3 = i32(sel.size().y);
        if (w3 > 2 && x2 > x1) {
            const Matrix2D<float> m = Matrix2D<float>::Translation(x1, 0.0f) * world *
                                      Matrix2D<float>::Scale((x2 - x1) / f32(w3 - 2), 1.0f);
            render->Image(sel, 0, 1, w3 - 1, h3, 0.0f, 0.0f, SelectionZ, _color, blend, m);
        }
    }

    Text display;
    display_text(&display);
    // The copy below takes its start and length from the window, which must therefore lie inside
    // the text.
    _clamp();
    if (_end_visible > _first_visible && _font.is_valid()) {
        char visible[Text::Length];
        const u32 n = u32(_end_visible - _first_visible);
        memcpy(visible, display.text() + _first_visible, n);
        visible[n] = 0;
        int rect[4];
        _font.measure_text(rect, visible);
        const i32 h = rect[3];
        const Area &a = _text_area;
        const f32 x = _text_x(display);
        f32 y = 0.0f;
        switch (_ver_alignment) {
        case AlignCentre:
            // With top 5, bottom 35 and a text height of 20 this gives (30 - 20) / 2 + 5 = 10.
            y = f32(((a.bottom - a.top) - h) / 2 + a.top);
            break;
        case AlignTop:
            y = f32(a.top);
            break;
        case AlignBottom:
            y = f32(a.bottom - h);
            break;
        default:
            break;
        }
        f32 colour[4];
        unpack_color(text_colour(), colour);
        const f32 pos[3] = {x, y, TextZ};
        _font.draw(pos, colour, &world, visible);
    }

    if (_active && _caret_shown)
        render->Image(_caret_image.get_frame(0), _caret_pos.x, _caret_pos.y, CaretZ, _color, blend, world);
}

// --- editing --------------------------------------------------------------------------

bool WinEditBox::_key(int vk) const {
    return vk >= 0 && u32(vk) < _key_states.count() && _key_states[u32(vk)] != 0;
}

// Judges the key, not the character it yields. Enter, Backspace and the arrows are not among them,
// so their codes are still reported while the box is masked.
bool WinEditBox::is_character_key(int vk) {
    return vk == 0x20 || (vk >= '0' && vk <= '9') || (vk >= 'A' && vk <= 'Z') || (vk >= 0x60 && vk <= 0x6F) ||
           (vk >= 0xBA && vk <= 0xE4);
}

bool WinEditBox::accepts(int c) const {
    // Control characters (line breaks among them) never enter a one-line text.
    if (c == 0 || (c > 0 && c < 0x20) || c == 0x7F)
        return false;
    // memchr compares as unsigned char, so a character passed as -28 or as 228 finds the same
    // byte.
    return memchr(_allowed_chars.text(), c, _allowed_chars.length()) != nullptr;
}

u32 WinEditBox::_event_code(int vk) const { return _masked && is_character_key(vk) ? 0u : u32(vk); }

// Replaces the characters from "from" up to "to"; in "hello", 1 to 3 replaced by "a" gives "halo".
// Equal bounds insert and a count of 0 deletes. New characters that don't fit into TextMax are
// dropped, while the tail is kept. The caret is not moved: that is the caller's part.
void WinEditBox::_replace(i32 from, i32 to, const char *chars, u32 count) {
    const i32 n = i32(_text.length());
    from = clamp_i(from, 0, n);
    to = clamp_i(to, from, n);
    const u32 tail = u32(n - to);
    const u32 room = u32(TextMax) - (u32(from) + tail);
    if (count > room)
        count = room;
    char joined[Text::Length];
    memcpy(joined, _text.text(), u32(from));
    memcpy(joined + from, chars, count);
    memcpy(joined + from + count, _text.text() + to, tail);
    _text.set(joined, u32(from) + count + tail);
}

// Call it only with a selection: the caret goes to the lower end whatever lies between, so an
// empty one could make it jump to an old anchor.
void WinEditBox::_delete_selection() {
    _clamp();
    const i32 lo = min_i(_sel_anchor, _sel_end), hi = max_i(_sel_anchor, _sel_end);
    _caret = lo;
    _replace(lo, hi, "", 0);
    _clear_selection();
}

void WinEditBox::_refresh() {
    scroll();
    place_caret();
    // The caret shows at once and its blink starts over, so it stays visible while someone types.
    _caret_shown = true;
    _blink_time = 0;
}

// To be called after the caret has moved: with Shift down the selection's free end follows it,
// otherwise the selection is dropped.
void WinEditBox::_selection_rule() {
    if (_shift())
        _sel_end = _caret;
    else
        _clear_selection();
}

void WinEditBox::update(int dt_ms) {
    if (!_focused) {
        _blink_time = UnfocusedBlink;
        _caret_shown = false;
        _clear_selection();
        // Keys released and drags ended elsewhere are not seen: forget them.
        _dragging = false;
        if (_key_states.count())
            memset(_key_states.data(), 0, _key_states.count());
        return;
    }
    _blink_time += dt_ms > 0 ? u32(dt_ms) : 0u;
    // The remainder is carried over, so the rhythm does not drift with the frame time. One long
    // step still switches the caret only once.
    if (_blink_time > BlinkHalfMs) {
        _blink_time %= BlinkHalfMs;
        _caret_shown = !_caret_shown;
    }
}

void WinEditBox::on_key_down(int vk) {
    if (_dragging)
        return;
    // Recorded before the shortcuts are tested, since they look in the table and not at vk.
    if (vk >= 0 && u32(vk) < _key_states.count())
        _key_states[u32(vk)] = 1;
    _clamp();
    if (_ctrl() && _key('C') && has_selection())
        copy();
    if (_ctrl() && _key('V'))
        paste();
    if (_ctrl() && _key('X') && has_selection()) {
        copy();
        _delete_selection();
    }
    // Fixes the anchor before the caret moves. With the caret at 3, Shift and then Right twice
    // selects from 3 to 5.
    if (vk == VK_SHIFT && !has_selection())
        _sel_anchor = _sel_end = _caret;
    switch (vk) {
    case VK_HOME:
        _caret = 0;
        _selection_rule();
        break;
    case VK_END:
        _caret = i32(_text.length());
        _selection_rule();
        break;
    case VK_DELETE:
        if (has_selection())
            _delete_selection();
        else if (_caret < i32(_text.length()))
            _replace(_caret, _caret + 1, "", 0);
        break;
    case VK_BACK:
        if (has_selection()) {
            _delete_selection();
        } else if (_caret > 0) {
            // Removes the character before the caret first; the caret, still on its old index,
            // then steps back over the gap.
            _replace(_caret - 1, _caret, "", 0);
            --_caret;
        }
        break;
    case VK_LEFT:
        if (_caret > 0)
            _caret = _ctrl() ? 0 : _caret - 1;
        _selection_rule();
        break;
    case VK_RIGHT:
        if (_caret < i32(_text.length()))
            _caret = _ctrl() ? i32(_text.length()) : _caret + 1;
        _selection_rule();
        break;
    default:
        break;
    }
    // These keys don't edit the line; they go out marked as passed, without a scroll or a restart
    // of the blink.
    if (vk == VK_RETURN || vk == VK_ESCAPE || (vk >= VK_F1 && vk <= VK_F12)) {
        raise_event(GuiEvent::DeviceKeyboard, u32(vk), ExtraPassed);
        return;
    }
    _refresh();
    raise_event(GuiEvent::DeviceKeyboard, _event_code(vk), ExtraUsed);
}

void WinEditBox::on_key_up(int vk) {
    if (vk >= 0 && u32(vk) < _key_states.count())
        _key_states[u32(vk)] = 0;
}

void WinEditBox::on_char(int c) {
    _clamp();
    // A full text still takes a character when something is selected, because the selection is
    // deleted first.
    if (!has_selection() && i32(_text.length()) >= effective_max())
        return;
    // Tested before the selection is deleted, so a refused character leaves it in place.
    if (_dragging || _ctrl() || !accepts(c))
        return;
    if (has_selection())
        _delete_selection();
    // Asked again because the text may still be at its limit after the deletion.
    if (i32(_text.length()) >= effective_max())
        return;
    const char ch = char(c);
    _replace(_caret, _caret, &ch, 1);
    ++_caret;
    // A capital is typed with Shift held; the anchor moves along, so the next Shift and arrow
    // starts selecting here and not where Shift went down.
    if (_shift())
        _sel_anchor = _sel_end = _caret;
    _refresh();
    // The plain character goes out sign-extended: byte 228 becomes -28 and so 4294967268. A masked
    // box reports only the star.
    raise_event(GuiEvent::DeviceKeyboard, _masked ? u32('*') : u32(i32(static_cast<signed char>(ch))), ExtraTyped);
}

void WinEditBox::copy() {
    if (_masked)
        return;
    _clamp();
    const i32 lo = min_i(_sel_anchor, _sel_end), hi = max_i(_sel_anchor, _sel_end);
    if (hi <= lo)
        return;
    AString part(_text.text() + lo, u32(hi - lo));
    set_clipboard_text(part);
}

void WinEditBox::paste() {
    AString clip;
    if (!get_clipboard_text(&clip))
        clip = "";
    const i32 limit = effective_max();
    char kept[Text::Length];
    i32 count = 0;
    // Filters while copying and stops at the limit, so a long clipboard is shortened to at most
    // effective_max() accepted characters.
    for (const char *p = clip.text(); *p && count < limit; ++p)
        if (accepts(*p))
            kept[count++] = *p;
    _clamp();
    const i32 selected = max_i(_sel_anchor, _sel_end) - min_i(_sel_anchor, _sel_end);
    // All or nothing: with limit 10, 8 characters of which 2 are selected, and 5 to paste, the
    // result would be 8 - 2 + 5 = 11, so neither text nor selection changes.
    if (i32(_text.length()) - selected + count > limit)
        return;
    if (has_selection())
        _delete_selection();
    _replace(_caret, _caret, kept, u32(count));
    _caret += count;
    _refresh();
}

// Puts the caret on the character edge nearest to the cursor. With edges at 10, 20 and 30 and the
// cursor at 24 the distances are 14, 4 and 6, so the second edge wins; on a tie the left one
// stays. Only edges in the window are tried and scroll is not called, so the text stands still
// during a drag.
void WinEditBox::caret_at_cursor() {
    Text display;
    display_text(&display);
    _clamp();
    const f32 px = cursor_in_item().x;
    const f32 origin = _text_x(display);
    i32 best = 0;
    f32 best_distance = FarAway, best_x = origin;
    for (i32 k = 0; k <= _end_visible - _first_visible; ++k) {
        const f32 x = origin + f32(_measure(display, _first_visible, _first_visible + k));
        const f32 distance = std::fabs(x - px);
        if (distance < best_distance) {
            best_distance = distance;
            best = k;
            best_x = x;
        }
    }
    _caret = _first_visible + best;
    _caret_pos.x = best_x;
}

void WinEditBox::on_button_down(int button) {
    if (button != 0)
        return;
    _dragging = true;
    caret_at_cursor();
    // Both ends start at the caret, an empty selection that on_move widens by moving only
    // _sel_end.
    _sel_anchor = _sel_end = _caret;
    raise_event(GuiEvent::DeviceMouse, 0, 0);
}

void WinEditBox::on_button_up(int button) {
    if (button == 0)
        _dragging = false;
}

void WinEditBox::on_move(float, float, int) {
    if (!_dragging)
        return;
    caret_at_cursor();
    _sel_end = _caret;
}
