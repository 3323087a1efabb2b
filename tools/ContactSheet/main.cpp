// vantas-contact: one PNG showing every image and frame of the shipped packages,
// labelled with the names the screen files use, each font's sheet with a line of
// text set from it as the runtime sets it, and a mock of each theme's table.
#include "FontSheet.h"
#include "TextureWriter.h"

#include "Win32/DebugOut.h"

#include <cairo.h>
#include <unzip.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace {

using packwriter::Image;

// One picture cut from an atlas page. In main's full list the name also carries a leading
// "<tag>|", put there after atlas_images has returned, and table_mock looks pictures up by that
// longer form.
struct AtlasImageOut {
    std::string name; // "<package>:<atlas>.<image>"
    Image image;
};

// The bytes are put together by hand, so the result depends neither on the host's byte order nor
// on the alignment of p, which may be odd inside a package.
uint32_t le32(const uint8_t *p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }
uint16_t le16(const uint8_t *p) { return uint16_t(p[0] | p[1] << 8); }
// Copies the bits through memcpy, since reading the integer through a float pointer would break
// the aliasing rules.
float lef(const uint8_t *p) {
    uint32_t b = le32(p);
    float f;
    memcpy(&f, &b, 4);
    return f;
}

// The engine's string hash (lookup2 over signed bytes, initial value 0).
uint32_t hash_string(const char *s) {
    // Stirs the three words in place. All arithmetic is unsigned and wraps modulo 2^32, which the
    // hash relies on.
    auto mix = [](uint32_t &a, uint32_t &b, uint32_t &c) {
        a -= b; a -= c; a ^= (c >> 13);
        b -= c; b -= a; b ^= (a << 8);
        c -= a; c -= b; c ^= (b >> 13);
        a -= b; a -= c; a ^= (c >> 12);
        b -= c; b -= a; b ^= (a << 16);
        c -= a; c -= b; c ^= (b >> 5);
        a -= b; a -= c; a ^= (c >> 3);
        b -= c; b -= a; b ^= (a << 10);
        c -= a; c -= b; c ^= (b >> 15);
    };
    uint32_t len = uint32_t(strlen(s)), a = 0x9e3779b9, b = a, c = 0, n = len;
    // Each byte is sign-extended before it is shifted and added: 0xE9 counts as 0xFFFFFFE9, so it
    // changes the higher bits too. Plain ASCII gives the same hash either way, other names do not.
    auto k = [&](uint32_t i) { return uint32_t(int32_t(int8_t(s[i]))); };
    uint32_t i = 0;
    while (n >= 12) {
        a += k(i) + (k(i + 1) << 8) + (k(i + 2) << 16) + (k(i + 3) << 24);
        b += k(i + 4) + (k(i + 5) << 8) + (k(i + 6) << 16) + (k(i + 7) << 24);
        c += k(i + 8) + (k(i + 9) << 8) + (k(i + 10) << 16) + (k(i + 11) << 24);
        mix(a, b, c);
        i += 12;
        n -= 12;
    }
    // The length goes into the low byte of c, which is why the tail below starts c at a shift of
    // 8. "TextureAtlas" has 12 characters: one full block is taken above, n is 0, no case applies,
    // and c gets 12 before the last mix.
    c += len;
    switch (n) {
    case 11: c += k(i + 10) << 24; [[fallthrough]];
    case 10: c += k(i + 9) << 16; [[fallthrough]];
    case 9: c += k(i + 8) << 8; [[fallthrough]];
    case 8: b += k(i + 7) << 24; [[fallthrough]];
    case 7: b += k(i + 6) << 16; [[fallthrough]];
    case 6: b += k(i + 5) << 8; [[fallthrough]];
    case 5: b += k(i + 4); [[fallthrough]];
    case 4: a += k(i + 3) << 24; [[fallthrough]];
    case 3: a += k(i + 2) << 16; [[fallthrough]];
    case 2: a += k(i + 1) << 8; [[fallthrough]];
    case 1: a += k(i);
    }
    mix(a, b, c);
    return c;
}

