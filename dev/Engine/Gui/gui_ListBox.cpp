// ListBox: building the cell pool from its templates, the rows, the window and the
// selection, and the keys, presses and events that move them.
#include "Engine/Gui/gui_ListBox.h"

#include "Core/Config/DataParser.h"
#include "Core/Config/DataTree.h"
#include "Core/Containers/ArrayRoom.h"
#include "Core/Debug/Log.h"
#include "Core/Text/Hash.h"
#include "Engine/Gui/gui_Cursor.h"
#include "Engine/Gui/gui_DescKeys.h"
#include "Engine/Gui/gui_PushButton.h"
#include "Engine/Gui/gui_Slider.h"
#include "Win32/Input.h"

#include <cmath>

namespace {

// Builds a fixed pool of label cells from a description and shows a window of the stored rows
// through it. _first is the row in the top slot, so row r sits in slot r - _first; _selected may
// lie outside the window. Keys, presses, the wheel and child events change _first or _selected,
// and update() brings the texts and the slider back in step. Since the slot depends on both
// numbers, the highlight comes off before either changes and goes back on after.
const char *const Category = "ListBox";
const f32 Epsilon = 1e-6f;
const u32 White = 0xFFFFFFFFu;

i32 clamped(i32 v, i32 low, i32 high) { return v < low ? low : v > high ? high : v; }

} // namespace

u32 ListBox::ClassId() {
    static const u32 id = hash_string("ListBox");
    return id;
}

ScreenItem *ListBox::create() { return new ListBox; }

ListBox::ListBox()
    : _cells(mem_tmp()), _images(mem_tmp()), _slider(nullptr), _up_button(nullptr), _down_button(nullptr),
      _label(nullptr), _columns(mem_tmp()), _item_height(0.0f), _selected(-1), _first(0), _shown_first(-1),
      _rows(mem_tmp()) {
    active = 1;
}

ListBox::~ListBox() {
    _release_parts();
    _rows.clear();
    _columns.clear();
}

// The cells and images are elements of arrays here, while the base deletes whatever is left in its
// child list. Each must therefore be detached before the arrays are cleared, and before the base
// destroys its children.
void ListBox::_release_parts() {
    for (DynArray<Label> &slot : _cells)
        for (Label &cell : slot)
            detach_child(&cell);
    for (::Image &image : _images)
        detach_child(&image);
    _cells.clear();
    _images.clear();
}

void ListBox::process_desc(const DataNode *desc) {
    // The old cells are the list box's own, not children the base may delete.
    _release_parts();
    _slider = nullptr;
    _up_button = _down_button = nullptr;
    _label = nullptr;
    ScreenItem::process_desc(desc);
    if (!desc)
        return;

    const ::Image *row_template = nullptr;
    // Parts are recognised by class and by order among the children: the first PushButton scrolls
    // up, the second down, and the first Label and first Image become the patterns. Later ones of
    // the same class stay ordinary children.
    for (u32 i = 0; i < child_count(); ++i) {
        ScreenItem *child = child_item(i);
        const u32 id = child->class_id;
        if (id == Slider::ClassId() && !_slider)
            _slider = static_cast<Slider *>(child);
        else if (id == PushButton::ClassId() && !_up_button)
            _up_button = static_cast<PushButton *>(child);
        else if (id == PushButton::ClassId() && !_down_button)
            _down_button = static_cast<PushButton *>(child);
        else if (id == Label::ClassId() && !_label)
            _label = static_cast<Label *>(child);
        else if (id == ::Image::ClassId() && !row_template)
            row_template = static_cast<const ::Image *>(child);
    }
    if (_slider) {
        // The slider starts inactive; update() turns it on once there are more rows than slots.
        _slider->set_active(false);
        _slider->fill_shown = 0;
    }

    _read_columns(desc);

    // The row image's height is the fallback pitch, used when item_height is absent.
    f32 pitch = row_template ? row_template->height() : 0.0f;
    DescKeys::has_number(desc, "item_height", &pitch, Category);
    _item_height = pitch;
    i32 count = DescKeys::integer(desc, "item_count", 0, Category);
    if (count < 0)
        count = 0;
    if (u32(count) > MaxVisibleRows) {
        Log::warning(Category, "\"%s\": item_count %i cut to %u\n", _id.text(), count, u32(MaxVisibleRows));
        count = i32(MaxVisibleRows);
    }
    if (!_label) {
        Log::error(Category, "\"%s\" has no Label to copy its cells from: it shows no rows\n", _id.text());
        count = 0;
    } else if (!(std::fabs(_item_height) >= Epsilon)) {
        Log::error(Category, "\"%s\" has no row height (item_height, or a row Image): it shows no rows\n",
                   _id.text());
        _item_height = 0.0f;
        count = 0;
    }
    // The columns and the pitch must be known by now, as the cells are placed from both.
    _build_parts(u32(count), row_template);

    // The base has defined the region already if the description or an image gave one. Otherwise
    // it is a rectangle over the rows: as wide as the up button's x or, without that button, the
    // sum of the columns, and as high as the window, so 10 rows of 20 pixels give 200.
    if (!_hot_spot.defined) {
        f32 w = 0.0f;
        if (_up_button)
            w = _up_button->transform.m[2];
        else
            for (const Column &column : _columns)
                w += column.width;
        set_hot_spot_rect(w, f32(count) * _item_height);
    }
    // No real first row equals -1, so the next update of an active list refills the new cells from
    // rows kept from before.
    _shown_first = -1;
}

