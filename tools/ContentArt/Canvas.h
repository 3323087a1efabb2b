// Drawing helpers over cairo for the content pictures: a canvas of one picture,
// fonts through FreeType, shapes, gradients, a seeded noise and PNG output with
// straight alpha.
#pragma once

#include "TextureWriter.h"

#include <cairo.h>

#include <cstdint>
#include <string>

namespace art {

struct Rgb {
    double r, g, b, a = 1.0;
};
// 0xRRGGBB with an alpha.
Rgb hex(uint32_t rgb, double a = 1.0);
Rgb mix(const Rgb &x, const Rgb &y, double t);
Rgb shade(const Rgb &c, double k); // k > 1 lighter, < 1 darker

enum class Face { Sans, SansBold, Serif, SerifBold, Display };

// A deterministic generator for textures (the same pictures on every build).
class Random {
public:
    explicit Random(uint32_t seed) : _s(seed ? seed : 1) {}
    uint32_t next() {
        _s ^= _s << 13;
        _s ^= _s >> 17;
        _s ^= _s << 5;
        return _s;
    }
    double unit() { return double(next() % 1000000) / 1000000.0; }

private:
    uint32_t _s;
};

class Canvas {
public:
    Canvas(int width, int height);
    ~Canvas();
    Canvas(const Canvas &) = delete;
    Canvas &operator=(const Canvas &) = delete;

    cairo_t *cr() const { return _cr; }
    int width() const { return _w; }
    int height() const { return _h; }

    void set(const Rgb &c) const;
    void rounded_rect(double x, double y, double w, double h, double r) const;
    void fill_rounded(double x, double y, double w, double h, double r, const Rgb &c) const;
    void vertical_gradient(double y0, double y1, const Rgb &top, const Rgb &bottom) const;
    void radial_gradient(double cx, double cy, double r0, double r1, const Rgb &inner, const Rgb &outer) const;

    // Text in one of the program's faces; (x, y) is the baseline start, or the
    // centre of the text's box with centred set.
    void text(const std::string &s, Face face, double size, double x, double y, const Rgb &c,
              bool centred = false) const;
    // Text with an outline (stroked under the fill) and an optional drop shadow.
    void text_outlined(const std::string &s, Face face, double size, double x, double y, const Rgb &fill,
                       const Rgb &outline, double outline_width, double shadow = 0, bool centred = false) const;
    double text_width(const std::string &s, Face face, double size) const;
    void select_face(Face face, double size) const;

    // Speckles of light and dark over the current clip, for cloth and paper.
    void noise(double amount, uint32_t seed, int cell = 1) const;

    // The picture with straight alpha; fully transparent pixels take the colour of
    // an opaque neighbour, so filtered drawing fades edges out instead of darkening.
    packwriter::Image image() const;
    bool save(const std::string &path) const;

private:
    cairo_surface_t *_surface;
    cairo_t *_cr;
    int _w, _h;
};

// The cairo face of one of the program's fonts, opened once.
cairo_font_face_t *font_face(Face face);

// UTF-8 text of a Windows-1252 string (the program's own texts are single bytes).
std::string utf8(const std::string &cp1252);

// Makes every folder of a path.
bool make_dirs(const std::string &dir);

} // namespace art
