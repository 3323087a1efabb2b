// vantas-music: renders a piece of music from note data with our synthesizer and
// encodes it as Ogg Vorbis, stereo 44100 Hz, its end folded onto its start so that
// the track loops without a seam.
//
// Note data, one directive a line ('#' starts a comment):
//   title TEXT                    the piece's title (an Ogg comment)
//   tempo BPM                     quarter notes a minute
//   bars N                        the piece's length in bars of four beats
//   track NAME INSTRUMENT VOLUME PAN
//   | C4+E4+G4:2 . E5:0.5 x:1/2 | ...   events of the last track, '|' only for the eye;
//                                 a note or chord, '.' a rest or 'x' a drum hit, each
//                                 with ':' and its length in beats (1 when absent).
//                                 A line ending in "*N" is played N times. A track
//                                 shorter than the piece starts again until it is full.
#include "Synth.h"

#include <vorbis/vorbisenc.h>

#include <cstdio>
#include <cstring>
#include <ctime>
#include <fstream>
#include <map>
#include <sstream>

using namespace synth;

namespace {

// beat counts from the start of one pass through the track, not from the start of the piece; main
// adds the pass's own start. A rest makes no Event and shows only as a gap between beats.
struct Event {
    double beat, beats;
    std::vector<int> notes; // empty: a drum hit
};

// length grows with each token, rests included, so a closing rest lengthens the period at which
// main repeats the track. A pan of -1 is fully left, 0 the centre and 1 fully right.
struct Track {
    std::string name, instrument;
    double volume = 0.5, pan = 0;
    std::vector<Event> events;
    double length = 0; // beats
};

struct Piece {
    std::string title;
    double tempo = 100;
    int bars = 16;
    std::vector<Track> tracks;
};

// Reads "1/2" as 0.5 and "1.5" as it stands. Text that is no number gives 0, and so does a zero
// divisor, so the single test at the end turns both away along with negative lengths.
bool parse_beats(const std::string &t, double *out) {
    size_t slash = t.find('/');
    char *end = nullptr;
    if (slash != std::string::npos) {
        double a = strtod(t.substr(0, slash).c_str(), &end), b = strtod(t.substr(slash + 1).c_str(), nullptr);
        *out = b > 0 ? a / b : 0;
    } else {
        *out = strtod(t.c_str(), &end);
    }
    return *out > 0;
}

// Goes line by line, choosing by the first word, and stops at the first error with its place in
// *error. Event lines belong to the latest track, so their order matters. *p may be partly filled
// when the result is false.
bool parse(const std::string &path, Piece *p, std::string *error) {
    std::ifstream in(path);
    if (!in) {
        *error = "can't read " + path;
        return false;
    }
    std::string line;
    int line_no = 0;
    // Takes line_no by reference, so the message names the line being read, and returns false so
    // that a caller can report and leave in one statement.
    auto fail = [&](const std::string &why) {
        *error = path + ":" + std::to_string(line_no) + ": " + why;
        return false;
    };
    while (std::getline(in, line)) {
        ++line_no;
        // '#' opens a comment at the start of a word only (F#4 is a note).
        for (size_t i = 0; i < line.size(); ++i)
            if (line[i] == '#' && (i == 0 || line[i - 1] == ' ' || line[i - 1] == '\t')) {
                line.resize(i);
                break;
            }
        std::istringstream ss(line);
        std::string word;
        if (!(ss >> word))
            continue;
        if (word == "title") {
            std::getline(ss, p->title);
            // With nothing but spaces after the word, the search gives npos and the erase empties
            // the title.
            p->title.erase(0, p->title.find_first_not_of(' '));
        } else if (word == "tempo") {
            // main divides 60 by the tempo, so zero must not get through.
            if (!(ss >> p->tempo) || p->tempo <= 0)
                return fail("bad tempo");
        } else if (word == "bars") {
            if (!(ss >> p->bars) || p->bars <= 0)
                return fail("bad bar count");
        } else if (word == "track") {
            Track t;
            if (!(ss >> t.name >> t.instrument >> t.volume >> t.pan))
                return fail("track needs NAME INSTRUMENT VOLUME PAN");
            p->tracks.push_back(t);
        } else if (word[0] == '|') {
            if (p->tracks.empty())
                return fail("events before any track");
            std::vector<std::string> tokens;
            // Reads the line again from its start, since ss has already taken the first word. Only
            // a '|' standing alone between spaces is skipped.
            std::istringstream ts(line);
            std::string tok;
            int repeat = 1;
            while (ts >> tok) {
                if (tok == "|")
                    continue;
                if (tok[0] == '*') {
                    // The count is gathered before any event is made, because it comes after the
                    // tokens it multiplies. atoi gives 0 for text that is no number, which the
                    // next test refuses.
                    repeat = atoi(tok.c_str() + 1);
                    if (repeat < 1)
                        return fail("bad repeat " + tok);
                    continue;
                }
                tokens.push_back(tok);
            }
            Track &t = p->tracks.back();
            // Each round carries on from the length the last one left. "| C4:2 . | *2" puts C4 at
            // beats 0 and 3 and adds 6 beats to the track.
            for (int r = 0; r < repeat; ++r)
                for (const std::string &tk : tokens) {
                    std::string body = tk;
                    double beats = 1;
                    size_t colon = tk.find(':');
                    if (colon != std::string::npos) {
                        body = tk.substr(0, colon);
                        if (!parse_beats(tk.substr(colon + 1), &beats))
                            return fail("bad length in " + tk);
                    }
                    Event e{t.length, beats, {}};
                    if (body != "." && body != "x") {
                        std::istringstream cs(body);
                        std::string n;
                        // A chord is split at '+', so "C4+E4+G4" becomes three notes of one event
                        // that start together and share one length.
                        while (std::getline(cs, n, '+')) {
                            int midi = parse_note(n);
                            if (midi < 0)
                                return fail("bad note " + n);
                            e.notes.push_back(midi);
                        }
                    }
                    // A rest is left out of the events, yet the length below still moves on, which
                    // is what delays the next note.
                    if (body != ".")
                        t.events.push_back(e);
                    t.length += beats;
                }
        } else {
            return fail("unknown directive " + word);
        }
    }
    return true;
}

// One voice of an instrument: a note of `hold` seconds, with its own release tail.
Buffer voice(const std::string &inst, int midi, double hold, uint32_t seed, bool *known) {
    *known = true;
    // A drum hit comes in as midi -1 and gets no pitch. The drum branches below don't use hz, so a
    // note given to a drum track sounds like a plain hit.
    const double hz = midi >= 0 ? note_hz(midi) : 0;
    // The tail is room for the sound to die away after the hold. For the electric piano, 1.2 s is
    // eight times its release constant of 0.15 s, which leaves about 0.03 % of the level.
    auto make = [&](double tail) { return Buffer(size_t(samples(hold + tail)), 0.0f); };
    if (inst == "epiano") { // FM with ratio 1: a soft electric piano
        Buffer b = make(1.2);
        for (size_t i = 0; i < b.size(); ++i) {
            // The release factor is exactly 1 at t == hold, so the level doesn't jump when the
            // note is let go.
            double t = double(i) / Rate, env = std::exp(-t / 1.1) * (t < hold ? 1 : std::exp(-(t - hold) / 0.15));
            // The modulation fades faster than the note itself (0.4 s against 1.1 s), so the
            // attack is bright and the rest mellow.
            double mod = 1.4 * std::exp(-t / 0.4) * std::sin(2 * Pi * hz * t);
            b[i] = float((std::sin(2 * Pi * hz * t + mod) + 0.15 * std::sin(4 * Pi * hz * t)) * env *
                         std::min(1.0, t / 0.004));
        }
        return b;
    }
    if (inst == "bell") {
        Buffer b = make(1.6);
        for (size_t i = 0; i < b.size(); ++i) {
            // The hold sets only the length of the buffer here; the bell rings down at its own
            // pace. The modulator at 3.5 times the pitch gives partials off the harmonic series,
            // hence the metallic colour.
            double t = double(i) / Rate, env = std::exp(-t / 0.9);
            double mod = 1.8 * std::exp(-t / 0.5) * std::sin(2 * Pi * hz * 3.5 * t);
            b[i] = float(std::sin(2 * Pi * hz * t + mod) * env * std::min(1.0, t / 0.002));
        }
        return b;
    }
    if (inst == "pad") { // detuned saws, low-passed, slow to rise and fall
        Buffer b = make(0.9);
        OnePole lp;
        lp.set_lowpass(1500);
        Adsr env{0.35, 0.5, 0.8, 0.8};
        // One cycle of a saw of eight harmonics, looked up rather than summed per sample.
        static std::vector<float> saw;
        // Filled by the first pad note and kept for later ones. Harmonic k has weight 1/k and is
        // shifted by k radians. The size must stay a power of two for the index mask below.
        if (saw.empty()) {
            saw.resize(4096);
            for (size_t i = 0; i < saw.size(); ++i)
                for (int k = 1; k <= 8; ++k)
                    saw[i] += float(std::sin(2 * Pi * k * double(i) / saw.size() + k) / k);
        }
        // At 440 Hz the three saws run at 438.24, 440 and 442.2 Hz and beat slowly against each
        // other. The uneven starting phases keep them from setting off in step.
        const double detune[3] = {-0.004, 0.0, 0.005};
        double phase[3] = {0, 0.3, 0.6};
        for (size_t i = 0; i < b.size(); ++i) {
            double t = double(i) / Rate, v = 0;
            for (int d = 0; d < 3; ++d) {
                phase[d] += hz * (1 + detune[d]) / Rate;
                // Keeps the phase in [0, 1), so that the table index stays within one cycle
                // however long the note is.
                phase[d] -= std::floor(phase[d]);
                v += saw[size_t(phase[d] * saw.size()) & (saw.size() - 1)];
            }
            b[i] = lp.low(float(v * 0.3 * env.at(t, hold)));
        }
        return b;
    }
    if (inst == "bass") {
        Buffer b = make(0.25);
        Adsr env{0.005, 0.5, 0.45, 0.12};
        for (size_t i = 0; i < b.size(); ++i) {
            double t = double(i) / Rate;
            double v = std::sin(2 * Pi * hz * t) + 0.35 * std::sin(4 * Pi * hz * t) + 0.12 * std::sin(6 * Pi * hz * t);
            b[i] = float(v * env.at(t, hold));
        }
        return b;
    }
    if (inst == "pluck") { // Karplus-Strong string
        Buffer b = make(1.5);
        Noise n(seed);
        // The delay line holds one period: 440 Hz gives 44100 / 440, cut to 100 samples. The floor
        // of 2 keeps a neighbour to average with at very high pitches.
        std::vector<float> line(size_t(std::max(2.0, Rate / hz)));
        for (float &v : line)
            v = n.next();
        size_t at = 0;
        for (size_t i = 0; i < b.size(); ++i) {
            float next = line[(at + 1) % line.size()];
            float out = line[at];
            // Averaging two neighbours damps high partials first, as a string does. The weights
            // sum to 0.997, so even the lowest partial loses a little on each trip round the line.
            line[at] = 0.4985f * (out + next);
            at = (at + 1) % line.size();
            double t = double(i) / Rate;
            // The string rings freely until 0.4 s after the hold and is then damped; the 1.5 s
            // tail leaves 1.1 s for that.
            b[i] = out * float(t < hold + 0.4 ? 1.0 : std::exp(-(t - hold - 0.4) / 0.2));
        }
        return b;
    }
    if (inst == "flute") {
        Buffer b = make(0.25);
        Noise n(seed);
        BandPass bp;
        Adsr env{0.06, 0.3, 0.8, 0.15};
        for (size_t i = 0; i < b.size(); ++i) {
            // The vibrato grows over the first 0.4 s, so the note starts steady.
            double t = double(i) / Rate, vib = 1 + 0.006 * std::sin(2 * Pi * 5.2 * t) * std::min(1.0, t / 0.4);
            double ph = 2 * Pi * hz * vib * t;
            double v = std::sin(ph) + 0.22 * std::sin(2 * ph) + 0.06 * std::sin(3 * ph) + 0.08 * bp.run(n.next(), hz * 2, 4);
            b[i] = float(v * env.at(t, hold));
        }
        return b;
    }
    if (inst == "kick") {
        Buffer b = make(0.3);
        double phase = 0;
        for (size_t i = 0; i < b.size(); ++i) {
            double t = double(i) / Rate;
            // The pitch falls from 125 Hz towards 45 Hz. The phase is summed step by step because
            // the frequency changes with each sample.
            phase += 2 * Pi * (45 + 80 * std::exp(-t / 0.04)) / Rate;
            b[i] = float(std::sin(phase) * std::exp(-t / 0.12));
        }
        return b;
    }
    if (inst == "brush" || inst == "snare") {
        Buffer b = make(0.25);
        Noise n(seed);
        BandPass bp;
        // The brush fades in over 12 ms and lasts longer; the snare starts at full level and adds
        // a 190 Hz tone to the noise.
        double decay = inst == "brush" ? 0.09 : 0.06;
        for (size_t i = 0; i < b.size(); ++i) {
            double t = double(i) / Rate, att = inst == "brush" ? std::min(1.0, t / 0.012) : 1.0;
            b[i] = float((bp.run(n.next(), 3200, 0.8) * 1.5 + (inst == "snare" ? 0.4 * std::sin(2 * Pi * 190 * t) : 0)) *
                         std::exp(-t / decay) * att);
        }
        return b;
    }
    if (inst == "hat" || inst == "shaker") {
        Buffer b = make(0.12);
        Noise n(seed);
        OnePole hp;
        // set_lowpass fixes the cut-off, but high() takes what lies above it: the hat keeps a
        // thinner, higher band than the shaker.
        hp.set_lowpass(inst == "hat" ? 7000 : 4500);
        for (size_t i = 0; i < b.size(); ++i) {
            double t = double(i) / Rate, att = inst == "shaker" ? std::min(1.0, t / 0.015) : 1.0;
            b[i] = float(hp.high(n.next()) * std::exp(-t / (inst == "hat" ? 0.03 : 0.05)) * att);
        }
        return b;
    }
    *known = false;
    // The empty buffer means nothing by itself; *known tells the caller that no branch matched,
    // and main then ends the run.
    return Buffer();
}

// Both sides must have the same length, since left.size() alone sets how much is read from each.
// False means that the encoder refused the settings or that the file could not be written.
bool encode_ogg(const std::string &path, const Buffer &left, const Buffer &right, const std::string &title) {
    vorbis_info vi;
    vorbis_info_init(&vi);
    // A result other than 0 is a failure, and at this point vi is the one structure to clear.
    if (vorbis_encode_init_vbr(&vi, 2, Rate, 0.3f)) {
        vorbis_info_clear(&vi);
        return false;
    }
    vorbis_comment vc;
    vorbis_comment_init(&vc);
    vorbis_comment_add_tag(&vc, "TITLE", title.c_str());
    vorbis_comment_add_tag(&vc, "ENCODER", "vantas-music");
    vorbis_dsp_state vd;
    vorbis_block vb;
    vorbis_analysis_init(&vd, &vi);
    vorbis_block_init(&vd, &vb);
    ogg_stream_state os;
    ogg_stream_init(&os, 20240613); // a fixed serial: the same file on every build
    std::ofstream out(path, std::ios::binary);
    ogg_page og;
    ogg_packet header, comments, codebooks;
    vorbis_analysis_headerout(&vd, &vc, &header, &comments, &codebooks);
    ogg_stream_packetin(&os, &header);
    ogg_stream_packetin(&os, &comments);
    ogg_stream_packetin(&os, &codebooks);
    // Flushing forces the three header packets out now, so that the audio starts on a fresh page
    // as Ogg Vorbis requires.
    while (ogg_stream_flush(&os, &og)) {
        out.write(reinterpret_cast<char *>(og.header), og.header_len);
        out.write(reinterpret_cast<char *>(og.body), og.body_len);
    }
    size_t at = 0;
    bool eos = false;
    while (!eos) {
        const size_t chunk = 4096;
        // 10000 samples go in as 4096, 4096 and 1808; the next round finds 0 left and closes the
        // stream.
        size_t n = std::min(chunk, left.size() - at);
        if (n == 0) {
            // Writing zero samples tells the encoder that the input has ended. Without it no page
            // would carry the end mark, and the outer loop would not finish.
            vorbis_analysis_wrote(&vd, 0);
        } else {
            float **buf = vorbis_analysis_buffer(&vd, int(n));
            memcpy(buf[0], left.data() + at, n * sizeof(float));
            memcpy(buf[1], right.data() + at, n * sizeof(float));
            vorbis_analysis_wrote(&vd, int(n));
            at += n;
        }
        while (vorbis_analysis_blockout(&vd, &vb) == 1) {
            vorbis_analysis(&vb, nullptr);
            vorbis_bitrate_addblock(&vb);
            ogg_packet op;
            while (vorbis_bitrate_flushpacket(&vd, &op)) {
                ogg_stream_packetin(&os, &op);
                // A page comes out once enough packets have gathered, so many rounds write
                // nothing. The last packet pushes out the final page, whose mark sets eos.
                while (!eos && ogg_stream_pageout(&os, &og)) {
                    out.write(reinterpret_cast<char *>(og.header), og.header_len);
                    out.write(reinterpret_cast<char *>(og.body), og.body_len);
                    eos = ogg_page_eos(&og);
                }
            }
        }
    }
    // Cleared from the users to the used: the analysis state refers to vi, so vi goes last.
    ogg_stream_clear(&os);
    vorbis_block_clear(&vb);
    vorbis_dsp_clear(&vd);
    vorbis_comment_clear(&vc);
    vorbis_info_clear(&vi);
    return out.good();
}

} // namespace

