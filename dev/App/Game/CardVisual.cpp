// Card visuals: the description, the hit region that follows the card and the frame
// a card shows.
#include "App/Game/CardVisual.h"

#include "Core/Config/DataParser.h"
#include "Core/Config/DataTree.h"
#include "Core/Debug/Log.h"
#include "Engine/Gui/gui_Cursor.h"

namespace {

const char *const Category = "CardVisual";

} // namespace

CardVisual::CardVisual()
    : VisualObject(false), _value(0), _free(false), _loaded(false), _shown(true), _spot_x(0), _spot_y(0) {}

CardVisual::~CardVisual() {}

bool CardVisual::construct(const char *file) {
    DataTree tree;
    const bool read = file && LoadConfig(file, &tree);
    return describe(read ? &tree : nullptr, file);
}

bool CardVisual::describe(const DataTree *tree, const char *file) {
    // Every deal describes the card afresh: a stale region must not stay hittable
    // when the description has gone.
    _loaded = false;
    _hot_spot.process_desc(nullptr);
    if (!tree) {
        Log::error(Category, "can't read card description \"%s\"\n", file ? file : "(null)");
        return false;
    }
    DataNode *root = tree->root();
    DataNode *desc = root ? root->find_child("cards") : nullptr;
    if (!desc) {
        Log::error(Category, "\"%s\" has no \"cards\" node\n", file);
        return false;
    }
    VisualObject::process_desc(desc);
    // The position is the card's centre, whatever the description says.
    _hor_align = AlignCentre;
    _ver_align = AlignCentre;
    update_layout();
    _hot_spot.process_desc(desc->find_child("hot_spot"));
    _spot_x = trunc_i32(_x);
    _spot_y = trunc_i32(_y);
    _loaded = true;
    return true;
}

void CardVisual::set_position(i32 x, i32 y) {
    VisualObject::set_position(f32(x), f32(y));
    const f32 dx = f32(x - _spot_x), dy = f32(y - _spot_y);
    const float move[9] = {1.0f, 0.0f, dx, 0.0f, 1.0f, dy, 0.0f, 0.0f, 1.0f};
    _hot_spot.transform(move);
    _spot_x = x;
    _spot_y = y;
}

bool CardVisual::is_under_cursor() const {
    return _hot_spot.contains(Cursor::Instance()->active_point());
}

u32 CardVisual::get_frame() const {
    if (_free)
        return _value;
    return _image.frame_count() - 1;
}

void CardVisual::visualize(Render2D *r) {
    // A picture that did not bind was reported when it was named; asking it for a
    // frame on every pass would only repeat that.
    if (!_shown || !_loaded || _image.frame_count() == 0)
        return;
    _frame = get_frame();
    VisualObject::visualize(r);
}
