// EditBoxBase: the text, its maximum length and the masked form.
#include "Engine/Gui/gui_EditBoxBase.h"

#include "Core/Config/DataTree.h"
#include "Core/Debug/Log.h"
#include "Engine/Gui/gui_DescKeys.h"

namespace {
// Keeps the text of an entry box together with its limits. Setting the text cuts it only to what
// the buffer holds; the configured maximum is not applied there but offered through effective_max.
const char *const Category = "EditBox";
} // namespace

EditBoxBase::EditBoxBase()
    : _max_length(DefaultMaxLength), _text_area{0, 0, 0, 0}, _active_colour(0xFFFFFFFFu),
      _focus_colour(0xFFFFFFFFu), _disabled_colour(0xFFFFFFFFu), _hor_alignment(AlignLeft),
      _ver_alignment(AlignCentre), _masked(false), _caret_pos(0.0f, 0.0f), _caret_width(0) {}

EditBoxBase::~EditBoxBase() {}

void EditBoxBase::process_desc(const DataNode *desc) {
    ScreenItem::process_desc(desc);
    // A box without a picture still edits; it only has no background.
    check_images(Category, "it is drawn without a background");
    _max_length = DescKeys::integer(desc, "max_length", DefaultMaxLength, Category);
    _masked = DescKeys::boolean(desc, "masked", false, Category);
}

void EditBoxBase::set_text(const AString &text) {
    _text.set(text.text(), u32(TextMax));
}

void EditBoxBase::wipe_text() {
    _text.wipe();
    // Going through the virtual set_text lets a derived box that overrides it follow the change.
    set_text(AString());
}

EditBoxBase::Text *EditBoxBase::masked_text(Text *out) const {
    out->clear();
    for (u32 i = 0; i < _text.length(); ++i)
        *out += '*';
    return out;
}

i32 EditBoxBase::effective_max() const {
    // The maximum is stored unchecked, so it is bounded on each read: -5 gives 0, 50 stays 50 and
    // 500 gives 199.
    if (_max_length < 0)
        return 0;
    return _max_length < TextMax ? _max_length : TextMax;
}