// Reads the one entry that has the archive's own file name. A path without a slash works as well:
// npos + 1 is 0, so the whole string is the name. On failure, out may already hold part of the
// data.
bool read_archive(const std::string &path, std::vector<uint8_t> *out) {
    unzFile z = unzOpen(path.c_str());
    if (!z)
        return false;
    std::string entry = path.substr(path.find_last_of('/') + 1);
    bool ok = unzLocateFile(z, entry.c_str(), 0) == UNZ_OK && unzOpenCurrentFile(z) == UNZ_OK;
    if (ok) {
        uint8_t buf[65536];
        int n;
        while ((n = unzReadCurrentFile(z, buf, sizeof(buf))) > 0)
            out->insert(out->end(), buf, buf + n);
        // unzReadCurrentFile returns 0 at the end of the entry and a negative number on an error,
        // so only a loop that ended at 0 has read everything.
        ok = n == 0;
        unzCloseCurrentFile(z);
    }
    unzClose(z);
    return ok;
}

// Splits a block of zero-terminated names, each padded to a multiple of four bytes. An empty name
// ends the list, so padding at the end of the block adds no entries.
std::vector<std::string> names_of(const uint8_t *p, uint32_t size) {
    std::vector<std::string> names;
    uint32_t at = 0;
    while (at < size && p[at]) {
        std::string s(reinterpret_cast<const char *>(p + at));
        names.push_back(s);
        // Steps over the text, its terminator and the padding: 3 characters take 4 bytes, 4
        // characters take 8.
        at += (uint32_t(s.size()) + 4) & ~3u;
    }
    return names;
}

// Every atlas image of a package, cut out of its page.
bool atlas_images(const std::string &path, std::vector<AtlasImageOut> *out) {
    std::vector<uint8_t> d;
    if (!read_archive(path, &d) || d.size() < 16 || memcmp(d.data(), "LPK2", 4) != 0)
        return false;
    size_t at = 12;
    // Reads the length before a block and leaves `at` on the block's first byte; false when the
    // length or the data would run past the end. The caller moves `at` over the data itself, so
    // the four blocks must be taken in file order.
    auto block = [&](uint32_t *len) {
        if (at + 4 > d.size())
            return false;
        *len = le32(&d[at]);
        at += 4;
        return at + *len <= d.size();
    };
    // Lengths of the four blocks in a row. The first two are only stepped over; the third holds
    // the record names and the fourth the records.
    uint32_t dl, xl, nl, tl;
    if (!block(&dl))
        return false;
    at += dl;
    if (!block(&xl))
        return false;
    at += xl;
    if (!block(&nl))
        return false;
    std::vector<std::string> names = names_of(&d[at], nl);
    at += nl;
    if (!block(&tl))
        return false;
    const uint32_t atlas_id = hash_string("TextureAtlas");
    size_t end = at + tl;
    // r counts the records of every class, not just the atlases, because names[r] belongs to the
    // r-th record. Skipping a record without counting it would give all later atlases the wrong
    // names.
    for (size_t r = 0; at + 16 <= end; ++r) {
        uint32_t size = le32(&d[at]), cls = le32(&d[at + 4]);
        // The size does not include its own four bytes, hence the 4 in `next`; the payload begins
        // after a 16-byte record header.
        size_t payload = at + 16, next = at + 4 + size;
        if (next > end)
            return false;
        if (cls == atlas_id && r < names.size() && le32(&d[payload]) == 0x53474D49) {
            size_t p = payload + 4;
            uint16_t nb = le16(&d[p]);
            p += 4;
            std::vector<std::string> image_names = names_of(&d[p], nb);
            p += nb;
            uint32_t pages = le32(&d[p]);
            p += 4;
            struct Page {
                uint32_t w, h;
                // Points into d, which stays unchanged while the pages are in use, so no page is
                // copied.
                const uint8_t *px;
            };
            std::vector<Page> page_list;
            for (uint32_t i = 0; i < pages; ++i) {
                Page pg{le32(&d[p]), le32(&d[p + 4]), &d[p + 12]};
                // A page is width, height, byte length and then its pixels, so the next one starts
                // 12 bytes plus that length further on.
                p += 12 + le32(&d[p + 8]);
                page_list.push_back(pg);
            }
            uint32_t count = le32(&d[p]);
            p += 4;
            // Each entry is 24 bytes: name index, page index, then left, top, right and bottom as
            // floats. The step sits in the loop header so that an entry skipped by `continue` is
            // still passed over.
            for (uint32_t i = 0; i < count; ++i, p += 24) {
                uint32_t ni = le32(&d[p]), pi = le32(&d[p + 4]);
                if (ni >= image_names.size() || pi >= page_list.size())
                    continue;
                const Page &pg = page_list[pi];
                // The edges are fractions of the page size, rounded to whole pixels because a
                // float product may fall just short of one: 0.25 of a 256-pixel page is column 64.
                // The right and bottom edges are exclusive.
                uint32_t x0 = uint32_t(std::lround(lef(&d[p + 8]) * pg.w)), y0 = uint32_t(std::lround(lef(&d[p + 12]) * pg.h));
                uint32_t x1 = uint32_t(std::lround(lef(&d[p + 16]) * pg.w)), y1 = uint32_t(std::lround(lef(&d[p + 20]) * pg.h));
                AtlasImageOut img{names[r] + "." + image_names[ni], Image(x1 - x0, y1 - y0)};
                for (uint32_t y = y0; y < y1; ++y)
                    for (uint32_t x = x0; x < x1; ++x) {
                        const uint8_t *q = pg.px + (size_t(y) * pg.w + x) * 4;
                        // The fourth byte becomes the top one, which surface_of takes as alpha,
                        // and the first byte the lowest colour channel.
                        img.image.at(x - x0, y - y0) = uint32_t(q[3]) << 24 | uint32_t(q[2]) << 16 | uint32_t(q[1]) << 8 | q[0];
                    }
                out->push_back(std::move(img));
            }
        }
        at = next;
    }
    return true;
}

