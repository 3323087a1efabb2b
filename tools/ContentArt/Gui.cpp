// The widgets, the score captions, the cursor, the intro logos and the menu
// pictures, all in the menus' one look: dark slate panels, teal controls, gold trim.
#include "Art.h"

#include <cmath>
#include <cstdio>
#include <vector>

namespace art {

namespace {

// Paints the interface pictures and writes them as PNG files. The helpers in the unnamed namespace
// mostly draw one control on its own Canvas and save it under a name that frame_name ends in the
// frame number, so the loop index is what ties a picture to its state. The draw_ functions below
// them pick names, captions and sizes, and expect a directory that is ready to take files.
// title_text and card_fan differ: they paint on the caller's canvas and save nothing, so the
// caller decides what lies on top.
std::string frame_name(const std::string &dir, const std::string &name, int frame) {
    char buf[16];
    snprintf(buf, sizeof(buf), "-%d.png", frame);
    return dir + "/" + name + buf;
}

// The three states every control shares: normal, focused, disabled.
struct Look {
    // The fill runs from top to bottom, edge colours the outline, and text colours the caption or
    // the arrow.
    Rgb top, bottom, edge, text;
};
// The row index is also the frame number that button and arrow_button write, so swapping rows
// changes which state each file shows. check_box doesn't use this table and has an order of its
// own.
const Look Looks[3] = {
    {ui::Button, ui::ButtonDark, ui::Gold, ui::Text},
    {ui::Focus, ui::FocusDark, hex(0xFFF0C0), ui::TextDark},
    {ui::Disabled, ui::DisabledDark, hex(0x80868B), ui::TextOff},
};

void button(const std::string &dir, const std::string &name, const std::string &caption, int w, int h,
            double text_size) {
    for (int f = 0; f < 3; ++f) {
        const Look &l = Looks[f];
        Canvas c(w, h);
        cairo_t *cr = c.cr();
        // The corners grow with the height: 46 gives a radius of 11.04, 36 gives 8.64.
        const double r = h * 0.24;
        // The shadow reaches down to h, while the body painted over it ends at h - 2 and its
        // outline at h - 1, so a thin dark line stays visible along the bottom.
        c.rounded_rect(1, 2, w - 2, h - 2, r);
        c.set({0, 0, 0, 0.35});
        cairo_fill(cr);
        c.rounded_rect(1, 1, w - 2, h - 3, r);
        c.vertical_gradient(1, h - 2, shade(l.top, 1.08), l.bottom);
        // The path has to survive the fill because the stroke below uses it again; a plain
        // cairo_fill would clear it and leave no outline.
        cairo_fill_preserve(cr);
        c.set(l.edge);
        cairo_set_line_width(cr, 2);
        cairo_stroke(cr);
        // A gloss over the upper half.
        c.rounded_rect(4, 3.5, w - 8, (h - 4) * 0.45, r * 0.7);
        // The gloss is about twice as strong on the focused frame and fades almost to nothing by
        // mid height, so its lower border doesn't show as a line.
        c.vertical_gradient(3, h * 0.5, {1, 1, 1, f == 1 ? 0.35 : 0.16}, {1, 1, 1, 0.02});
        cairo_fill(cr);
        if (!caption.empty()) {
            // The focused caption is drawn plain in its own text colour; the other two states get
            // a translucent black outline to lift the letters off the fill.
            if (f == 1)
                c.text(caption, Face::SansBold, text_size, w / 2.0, h / 2.0 - 0.5, l.text, true);
            else
                c.text_outlined(caption, Face::SansBold, text_size, w / 2.0, h / 2.0 - 0.5, l.text,
                                {0, 0, 0, 0.55}, 1.2, 0, true);
        }
        c.save(frame_name(dir, name, f));
    }
}

void arrow_button(const std::string &dir, const std::string &name, bool up) {
    const int s = 28;
    for (int f = 0; f < 3; ++f) {
        const Look &l = Looks[f];
        Canvas c(s, s);
        cairo_t *cr = c.cr();
        c.rounded_rect(1, 1, s - 2, s - 2, 6);
        c.vertical_gradient(1, s - 1, shade(l.top, 1.08), l.bottom);
        cairo_fill_preserve(cr);
        c.set(l.edge);
        cairo_set_line_width(cr, 1.6);
        cairo_stroke(cr);
        // One triangle serves both directions, with d flipping it about the centre. As y grows
        // downwards, d = -1 puts the tip at 14 - 6 = 8 and the base at 18; d = 1 puts them at 20
        // and 10.
        double cy = s / 2.0, d = up ? -1 : 1;
        cairo_move_to(cr, s / 2.0, cy + d * 6);
        cairo_line_to(cr, s / 2.0 - 7, cy - d * 4);
        cairo_line_to(cr, s / 2.0 + 7, cy - d * 4);
        cairo_close_path(cr);
        c.set(l.text);
        cairo_fill(cr);
        c.save(frame_name(dir, name, f));
    }
}

void check_box(const std::string &dir) {
    const int s = 30;
    // Frames: 0 off, 1 on, 2 off focused, 3 on focused, 4 disabled.
    for (int f = 0; f < 5; ++f) {
        // For frames 0 to 3 the number is on + 2 * focus, so 3 is ticked and focused. The disabled
        // frame 4 has no tick.
        bool on = f == 1 || f == 3, focus = f >= 2 && f < 4, off = f == 4;
        Canvas c(s, s);
        cairo_t *cr = c.cr();
        // The halo goes down first over the full canvas. The box and its outline then cover 2 to
        // 28, which leaves a ring 2 pixels wide around them.
        if (focus) {
            c.rounded_rect(0, 0, s, s, 8);
            c.set({ui::Focus.r, ui::Focus.g, ui::Focus.b, 0.35});
            cairo_fill(cr);
        }
        c.rounded_rect(3, 3, s - 6, s - 6, 5);
        c.vertical_gradient(3, s - 3, hex(0x0C1218), hex(0x1E2A34));
        cairo_fill_preserve(cr);
        c.set(off ? hex(0x80868B) : focus ? ui::Focus : ui::Gold);
        cairo_set_line_width(cr, 2);
        cairo_stroke(cr);
        if (on) {
            // The tick's points are fixed for a 30 pixel box and don't follow s, so a new size
            // needs new points.
            cairo_move_to(cr, 8.5, 15.5);
            cairo_line_to(cr, 13, 20.5);
            cairo_line_to(cr, 22, 9);
            cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
            cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
            c.set(focus ? hex(0xFFF0C0) : ui::Gold);
            cairo_set_line_width(cr, 3.4);
            cairo_stroke(cr);
        }
        c.save(frame_name(dir, "check", f));
    }
}

// Track, fill and thumb of a slider; vertical tracks serve as scroll bars.
void slider(const std::string &dir, const std::string &name, int length, bool vertical) {
    // The same code draws both directions by swapping length and thickness: the 220 long scroll
    // bar becomes a canvas 16 wide and 220 high.
    const int thick = 16, tw = vertical ? thick : length, th = vertical ? length : thick;
    auto track = [&](bool focus) {
        Canvas c(tw, th);
        cairo_t *cr = c.cr();
        c.rounded_rect(0, 0, tw, th, thick / 2.0);
        c.vertical_gradient(0, th, hex(0x070B0F), hex(0x1C2731));
        cairo_fill(cr);
        // The 2 pixel line is centred on a path 1 pixel in, so it fills the outermost 2 pixels
        // without being clipped. The radius drops by the same 1, from 8 to 7, to keep both curves
        // concentric.
        c.rounded_rect(1, 1, tw - 2, th - 2, thick / 2.0 - 1);
        c.set(focus ? ui::Focus : ui::GoldDark);
        cairo_set_line_width(cr, 2);
        cairo_stroke(cr);
        return c.image();
    };
    auto fill = [&](bool focus) {
        Canvas c(tw, th);
        cairo_t *cr = c.cr();
        // An inset of 3 clears the track's 2 pixel outline by one more pixel, so the fill can lie
        // over a track of the same size without touching its edge.
        c.rounded_rect(3, 3, tw - 6, th - 6, thick / 2.0 - 3);
        // A vertical fill takes no notice of focus, so frames 3, 4 and 5 of the scroll bar hold
        // the same picture.
        if (vertical)
            c.vertical_gradient(0, th, ui::Gold, ui::GoldDark);
        else
            c.vertical_gradient(3, th - 3, shade(focus ? ui::Focus : ui::Gold, 1.2), focus ? ui::FocusDark : ui::GoldDark);
        cairo_fill(cr);
        return c.image();
    };
    std::string error;
    // Frames 0 to 2 are tracks and 3 to 5 fills, in the order plain, focused, plain again. The
    // thumb follows as frame 6, so another state here would have to move that number too.
    packwriter::Image frames[6] = {track(false), track(true), track(false), fill(false), fill(true), fill(false)};
    for (int f = 0; f < 6; ++f)
        packwriter::write_png(frame_name(dir, name, f), frames[f], &error);
    // The thumb: a knob across the track.
    int kw = vertical ? 24 : 22, kh = vertical ? 22 : 30;
    // The knob is larger than the 16 pixel track across it: 30 high on a horizontal slider, 24
    // wide on a vertical one.
    Canvas c(kw, kh);
    cairo_t *cr = c.cr();
    c.rounded_rect(1, 1, kw - 2, kh - 2, 6);
    c.vertical_gradient(1, kh - 1, shade(ui::Focus, 1.15), ui::FocusDark);
    cairo_fill_preserve(cr);
    c.set(hex(0x3A2608));
    cairo_set_line_width(cr, 1.4);
    cairo_stroke(cr);
    // The three lines lie 4 pixels apart about the centre, at 7, 11 and 15 for a side of 22, and
    // collect in one path that is stroked once after the loop.
    for (int i = -1; i <= 1; ++i) { // grip lines
        if (vertical) {
            cairo_move_to(cr, 7, kh / 2.0 + i * 4);
            cairo_line_to(cr, kw - 7, kh / 2.0 + i * 4);
        } else {
            cairo_move_to(cr, kw / 2.0 + i * 4, 8);
            cairo_line_to(cr, kw / 2.0 + i * 4, kh - 8);
        }
    }
    c.set(hex(0x5A3A10, 0.8));
    cairo_set_line_width(cr, 1.2);
    cairo_stroke(cr);
    c.save(frame_name(dir, name, 6));
}

void edit_box(const std::string &dir) {
    // Each cap must hold a whole rounded corner. The corners end at 1 + 9 = 10, inside the 14
    // pixel cap, so the middle piece has only straight edges and can be repeated or stretched.
    const int h = 40, cap = 14, mid = 16;
    Canvas whole(cap * 2 + mid, h);
    cairo_t *cr = whole.cr();
    whole.rounded_rect(1, 1, cap * 2 + mid - 2, h - 2, 9);
    whole.vertical_gradient(1, h - 1, hex(0x080C10), hex(0x18222B));
    cairo_fill_preserve(cr);
    whole.set(ui::Gold);
    cairo_set_line_width(cr, 1.6);
    cairo_stroke(cr);
    packwriter::Image img = whole.image();
    // Copies w columns at full height, starting at x0. The three calls cover 0 to 14, 14 to 30 and
    // 30 to 44, which is exactly the width drawn, so the pieces join without a seam.
    auto cut = [&](int x0, int w) {
        packwriter::Image part(uint32_t(w), h);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                part.at(x, y) = img.at(uint32_t(x0 + x), uint32_t(y));
        return part;
    };
    std::string error;
    packwriter::write_png(frame_name(dir, "edit", 0), cut(0, cap), &error);
    packwriter::write_png(frame_name(dir, "edit", 1), cut(cap, mid), &error);
    packwriter::write_png(frame_name(dir, "edit", 2), cut(cap + mid, cap), &error);
    // Selection: translucent gold over the text lines only.
    Canvas sel(8, h);
    // The band runs from 8 to 32, which makes it 24 high, the same as the caret below.
    cairo_rectangle(sel.cr(), 0, 8, 8, h - 16);
    sel.set({ui::Gold.r, ui::Gold.g, ui::Gold.b, 0.45});
    cairo_fill(sel.cr());
    sel.save(frame_name(dir, "edit", 3));
    Canvas caret(2, 24);
    cairo_rectangle(caret.cr(), 0, 0, 2, 24);
    caret.set(ui::Text);
    cairo_fill(caret.cr());
    caret.save(dir + "/caret.png");
}

// A nine-frame panel cut from one drawn frame, read row by row.
void nine_panel(const std::string &dir, const std::string &name, const Rgb &fill, const Rgb &edge) {
    // A piece must be larger than the corners it holds. The outer curve ends at 1.5 + 14 and the
    // inner one at 6.5 + 9, both 15.5 and below 24, so the pieces between the corners carry
    // straight lines only.
    const int piece = 24, size = piece * 3;
    Canvas c(size, size);
    cairo_t *cr = c.cr();
    c.rounded_rect(1.5, 1.5, size - 3, size - 3, 14);
    c.set(fill);
    cairo_fill_preserve(cr);
    c.set(edge);
    cairo_set_line_width(cr, 3);
    cairo_stroke(cr);
    // With its path on half pixels, the 1 pixel line fills one pixel row or column exactly and
    // stays sharp on the straight sides.
    c.rounded_rect(6.5, 6.5, size - 13, size - 13, 9);
    c.set({edge.r, edge.g, edge.b, 0.45});
    cairo_set_line_width(cr, 1);
    cairo_stroke(cr);
    packwriter::Image img = c.image();
    std::string error;
    for (int f = 0; f < 9; ++f) {
        packwriter::Image part(piece, piece);
        // The column is f % 3 and the row f / 3. Frame 5, the middle of the right edge, is read
        // from x 48 and y 24.
        for (int y = 0; y < piece; ++y)
            for (int x = 0; x < piece; ++x)
                part.at(x, y) = img.at(uint32_t((f % 3) * piece + x), uint32_t((f / 3) * piece + y));
        packwriter::write_png(frame_name(dir, name, f), part, &error);
    }
}

void list_rows(const std::string &dir) {
    const int w = 400, h = 26;
    for (int f = 0; f < 2; ++f) {
        Canvas c(w, h);
        cairo_t *cr = c.cr();
        c.rounded_rect(1, 1, w - 2, h - 2, 5);
        if (f == 0) {
            c.set({1, 1, 1, 0.05});
            cairo_fill(cr);
        } else {
            // Both ends are translucent, so whatever lies beneath the highlighted row still shows
            // through.
            c.vertical_gradient(0, h, {ui::Gold.r, ui::Gold.g, ui::Gold.b, 0.55},
                                {ui::GoldDark.r, ui::GoldDark.g, ui::GoldDark.b, 0.55});
            cairo_fill_preserve(cr);
            c.set(ui::Focus);
            cairo_set_line_width(cr, 1.2);
            cairo_stroke(cr);
        }
        c.save(frame_name(dir, "listrow", f));
    }
}

// A picture of text on its own, for captions over the table.
void caption(const std::string &path, const std::string &text, double size, const Rgb &colour) {
    // The picture's width depends on the text, which needs a canvas to be measured on; this one
    // serves only for that.
    Canvas probe(1, 1);
    // The width is rounded up and given 6 spare pixels, room for the outline and shadow on both
    // sides. A size of 12 gives a height of 18.
    int w = int(std::ceil(probe.text_width(text, Face::SansBold, size))) + 6, h = int(size * 1.5);
    Canvas c(w, h);
    c.text_outlined(text, Face::SansBold, size, w / 2.0, h / 2.0, colour, {0, 0, 0, 0.7}, 1.3, 1.2, true);
    c.save(path);
}

void title_text(Canvas &c, const std::string &s, double size, double x, double y) {
    cairo_t *cr = c.cr();
    // The face must be chosen before measuring, because cairo takes the extents from the current
    // font.
    c.select_face(Face::Display, size);
    std::string u = utf8(s);
    cairo_text_extents_t e;
    cairo_text_extents(cr, u.c_str(), &e);
    // Centres the visible ink, not the advance box, on (x, y). With a left bearing of 5 and a
    // width of 100, x = 320 gives tx = 265, and the ink runs from 270 to 370.
    double tx = x - e.x_bearing - e.width / 2, ty = y - e.y_bearing - e.height / 2;
    cairo_save(cr);
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
    cairo_move_to(cr, tx + 4, ty + 5);
    cairo_text_path(cr, u.c_str());
    c.set({0, 0, 0, 0.5});
    cairo_set_line_width(cr, size * 0.08);
    cairo_stroke_preserve(cr);
    cairo_fill(cr);
    // The fill above cleared the shadow's path, so the letters are laid out again, this time
    // without the offset.
    cairo_move_to(cr, tx, ty);
    cairo_text_path(cr, u.c_str());
    c.set(hex(0x3A1E06));
    // The outline goes under the fill, which then hides its inner half. At size 128 the line is
    // 8.96 wide and about 4.5 of it shows outside the letters.
    cairo_set_line_width(cr, size * 0.07);
    cairo_stroke_preserve(cr);
    c.vertical_gradient(ty + e.y_bearing, ty + e.y_bearing + e.height, hex(0xFFF6C8), hex(0xD9962C));
    cairo_fill(cr);
    cairo_restore(cr);
}

void card_fan(Canvas &c, const Theme &t, const std::vector<int> &values, double cx, double cy, double spread,
              double scale) {
    cairo_t *cr = c.cr();
    int n = int(values.size());
    for (int i = 0; i < n; ++i) {
        // Angles in radians spread evenly about upright: five cards at 0.2 turn by -0.4, -0.2, 0,
        // 0.2 and 0.4. Later values are painted over earlier ones, and an empty list draws
        // nothing.
        double a = (i - (n - 1) / 2.0) * spread;
        cairo_save(cr);
        // Moving comes before turning, so each card swings about (cx, cy); the other way round,
        // the pivot itself would turn about the canvas origin.
        cairo_translate(cr, cx, cy);
        cairo_rotate(cr, a);
        // Shadow, then the card hanging from the fan's pivot.
        c.rounded_rect(-CardW * scale / 2 + 3, -CardH * scale + 4, CardW * scale, CardH * scale, CardRadius * scale);
        c.set({0, 0, 0, 0.3});
        cairo_fill(cr);
        paint_card(c, t, values[size_t(i)], -CardW * scale / 2, -CardH * scale, scale);
        cairo_restore(cr);
    }
}

} // namespace

void draw_widgets(const std::string &dir) {
    // The name goes into the file name after btn_, and the caption is what gets drawn. The blank
    // entry has an empty caption and yields the bare button shape.
    struct B {
        const char *name, *caption;
    } buttons[] = {{"new_game", "New Game"},   {"play", "Play"},       {"resume", "Resume"},
                   {"options", "Options"},     {"hof", "Hall of Fame"}, {"tournament", "Tournaments"},
                   {"help", "Help"},           {"exit", "Exit"},       {"ok", "OK"},
                   {"cancel", "Cancel"},       {"menu", "Menu"},       {"main_menu", "Main Menu"},
                   {"back", "Back"},           {"synchronize", "Synchronize"}, {"clear", "Clear"},
                   {"quit", "Quit"},           {"blank", ""}};
    for (const B &b : buttons)
        button(dir, std::string("btn_") + b.name, b.caption, 220, 46, 18);
    button(dir, "btn_pause", "Pause", 120, 36, 15);
    arrow_button(dir, "btn_up", true);
    arrow_button(dir, "btn_down", false);
    check_box(dir);
    slider(dir, "slider", 240, false);
    slider(dir, "scrollbar", 220, true);
    edit_box(dir);
    nine_panel(dir, "panel", ui::Panel, ui::PanelEdge);
    list_rows(dir);
}

void draw_hud(const std::string &dir) {
    struct C {
        const char *name, *text;
    } caps[] = {{"score", "SCORE"}, {"best", "BEST"},       {"goal", "GOAL"},         {"run", "RUN"},
                {"longest", "LONGEST RUN"}, {"bonus", "QUICK BONUS"}, {"time", "TIME"}, {"round", "ROUND"}};
    for (const C &c : caps)
        caption(dir + "/cap_" + c.name + ".png", c.text, 12, ui::Gold);
    Canvas plate(132, 40);
    panel_frame(plate, 0, 0, 132, 40, 10, hex(0x0B1014, 0.75), ui::GoldDark);
    plate.save(dir + "/plate.png");
}

void draw_cursor(const std::string &dir) {
    Canvas c(32, 32);
    cairo_t *cr = c.cr();
    const double pts[][2] = {{1.5, 1.5}, {1.5, 23}, {7, 18}, {11.2, 27.5}, {15.2, 25.7}, {11.2, 16.6}, {18.5, 16.6}};
    // The first pass fills the shadow, shifted by 1.5, and continues; the second paints the arrow
    // over it. The outline is built anew each time because the fill clears it.
    for (int pass = 0; pass < 2; ++pass) {
        double off = pass ? 0 : 1.5;
        // The literal 7 has to match the number of points in pts.
        for (size_t i = 0; i < 7; ++i)
            (i ? cairo_line_to : cairo_move_to)(cr, pts[i][0] + off, pts[i][1] + off);
        cairo_close_path(cr);
        if (!pass) {
            c.set({0, 0, 0, 0.35});
            cairo_fill(cr);
            continue;
        }
        c.vertical_gradient(0, 28, hex(0xFFFDF3), hex(0xF0CF86));
        cairo_fill_preserve(cr);
        c.set(hex(0x2A1A08));
        cairo_set_line_width(cr, 1.3);
        cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
        cairo_stroke(cr);
    }
    c.save(dir + "/arrow.png");
}

void draw_logos(const std::string &dir) {
    {
        // The studio's mark: the four suits round a diamond, and its name.
        Canvas c(600, 300);
        cairo_t *cr = c.cr();
        cairo_save(cr);
        cairo_translate(cr, 300, 100);
        cairo_rotate(cr, M_PI / 4);
        c.rounded_rect(-46, -46, 92, 92, 10);
        // cairo keeps a path already built when the matrix is restored, so the diamond stays
        // turned while the gradient and the suits below use upright coordinates.
        cairo_restore(cr);
        c.vertical_gradient(40, 160, hex(0xF5D27A), hex(0xA8701F));
        cairo_fill_preserve(cr);
        c.set(hex(0xFFF0C0));
        cairo_set_line_width(cr, 2.5);
        cairo_stroke(cr);
        const double d = 26;
        const double at[4][2] = {{0, -d}, {d, 0}, {0, d}, {-d, 0}};
        for (int s = 0; s < 4; ++s) {
            // Suits count as in the card values: 0 spades, 1 hearts, 2 diamonds, 3 clubs, so 1 and
            // 2 are the red ones.
            c.set(s == 1 || s == 2 ? hex(0xB3132A) : hex(0x1A1410));
            draw_suit(cr, s, 300 + at[s][0], 100 + at[s][1], 22);
        }
        c.text_outlined("QUORVEX", Face::SerifBold, 52, 300, 214, hex(0xF3E6C4), hex(0x000000, 0.6), 1.5, 2, true);
        c.text("p r e s e n t s", Face::Sans, 16, 300, 262, hex(0xC9B78F), true);
        c.save(dir + "/studio.png");
    }
    {
        // The game's title over a fan of cards.
        Canvas c(640, 360);
        // A suited card's value is suit * 13 + rank, with the ace as rank 0: 0 is the ace of
        // spades, and 25, 38 and 51 are the kings of the other suits.
        card_fan(c, theme(0), {0, 25, 38, 51, 52}, 320, 330, 0.2, 1.25);
        title_text(c, "Vantas", 128, 320, 200);
        c.text_outlined("a solitaire of runs and peaks", Face::SerifBold, 20, 320, 318, hex(0xFFF4DC),
                        hex(0x000000, 0.7), 1.4, 1.5, true);
        c.save(dir + "/title.png");
    }
}

void draw_menu_pictures(const std::string &dir) {
    const Theme &t = theme(0);
    // Uses the same rail as the table background, so both share one frame, but leaves out the
    // score bar, the rail's shadow and the corner ornaments.
    auto backdrop = [&](Canvas &c) {
        felt(c, t, 21);
        cairo_t *cr = c.cr();
        const double rail = 12;
        cairo_rectangle(cr, 0, 0, ScreenW, ScreenH);
        cairo_rectangle(cr, rail, rail, ScreenW - 2 * rail, ScreenH - 2 * rail);
        cairo_set_fill_rule(cr, CAIRO_FILL_RULE_EVEN_ODD);
        c.vertical_gradient(0, ScreenH, shade(t.rail, 1.25), shade(t.rail, 0.8));
        cairo_fill(cr);
        // The fill rule stays set on the context, so it is put back before the cards and titles
        // are drawn on the same canvas.
        cairo_set_fill_rule(cr, CAIRO_FILL_RULE_WINDING);
        cairo_rectangle(cr, rail - 1.5, rail - 1.5, ScreenW - 2 * rail + 3, ScreenH - 2 * rail + 3);
        c.set(t.rail_line);
        cairo_set_line_width(cr, 1.5);
        cairo_stroke(cr);
    };
    {
        Canvas c(ScreenW, ScreenH);
        backdrop(c);
        // The pivots at 140 and 660 lie equally far from 400, where the title is centred. This fan
        // runs from king of spades to ten of clubs; the other holds the four aces.
        card_fan(c, t, {12, 24, 36, 48}, 140, 572, 0.28, 1.3);
        card_fan(c, t, {0, 13, 26, 39}, 660, 572, 0.28, 1.3);
        title_text(c, "Vantas", 112, 400, 92);
        c.save(dir + "/menu_bg.png");
    }
    {
        Canvas c(ScreenW, ScreenH);
        backdrop(c);
        // The inset of 12 repeats the rail width in backdrop, so that only the cloth is darkened;
        // the two must change together.
        cairo_rectangle(c.cr(), 12, 12, ScreenW - 24, ScreenH - 24);
        c.set({0, 0, 0, 0.25});
        cairo_fill(c.cr());
        c.save(dir + "/menu_bg_plain.png");
    }
    {
        // How a move fits: a card one rank up or down goes onto the open pile; King
        // and Ace are neighbours.
        Canvas c(380, 170);
        cairo_t *cr = c.cr();
        panel_frame(c, 0, 0, 380, 170, 14, ui::Panel, ui::PanelEdge);
        const double s = 0.8, y = 22;
        paint_card(c, t, 13 + 6, 30, y, s);  // 7 of hearts: the open pile
        paint_card(c, t, 3 * 13 + 5, 130, y, s); // 6 of clubs
        paint_card(c, t, 2 * 13 + 7, 200, y, s); // 8 of diamonds
        paint_card(c, t, 12, 290, y, s);         // king of spades
        c.text("pile", Face::SansBold, 13, 30 + CardW * s / 2, y + CardH * s + 16, ui::Text, true);
        c.text("fits", Face::SansBold, 13, 193, y + CardH * s + 16, hex(0x9BE39B), true);
        c.text("King on Ace", Face::SansBold, 13, 290 + CardW * s / 2, y + CardH * s + 16, ui::Text, true);
        cairo_move_to(cr, 122, y + CardH * s / 2);
        cairo_line_to(cr, 104, y + CardH * s / 2);
        cairo_line_to(cr, 110, y + CardH * s / 2 - 6);
        // Starts a second stroke at the arrow's tip for the lower half of its head, pointing from
        // the fitting cards to the pile.
        cairo_move_to(cr, 104, y + CardH * s / 2);
        cairo_line_to(cr, 110, y + CardH * s / 2 + 6);
        c.set(hex(0x9BE39B));
        cairo_set_line_width(cr, 3);
        cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
        cairo_stroke(cr);
        c.save(dir + "/help_rules.png");
    }
}

} // namespace art