void ListBox::_read_columns(const DataNode *desc) {
    _columns.clear();
    for (const DataNode *node : desc->children()) {
        if (strcmp(node->name(), "Column") != 0)
            continue;
        // Each Column node appends one entry even when its colours can't be read, so column
        // numbers keep matching the order in the description.
        Column column = {f32(DescKeys::integer(node, "width", 0, Category)), White, White};
        const char *file = DescKeys::string(node, "color_info", nullptr, Category);
        if (!file) {
            Log::error(Category, "\"%s\": column %u has no color_info: white text\n", _id.text(), _columns.count());
        } else {
            DataTree tree;
            DataParser parser;
            if (!parser.parse(file, &tree) || !tree.root()) {
                Log::error(Category, "\"%s\": can't read color_info \"%s\": white text\n", _id.text(), file);
            } else {
                const DataNode *root = tree.root();
                // The colours may sit in a child of the root or in the root itself.
                const DataNode *info = root->find_child("color-info");
                if (!info && strcmp(root->name(), "color-info") == 0)
                    info = root;
                if (info) {
                    column.color = DescKeys::colour(info->find_child("text_color_active"), Category);
                    column.selected_color = DescKeys::colour(info->find_child("text_color_focus"), Category);
                }
            }
        }
        _columns.append(column);
    }
}

void ListBox::_build_parts(u32 visible, const ::Image *row_template) {
    if (!visible)
        return;
    // The child list holds the cells' addresses, so each array gets its full size before anything
    // in it is attached and must not be resized until _release_parts() has run.
    if (!_cells.resize(visible)) {
        Log::error(Category, "\"%s\": no memory for %u rows of cells\n", _id.text(), visible);
        return;
    }
    for (u32 r = 0; r < visible; ++r) {
        if (!_cells[r].resize(_columns.count())) {
            Log::error(Category, "\"%s\": no memory for the cells of row %u\n", _id.text(), r);
            continue;
        }
        f32 x = 0.0f;
        for (u32 c = 0; c < _columns.count(); ++c) {
            Label &cell = _cells[r][c];
            cell = *_label;
            // The offset is applied after the template's own transform, so it counts in the list
            // box's space. Columns of 100 and 50 pixels put their cells 0 and 100 to the right of
            // the template, and row 3 at a pitch of 20 puts them 60 below it.
            cell.transform = Matrix2D<float>::Translation(x, f32(r) * _item_height) * _label->transform;
            cell.set_color(_columns[c].color);
            attach_child(&cell);
            x += _columns[c].width;
        }
    }
    if (row_template && _images.resize(visible)) {
        for (u32 r = 0; r < visible; ++r) {
            ::Image &image = _images[r];
            image = *row_template;
            image.transform = Matrix2D<float>::Translation(0.0f, f32(r) * _item_height) * row_template->transform;
            // Frame 0 is the unselected look; _highlight() switches to frame 1.
            image.frame_position = 0.0f;
            attach_child(&image);
        }
    }
    // The templates are patterns: shown, they would lie over the first row.
    _label->set_visible(false);
    if (row_template)
        const_cast<::Image *>(row_template)->set_visible(false);
}