// Makes a cairo surface from a picture; the caller must destroy it. Cairo's ARGB32 wants colours
// already multiplied by alpha while Image holds them plain, so they are converted here.
cairo_surface_t *surface_of(const Image &img) {
    cairo_surface_t *s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, int(img.width), int(img.height));
    unsigned char *data = cairo_image_surface_get_data(s);
    int stride = cairo_image_surface_get_stride(s);
    for (uint32_t y = 0; y < img.height; ++y) {
        // Rows are found by the stride, which cairo chooses and which may be larger than four
        // bytes per pixel.
        uint32_t *row = reinterpret_cast<uint32_t *>(data + size_t(y) * stride);
        for (uint32_t x = 0; x < img.width; ++x) {
            uint32_t p = img.at(x, y), a = p >> 24;
            // Adding 127 rounds to the nearest value: 200 at alpha 128 gives (25600 + 127) / 255 =
            // 100, and 255 at any alpha gives that alpha exactly.
            auto pm = [&](int sh) { return ((p >> sh & 0xFF) * a + 127) / 255; };
            row[x] = a << 24 | pm(16) << 16 | pm(8) << 8 | pm(0);
        }
    }
    // The pixels were written behind cairo's back, so it must be told before it draws from the
    // surface.
    cairo_surface_mark_dirty(s);
    return s;
}

struct Sheet {
    cairo_surface_t *surface;
    cairo_t *cr;
    // The top of the next free strip; main moves it down as it lays out sections, fonts and
    // mock-ups.
    double y = 0;
    int width;
};

