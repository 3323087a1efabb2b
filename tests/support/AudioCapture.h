// Listening to real output: OpenAL Soft's wave-file backend records everything the
// device mixes into a file of this process's own, and the helpers here read that
// file back and find where sound is, how loud it is and at what pitch.
#pragma once

#include "TempDir.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace audio_capture {

// The recording of this process, rewritten each time a device opens. Must run
// before the first OpenAL call of the process: the backend is chosen once.
inline const std::string &setup() {
    static std::string path;
    if (!path.empty())
        return path;
    // The folder and its recording go when the process ends.
    static TempDir folder("audio");
    if (!folder.ok())
        ADD_FAILURE() << "cannot make a folder for the recording";
    std::string dir = folder.path;
    path = dir + "/out.wav";
    std::string conf = dir + "/alsoft.conf";
    // Plain 16-bit stereo at the context's rate: nothing added (no dither, no
    // limiter, no head-related filtering) that would blur silence or pitch.
    std::ofstream(conf) << "[general]\n"
                           "drivers = wave\n"
                           "channels = stereo\n"
                           "sample-type = int16\n"
                           "hrtf = false\n"
                           "dither = false\n"
                           "output-limiter = false\n"
                           "[wave]\n"
                           "file = "
                        << path << "\n";
    setenv("ALSOFT_CONF", conf.c_str(), 1);
    setenv("ALSOFT_DRIVERS", "wave", 1);
    return path;
}

// The backend is chosen before the first test of a program that listens, so that it
// holds whichever test makes the program's first OpenAL call.
// A process started with a backend of its own (a child that must find no device)
// keeps it; the null backend, which records nothing, is replaced.
struct ChooseBackend : testing::Environment {
    void SetUp() override {
        const char *chosen = getenv("ALSOFT_DRIVERS");
        if (chosen && *chosen && strcmp(chosen, "null") != 0 && strcmp(chosen, "wave") != 0)
            return;
        setup();
    }
};
inline testing::Environment *const choose_backend = testing::AddGlobalTestEnvironment(new ChooseBackend);

struct Recording {
    uint32_t rate = 0;
    uint32_t channels = 0;
    std::vector<float> mono; // the channels' mean, full scale 1.0
    std::vector<float> left, right;

    double seconds() const { return rate ? double(mono.size()) / rate : 0.0; }
    size_t at(double s) const {
        double i = s * rate;
        return i <= 0 ? 0 : i >= double(mono.size()) ? mono.size() : size_t(i);
    }
};

inline uint32_t le32(const unsigned char *p) { return p[0] | p[1] << 8 | p[2] << 16 | uint32_t(p[3]) << 24; }
inline uint32_t le16(const unsigned char *p) { return p[0] | p[1] << 8; }

// Reads a finished recording (the device closed); empty on any surprise.
inline Recording read(const std::string &path) {
    Recording r;
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    std::string bytes = s.str();
    const unsigned char *b = reinterpret_cast<const unsigned char *>(bytes.data());
    size_t n = bytes.size();
    if (n < 12 || bytes.compare(0, 4, "RIFF") != 0 || bytes.compare(8, 4, "WAVE") != 0)
        return r;
    uint32_t bits = 0;
    for (size_t at = 12; at + 8 <= n;) {
        std::string id = bytes.substr(at, 4);
        size_t size = le32(b + at + 4);
        size_t body = at + 8;
        if (id == "fmt " && body + 16 <= n) {
            r.channels = le16(b + body + 2);
            r.rate = le32(b + body + 4);
            bits = le16(b + body + 14);
        } else if (id == "data") {
            if (bits != 16 || r.channels == 0)
                return Recording();
            size_t end = body + size > n ? n : body + size;
            size_t frame = 2 * r.channels;
            for (size_t f = body; f + frame <= end; f += frame) {
                float l = float(int16_t(le16(b + f))) / 32768.0f;
                float rt = r.channels > 1 ? float(int16_t(le16(b + f + 2))) / 32768.0f : l;
                r.left.push_back(l);
                r.right.push_back(rt);
                r.mono.push_back(0.5f * (l + rt));
            }
            return r;
        }
        at = body + size + (size & 1);
    }
    return r;
}

inline double rms(const std::vector<float> &v, size_t from, size_t to) {
    if (to > v.size())
        to = v.size();
    if (from >= to)
        return 0.0;
    double sum = 0.0;
    for (size_t i = from; i < to; ++i)
        sum += double(v[i]) * v[i];
    return std::sqrt(sum / double(to - from));
}

inline double rms(const Recording &r, double from_s, double to_s) { return rms(r.mono, r.at(from_s), r.at(to_s)); }

// Pitch from the upward zero crossings between two times (interpolated), 0 when
// there are fewer than two.
inline double frequency(const Recording &r, double from_s, double to_s) {
    size_t from = r.at(from_s), to = r.at(to_s);
    double first = -1.0, last = -1.0;
    int crossings = 0;
    for (size_t i = from + 1; i < to; ++i) {
        float a = r.mono[i - 1], c = r.mono[i];
        if (a < 0.0f && c >= 0.0f) {
            double t = double(i - 1) + double(-a) / double(c - a);
            if (first < 0)
                first = t;
            last = t;
            ++crossings;
        }
    }
    if (crossings < 2)
        return 0.0;
    return (crossings - 1) * double(r.rate) / (last - first);
}

struct Segment {
    double begin, end; // seconds
    double length() const { return end - begin; }
};

// The stretches where the 5 ms loudness is above `threshold`; gaps shorter than
// `min_gap_s` are bridged.
inline std::vector<Segment> segments(const Recording &r, double threshold = 0.01, double min_gap_s = 0.02) {
    std::vector<Segment> out;
    if (!r.rate)
        return out;
    size_t window = r.rate / 200;
    bool in = false;
    double begin = 0.0;
    for (size_t at = 0; at + window <= r.mono.size(); at += window) {
        bool loud = rms(r.mono, at, at + window) > threshold;
        double t = double(at) / r.rate;
        if (loud && !in) {
            if (!out.empty() && t - out.back().end < min_gap_s) {
                begin = out.back().begin;
                out.pop_back();
            } else {
                begin = t;
            }
            in = true;
        } else if (!loud && in) {
            out.push_back({begin, t});
            in = false;
        }
    }
    if (in)
        out.push_back({begin, double(r.mono.size()) / r.rate});
    return out;
}

inline std::string describe(const std::vector<Segment> &segs) {
    std::string s;
    char line[64];
    for (const Segment &g : segs) {
        snprintf(line, sizeof(line), "[%.3f..%.3f] ", g.begin, g.end);
        s += line;
    }
    return s.empty() ? "(silence)" : s;
}

} // namespace audio_capture
