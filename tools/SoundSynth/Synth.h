// A small synthesizer: oscillators, envelopes, filters, noise, a reverb, and the
// writers for 16-bit WAV files and for waveform/spectrogram pictures.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

namespace synth {

const int Rate = 44100;
const double Pi = 3.14159265358979323846;

typedef std::vector<float> Buffer; // mono samples, nominally -1..1

inline int samples(double seconds) { return int(seconds * Rate + 0.5); }
double note_hz(int midi);
// "C4", "F#3", "Bb5" -> MIDI number; -1 when the text is no note.
int parse_note(const std::string &text);

// Seeded white noise, the same on every build.
class Noise {
public:
    explicit Noise(uint32_t seed) : _s(seed ? seed : 1) {}
    float next() {
        _s ^= _s << 13;
        _s ^= _s >> 17;
        _s ^= _s << 5;
        return float(int32_t(_s)) / 2147483648.0f;
    }

private:
    uint32_t _s;
};

// Envelope: linear attack, exponential-ish decay to sustain, release after `hold`.
struct Adsr {
    double attack = 0.005, decay = 0.1, sustain = 0.0, release = 0.05;
    double at(double t, double hold) const;
};

// One-pole low and high pass, and a state-variable band pass.
struct OnePole {
    double a = 0, y = 0;
    void set_lowpass(double hz) { a = 1.0 - std::exp(-2.0 * Pi * hz / Rate); }
    float low(float x) { return float(y += a * (x - y)); }
    float high(float x) { return x - low(x); }
};
struct BandPass {
    double low = 0, band = 0;
    float run(float x, double hz, double q) {
        double f = 2.0 * std::sin(Pi * std::min(hz, Rate / 6.0) / Rate);
        low += f * band;
        double high = x - low - band / q;
        band += f * high;
        return float(band);
    }
};

// Adds `src` into `dst` at `offset` samples, scaled.
void mix_into(Buffer &dst, const Buffer &src, int offset, float gain = 1.0f);
void normalize(Buffer &b, float peak);
// Short fades at both ends so a sound never starts or stops with a click.
void fade_ends(Buffer &b, double seconds = 0.003);

// Schroeder reverb (four combs, two all-passes); `seed` varies the delays so the two
// channels of a stereo mix differ.
Buffer reverb(const Buffer &dry, double room, double damp, double wet, int seed);

bool write_wav(const std::string &path, const Buffer &mono);
// Waveform over a spectrogram, 800 x 320, with the sound's name and length.
bool write_plot(const std::string &path, const std::string &title, const Buffer &mono,
                const char *format = "44100 Hz mono 16-bit");

} // namespace synth
