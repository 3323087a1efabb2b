// A playing card on the table: a visual object that shows its face while it is free
// and its back otherwise, with a hit region that follows it in screen coordinates.
#pragma once

#include "Core/Base/Types.h"
#include "Engine/Gui/gui_HotSpot.h"
#include "Engine/Scene/VisualObject.h"

class DataTree;

class CardVisual : public VisualObject {
public:
    enum : u32 { CardCount = 52, RankCount = 13 };

    // Face down, shown, not yet described (never drawn nor hit until construct).
    CardVisual();
    ~CardVisual() override;

    // Nothing unless shown and described; the face of the value when free, the back
    // (the picture's last frame) otherwise.
    void visualize(Render2D *r) override;
    u32 get_frame() const override;
    // Reads the node "cards" of the file: the picture and the other visual keys,
    // centred on the position, and the child "hot_spot". A missing file or node
    // leaves the card undescribed, with no hit region.
    bool construct(const char *file) override;
    // The same from the file's tree read once for many cards (null: the file could
    // not be read); `file` names it in the log.
    bool describe(const DataTree *tree, const char *file);

    // Moves the card (its centre) and its hit region with it.
    void set_position(i32 x, i32 y);
    // The cursor's active point lies inside the hit region (edges included).
    bool is_under_cursor() const;

    u32 get_value() const { return _value; }
    void set_value(u32 value) { _value = value; }
    // 0 Ace ... 12 King.
    u32 rank() const { return _value % RankCount; }
    bool is_free() const { return _free; }
    void set_free(bool free) { _free = free; }
    bool is_loaded() const { return _loaded; }
    bool is_shown() const { return _shown; }
    void set_shown(bool shown) { _shown = shown; }
    const HotSpot &hot_spot() const { return _hot_spot; }

private:
    u32 _value;
    HotSpot _hot_spot;
    bool _free;
    bool _loaded;
    bool _shown;
    // Where the hit region was last put: effects move the picture through the
    // setters, so the region's own place is the one to move it from.
    i32 _spot_x;
    i32 _spot_y;
};