// Here y is the text's baseline, not its top, so callers pass a value some pixels below the
// strip's upper edge. Font and colour are set on every call because other drawing on the same
// context changes the source.
void label(Sheet &s, double x, double y, const std::string &text, double size, double grey = 0.92) {
    cairo_select_font_face(s.cr, "DejaVu Sans", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_BOLD);
    cairo_set_font_size(s.cr, size);
    cairo_set_source_rgb(s.cr, grey, grey, grey * 0.9);
    cairo_move_to(s.cr, x, y);
    cairo_show_text(s.cr, text.c_str());
}

void checker(Sheet &s, double x, double y, double w, double h) {
    cairo_save(s.cr);
    cairo_rectangle(s.cr, x, y, w, h);
    // The last squares may stick out: a width of 20 takes three columns reaching 24. The clip cuts
    // them off, and as a clip can only shrink, the save and restore around it are what lift it
    // again.
    cairo_clip(s.cr);
    for (int cy = 0; cy * 8 < h; ++cy)
        for (int cx = 0; cx * 8 < w; ++cx) {
            double v = (cx + cy) % 2 ? 0.36 : 0.28;
            cairo_set_source_rgb(s.cr, v, v, v);
            cairo_rectangle(s.cr, x + cx * 8, y + cy * 8, 8, 8);
            cairo_fill(s.cr);
        }
    cairo_restore(s.cr);
}

// Draws an image at (x, y) scaled by k over a checkerboard; returns its drawn size.
void put(Sheet &s, const Image &img, double x, double y, double k) {
    checker(s, x, y, img.width * k, img.height * k);
    cairo_surface_t *src = surface_of(img);
    cairo_save(s.cr);
    cairo_translate(s.cr, x, y);
    cairo_scale(s.cr, k, k);
    cairo_set_source_surface(s.cr, src, 0, 0);
    // The filter belongs to the source pattern and not to the context, so it has to be set after
    // the source.
    cairo_pattern_set_filter(cairo_get_source(s.cr), CAIRO_FILTER_GOOD);
    cairo_paint(s.cr);
    cairo_restore(s.cr);
    cairo_surface_destroy(src);
}

// Draws at full size with no checkerboard, for pictures laid over one another. The context keeps
// its own reference to the surface as its source, so ours can be dropped at once.
void blit(cairo_t *cr, const Image &img, double x, double y, double alpha = 1.0) {
    cairo_surface_t *src = surface_of(img);
    cairo_set_source_surface(cr, src, x, y);
    cairo_paint_with_alpha(cr, alpha);
    cairo_surface_destroy(src);
}

struct Group {
    std::string pattern;
    // Pointers into the list given to groups_of, which must outlive the groups and not be changed
    // meanwhile.
    std::vector<const AtlasImageOut *> frames;
};

// Images named "<base>-<digits>" are the frames of "<base>-*".
std::vector<Group> groups_of(const std::vector<AtlasImageOut> &images) {
    std::map<std::string, Group> by;
    // The map sorts by key; this list keeps the order in which the patterns first appeared, so the
    // sheet follows the package.
    std::vector<std::string> order;
    for (const AtlasImageOut &img : images) {
        std::string key = img.name;
        size_t dash = key.find_last_of('-');
        // Something must follow the dash and all of it must be digits: "cards.card-07" joins
        // "cards.card-*", while "a-b" and "a-" stay single pictures under their own names.
        if (dash != std::string::npos && dash + 1 < key.size() &&
            key.find_first_not_of("0123456789", dash + 1) == std::string::npos)
            key = key.substr(0, dash + 1) + "*";
        if (!by.count(key)) {
            order.push_back(key);
            by[key].pattern = key;
        }
        by[key].frames.push_back(&img);
    }
    std::vector<Group> out;
    for (const std::string &k : order) {
        Group g = by[k];
        // Frames are ordered as text, which matches their numbers when these have equally many
        // digits: "card-07" comes before "card-10".
        std::sort(g.frames.begin(), g.frames.end(),
                  [](const AtlasImageOut *a, const AtlasImageOut *b) { return a->name < b->name; });
        out.push_back(g);
    }
    return out;
}

