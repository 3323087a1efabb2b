// Card faces and the card back: corner indices, pips, double-headed court figures
// and a patterned back, anti-aliased, with transparent rounded corners.
#include "Art.h"

#include <cmath>
#include <cstdio>

namespace art {

namespace {

const char *const Suits[4] = {"\xE2\x99\xA0", "\xE2\x99\xA5", "\xE2\x99\xA6", "\xE2\x99\xA3"}; // spade heart diamond club
const char *const Ranks[13] = {"A", "2", "3", "4", "5", "6", "7", "8", "9", "10", "J", "Q", "K"};

bool is_red(int suit) { return suit == 1 || suit == 2; }

// The corner indexes stand centred on x = IndexX, at most 15 pixels wide; a court
// card's frame starts a few pixels right of them.
const double IndexX = 10.5, CourtFrameX = 21, CourtScale = 0.85;

// Pip centres of the number cards in card pixels (x: 25, 40, 55; rows 26 to 86).
struct Pip {
    double x, y;
};
std::vector<Pip> pips_of(int rank) {
    const double L = 26, M = 40, R = 54, T = 25, B = 87, C = 56, Q1 = 45.7, Q3 = 66.3;
    switch (rank + 1) {
    case 2: return {{M, T}, {M, B}};
    case 3: return {{M, T}, {M, C}, {M, B}};
    case 4: return {{L, T}, {R, T}, {L, B}, {R, B}};
    case 5: return {{L, T}, {R, T}, {M, C}, {L, B}, {R, B}};
    case 6: return {{L, T}, {R, T}, {L, C}, {R, C}, {L, B}, {R, B}};
    case 7: return {{L, T}, {R, T}, {M, 40.5}, {L, C}, {R, C}, {L, B}, {R, B}};
    case 8: return {{L, T}, {R, T}, {M, 40.5}, {L, C}, {R, C}, {M, 71.5}, {L, B}, {R, B}};
    case 9: return {{L, T}, {R, T}, {L, Q1}, {R, Q1}, {M, C}, {L, Q3}, {R, Q3}, {L, B}, {R, B}};
    case 10:
        return {{L, T}, {R, T}, {M, 35.3}, {L, Q1}, {R, Q1}, {L, Q3}, {R, Q3}, {M, 76.7}, {L, B}, {R, B}};
    }
    return {};
}

// One half of a court figure, drawn upright in the upper half of the frame; the
// caller clips and turns it for the lower half.
void court_half(cairo_t *cr, const Theme &t, int rank, int suit) {
    const Rgb robe = is_red(suit) ? t.robe_a : t.robe_b;
    const Rgb trim = t.metal, skin = hex(0xF3D2B0), ink = hex(0x2A1A12);
    auto set = [&](const Rgb &c) { cairo_set_source_rgba(cr, c.r, c.g, c.b, c.a); };
    // Robe: shoulders widening to the divider.
    cairo_move_to(cr, 22, 57);
    cairo_curve_to(cr, 22, 46, 27, 41, 34, 40);
    cairo_line_to(cr, 46, 40);
    cairo_curve_to(cr, 53, 41, 58, 46, 58, 57);
    cairo_close_path(cr);
    set(robe);
    cairo_fill_preserve(cr);
    set(ink);
    cairo_set_line_width(cr, 0.8);
    cairo_stroke(cr);
    // Trim down the front and along the collar.
    set(trim);
    cairo_rectangle(cr, 38.2, 41, 3.6, 16);
    cairo_fill(cr);
    cairo_move_to(cr, 31, 42);
    cairo_curve_to(cr, 36, 46, 44, 46, 49, 42);
    cairo_set_line_width(cr, 2.0);
    cairo_stroke(cr);
    for (int i = 0; i < 3; ++i) {
        cairo_arc(cr, 40, 45 + 4.2 * i, 0.9, 0, 2 * M_PI);
        set(ink);
        cairo_fill(cr);
    }
    // Hair behind the head.
    Rgb hair = rank == 11 ? hex(0xD9A441) : rank == 12 ? hex(0x8A8A8A) : hex(0x6B3E1E);
    if (rank == 11) { // long hair down to the shoulders
        cairo_move_to(cr, 31, 30);
        cairo_curve_to(cr, 29, 38, 30, 42, 33, 44);
        cairo_line_to(cr, 47, 44);
        cairo_curve_to(cr, 50, 42, 51, 38, 49, 30);
        cairo_close_path(cr);
        set(hair);
        cairo_fill(cr);
    }
    // Head.
    cairo_arc(cr, 40, 30, 7.6, 0, 2 * M_PI);
    set(skin);
    cairo_fill_preserve(cr);
    set(ink);
    cairo_set_line_width(cr, 0.7);
    cairo_stroke(cr);
    // Eyes, mouth.
    for (double ex : {37.2, 42.8}) {
        cairo_arc(cr, ex, 29.5, 0.85, 0, 2 * M_PI);
        cairo_fill(cr);
    }
    cairo_move_to(cr, 38.3, 34);
    cairo_curve_to(cr, 39.3, 35, 40.7, 35, 41.7, 34);
    cairo_set_line_width(cr, 0.6);
    cairo_stroke(cr);
    if (rank == 12) { // beard
        cairo_move_to(cr, 33.5, 32);
        cairo_curve_to(cr, 34, 40, 46, 40, 46.5, 32);
        cairo_curve_to(cr, 44, 36.5, 36, 36.5, 33.5, 32);
        set(hair);
        cairo_fill(cr);
    } else {
        // Fringe over the forehead.
        cairo_move_to(cr, 32.5, 28);
        cairo_curve_to(cr, 34, 21.5, 46, 21.5, 47.5, 28);
        cairo_curve_to(cr, 44, 25.5, 36, 25.5, 32.5, 28);
        set(hair);
        cairo_fill(cr);
    }
    // Headwear.
    if (rank == 12) { // crown with three points and jewels
        cairo_move_to(cr, 32, 24);
        cairo_line_to(cr, 31, 14);
        cairo_line_to(cr, 35.5, 19);
        cairo_line_to(cr, 40, 12);
        cairo_line_to(cr, 44.5, 19);
        cairo_line_to(cr, 49, 14);
        cairo_line_to(cr, 48, 24);
        cairo_close_path(cr);
        set(trim);
        cairo_fill_preserve(cr);
        set(ink);
        cairo_set_line_width(cr, 0.7);
        cairo_stroke(cr);
        set(robe);
        for (double jx : {35.5, 40.0, 44.5}) {
            cairo_arc(cr, jx, 21.5, 1.2, 0, 2 * M_PI);
            cairo_fill(cr);
        }
    } else if (rank == 11) { // tiara: a band with round tips
        cairo_move_to(cr, 32.5, 24);
        cairo_curve_to(cr, 34, 19, 46, 19, 47.5, 24);
        cairo_set_line_width(cr, 2.2);
        set(trim);
        cairo_stroke(cr);
        for (int i = 0; i < 5; ++i) {
            double a = M_PI * (1.15 + 0.175 * i);
            cairo_arc(cr, 40 + 9.5 * cos(a), 26 + 9.5 * sin(a) - 1, 1.3, 0, 2 * M_PI);
            cairo_fill(cr);
        }
    } else { // jack: a cap with a feather
        cairo_move_to(cr, 31.5, 25);
        cairo_curve_to(cr, 32, 17, 48, 17, 48.5, 25);
        cairo_close_path(cr);
        set(robe);
        cairo_fill_preserve(cr);
        set(ink);
        cairo_set_line_width(cr, 0.7);
        cairo_stroke(cr);
        cairo_rectangle(cr, 31, 23.6, 18, 2.2);
        set(trim);
        cairo_fill(cr);
        cairo_move_to(cr, 46, 20);
        cairo_curve_to(cr, 52, 14, 56, 15, 57, 12);
        cairo_curve_to(cr, 54, 18, 50, 20, 46, 21.5);
        set(trim);
        cairo_fill(cr);
    }
}

void face(Canvas &c, const Theme &t, int value) {
    cairo_t *cr = c.cr();
    const int rank = value % 13, suit = value / 13;
    const Rgb ink = is_red(suit) ? t.red : t.black;
    // Paper with a faint sheen and a thin edge.
    c.rounded_rect(0.5, 0.5, CardW - 1, CardH - 1, CardRadius);
    c.vertical_gradient(0, CardH, shade(t.paper, 1.04), shade(t.paper, 0.96));
    cairo_fill_preserve(cr);
    c.set(hex(0x000000, 0.5));
    cairo_set_line_width(cr, 1.0);
    cairo_stroke(cr);

    // Corner indices, the lower one turned.
    for (int turn = 0; turn < 2; ++turn) {
        cairo_save(cr);
        if (turn) {
            cairo_translate(cr, CardW, CardH);
            cairo_rotate(cr, M_PI);
        }
        // The ten's two digits are narrowed to the width of one wide letter, so
        // that every index stays in its corner column, clear of pips and frame.
        const double size = rank == 9 ? 17 : 18, narrow = rank == 9 ? 0.68 : 1.0;
        c.select_face(Face::SerifBold, size);
        cairo_text_extents_t e;
        cairo_text_extents(cr, Ranks[rank], &e);
        cairo_save(cr);
        cairo_translate(cr, IndexX, 6);
        cairo_scale(cr, narrow, 1.0);
        cairo_move_to(cr, -e.x_bearing - e.width / 2, -e.y_bearing);
        c.set(ink);
        cairo_show_text(cr, Ranks[rank]);
        cairo_restore(cr);
        c.set(ink);
        draw_suit(cr, suit, IndexX, 29, 11);
        cairo_restore(cr);
    }

    c.set(ink);
    if (rank == 0) {
        // The ace: one large pip; the ace of spades gets a ring of its own.
        if (suit == 0) {
            cairo_arc(cr, CardW / 2.0, CardH / 2.0, 23, 0, 2 * M_PI);
            c.set(shade(t.metal, 1.1));
            cairo_set_line_width(cr, 1.4);
            cairo_stroke(cr);
            c.set(ink);
        }
        draw_suit(cr, suit, CardW / 2.0, CardH / 2.0, suit == 0 ? 34 : 30);
    } else if (rank < 10) {
        // Ten pips stand closer together than the rest: smaller, and their columns
        // drawn in towards the middle.
        const double size = rank == 9 ? 13 : 14.5, squeeze = rank == 9 ? 0.88 : 1.0;
        for (const Pip &p : pips_of(rank))
            draw_suit(cr, suit, CardW / 2.0 + (p.x - CardW / 2.0) * squeeze, p.y, size, p.y > CardH / 2.0 + 1);
    } else {
        // Court: a frame holding the double-headed figure, the corner columns left
        // free for the indexes.
        const double fx = CourtFrameX, fy = 11, fw = CardW - 2 * CourtFrameX, fh = 90;
        cairo_rectangle(cr, fx, fy, fw, fh);
        c.set(mix(t.paper, is_red(suit) ? t.robe_a : t.robe_b, 0.10));
        cairo_fill(cr);
        for (int turn = 0; turn < 2; ++turn) {
            cairo_save(cr);
            if (turn) {
                cairo_translate(cr, CardW, CardH);
                cairo_rotate(cr, M_PI);
            }
            cairo_rectangle(cr, fx, fy, fw, CardH / 2.0 - fy);
            cairo_clip(cr);
            // The figure, drawn for a frame 46 wide, shrunk into this one about the
            // middle of the dividing line.
            cairo_save(cr);
            cairo_translate(cr, CardW / 2.0, CardH / 2.0);
            cairo_scale(cr, CourtScale, CourtScale);
            cairo_translate(cr, -CardW / 2.0, -CardH / 2.0);
            court_half(cr, t, rank, suit);
            cairo_restore(cr);
            c.set(ink);
            draw_suit(cr, suit, fx + 6.5, fy + 7.5, 9);
            cairo_restore(cr);
        }
        cairo_move_to(cr, fx, CardH / 2.0);
        cairo_line_to(cr, fx + fw, CardH / 2.0);
        c.set(t.metal_dark);
        cairo_set_line_width(cr, 0.8);
        cairo_stroke(cr);
        cairo_rectangle(cr, fx + 0.5, fy + 0.5, fw - 1, fh - 1);
        c.set(ink);
        cairo_set_line_width(cr, 1.0);
        cairo_stroke(cr);
    }
}

void back(Canvas &c, const Theme &t) {
    cairo_t *cr = c.cr();
    c.rounded_rect(0.5, 0.5, CardW - 1, CardH - 1, CardRadius);
    c.set(hex(0xFBF8F0));
    cairo_fill_preserve(cr);
    c.set(hex(0x000000, 0.5));
    cairo_set_line_width(cr, 1.0);
    cairo_stroke(cr);
    // The printed field inside a white margin.
    const double m = 5;
    c.rounded_rect(m, m, CardW - 2 * m, CardH - 2 * m, 4);
    c.vertical_gradient(m, CardH - m, t.back, t.back_dark);
    cairo_fill_preserve(cr);
    cairo_save(cr);
    cairo_clip(cr);
    // Lattice of crossing diagonals.
    c.set(shade(t.back_line, 1.0));
    cairo_set_line_width(cr, 0.9);
    for (double d = -CardH; d < CardW + CardH; d += 7) {
        cairo_move_to(cr, d, 0);
        cairo_line_to(cr, d + CardH, CardH);
        cairo_move_to(cr, d, 0);
        cairo_line_to(cr, d - CardH, CardH);
    }
    cairo_stroke(cr);
    // Small dots in the lattice's cells.
    c.set(shade(t.back_line, 1.25));
    for (double y = 3.5; y < CardH; y += 7)
        for (double x = 3.5 + (int(y / 7) % 2) * 3.5; x < CardW; x += 7) {
            cairo_arc(cr, x, y, 0.7, 0, 2 * M_PI);
            cairo_fill(cr);
        }
    cairo_restore(cr);
    c.rounded_rect(m + 2.5, m + 2.5, CardW - 2 * m - 5, CardH - 2 * m - 5, 3);
    c.set(t.back_line);
    cairo_set_line_width(cr, 1.2);
    cairo_stroke(cr);
    // Medallion with the game's initial.
    cairo_save(cr);
    cairo_translate(cr, CardW / 2.0, CardH / 2.0);
    cairo_scale(cr, 1.0, 1.3);
    cairo_arc(cr, 0, 0, 17, 0, 2 * M_PI);
    cairo_restore(cr);
    c.set(t.back_dark);
    cairo_fill_preserve(cr);
    c.set(t.metal);
    cairo_set_line_width(cr, 1.6);
    cairo_stroke(cr);
    c.text_outlined("V", Face::Display, 30, CardW / 2.0, CardH / 2.0, t.metal, t.back_dark, 1.0, 0, true);
}

} // namespace

void draw_suit(cairo_t *cr, int suit, double cx, double cy, double size, bool upside_down) {
    cairo_save(cr);
    cairo_translate(cr, cx, cy);
    if (upside_down)
        cairo_rotate(cr, M_PI);
    // The glyph is scaled so that its ink is `size` pixels high.
    cairo_set_font_face(cr, font_face(Face::Sans));
    cairo_set_font_size(cr, 100);
    cairo_text_extents_t e;
    cairo_text_extents(cr, Suits[suit], &e);
    double k = size / e.height;
    cairo_scale(cr, k, k);
    cairo_move_to(cr, -e.x_bearing - e.width / 2, -e.y_bearing - e.height / 2);
    cairo_text_path(cr, Suits[suit]);
    cairo_fill(cr);
    cairo_restore(cr);
}

void paint_card(Canvas &c, const Theme &t, int value, double x, double y, double scale) {
    cairo_t *cr = c.cr();
    cairo_save(cr);
    cairo_translate(cr, x, y);
    cairo_scale(cr, scale, scale);
    if (value >= 52)
        back(c, t);
    else
        face(c, t, value);
    cairo_restore(cr);
}

void draw_cards(const Theme &t, const std::string &dir) {
    for (int v = 0; v <= 52; ++v) {
        Canvas c(CardW, CardH);
        paint_card(c, t, v, 0, 0);
        char name[32];
        snprintf(name, sizeof(name), "/card-%02d.png", v);
        c.save(dir + name);
    }
}

} // namespace art
