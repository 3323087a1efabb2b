// Label: reading its node, splitting and loading texts, the line textures (made,
// reused, printed, redrawn after a reset) and drawing one sprite per line.
#include "Engine/Gui/gui_Label.h"

#include "Core/Config/DataTree.h"
#include "Core/Debug/Log.h"
#include "Core/IO/FileSystem.h"
#include "Core/IO/Stream.h"
#include "Core/Text/Hash.h"
#include "Driver/Video/Render.h"
#include "Driver/Video/Render2D.h"
#include "Driver/Video/Texture.h"
#include "Driver/Video/VideoSystem.h"
#include "Engine/Gui/gui_DescKeys.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

const char *const Category = "Label";
const u32 LineBufferSize = 1024;
const u32 FormatA8R8G8B8 = 21;

Render *current_render() { return VideoSystem::Instance()->render(); }

// An extent of a line's texture across (`wide`) or down, cut to the largest the
// device makes, when it says. A kerning the font reader takes spreads a line of some
// forty letters over more than 8192 pixels, far past any screen.
i32 within(i32 extent, bool wide) {
    const Render *render = current_render();
    const u32 largest = !render ? 0 : wide ? render->caps().max_texture_width : render->caps().max_texture_height;
    return largest && extent > i32(largest) ? i32(largest) : extent;
}

} // namespace

u32 Label::ClassId() {
    static const u32 id = hash_string("Label");
    return id;
}

ScreenItem *Label::create() { return new Label; }

Label::Label() : _lines(mem_tmp()), _textures(mem_tmp()), _dy(0.0f), _alignment(0.0f) {
    _active = false;
    // An empty region that counts as given: a label never holds the cursor.
    _hot_spot.defined = true;
    if (Render *render = current_render())
        render->add_reset_handler(this);
}

Label::~Label() {
    if (Render *render = current_render())
        render->remove_reset_handler(this);
    _release_textures();
    _lines.clear();
}

void Label::_release_textures() {
    for (TextureImage::Frame &frame : _textures)
        delete frame.texture;
    _textures.clear();
}

Label &Label::operator=(const Label &other) {
    if (&other == this)
        return *this;
    copy_item_state(other);
    // The label's own parts but its text.
    _font.copy_from(other._font);
    _lines.clear();
    _release_textures();
    _dy = other._dy;
    _alignment.value = other._alignment.value;
    return *this;
}

void Label::process_desc(const DataNode *desc) {
    ScreenItem::process_desc(desc);

    const char *font_info = DescKeys::string(desc, "font_info", nullptr, Category);
    if (!font_info)
        Log::error(Category, "\"%s\" has no font_info: it shows no text\n", _id.text());
    else if (!_font.construct(font_info))
        Log::error(Category, "\"%s\": font \"%s\" cannot be built: it shows no text\n", _id.text(), font_info);

    if (const char *text = DescKeys::string(desc, "text", nullptr, Category)) {
        // A text file of the program's own content lies beside it, wherever it was started from.
        if (FileSystem::Instance()->input_exists(text))
            load_text(text);
        else
            set_text(text);
    } else {
        set_text(nullptr);
    }

    set_transparency(DescKeys::number(desc, "transparency", 0.0f, Category));
    _dy = DescKeys::number(desc, "dy", 0.0f, Category);
    const char *word = DescKeys::string(desc, "alignment", "alignLeft", Category);
    if (!HorAlignment::accepts(word)) {
        Log::error(Category, "\"%s\": alignment \"%s\" is none of alignLeft, alignCenter, alignRight; left\n",
                   _id.text(), word);
        word = "alignLeft";
    }
    _alignment.set(word);

    if (const DataNode *colour = desc->find_child("color_info"))
        set_color(DescKeys::colour(colour, Category));
}

void Label::_add_line(const char *text, u32 length) {
    AString line;
    line.set(text, length);
    if (!_lines.append(line))
        return;
    const u32 i = _lines.count() - 1;
    int rect[4];
    _font.measure_text(rect, _lines[i].text());
    if (i >= _textures.count()) {
        TextureImage::Frame frame = {nullptr, 0.0f, 0.0f, 0.0f, 0.0f};
        make_line_texture(frame, rect);
        _textures.append(frame);
        return;
    }
    TextureImage::Frame &frame = _textures[i];
    if (frame.texture && within(rect[2], true) <= frame.texture->width &&
        within(rect[3], false) <= frame.texture->height)
        return;
    delete frame.texture;
    frame.texture = nullptr;
    make_line_texture(frame, rect);
}