struct FontInfo {
    // A character's position in chars is the index of its glyph on the sheet. Characters are
    // single bytes, so a code above 0x7F is one entry.
    std::string name, image, chars;
    int kerning = 0, rows = 1, height = 0;
};

// The value of the first match of key="..." in the text, or an empty string when there is none. It
// is a search and not an XML parse, and key goes into the pattern as it is, so it must hold no
// special regex characters.
std::string attr(const std::string &text, const std::string &key) {
    std::smatch m;
    std::regex re(key + "=\"([^\"]*)\"");
    if (!std::regex_search(text, m, re))
        return "";
    std::string v = m[1];
    // The ampersand comes last: "&amp;lt;" must end as the text "&lt;", and decoding "&amp;" first
    // would turn it into "<".
    const std::pair<const char *, char> ents[] = {{"&quot;", '"'}, {"&lt;", '<'}, {"&gt;", '>'}, {"&amp;", '&'}};
    for (auto &e : ents)
        for (size_t at; (at = v.find(e.first)) != std::string::npos;)
            v.replace(at, strlen(e.first), 1, e.second);
    return v;
}

// A line set glyph by glyph from the sheet, as the runtime font sets it.
void set_text(cairo_t *cr, const Image &sheet, const FontInfo &f, const std::string &text, double x, double y) {
    // Scanned anew on each call, with nothing kept between calls. The glyphs must come in the
    // order of f.chars for the index below to fit.
    std::vector<fontsheet::Glyph> glyphs = fontsheet::scan_sheet(sheet, uint32_t(f.rows), uint32_t(f.height));
    for (unsigned char ch : text) {
        size_t i = f.chars.find(char(ch));
        // A character the font lacks is left out and takes no width, so a space missing from the
        // set leaves no gap.
        if (i == std::string::npos || i >= glyphs.size())
            continue;
        const fontsheet::Glyph &g = glyphs[i];
        Image cell(g.right - g.left, uint32_t(f.height));
        for (uint32_t yy = 0; yy < cell.height; ++yy)
            for (uint32_t xx = 0; xx < cell.width; ++xx)
                cell.at(xx, yy) = sheet.at(g.left + xx, g.band * (f.height + 1) + 1 + yy);
        // Here y is the top of the glyph cell, unlike in label. The cell's rows were taken from
        // below one extra row per band: with a height of 20, band 0 starts at row 1 and band 1 at
        // row 22.
        blit(cr, cell, x, y);
        x += cell.width + f.kerning;
    }
}

// Looks for the full name with its tag and gives the first match, or null. The pointer goes into
// `all`, so it holds only as long as that list is not changed.
const AtlasImageOut *find(const std::vector<AtlasImageOut> &all, const std::string &name) {
    for (const AtlasImageOut &a : all)
        if (a.name == name)
            return &a;
    return nullptr;
}