// Each track is rendered to one channel, panned into the stereo mix, and the mix is then given
// reverb, folded, levelled and encoded. The exit status is 2 for wrong arguments and 1 for bad
// notes or a failed encoding.
int main(int argc, char **argv) {
    if (argc != 4 || argv[1][0] == '-') {
        fprintf(stderr, "usage: vantas-music NOTES OUT.ogg PLOT.png\n"
                        "Renders the note data as a looping Ogg Vorbis track, stereo 44100 Hz.\n");
        return 2;
    }
    Piece piece;
    std::string error;
    if (!parse(argv[1], &piece, &error)) {
        fprintf(stderr, "vantas-music: %s\n", error.c_str());
        return 1;
    }
    // At tempo 100, 16 bars make 64 beats of 0.6 s, or 1693440 samples. The 3 s tail catches what
    // still sounds when the piece ends.
    const double beat_s = 60.0 / piece.tempo, total_beats = piece.bars * 4.0;
    const size_t length = size_t(samples(total_beats * beat_s)), tail = size_t(samples(3.0));
    Buffer left(length + tail, 0.0f), right(length + tail, 0.0f);
    // Counts up with each voice, so repeated noise hits differ from each other while every run
    // gives the same ones.
    uint32_t seed = 1;
    for (const Track &t : piece.tracks) {
        // A track without events has length 0, and the loop below would never move forward.
        if (t.length <= 0)
            continue;
        Buffer mono(length + tail, 0.0f);
        // A 6-beat track in a 16-beat piece starts at 0, 6 and 12, and its last pass is cut at 16.
        // The small margin stops rounding in lengths such as 1/3 from starting an extra pass.
        for (double start = 0; start < total_beats - 1e-9; start += t.length)
            for (const Event &e : t.events) {
                double beat = start + e.beat;
                // Events lie in rising order of beat, so the rest of this pass is too late as
                // well.
                if (beat >= total_beats - 1e-9)
                    break;
                // The 5 % left off parts a note from the next: one beat at tempo 100 is held for
                // 0.57 s.
                const double hold = e.beats * beat_s * 0.95;
                std::vector<int> notes = e.notes.empty() ? std::vector<int>{-1} : e.notes;
                for (int midi : notes) {
                    bool known = false;
                    Buffer v = voice(t.instrument, midi, hold, seed++, &known);
                    if (!known) {
                        fprintf(stderr, "vantas-music: %s: unknown instrument \"%s\"\n", argv[1], t.instrument.c_str());
                        return 1;
                    }
                    // Trims a voice that would run past the tail. The subtraction can't wrap,
                    // because the beat lies before the end of the piece.
                    if (v.size() > mono.size() - size_t(samples(beat * beat_s)))
                        v.resize(mono.size() - size_t(samples(beat * beat_s)));
                    // Dividing by the root of the note count keeps chords near the loudness of
                    // single notes: four notes play at half volume each.
                    mix_into(mono, v, samples(beat * beat_s), float(t.volume / std::sqrt(double(notes.size()))));
                }
            }
        // Equal-power pan.
        double a = (t.pan + 1) * Pi / 4;
        // Pan -1 gives an angle of 0 and sound on the left only; pan 0 gives about 0.707 on both
        // sides, so the summed power stays the same.
        for (size_t i = 0; i < mono.size(); ++i) {
            left[i] += float(mono[i] * std::cos(a));
            right[i] += float(mono[i] * std::sin(a));
        }
    }
    // Runs before the fold so that echoes in the tail are carried round too. The fold reads length
    // + tail samples, so the buffers must still be that long afterwards.
    left = reverb(left, 0.8, 0.35, 0.2, 0);
    right = reverb(right, 0.8, 0.35, 0.2, 3);
    // Fold what sounds past the end onto the start, so the loop has no seam.
    for (size_t i = 0; i < tail; ++i) {
        left[i] += left[length + i];
        right[i] += right[length + i];
    }
    // Cut only now, since the fold needed the samples past the end.
    left.resize(length);
    right.resize(length);
    float peak = 0;
    for (size_t i = 0; i < length; ++i)
        peak = std::max(peak, std::max(std::fabs(left[i]), std::fabs(right[i])));
    // Done after the fold, which can raise the peak. One gain serves both sides, so the balance
    // holds: a peak of 1.6 gives a gain of 0.5.
    for (size_t i = 0; i < length; ++i) {
        left[i] *= 0.8f / peak;
        right[i] *= 0.8f / peak;
    }
    if (!encode_ogg(argv[2], left, right, piece.title)) {
        fprintf(stderr, "vantas-music: can't encode \"%s\"\n", argv[2]);
        return 1;
    }
    Buffer mid(length);
    for (size_t i = 0; i < length; ++i)
        mid[i] = 0.5f * (left[i] + right[i]);
    write_plot(argv[3], piece.title, mid, "Ogg Vorbis, 44100 Hz stereo (mid shown), loops");
    printf("%s: \"%s\", %.1f s, %zu tracks\n", argv[2], piece.title.c_str(), length / double(Rate), piece.tracks.size());
    return 0;
}