void Label::set_text(const char *text) {
    _lines.clear();
    if (text) {
        const char *start = text;
        for (const char *p = text;; ++p) {
            if (*p == '\\' && p[1] == 'n') {
                _add_line(start, u32(p - start));
                start = p + 2;
                ++p;
            } else if (!*p) {
                _add_line(start, u32(p - start));
                break;
            }
        }
    }
    redraw_textures();
}

void Label::load_text(const char *path) {
    _lines.clear();
    FileSystem *fs = FileSystem::Instance();
    InStream *in = path ? fs->open_input(path) : nullptr;
    if (!in) {
        // The file is there but cannot be read (an empty file cannot be mapped): no
        // lines, as an empty file has none.
        Log::warning(Category, "can't read \"%s\": the label shows no text\n", path ? path : "");
        return;
    }
    char buffer[LineBufferSize];
    while (!in->is_eof()) {
        buffer[0] = 0;
        in->read_string(LineBufferSize, buffer);
        _add_line(buffer, u32(strlen(buffer)));
    }
    fs->close(in);
    redraw_textures();
}

void Label::make_line_texture(TextureImage::Frame &frame, const int rect[4]) {
    const Matrix2D<float> &world = *world_transform();
    const f32 w = f32(rect[2]), h = f32(rect[3]);
    const f32 corners[4][2] = {{0.0f, 0.0f}, {0.0f, h}, {w, 0.0f}, {w, h}};
    i32 min_x = 0, min_y = 0, max_x = 0, max_y = 0;
    for (int c = 0; c < 4; ++c) {
        f32 x, y;
        world.transform(corners[c][0], corners[c][1], &x, &y);
        const i32 ix = i32(x), iy = i32(y);
        if (c == 0 || ix < min_x)
            min_x = ix;
        if (c == 0 || ix > max_x)
            max_x = ix;
        if (c == 0 || iy < min_y)
            min_y = iy;
        if (c == 0 || iy > max_y)
            max_y = iy;
    }
    const i32 dx = within(max_x - min_x, true), dy = within(max_y - min_y, false);
    const i32 width = dx ? dx : 1, height = dy ? dy : 1;
    frame = {nullptr, 0.0f, 0.0f, f32(dx) / f32(width), f32(dy) / f32(height)};
    Render *render = current_render();
    if (!render)
        return;
    frame.texture = render->create_texture("rt:texture");
    // A texture that was not made cannot be printed into: the line goes without one.
    if (frame.texture &&
        !frame.texture->construct_render_target(Texture::typePlain, FormatA8R8G8B8, u32(width), u32(height))) {
        Log::error(Category, "\"%s\": no %dx%d texture for a line of its text: the line is not shown\n", _id.text(),
                   width, height);
        delete frame.texture;
        frame.texture = nullptr;
    }
}

void Label::redraw_textures() {
    if (!_font.is_valid() || _lines.count() == 0)
        return;
    // The world transform less its translation: the line keeps the label's rotation
    // and scale, its top-left corner at the texture's origin.
    const Matrix2D<float> &world = *world_transform();
    const Matrix2D<float> local = Matrix2D<float>::Translation(-world.m[2], -world.m[5]) * world;
    for (u32 i = 0; i < _lines.count() && i < _textures.count(); ++i)
        _font.print_to_texture(_textures[i].texture, local, "%s", _lines[i].text());
}

void Label::after_reset() { redraw_textures(); }

Vector2<float> Label::get_frame_size() {
    const u32 n = _lines.count();
    if (!_font.is_valid() || n == 0)
        return Vector2<float>(0.0f, 0.0f);
    int rect[4];
    i32 widest = 0;
    for (u32 i = 0; i < n; ++i)
        widest = std::max(widest, _font.measure_text(rect, _lines[i].text())[2]);
    const f32 h = f32(_font.measure_text(rect, " ")[3]);
    return Vector2<float>(f32(widest), f32(n) * h + f32(n - 1) * _dy);
}

void Label::visualize(Render2D *render) {
    ScreenItem::visualize(render);
    if (!render || _lines.count() == 0 || !_font.is_valid())
        return;
    const f32 a = angle();
    const f32 c = std::cos(a), s = std::sin(a);
    const f32 sx = transform.m[0] * c + transform.m[3] * s;
    const f32 sy = transform.m[4] * c - transform.m[1] * s;
    const Matrix2D<float> &world = *world_transform();
    const Matrix2D<float> at = Matrix2D<float>::Translation(world.m[2], world.m[5]);
    const f32 f = _alignment.value;
    f32 y = 0.0f;
    for (u32 i = 0; i < _lines.count(); ++i) {
        int rect[4];
        _font.measure_text(rect, _lines[i].text());
        if (i < _textures.count() && _textures[i].texture)
            render->Image(_textures[i], -f32(rect[2]) * f * sx, y, z, _color, int(_blending), at);
        y += f32(rect[3]) * sy + _dy;
    }
}