// The play screen as a later layout file may set it: 28 places in five rows,
// the stock and the open pile, the clock, an orden, the captions and a message.
void table_mock(Sheet &s, const std::vector<AtlasImageOut> &all, const std::vector<FontInfo> &fonts, int theme_no,
                double x0, double y0) {
    // Coordinates below are those of an 800x600 screen, moved to (x0, y0) and clipped to it. A
    // picture that is not found is simply left out of the mock.
    std::string t = "theme:";
    // Theme images of both themes share their names; the package path tells them apart.
    auto img = [&](const std::string &n) { return find(all, "theme" + std::to_string(theme_no) + "|" + t + n); };
    cairo_t *cr = s.cr;
    cairo_save(cr);
    cairo_translate(cr, x0, y0);
    cairo_rectangle(cr, 0, 0, 800, 600);
    cairo_clip(cr);
    if (auto bg = img("table.background"))
        blit(cr, bg->image, 0, 0);
    const int rows[5] = {1, 4, 7, 8, 8};
    int v = 3;
    for (int r = 0; r < 5; ++r)
        for (int i = 0; i < rows[r]; ++i) {
            // Centres the row on x = 400: four places stand at 274, 358, 442 and 526. Drawing 40
            // left and 56 above the centre then suits cards of 80x112, and since rows are only 56
            // apart, each covers part of the one above.
            double cx = 400 + (i - (rows[r] - 1) / 2.0) * (r == 4 ? 86 : 84) + (r == 3 ? 0 : 0);
            double cy = 130 + r * 56;
            char name[32];
            // The upper four rows all show picture 52. In the last row v goes up by 7 from 3,
            // which gives 10, 17, 24, 31, 38, 45, 0 and 7: varied cards, the same on every run.
            snprintf(name, sizeof(name), "cards.card-%02d", r < 4 ? 52 : (v += 7) % 52);
            if (auto c = img(name))
                blit(cr, c->image, cx - 40, cy - 56);
        }
    // Four copies, each 3 pixels further right, make the pile look thick.
    for (int i = 0; i < 4; ++i)
        if (auto c = img("cards.card-52"))
            blit(cr, c->image, 300 + i * 3 - 40, 500 - 56);
    if (auto c = img("cards.card-19"))
        blit(cr, c->image, 460 - 40, 500 - 56);
    if (auto c = img("table.clock-05"))
        blit(cr, c->image, 690, 462);
    // Placed over the single card of the top row, centred at (400, 130), and so drawn after the
    // cards.
    if (auto c = img("table.orden-2"))
        blit(cr, c->image, 400 - 40 + 1, 130 - 23);
    const char *caps[] = {"cap_score", "cap_best", "cap_goal", "cap_run", "cap_bonus"};
    for (int i = 0; i < 5; ++i)
        if (auto c = find(all, std::string("Game|Game:hud.") + caps[i]))
            blit(cr, c->image, 40 + i * 150, 18);
    for (const FontInfo &f : fonts) {
        // The font's image attribute must be a name of the form "<package>:<atlas>.<image>", to be
        // found among the pictures of the package tagged Common.
        const AtlasImageOut *sheet = find(all, "Common|" + f.image);
        if (!sheet)
            continue;
        // The numbers use the same 150-pixel columns as the captions above, so each stands under
        // its own.
        if (f.name == "digits_large")
            for (int i = 0; i < 5; ++i)
                set_text(cr, sheet->image, f, i == 2 ? "160000" : i == 4 ? "1500" : "24500", 40 + i * 150, 30);
        if (f.name == "digits_fly")
            set_text(cr, sheet->image, f, "2000", 520, 360);
    }
    // Drawn last, so that the panel, slightly see-through, covers the cards and its text lies on
    // top of it.
    if (auto p = img("table.message_panel")) {
        blit(cr, p->image, 400 - 220, 300 - 60, 0.95);
        for (const FontInfo &f : fonts)
            if (f.name == "message")
                if (auto sh = find(all, "Common|" + f.image))
                    set_text(cr, sh->image, f, "Round 1", 400 - 60, 300 - 22);
    }
    cairo_restore(cr);
}

} // namespace

