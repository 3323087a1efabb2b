// A table of text rows seen through a window of a fixed number of visible rows. Each
// visible row is a set of label cells copied from a template label, one per column,
// over an optional row image copied from a template image that shows the selection;
// an optional slider and two optional push buttons scroll the window. The list keeps
// every row's texts itself and only re-texts its fixed pool of cells as the window
// moves.
#pragma once

#include "Core/Containers/Array.h"
#include "Core/Containers/DynArray.h"
#include "Core/Text/AString.h"
#include "Engine/Gui/gui_Image.h"
#include "Engine/Gui/gui_Label.h"
#include "Engine/Gui/gui_ScreenItem.h"

class PushButton;
class Slider;

class ListBox : public ScreenItem {
public:
    struct Column {
        f32 width;          // pixels
        u32 color;          // text of the rows not selected, ARGB
        u32 selected_color; // text of the selected row
    };

    // Rows the window may show at most: a count beyond it in a screen file is cut.
    enum : u32 { MaxVisibleRows = 256 };

    // hash_string("ListBox"), the list box's key in the widget factory.
    static u32 ClassId();
    // The factory's creator.
    static ScreenItem *create();

    // No rows, nothing selected, stepped every tick.
    ListBox();
    // The cells and row images leave the children first: the list box owns them itself.
    ~ListBox() override;
    ListBox(const ListBox &) = delete;
    ListBox &operator=(const ListBox &) = delete;

    // The common keys and children, then the columns ("Column": width, color_info),
    // item_height and item_count; builds the cells and row images.
    void process_desc(const DataNode *desc) override;
    // Keeps the slider and the cells in step with the window.
    void update(int dt_ms) override;
    // Up and Down move a selection; every other key is raised.
    void on_key_down(int key) override;
    // A left press on a row selects it; elsewhere the press goes to the part under it.
    void on_button_down(int button) override;
    // One row per step, up for a turn away from the player.
    void on_wheel(float delta, int dt) override;
    // The slider and the buttons scroll; every event goes on under the list box's id.
    void on_gui_event(GuiEvent &e) override;

    // Drops every row and the selection; the window stays where it is.
    void clear();
    // Appends a row of texts, one per column from the first, each cut to its column.
    void add_row(const char *const *texts, u32 count);
    void add_row(const DynArray<AString> &texts);
    // Selects a row (-1: none) and scrolls it into the window.
    void set_selection(i32 index);
    // `source` cut to `width` pixels in the template's font, ending in "..." when cut.
    void fit_text(const AString &source, f32 width, AString &out) const;

    i32 selected() const { return _selected; }
    i32 first() const { return _first; }
    u32 row_count() const { return _rows.count(); }
    u32 visible_rows() const { return _cells.count(); }
    u32 column_count() const { return _columns.count(); }
    const Column &column(u32 i) const { return _columns[i]; }
    f32 item_height() const { return _item_height; }
    const AString &text(u32 row, u32 column) const { return _rows[row][column]; }
    Label &cell(u32 slot, u32 column) { return _cells[slot][column]; }
    ::Image &row_image(u32 slot) { return _images[slot]; }
    u32 row_image_count() const { return _images.count(); }
    Slider *slider() const { return _slider; }
    PushButton *up_button() const { return _up_button; }
    PushButton *down_button() const { return _down_button; }
    Label *template_label() const { return _label; }

private:
    void _release_parts();
    void _read_columns(const DataNode *desc);
    void _build_parts(u32 visible, const ::Image *row_template);
    void _fill_cells();
    void _highlight(i32 slot, bool on);
    // The greatest first row: the window never lies past the last row.
    i32 _top() const;
    void _scroll_to(i32 first);

    DynArray<DynArray<Label>> _cells;
    DynArray<::Image> _images;
    Slider *_slider;
    PushButton *_up_button;
    PushButton *_down_button;
    Label *_label;
    Array<Column> _columns;
    f32 _item_height;
    i32 _selected;
    i32 _first;
    i32 _shown_first;
    DynArray<DynArray<AString>> _rows;
};
