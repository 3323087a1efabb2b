// A window onto its children's drawing: the children are drawn off screen into an
// 800 x 600 render target and the viewer shows one rectangle of it as a sprite,
// scrolled vertically by a slider child. The children leave the GUI scene; the slider
// stays in it. The texture is drawn again only when asked: after the viewer is built,
// after the slider moved and after a device reset.
#pragma once

#include "Core/Containers/Array.h"
#include "Driver/Video/Matrix2D.h"
#include "Driver/Video/TextureImage.h"
#include "Engine/Gui/gui_ScreenItem.h"

class Slider;
class Texture;

class Viewer : public ScreenItem {
public:
    // The size of the off-screen page, in logical pixels and texels.
    enum : i32 { PageWidth = 800, PageHeight = 600 };

    // hash_string("Viewer"), the viewer's key in the widget factory.
    static u32 ClassId();
    // The factory's creator.
    static ScreenItem *create();

    // Listed for the device's reset notices; no texture yet.
    Viewer();
    ~Viewer() override;
    Viewer(const Viewer &) = delete;
    Viewer &operator=(const Viewer &) = delete;

    // The common keys and children, then the shown rectangle ("Rect": x, y, width and
    // height, the last two being its right and bottom edges); the first slider child
    // scrolls, every other child moves into the page and out of the scene.
    void process_desc(const DataNode *desc) override;
    // The shown rectangle of the page under the world transform, once it is drawn.
    void visualize(Render2D *render) override;
    // Draws the page when a redraw was asked for.
    void update(int dt_ms) override;
    void after_reset() override { request_redraw(); }
    // Slider events scroll the content and go on up; the content's events stop here.
    void on_gui_event(GuiEvent &e) override;
    // The wheel steps the slider, also over the shown page.
    void on_wheel(float delta, int dt) override;

    void request_redraw() { active = 1; }
    bool redraw_requested() const { return active != 0; }
    // Draws the children but the slider into the page now.
    void redraw();

    Slider *slider() const { return _slider; }
    i32 scroll_range() const { return _scroll_range; }
    const TextureImage::Frame &frame() const { return _frame; }
    Texture *texture() const { return _texture; }

protected:
    bool _scrolls_at(const Vector2<float> &point) const override { return _page.contains(point); }

private:
    bool _is_content(u32 child) const;
    // How far the content reaches below the top of the shown rectangle, less its height.
    i32 _content_overflow();

    Slider *_slider;
    i32 _y, _x;
    i32 _right, _bottom;
    i32 _scroll_range;
    Array<Matrix2D<float>> _base;
    TextureImage::Frame _frame;
    Texture *_texture;
    // The shown rectangle on the screen. Not a hit region: the viewer is hit only
    // through its children (the slider), so resting the pointer on the text leaves
    // the focus where it is.
    HotSpot _page;
};
