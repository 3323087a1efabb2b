// The game's pictures: sizes, the two themes' palettes and the drawing entry points,
// each writing PNG files named as the atlas images they become.
#pragma once

#include "Canvas.h"

#include <string>

namespace art {

// Sizes shared by every picture of the program (logical 800 x 600 screen).
enum : int {
    ScreenW = 800,
    ScreenH = 600,
    CardW = 80,
    CardH = 112,
    CardRadius = 7,
    ClockSize = 72,
    ClockFrames = 16,
    OrdenW = 34,
    OrdenH = 46,
    OrdenFrames = 4,
};

struct Theme {
    const char *name;
    Rgb felt_centre, felt_edge;     // table cloth
    Rgb rail, rail_line;            // the wooden rail round the table and its inlay
    Rgb paper;                      // card faces
    Rgb red, black;                 // suit colours
    Rgb back, back_dark, back_line; // card back
    Rgb metal, metal_dark;          // trims: clock rim, panel borders, medals
    Rgb panel, panel_edge;          // message and bonus panels
    Rgb clock_fill;                 // time left on the clock
    Rgb robe_a, robe_b;             // court cards' robes (red suits, black suits)
};

const Theme &theme(int index); // 0 and 1

// The shared look of the menus and widgets.
namespace ui {
const Rgb Panel = hex(0x17222E, 0.94);
const Rgb PanelEdge = hex(0xD8A84E);
const Rgb Button = hex(0x2C6A6E), ButtonDark = hex(0x183F43);
const Rgb Focus = hex(0xF0C266), FocusDark = hex(0xB5802D);
const Rgb Disabled = hex(0x5B6166), DisabledDark = hex(0x3E4347);
const Rgb Text = hex(0xFFF4DC), TextDark = hex(0x2B1A08), TextOff = hex(0xA7ABAE);
const Rgb Gold = hex(0xE9B85A), GoldDark = hex(0x8A5A1C);
} // namespace ui

// Each writes its pictures below `dir` (the atlas's folder).
void draw_cards(const Theme &t, const std::string &dir);
void draw_table(const Theme &t, const std::string &dir);
void draw_widgets(const std::string &dir);
void draw_hud(const std::string &dir);
void draw_cursor(const std::string &dir);
void draw_logos(const std::string &dir);
void draw_menu_pictures(const std::string &dir);

// Shared pieces.
void felt(Canvas &c, const Theme &t, uint32_t seed);
void draw_suit(cairo_t *cr, int suit, double cx, double cy, double size, bool upside_down = false);
void panel_frame(Canvas &c, double x, double y, double w, double h, double r, const Rgb &fill, const Rgb &edge);
// A card face or back at (x, y), for pictures that show cards (menus, help).
void paint_card(Canvas &c, const Theme &t, int value, double x, double y, double scale = 1.0);

} // namespace art
