// The synthesizer's building blocks and its two writers.
#include "Synth.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdio>
#include <fstream>

namespace synth {

// MIDI note 69 is the 440 Hz reference and 12 steps double the frequency, so 57 gives 220 Hz and
// 81 gives 880 Hz.
double note_hz(int midi) { return 440.0 * std::pow(2.0, (midi - 69) / 12.0); }

// Accepts a capital letter, an optional # or b, and one octave digit from 0 to 8, nothing more.
// "C4" gives 0 + 12 * 5 = 60 and "Bb5" gives 11 - 1 + 12 * 6 = 82. The lowest result is 11 for
// "Cb0", so -1 can't be mistaken for a note.
int parse_note(const std::string &t) {
    static const int base[7] = {9, 11, 0, 2, 4, 5, 7}; // A B C D E F G
    if (t.size() < 2 || t[0] < 'A' || t[0] > 'G')
        return -1;
    int n = base[t[0] - 'A'];
    size_t i = 1;
    if (t[i] == '#' || t[i] == 'b') {
        n += t[i] == '#' ? 1 : -1;
        ++i;
    }
    // The length test comes first: for "C#" i is already 2, and the function returns before
    // looking for a digit past the end.
    if (i + 1 != t.size() || t[i] < '0' || t[i] > '8')
        return -1;
    return n + 12 * (t[i] - '0' + 1);
}

double Adsr::at(double t, double hold) const {
    if (t < 0)
        return 0;
    auto level = [&](double u) {
        // With a zero attack this branch is never taken, so the division by attack is not reached.
        if (u < attack)
            return u / attack;
        // The gap between the peak of 1 and sustain shrinks to about 2% (exp(-4)) after one decay
        // time; sustain is approached, not hit exactly.
        double d = (u - attack) / std::max(decay, 1e-4);
        return sustain + (1.0 - sustain) * std::exp(-4.0 * d);
    };
    if (t < hold)
        return level(t);
    double r = (t - hold) / std::max(release, 1e-4);
    // Release starts from the level reached at hold, even in mid-attack, so the curve has no jump
    // there. Halfway through the release a quarter of that level is left.
    return r >= 1 ? 0 : level(hold) * (1 - r) * (1 - r);
}

// A negative offset drops the whole source. Otherwise dst grows with silence as needed: 50 samples
// at offset 100 make it at least 150 long. Sums are not limited here and may leave -1..1.
void mix_into(Buffer &dst, const Buffer &src, int offset, float gain) {
    if (offset < 0)
        return;
    if (dst.size() < size_t(offset) + src.size())
        dst.resize(size_t(offset) + src.size(), 0.0f);
    for (size_t i = 0; i < src.size(); ++i)
        dst[size_t(offset) + i] += src[i] * gain;
}

void normalize(Buffer &b, float peak) {
    float m = 0;
    for (float v : b)
        m = std::max(m, std::fabs(v));
    // A silent or empty buffer stays as it is, which also avoids dividing by zero.
    if (m > 0)
        for (float &v : b)
            v *= peak / m;
}

void fade_ends(Buffer &b, double seconds) {
    // Capping at half the length keeps the two fades from overlapping: 100 samples get two fades
    // of 50.
    size_t n = std::min(b.size() / 2, size_t(samples(seconds)));
    for (size_t i = 0; i < n; ++i) {
        float k = float(i) / float(n);
        b[i] *= k;
        b[b.size() - 1 - i] *= k;
    }
}

// The four combs run side by side on the dry signal and are averaged; the two later stages then
// process that sum one after the other. The result is as long as the input, so a tail is heard
// only if the input ends in enough silence.
Buffer reverb(const Buffer &dry, double room, double damp, double wet, int seed) {
    const int comb_ms[4] = {29, 37, 41, 44}, allpass_ms[2] = {5, 2};
    Buffer out(dry.size(), 0.0f);
    for (int c = 0; c < 4; ++c) {
        // Seed 0 makes the first delay 1279 samples and seed 1 makes it 1336. The seed must leave
        // every delay positive, because the line's size is used as a divisor below.
        int len = samples((comb_ms[c] + seed * 1.3) / 1000.0);
        std::vector<float> line(size_t(len), 0.0f);
        float store = 0;
        size_t at = 0;
        for (size_t i = 0; i < dry.size(); ++i) {
            float y = line[at];
            // Each pass round the loop is smoothed, so higher damp dulls the later echoes. With
            // damp in 0..1, keeping room below 1 makes the echoes die away.
            store = float(y * (1 - damp) + store * damp);
            line[at] = dry[i] + float(store * room);
            at = (at + 1) % line.size();
            out[i] += y * 0.25f;
        }
    }
    for (int a = 0; a < 2; ++a) {
        int len = samples((allpass_ms[a] + seed * 0.7) / 1000.0);
        std::vector<float> line(size_t(len), 0.0f);
        size_t at = 0;
        for (float &v : out) {
            float buf = line[at];
            float y = -v + buf;
            line[at] = v + buf * 0.5f;
            at = (at + 1) % line.size();
            v = y;
        }
    }
    Buffer mixed(dry.size());
    for (size_t i = 0; i < dry.size(); ++i)
        mixed[i] = float(dry[i] * (1 - wet) + out[i] * wet);
    return mixed;
}

bool write_wav(const std::string &path, const Buffer &mono) {
    std::ofstream f(path, std::ios::binary);
    // Bytes go out lowest first, as WAV requires, whatever the byte order of the machine.
    auto u32 = [&](uint32_t v) {
        for (int i = 0; i < 4; ++i)
            f.put(char(v >> (8 * i)));
    };
    auto u16 = [&](uint16_t v) {
        f.put(char(v));
        f.put(char(v >> 8));
    };
    uint32_t data = uint32_t(mono.size() * 2);
    f.write("RIFF", 4);
    // The RIFF size leaves out its own first 8 bytes: the 44-byte header counts as 36.
    u32(36 + data);
    f.write("WAVEfmt ", 8);
    u32(16);
    u16(1); // PCM
    u16(1); // mono
    u32(Rate);
    u32(Rate * 2);
    u16(2);
    u16(16);
    f.write("data", 4);
    u32(data);
    // Clamping comes before the conversion because a louder sample would wrap round to the
    // opposite sign. Full scale maps to 32767 and -32767.
    for (float v : mono)
        u16(uint16_t(int16_t(std::lround(std::clamp(v, -1.0f, 1.0f) * 32767.0f))));
    return f.good();
}

namespace {

// In-place transform; the size must be a power of two. Results are not scaled, so magnitudes grow
// with the size and the caller has to divide.
void fft(std::vector<std::complex<double>> &a) {
    size_t n = a.size();
    // Reorders the input by reversed index bits, which the passes below rely on: with 8 values, 1
    // (001) trades places with 4 (100). The i < j test stops a pair from being swapped back.
    for (size_t i = 1, j = 0; i < n; ++i) {
        size_t bit = n >> 1;
        for (; j & bit; bit >>= 1)
            j ^= bit;
        j ^= bit;
        if (i < j)
            std::swap(a[i], a[j]);
    }
    for (size_t len = 2; len <= n; len <<= 1) {
        std::complex<double> w(std::cos(2 * Pi / len), -std::sin(2 * Pi / len));
        for (size_t i = 0; i < n; i += len) {
            std::complex<double> wn(1);
            for (size_t k = 0; k < len / 2; ++k) {
                std::complex<double> u = a[i + k], v = a[i + k + len / 2] * wn;
                a[i + k] = u + v;
                a[i + k + len / 2] = u - v;
                wn *= w;
            }
        }
    }
}

} // namespace

bool write_plot(const std::string &path, const std::string &title, const Buffer &mono, const char *format) {
    const int W = 800, H = 320, top = 28, wave_h = 90, spec_top = top + wave_h + 6, spec_h = H - spec_top - 18;
    cairo_surface_t *s = cairo_image_surface_create(CAIRO_FORMAT_RGB24, W, H);
    cairo_t *cr = cairo_create(s);
    cairo_set_source_rgb(cr, 0.1, 0.11, 0.13);
    cairo_paint(cr);
    char head[160];
    snprintf(head, sizeof(head), "%s   %.0f ms, %s   (waveform; spectrogram 0-11 kHz)", title.c_str(),
             mono.size() * 1000.0 / Rate, format);
    cairo_select_font_face(cr, "DejaVu Sans", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_BOLD);
    cairo_set_font_size(cr, 13);
    cairo_set_source_rgb(cr, 0.95, 0.92, 0.85);
    cairo_move_to(cr, 8, 18);
    cairo_show_text(cr, head);
    // Waveform: the peak of every column.
    size_t n = mono.size();
    cairo_set_source_rgb(cr, 0.35, 0.8, 0.6);
    for (int x = 0; x < W; ++x) {
        // Each column covers at least one sample, so sounds shorter than 800 samples leave no
        // gaps.
        size_t a = n * x / W, b = std::max(a + 1, n * (x + 1) / W);
        float lo = 0, hi = 0;
        for (size_t i = a; i < b && i < n; ++i) {
            lo = std::min(lo, mono[i]);
            hi = std::max(hi, mono[i]);
        }
        cairo_rectangle(cr, x, top + wave_h / 2.0 - hi * wave_h / 2.0, 1, std::max(1.0, double(hi - lo) * wave_h / 2.0));
    }
    cairo_fill(cr);
    // Spectrogram: 1024-point windows, magnitude in dB, 0 to 11025 Hz upwards.
    const size_t N = 1024;
    unsigned char *data = cairo_image_surface_get_data(s);
    int stride = cairo_image_surface_get_stride(s);
    // Cairo's pending drawing must reach the memory before pixels are written directly, and the
    // mark_dirty call afterwards tells cairo that they changed.
    cairo_surface_flush(s);
    for (int x = 0; x < W; ++x) {
        size_t centre = n * x / W;
        std::vector<std::complex<double>> win(N);
        for (size_t i = 0; i < N; ++i) {
            // Signed arithmetic, because windows near the start reach to negative positions;
            // anything outside the sound reads as silence.
            long at = long(centre) + long(i) - long(N / 2);
            double v = at >= 0 && size_t(at) < n ? mono[size_t(at)] : 0.0;
            // A Hann window fades both ends to zero, so the cut edges don't smear energy across
            // the bins.
            win[i] = v * (0.5 - 0.5 * std::cos(2 * Pi * i / (N - 1)));
        }
        fft(win);
        for (int y = 0; y < spec_h; ++y) {
            size_t bin = size_t((spec_h - 1 - y) * (N / 4) / spec_h); // up to a quarter of the rate
            // A full-scale sine centred on a bin peaks near N / 4 under this window, so it reads
            // about 0 dB. The tiny addend keeps silence from taking the logarithm of zero.
            double db = 20 * std::log10(std::abs(win[bin]) / (N / 4.0) + 1e-9);
            // Maps -80 dB and below to 0 and 0 dB to 1, so -40 dB gives 0.5. The colours run from
            // dark blue through to yellow.
            double v = std::clamp((db + 80) / 80, 0.0, 1.0);
            uint32_t r = uint32_t(255 * std::min(1.0, v * 1.6)), g = uint32_t(255 * std::clamp(v * 1.8 - 0.6, 0.0, 1.0)),
                     b = uint32_t(255 * std::clamp(0.35 + v - v * v * 1.2, 0.0, 1.0) * (1 - v * 0.5));
            // Rows are found through the stride, since cairo may pad them; each pixel is one
            // 32-bit value with red in bits 16 to 23.
            reinterpret_cast<uint32_t *>(data + size_t(spec_top + y) * stride)[x] = r << 16 | g << 8 | b;
        }
    }
    cairo_surface_mark_dirty(s);
    cairo_set_font_size(cr, 10);
    cairo_set_source_rgb(cr, 0.8, 0.8, 0.8);
    cairo_move_to(cr, 4, H - 5);
    cairo_show_text(cr, "0 ms");
    char end[32];
    snprintf(end, sizeof(end), "%.0f ms", n * 1000.0 / Rate);
    cairo_move_to(cr, W - 50, H - 5);
    cairo_show_text(cr, end);
    bool ok = cairo_surface_write_to_png(s, path.c_str()) == CAIRO_STATUS_SUCCESS;
    cairo_destroy(cr);
    cairo_surface_destroy(s);
    return ok;
}

} // namespace synth