i32 ListBox::_top() const {
    // Both counts are made signed first, so fewer rows than slots gives a negative number and not
    // a huge one. 12 rows in 10 slots give 2; 5 rows give 0.
    const i32 top = i32(_rows.count()) - i32(_cells.count());
    return top > 0 ? top : 0;
}

void ListBox::update(int) {
    if (!_active)
        return;
    const i32 rows = i32(_rows.count()), visible = i32(_cells.count());
    // Rows dropped since the window last moved may have left it past the last row.
    if (_first != clamped(_first, 0, _top()))
        _scroll_to(_first);
    if (_slider) {
        if (rows > visible) {
            _slider->set_active(true);
            const i32 span = rows - visible;
            // The slider is rewritten only when its value stands for another row. With 30 rows and
            // 10 slots the span is 20: at _first 5 a value of 0.27 gives 5.4, cut to 5, and is
            // left where the player dragged it, while 0.5 would be set back to 0.25.
            if (i32(Slider::clamp(_slider->value) * f32(span)) != _first)
                _slider->value = f32(_first) / f32(span);
        } else {
            _slider->set_active(false);
        }
    }
    // Scrolling only changes _first; the texts follow here, once per update however many steps
    // were taken.
    if (_first != _shown_first) {
        _fill_cells();
        _shown_first = _first;
    }
}

void ListBox::_fill_cells() {
    const u32 rows = _rows.count();
    // With no rows the cells are left as they are: clear() has blanked them itself.
    if (!rows)
        return;
    for (u32 k = 0; k < _cells.count(); ++k) {
        // Slots past the last row, and columns a row has no text for, are given an empty text so
        // that nothing stale stays on screen.
        const i64 r = i64(_first) + k;
        DynArray<Label> &slot = _cells[k];
        for (u32 c = 0; c < slot.count(); ++c)
            slot[c].set_text(r >= 0 && r < i64(rows) && c < _rows[u32(r)].count() ? _rows[u32(r)][c].text() : "");
    }
}

void ListBox::_highlight(i32 slot, bool on) {
    // Callers pass _selected - _first unchecked. A selection scrolled out of the window, or -1,
    // gives a slot outside the pool and nothing is touched. The images are tested apart from the
    // cells because a list may have no row image.
    if (slot >= 0 && u32(slot) < _cells.count()) {
        DynArray<Label> &cells = _cells[u32(slot)];
        for (u32 c = 0; c < cells.count() && c < _columns.count(); ++c)
            cells[c].set_color(on ? _columns[c].selected_color : _columns[c].color);
    }
    if (slot >= 0 && u32(slot) < _images.count())
        _images[u32(slot)].frame_position = on ? 1.0f : 0.0f;
}

// Moves the window but not the selection, holding it between 0 and _top(). The highlight moves to
// the selected row's new slot at once, the texts at the next update.
void ListBox::_scroll_to(i32 first) {
    _highlight(_selected - _first, false);
    _first = clamped(first, 0, _top());
    _highlight(_selected - _first, true);
}

void ListBox::set_selection(i32 index) {
    _highlight(_selected - _first, false);
    _selected = index;
    if (index >= 0 && index < i32(_rows.count())) {
        // The smallest first row that still shows `index`, in the last slot. With 10 slots, row 12
        // needs a first row of at least 3; a window starting at 0 moves to 3, while one starting
        // at 5 stays.
        const i32 lowest = index - i32(_cells.count()) + 1;
        if (_first < lowest)
            _first = lowest;
        else if (_first > index)
            _first = index;
        _first = clamped(_first, 0, _top());
        _fill_cells();
        // The cells were just filled, so update() need not do it again.
        _shown_first = _first;
    }
    _highlight(_selected - _first, true);
}

void ListBox::clear() {
    // Done while _selected still names the old slot.
    _highlight(_selected - _first, false);
    _selected = -1;
    _rows.clear();
    for (DynArray<Label> &slot : _cells)
        for (Label &cell : slot)
            cell.set_text("");
}

// Without a template label or a valid font there is nothing to measure with, and the text is
// copied uncut.
void ListBox::fit_text(const AString &source, f32 width, AString &out) const {
    if (!_label || !_label->font().is_valid()) {
        out = source;
        return;
    }
    _label->font().fit_text(source.text(), width, &out);
}

