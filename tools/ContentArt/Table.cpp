// The themes' table pictures: the cloth with its rail, the round clock, the
// orden medals, the message and bonus panels.
#include "Art.h"

#include <cmath>
#include <cstdio>

namespace art {

namespace {

// Paints the pictures that change with the theme. draw_table makes one folder's set, starting with
// the background and the clock and medal frames, then the two panels and a dimming tile, each on a
// fresh Canvas. Colours come from these rows, which theme() hands out and which are filled by
// position, so their order must follow the fields of Theme. felt and panel_frame paint on a canvas
// the caller owns and save nothing, which lets the menu pictures share them.
const Theme Themes[2] = {
    {"Emerald", hex(0x23784C), hex(0x0B3322), hex(0x4A2C17), hex(0xD6A951), hex(0xFFFDF6), hex(0xC0182B),
     hex(0x161616), hex(0x1E4A9A), hex(0x0F2755), hex(0x7FA6E8), hex(0xD9AA4F), hex(0x7A5217), hex(0x10261B, 0.93),
     hex(0xD9AA4F), hex(0xF2C35C), hex(0xB3202F), hex(0x22407A)},
    {"Ruby Night", hex(0x7A2335), hex(0x2A0A12), hex(0x211826), hex(0xB9C3CF), hex(0xF7F7FB), hex(0xC2122E),
     hex(0x101018), hex(0x6E1426), hex(0x2E0610), hex(0xD7A3AE), hex(0xC4CDD8), hex(0x5D6672), hex(0x1B1020, 0.93),
     hex(0xC4CDD8), hex(0x9FC2EA), hex(0x7B1B34), hex(0x2D2D48)},
};

// Leaves a closed path and paints nothing; the caller sets the colour and fills. Ten steps of 36
// degrees begin straight up, with tips at even i and notches at 0.45 of the radius at odd i.
void star(cairo_t *cr, double cx, double cy, double r) {
    for (int i = 0; i < 10; ++i) {
        double a = -M_PI / 2 + i * M_PI / 5, rr = i % 2 ? r * 0.45 : r;
        if (i == 0)
            cairo_move_to(cr, cx + rr * cos(a), cy + rr * sin(a));
        else
            cairo_line_to(cr, cx + rr * cos(a), cy + rr * sin(a));
    }
    cairo_close_path(cr);
}

void table_background(const Theme &t, const std::string &path) {
    Canvas c(ScreenW, ScreenH);
    cairo_t *cr = c.cr();
    felt(c, t, 11);
    // The rail: a wooden frame with an inlaid line.
    const double rail = 12;
    cairo_rectangle(cr, 0, 0, ScreenW, ScreenH);
    cairo_rectangle(cr, rail, rail, ScreenW - 2 * rail, ScreenH - 2 * rail);
    // Under the even-odd rule the area inside both rectangles counts as outside, so only the 12
    // pixel ring between them is filled and the cloth stays visible.
    cairo_set_fill_rule(cr, CAIRO_FILL_RULE_EVEN_ODD);
    c.vertical_gradient(0, ScreenH, shade(t.rail, 1.25), shade(t.rail, 0.8));
    cairo_fill(cr);
    cairo_set_fill_rule(cr, CAIRO_FILL_RULE_WINDING);
    cairo_rectangle(cr, rail - 1.5, rail - 1.5, ScreenW - 2 * rail + 3, ScreenH - 2 * rail + 3);
    c.set(t.rail_line);
    cairo_set_line_width(cr, 1.5);
    cairo_stroke(cr);
    // Shadow the rail casts on the cloth.
    for (int i = 0; i < 8; ++i) {
        // Eight nested outlines, each one pixel further in and fainter, from 0.16 down to 0.02.
        // The extra 0.5 centres each line on a pixel, so neighbours don't overlap.
        cairo_rectangle(cr, rail + i + 0.5, rail + i + 0.5, ScreenW - 2 * (rail + i) - 1, ScreenH - 2 * (rail + i) - 1);
        c.set({0, 0, 0, 0.16 * (1 - i / 8.0)});
        cairo_set_line_width(cr, 1);
        cairo_stroke(cr);
    }
    // The score bar along the top.
    cairo_rectangle(cr, rail, rail, ScreenW - 2 * rail, 46);
    c.vertical_gradient(rail, rail + 46, {0, 0, 0, 0.42}, {0, 0, 0, 0.26});
    cairo_fill(cr);
    // The bar ends at 12 + 46 = 58, and a 1 pixel line centred on 58.5 fills just the row below
    // it.
    cairo_move_to(cr, rail, rail + 46.5);
    cairo_line_to(cr, ScreenW - rail, rail + 46.5);
    c.set(shade(t.rail_line, 0.9));
    cairo_set_line_width(cr, 1);
    cairo_stroke(cr);
    // Corner ornaments on the cloth.
    for (int corner = 0; corner < 4; ++corner) {
        // Bit 0 of corner picks right, bit 1 picks bottom. The upper pair sits at y = 84, which is
        // 26 below the score bar, the same gap the others keep from the rail.
        double x = corner % 2 ? ScreenW - rail - 26 : rail + 26, y = corner / 2 ? ScreenH - rail - 26 : rail + 72;
        cairo_save(cr);
        cairo_translate(cr, x, y);
        cairo_rotate(cr, M_PI / 4);
        cairo_rectangle(cr, -6, -6, 12, 12);
        cairo_restore(cr);
        // The colour is set after cairo_restore, which would otherwise bring back the earlier one.
        // The turned square's path survives the restore.
        c.set(shade(t.rail_line, 1.0));
        cairo_set_line_width(cr, 1.2);
        cairo_stroke(cr);
        cairo_arc(cr, x, y, 2, 0, 2 * M_PI);
        cairo_fill(cr);
    }
    c.save(path);
}

void clock_frames(const Theme &t, const std::string &dir) {
    const double s = ClockSize, cx = s / 2, cy = s / 2, R = s / 2 - 2;
    for (int f = 0; f < ClockFrames; ++f) {
        Canvas c(ClockSize, ClockSize);
        cairo_t *cr = c.cr();
        // Rim and face.
        cairo_arc(cr, cx, cy, R, 0, 2 * M_PI);
        c.radial_gradient(cx - 8, cy - 8, 2, R + 4, shade(t.metal, 1.3), t.metal_dark);
        cairo_fill(cr);
        cairo_arc(cr, cx, cy, R - 5, 0, 2 * M_PI);
        c.radial_gradient(cx, cy, 0, R, hex(0x20262C), hex(0x0C0F12));
        cairo_fill(cr);
        // The time left, from twelve o'clock clockwise.
        double left = 1.0 - double(f) / (ClockFrames - 1);
        // left falls evenly from 1 in frame 0 to 0 in the last, which has no wedge to draw. The
        // division needs ClockFrames to be at least 2.
        if (left > 0) {
            cairo_move_to(cr, cx, cy);
            // Angles grow clockwise here because y points down. With a quarter left, the wedge
            // runs from twelve to three o'clock.
            cairo_arc(cr, cx, cy, R - 8, -M_PI / 2, -M_PI / 2 + 2 * M_PI * left);
            cairo_close_path(cr);
            c.radial_gradient(cx, cy, 0, R - 8, shade(t.clock_fill, 1.2), shade(t.clock_fill, 0.75));
            cairo_fill(cr);
        }
        // Ticks.
        for (int i = 0; i < 12; ++i) {
            // Ticks at i = 0, 3, 6 and 9 are 5 pixels long, the others 3.
            double a = i * M_PI / 6, r0 = i % 3 ? R - 9 : R - 11;
            cairo_move_to(cr, cx + r0 * cos(a), cy + r0 * sin(a));
            cairo_line_to(cr, cx + (R - 6) * cos(a), cy + (R - 6) * sin(a));
        }
        c.set(hex(0xF4EEDD, 0.9));
        cairo_set_line_width(cr, 1.6);
        cairo_stroke(cr);
        // The hand at the edge of the time left, and the cap.
        double a = -M_PI / 2 + 2 * M_PI * left;
        cairo_move_to(cr, cx, cy);
        cairo_line_to(cr, cx + (R - 10) * cos(a), cy + (R - 10) * sin(a));
        c.set(hex(0xFFFFFF));
        cairo_set_line_width(cr, 2.2);
        cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
        cairo_stroke(cr);
        cairo_arc(cr, cx, cy, 3.5, 0, 2 * M_PI);
        c.set(t.metal);
        cairo_fill(cr);
        char name[48];
        snprintf(name, sizeof(name), "/clock-%02d.png", f);
        c.save(dir + name);
    }
}

void orden_frames(const Theme &t, const std::string &dir) {
    // Each frame needs a metal here and a star layout below, which handles one to four stars; a
    // further frame needs both.
    const Rgb metals[OrdenFrames] = {hex(0xB8733A), hex(0xC9D0D8), hex(0xE8B84A), hex(0xF2D27A)};
    for (int f = 0; f < OrdenFrames; ++f) {
        Canvas c(OrdenW, OrdenH);
        cairo_t *cr = c.cr();
        const double cx = OrdenW / 2.0, cy = 30, r = 14;
        // Ribbon tails.
        for (int side = 0; side < 2; ++side) {
            // sx mirrors the tail. The lower ends cross the middle and stop at 22 to 24, behind
            // the medal painted later, whose top is at 16.
            double sx = side ? 1 : -1;
            cairo_move_to(cr, cx + sx * 2, 2);
            cairo_line_to(cr, cx + sx * 12, 2);
            cairo_line_to(cr, cx + sx * 6, cy - 6);
            cairo_line_to(cr, cx - sx * 3, cy - 8);
            cairo_close_path(cr);
            c.set(side ? t.robe_a : t.robe_b);
            cairo_fill_preserve(cr);
            c.set(hex(0x000000, 0.35));
            cairo_set_line_width(cr, 0.8);
            cairo_stroke(cr);
        }
        // The medal.
        const Rgb m = metals[f];
        cairo_arc(cr, cx, cy, r, 0, 2 * M_PI);
        c.radial_gradient(cx - 4, cy - 5, 1, r + 3, shade(m, 1.45), shade(m, 0.62));
        cairo_fill_preserve(cr);
        c.set(shade(m, 0.45));
        cairo_set_line_width(cr, 1.2);
        cairo_stroke(cr);
        cairo_arc(cr, cx, cy, r - 3.5, 0, 2 * M_PI);
        c.set(shade(m, 0.7));
        cairo_set_line_width(cr, 0.8);
        cairo_stroke(cr);
        // One star per thousand points.
        const int n = f + 1;
        // Stars shrink as their number grows so that they fit the face: two of 5.5, moved 4.8
        // sideways, reach 10.3, just inside the ring at 10.5.
        const double sr = n == 1 ? 7.5 : n == 2 ? 5.5 : 4.6;
        for (int i = 0; i < n; ++i) {
            double sx = cx, sy = cy;
            if (n == 2)
                sx += i ? 4.8 : -4.8;
            if (n == 3) {
                double a = -M_PI / 2 + i * 2 * M_PI / 3;
                sx += 5 * cos(a);
                sy += 5 * sin(a);
            }
            // Two by two: i = 2 goes to the lower left.
            if (n == 4) {
                sx += i % 2 ? 4.6 : -4.6;
                sy += i / 2 ? 4.6 : -4.6;
            }
            star(cr, sx, sy, sr);
            c.set(f == 3 ? hex(0xC0182B) : shade(m, 0.35));
            cairo_fill(cr);
        }
        char name[48];
        snprintf(name, sizeof(name), "/orden-%d.png", f);
        c.save(dir + name);
    }
}

} // namespace

// The mask keeps the index inside the two rows, so 2 gives row 0 again. It works only while the
// table has exactly two.
const Theme &theme(int index) { return Themes[index & 1]; }

void felt(Canvas &c, const Theme &t, uint32_t seed) {
    cairo_t *cr = c.cr();
    cairo_rectangle(cr, 0, 0, c.width(), c.height());
    c.radial_gradient(c.width() / 2.0, c.height() * 0.45, 40, c.width() * 0.62, t.felt_centre, t.felt_edge);
    cairo_fill(cr);
    c.noise(0.045, seed, 1);
    c.noise(0.03, seed + 1, 3);
}

void panel_frame(Canvas &c, double x, double y, double w, double h, double r, const Rgb &fill, const Rgb &edge) {
    cairo_t *cr = c.cr();
    // Larger shadows come first, and their faint layers add up towards the middle. All four are
    // centred 2 pixels below the panel; what passes the canvas edge is lost.
    for (int i = 4; i > 0; --i) { // soft shadow
        c.rounded_rect(x + 3 - i, y + 5 - i, w - 6 + 2 * i, h - 6 + 2 * i, r + i);
        c.set({0, 0, 0, 0.07});
        cairo_fill(cr);
    }
    c.rounded_rect(x + 1.5, y + 1.5, w - 3, h - 3, r);
    c.vertical_gradient(y, y + h, shade(fill, 1.15), shade(fill, 0.85));
    cairo_fill_preserve(cr);
    c.vertical_gradient(y, y + h, shade(edge, 1.2), shade(edge, 0.7));
    cairo_set_line_width(cr, 3);
    cairo_stroke(cr);
    // The lower bound keeps the inner line's corners round when r is small; a radius of 10 gives
    // 6.
    c.rounded_rect(x + 6, y + 6, w - 12, h - 12, std::max(2.0, r - 4));
    c.set({edge.r, edge.g, edge.b, 0.45});
    cairo_set_line_width(cr, 1);
    cairo_stroke(cr);
}

void draw_table(const Theme &t, const std::string &dir) {
    table_background(t, dir + "/background.png");
    clock_frames(t, dir);
    orden_frames(t, dir);
    {
        Canvas c(440, 120);
        panel_frame(c, 0, 0, 440, 120, 18, t.panel, t.panel_edge);
        c.save(dir + "/message_panel.png");
    }
    {
        Canvas c(500, 340);
        cairo_t *cr = c.cr();
        panel_frame(c, 0, 0, 500, 340, 20, t.panel, t.panel_edge);
        // A band under the title and a line above the total.
        cairo_rectangle(cr, 24, 62, 452, 1.5);
        // Both lines collect in one path, so the single fill below paints them together. They
        // leave 24 pixels free on each side of the 500.
        cairo_rectangle(cr, 24, 262, 452, 1.5);
        c.set({t.panel_edge.r, t.panel_edge.g, t.panel_edge.b, 0.7});
        cairo_fill(cr);
        c.save(dir + "/bonus_panel.png");
    }
    {
        // One even colour throughout, so the tile can be stretched or repeated without a seam.
        Canvas c(32, 32);
        cairo_rectangle(c.cr(), 0, 0, 32, 32);
        c.set({0, 0, 0, 0.55});
        cairo_fill(c.cr());
        c.save(dir + "/dim.png");
    }
}

} // namespace art