int main(int argc, char **argv) {
    platform_set_debug_stderr(false);
    // Ends with 2 for a wrong call and with 1 when a package cannot be read.
    if (argc < 4) {
        fprintf(stderr, "usage: vantas-contact OUT.png FONT_DIR PACKAGE...\n");
        return 2;
    }
    std::vector<AtlasImageOut> all;
    std::vector<std::pair<std::string, size_t>> sections; // label, first image
    for (int i = 3; i < argc; ++i) {
        // The tag is the file name up to its first dot.
        std::string path = argv[i], tag = path.substr(path.find_last_of('/') + 1);
        tag = tag.substr(0, tag.find('.'));
        // Both themes' packages have the same file name, so the folder's name is used instead:
        // "a/theme1/theme.ext" gets the tag "theme1", which table_mock builds from its theme
        // number.
        if (tag == "theme")
            tag = path.substr(0, path.find_last_of('/')).substr(path.substr(0, path.find_last_of('/')).find_last_of('/') + 1);
        std::vector<AtlasImageOut> imgs;
        if (!atlas_images(path, &imgs)) {
            fprintf(stderr, "vantas-contact: can't read \"%s\"\n", path.c_str());
            return 1;
        }
        // The heading is the path after "/bin/", or the whole path without such a part. all.size()
        // is taken before this package's pictures are added, so it is the index of its first one.
        sections.push_back({path.substr(path.find("/bin/") == std::string::npos ? 0 : path.find("/bin/") + 5), all.size()});
        for (AtlasImageOut &a : imgs) {
            a.name = tag + "|" + a.name;
            all.push_back(std::move(a));
        }
    }
    std::vector<FontInfo> fonts;
    for (const char *n : {"small", "menu", "title", "message", "digits_large", "digits_fly"}) {
        std::ifstream in(std::string(argv[2]) + "/" + n + ".xml", std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        std::string text = ss.str();
        // A font file that is missing or empty is passed over, and the sheet is made without that
        // font.
        if (text.empty())
            continue;
        FontInfo f{n, attr(text, "image"), attr(text, "char_set"), std::atoi(attr(text, "kerning").c_str()),
                   std::atoi(attr(text, "row_num").c_str()), std::atoi(attr(text, "char_height").c_str())};
        fonts.push_back(f);
    }

    const int W = 1700;
    // Two passes: measure, then draw.
    for (int pass = 0; pass < 2; ++pass) {
        // Static so that the height found in pass 0 is still there in pass 1; an ordinary local
        // would start at 0 again. Everything that moves s.y, x or row_h must run alike in both
        // passes, with only drawing made to depend on `pass`, or the sheet would not fit its
        // contents.
        static double total = 0;
        Sheet s;
        s.width = W;
        // The measuring pass needs a context but no room: what it draws beyond the single row is
        // cut off.
        s.surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, W, pass ? int(total) : 1);
        s.cr = cairo_create(s.surface);
        cairo_set_source_rgb(s.cr, 0.13, 0.14, 0.16);
        cairo_paint(s.cr);
        s.y = 50;
        label(s, 20, 34, "Vantas content: every image and frame of the shipped packages", 24);

        for (size_t sec = 0; sec < sections.size(); ++sec) {
            size_t from = sections[sec].second, to = sec + 1 < sections.size() ? sections[sec + 1].second : all.size();
            std::vector<AtlasImageOut> part;
            for (size_t i = from; i < to; ++i) {
                // Works on copies, because the tag is removed for the captions while table_mock
                // still needs the tagged names in `all`.
                AtlasImageOut a = all[i];
                a.name = a.name.substr(a.name.find('|') + 1);
                part.push_back(std::move(a));
            }
            s.y += 16;
            label(s, 20, s.y + 16, sections[sec].first, 20, 1.0);
            s.y += 30;
            double x = 20, row_h = 0;
            for (const Group &g : groups_of(part)) {
                const Image &first = g.frames[0]->image;
                // Scaled so that the longer side is at most 400: 800x600 is shown at 0.5 as
                // 400x300. The first frame decides for its whole group.
                double k = std::min(1.0, 400.0 / std::max(first.width, first.height));
                if (first.width <= 40 && first.height <= 40)
                    k = 2.0; // small pictures doubled, so their detail shows
                // At least 300 wide, to leave the caption some room beside the next group.
                double fw = first.width * k, cellw = std::max(300.0, g.frames.size() * (fw + 6));
                // A long run of frames wraps over several lines at full size.
                size_t per_line = g.frames.size();
                if (cellw > W - 40) {
                    // 53 frames 80 wide need 53 * 86 = 4558 pixels, more than the 1660 there are,
                    // so 1660 / 86 gives 19 per line and three lines. As fw is never above 400, at
                    // least four fit and the divisions by per_line below never meet a zero.
                    per_line = size_t((W - 40) / (fw + 6));
                    cellw = W - 40;
                }
                // A full-width group at x = 20 ends exactly at W - 20, which still fits, so it is
                // not moved on a second time.
                if (x + cellw > W - 20) {
                    x = 20;
                    s.y += row_h;
                    row_h = 0;
                }
                char info[200];
                // A name too long for the buffer is cut short by snprintf, never written past its
                // end.
                snprintf(info, sizeof(info), "%s  (%zu frame%s, %ux%u)", g.pattern.c_str(), g.frames.size(),
                         g.frames.size() > 1 ? "s" : "", first.width, first.height);
                label(s, x, s.y + 13, info, 11, 0.8);
                double fh = 0;
                for (size_t fi = 0; fi < g.frames.size(); ++fi) {
                    const AtlasImageOut *f = g.frames[fi];
                    double fx = x + (fi % per_line) * (fw + 6), fy = s.y + 20 + (fi / per_line) * (first.height * k + 6);
                    if (pass)
                        put(s, f->image, fx, fy, k);
                    fh = std::max(fh, fy - s.y - 20 + f->image.height * k);
                }
                // The 32 are the 20 pixels of the caption above the frames and a gap of 12 below.
                row_h = std::max(row_h, fh + 32);
                x += cellw + 18;
            }
            // Inside the loop a row's height is added only when the next row begins, so the last
            // row is added here.
            s.y += row_h;
        }

        // Fonts: each sheet's text set glyph by glyph.
        s.y += 20;
        label(s, 20, s.y + 16, "Fonts (GUI/fonts/*.xml), set from their sheets", 20, 1.0);
        s.y += 34;
        for (const FontInfo &f : fonts) {
            const AtlasImageOut *sheet = find(all, "Common|" + f.image);
            label(s, 20, s.y + 14, f.name + "  (" + std::to_string(f.chars.size()) + " characters, line " +
                                       std::to_string(f.height) + " px)", 12, 0.8);
            if (sheet && pass) {
                cairo_rectangle(s.cr, 20, s.y + 20, W - 40, f.height + 8);
                cairo_set_source_rgb(s.cr, 0.09, 0.27, 0.18);
                cairo_fill(s.cr);
                // A font without a capital A is taken to hold only digits and signs, and gets a
                // sample it can show.
                bool digits = f.chars.find('A') == std::string::npos;
                // The accented letters and typographic signs are written as single bytes, because
                // set_text looks up one byte at a time; as UTF-8 each would be two or more unknown
                // characters.
                std::string sample = digits ? "0123456789  -250  3x4  12:30" :
                    f.name == "title" ? "Hall of Fame - Options - Tournaments - Help!" :
                    "Round 3 - Timer is finished! No combinations. Caf\xE9 \xC5ngstr\xF6m \x80 12,50 \x93quoted\x94 \x85";
                set_text(s.cr, sheet->image, f, sample, 28, s.y + 24);
            }
            // Moves on by the same amount with or without a sheet, and in both passes, so the
            // measured height stays right.
            s.y += f.height + 40;
        }

        // The play screen of each theme, put together from its pieces.
        s.y += 10;
        label(s, 20, s.y + 16, "Play screen mock-ups (theme1, theme2): 28 places, piles, clock, orden, captions", 20, 1.0);
        s.y += 30;
        if (pass) {
            // Two screens 800 wide, at 20 and 860, end at 1660 and so fit the sheet's width; the
            // 620 below is their height of 600 and a margin.
            table_mock(s, all, fonts, 1, 20, s.y);
            table_mock(s, all, fonts, 2, 860, s.y);
        }
        s.y += 620;
        total = s.y;
        if (pass) {
            cairo_surface_write_to_png(s.surface, argv[1]);
            printf("%s: %zu images, %dx%d\n", argv[1], all.size(), W, int(total));
        }
        cairo_destroy(s.cr);
        cairo_surface_destroy(s.surface);
    }
    return 0;
}