void ListBox::add_row(const char *const *texts, u32 count) {
    if (count > _columns.count()) {
        Log::warning(Category, "\"%s\": a row of %u texts in %u columns; the rest left out\n", _id.text(), count,
                     _columns.count());
        count = _columns.count();
    }
    // A list may show a whole stored table: its rows grow ahead, not a few at a time.
    array_make_room(_rows);
    DynArray<AString> *row = _rows.append(DynArray<AString>(mem_tmp()));
    // Each row gets a string for every column, so a short row ends in empty texts. If that fails
    // the half-made row is taken out again.
    if (!row || !row->resize(_columns.count())) {
        Log::error(Category, "\"%s\": no memory for another row\n", _id.text());
        if (row)
            _rows.erase(_rows.count() - 1);
        return;
    }
    for (u32 c = 0; c < count; ++c)
        fit_text(AString(texts[c] ? texts[c] : ""), _columns[c].width, (*row)[c]);
    // update() refills only when the window moves, so a row landing inside it must be put in its
    // cells here. With _first 0, the sixth row goes to slot 5.
    const i64 slot = i64(_rows.count()) - 1 - _first;
    if (slot >= 0 && slot < i64(_cells.count())) {
        DynArray<Label> &cells = _cells[u32(slot)];
        for (u32 c = 0; c < cells.count(); ++c)
            cells[c].set_text((*row)[c].text());
    }
}

void ListBox::add_row(const DynArray<AString> &texts) {
    Array<const char *> pointers(mem_tmp());
    for (const AString &t : texts)
        pointers.append(t.text());
    // An empty array has no first element to point at, so null goes with a count of 0.
    add_row(pointers.count() ? &pointers[0] : nullptr, pointers.count());
}

void ListBox::on_key_down(int key) {
    // Without a valid selection the arrows are raised like other keys, which lets the item above
    // use them to move the focus.
    const bool valid = _selected >= 0 && _selected < i32(_rows.count());
    if (valid && key == VK_UP) {
        // At either end the same row is selected again: the key is used up here and does not move
        // the focus out of the list.
        set_selection(_selected > 0 ? _selected - 1 : 0);
        return;
    }
    if (valid && key == VK_DOWN) {
        const i32 last = i32(_rows.count()) - 1;
        set_selection(_selected < last ? _selected + 1 : last);
        return;
    }
    raise_event(GuiEvent::DeviceKeyboard, u32(key));
}

void ListBox::on_button_down(int button) {
    const Vector2<float> p = Cursor::Instance()->active_point();
    if (!_hot_spot.contains(p)) {
        ScreenItem::on_button_down(button);
        return;
    }
    if (button != 0 || !(std::fabs(_item_height) >= Epsilon))
        return;
    // The distance below the list's origin in rows: 45 pixels at a pitch of 20 give 2.25, so slot
    // 2. The range is tested before the cast, and the negated test turns away NaN as well.
    const f32 at = (p.y - world_transform()->m[5]) / _item_height;
    if (!(at >= 0.0f) || at >= f32(_cells.count()))
        return;
    const i32 slot = i32(at);
    // The last slot that holds a row; a press on an empty slot below it changes nothing.
    const i32 last = i32(_rows.count()) - _first - 1;
    if (slot <= last)
        set_selection(_first + slot);
}

void ListBox::on_wheel(float delta, int) {
    // The two comparisons drop zero and NaN. Beyond that only the sign of the turn counts, not its
    // size.
    if (!_active || !(delta > 0.0f || delta < 0.0f))
        return;
    _scroll_to(_first + (delta > 0.0f ? -1 : 1));
}

void ListBox::on_gui_event(GuiEvent &e) {
    // The event carries an id and not a pointer, so the sender is looked up in the whole subtree.
    // The first item with that id is taken, so the slider and the buttons need ids of their own.
    ScreenItem *sender = find_child_by_name(e.sender_id.text());
    if (sender && sender == static_cast<ScreenItem *>(_slider)) {
        const i32 span = i32(_rows.count()) - i32(_cells.count());
        // Cut to a whole row just as in update(), so the value the player set is not moved back.
        _scroll_to(span > 0 ? i32(f32(span) * Slider::clamp(_slider->value)) : 0);
    }
    if (sender && sender == static_cast<ScreenItem *>(_up_button))
        _scroll_to(_first - 1);
    if (sender && sender == static_cast<ScreenItem *>(_down_button))
        _scroll_to(_first + 1);
    GuiEvent own(_id.text(), e.device, e.code, e.extra);
    send_event(own);
}
