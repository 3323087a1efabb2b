// vantas-sfx: synthesises the game's sound effects into 16-bit WAV files, each with a
// waveform and spectrogram picture beside it.
#include "Synth.h"

#include <cstdio>
#include <cstring>
#include <functional>

using namespace synth;

namespace {

// A tone with a pitch glide, a few harmonics and an envelope.
Buffer tone(double seconds, double hz0, double hz1, const Adsr &env, double hold,
            std::initializer_list<double> harmonics = {1.0}, double vibrato = 0) {
    Buffer b(size_t(samples(seconds)));
    double phase = 0;
    for (size_t i = 0; i < b.size(); ++i) {
        double t = double(i) / Rate, u = t / seconds;
        // The glide moves by equal musical intervals, not equal steps in Hz: from 330 to 990 it
        // passes 572 halfway, not 660. Both ends must be above zero. A vibrato of 0.01 sways the
        // pitch by 1 %.
        double hz = hz0 * std::pow(hz1 / hz0, u) * (1 + vibrato * std::sin(2 * Pi * 5.5 * t));
        // Summing the phase keeps the wave unbroken while the pitch moves.
        phase += 2 * Pi * hz / Rate;
        double v = 0;
        // k moves on even for a weight of 0, so a zero in the list skips that harmonic: {1, 0,
        // 0.33} sounds the first and the third.
        int k = 1;
        for (double h : harmonics)
            v += h * std::sin(phase * k++);
        b[i] = float(v * env.at(t, hold));
    }
    // The envelope may not have reached zero where the buffer ends.
    fade_ends(b, 0.01);
    return b;
}

// A bell: two-operator FM whose brightness dies away with the sound.
Buffer bell(double seconds, double hz, double ratio, double index, double decay) {
    Buffer b(size_t(samples(seconds)));
    for (size_t i = 0; i < b.size(); ++i) {
        double t = double(i) / Rate, env = std::exp(-t / decay);
        // env scales both the modulation here and the level below, so at t == decay both are down
        // to 37 %. A ratio of 2 sounds round, 3.5 metallic.
        double mod = index * env * std::sin(2 * Pi * hz * ratio * t);
        b[i] = float(std::sin(2 * Pi * hz * t + mod) * env * std::min(1.0, t / 0.002));
    }
    fade_ends(b, 0.03); // the tail is cut where the part ends: never with a click
    return b;
}

// Noise through a band pass whose centre glides from hz0 to hz1.
Buffer swish(double seconds, double hz0, double hz1, double q, const Adsr &env, double hold, uint32_t seed) {
    Buffer b(size_t(samples(seconds)));
    Noise n(seed);
    BandPass bp;
    for (size_t i = 0; i < b.size(); ++i) {
        double t = double(i) / Rate, u = t / seconds;
        // The centre glides by ratio as in tone: from 700 to 2600 Hz it is near 1349 halfway, and
        // neither end may be zero.
        b[i] = float(bp.run(n.next(), hz0 * std::pow(hz1 / hz0, u), q) * env.at(t, hold));
    }
    return b;
}

// A burst of noise above hp_hz that starts at full level and dies with the time constant decay.
// The length should be several times decay: 0.06 s with 0.012 is five times, leaving under 1 %.
Buffer click(double seconds, double hp_hz, double decay, uint32_t seed) {
    Buffer b(size_t(samples(seconds)));
    Noise n(seed);
    OnePole lp;
    lp.set_lowpass(hp_hz);
    for (size_t i = 0; i < b.size(); ++i) {
        double t = double(i) / Rate;
        b[i] = float(lp.high(n.next()) * std::exp(-t / decay));
    }
    return b;
}

// The empty canvas each recipe below starts from. Its length must hold the latest part, counted as
// start plus duration.
Buffer silence(double seconds) { return Buffer(size_t(samples(seconds)), 0.0f); }

// name becomes the stem of both output files and the title of the picture, design is only printed,
// and make builds the sound afresh at each call.
struct Sound {
    const char *name;
    const char *design;
    std::function<Buffer()> make;
};

// main walks this table, so a new row is enough to add a sound, and names must differ or one file
// would replace another. Noise seeds are fixed, which makes each run alike. Gains matter only
// relative to each other within a recipe, since main levels the result.
const Sound Sounds[] = {
    {"card_move", "a card lifted and laid: paper snap over a soft thump",
     [] {
         Buffer b = silence(0.18);
         mix_into(b, click(0.06, 1800, 0.012, 1), 0, 0.9f);
         mix_into(b, tone(0.09, 160, 90, {0.002, 0.05, 0, 0.02}, 0.06), 0, 0.6f);
         // The second, thinner snap comes 55 ms after the first, while the thump is still
         // sounding.
         mix_into(b, click(0.05, 3000, 0.008, 2), samples(0.055), 0.5f);
         return b;
     }},
    {"card_shift", "the next card slid off the stock: a rising swish and a tap",
     [] {
         Buffer b = silence(0.24);
         mix_into(b, swish(0.18, 700, 2600, 1.5, {0.05, 0.1, 0.3, 0.05}, 0.12, 3), 0, 1.0f);
         // The tap starts 10 ms before the swish ends, so the two join without a gap.
         mix_into(b, click(0.05, 2500, 0.01, 4), samples(0.17), 0.6f);
         return b;
     }},
    {"lose_step", "a card drawn although one fitted: two soft falling notes",
     [] {
         Buffer b = silence(0.42);
         Adsr e{0.01, 0.12, 0.3, 0.08};
         mix_into(b, tone(0.18, 523, 515, e, 0.1, {1, 0.3, 0.1}), 0, 0.6f);
         // Starts 20 ms before the first note ends and is over at 0.40 s, inside the 0.42 s
         // canvas.
         mix_into(b, tone(0.24, 392, 380, e, 0.14, {1, 0.3, 0.1}), samples(0.16), 0.6f);
         return reverb(b, 0.7, 0.4, 0.2, 1);
     }},
    {"no_steps", "a card that does not fit: a short low double buzz",
     [] {
         Buffer b = silence(0.26);
         Adsr e{0.004, 0.05, 0.6, 0.02};
         for (int i = 0; i < 2; ++i) {
             // Only odd harmonics, at about 1/k each, which comes close to a square wave and gives
             // the buzz.
             Buffer t = tone(0.08, 120, 110, e, 0.06, {1, 0, 0.33, 0, 0.2, 0, 0.14});
             // A new filter for each buzz, so that the second doesn't start from the first one's
             // state.
             OnePole lp;
             lp.set_lowpass(900);
             for (float &v : t)
                 v = lp.low(v);
             mix_into(b, t, samples(0.11 * i), 0.8f);
         }
         return b;
     }},
    {"vanta", "a peak cleared: a rising arpeggio of bells, C E G C",
     [] {
         Buffer b = silence(0.95);
         // The bells start 80 ms apart and ring over one another; the last ends at 0.84 s.
         const int notes[4] = {72, 76, 79, 84};
         for (int i = 0; i < 4; ++i)
             mix_into(b, bell(0.6, note_hz(notes[i]), 2.0, 1.6, 0.22), samples(0.08 * i), 0.45f);
         return reverb(b, 0.78, 0.3, 0.28, 2);
     }},
    {"wow", "a long run grows: an upward glide into a bright major chord",
     [] {
         Buffer b = silence(0.9);
         mix_into(b, tone(0.35, 330, 990, {0.05, 0.3, 0.7, 0.05}, 0.3, {1, 0.4, 0.2}, 0.01), 0, 0.35f);
         // An E major chord. The glide rises from an E to about the chord's top note and overlaps
         // its start by 50 ms.
         const int chord[3] = {76, 80, 83};
         for (int i = 0; i < 3; ++i)
             mix_into(b, tone(0.5, note_hz(chord[i]), note_hz(chord[i]), {0.01, 0.25, 0.2, 0.15}, 0.3,
                              {1, 0.5, 0.25, 0.12}, 0.004),
                      samples(0.3), 0.3f);
         return reverb(b, 0.75, 0.35, 0.25, 3);
     }},
    {"orden", "a medal collected: a bright metallic two-note ching",
     [] {
         Buffer b = silence(0.7);
         mix_into(b, bell(0.5, 1568, 3.5, 2.5, 0.12), 0, 0.5f);
         // A fourth above the first bell and 70 ms later, so the two blend into one ching.
         mix_into(b, bell(0.6, 2093, 3.5, 2.0, 0.16), samples(0.07), 0.5f);
         mix_into(b, click(0.02, 5000, 0.004, 5), 0, 0.3f);
         return reverb(b, 0.7, 0.2, 0.2, 4);
     }},
    {"fly_to_score", "the bonus flies to the score: a widening whoosh with a rising hum",
     [] {
         Buffer b = silence(0.6);
         mix_into(b, swish(0.55, 400, 4200, 2.5, {0.2, 0.2, 0.6, 0.15}, 0.4, 6), 0, 1.0f);
         // Lasts as long as the swish and climbs with it, but far quieter.
         mix_into(b, tone(0.55, 220, 660, {0.2, 0.3, 0.5, 0.1}, 0.45, {1, 0.2}), 0, 0.15f);
         return b;
     }},
    {"calc_bonus", "the bonus rows count up: eight quick ticks climbing in pitch",
     [] {
         Buffer b = silence(0.62);
         for (int i = 0; i < 8; ++i) {
             // One semitone a tick, from 1400 Hz to about 2098 Hz at the eighth. The divisor must
             // be 12.0: whole-number division would give 0 each time.
             double hz = 1400 * std::pow(2.0, i / 12.0);
             mix_into(b, tone(0.05, hz, hz, {0.001, 0.015, 0, 0.01}, 0.02, {1, 0.3}), samples(0.065 * i), 0.5f);
         }
         return b;
     }},
    {"bonus", "the bonus panel opens: a short brass fanfare G C E G",
     [] {
         Buffer b = silence(1.3);
         const int notes[4] = {67, 72, 76, 79};
         const double at[4] = {0, 0.14, 0.28, 0.42}, len[4] = {0.14, 0.14, 0.14, 0.6};
         for (int i = 0; i < 4; ++i) {
             // The extra 0.2 s lets each note die away under the next, and only the long last one
             // has vibrato. That one ends at 1.22 s of 1.3.
             Buffer t = tone(len[i] + 0.2, note_hz(notes[i]), note_hz(notes[i]), {0.02, 0.2, 0.7, 0.12}, len[i],
                             {1, 0.7, 0.5, 0.35, 0.25, 0.15, 0.1}, i == 3 ? 0.006 : 0);
             OnePole lp;
             lp.set_lowpass(2600);
             for (float &v : t)
                 v = lp.low(v);
             mix_into(b, t, samples(at[i]), 0.4f);
         }
         return reverb(b, 0.8, 0.3, 0.25, 5);
     }},
    {"game_over", "the game ends: a slow falling minor phrase E C A with a low tail",
     [] {
         Buffer b = silence(1.8);
         const int notes[3] = {64, 60, 57};
         for (int i = 0; i < 3; ++i)
             mix_into(b, tone(0.7, note_hz(notes[i]), note_hz(notes[i]) * 0.995, {0.02, 0.4, 0.4, 0.25}, 0.4,
                              {1, 0.25, 0.12}, 0.004),
                      samples(0.32 * i), 0.45f);
         // Enters together with the last melody note, an octave below it, and outlasts it by 0.3
         // s.
         mix_into(b, tone(1.0, note_hz(45), note_hz(45), {0.05, 0.6, 0.3, 0.3}, 0.6, {1, 0.5}), samples(0.64), 0.35f);
         return reverb(b, 0.85, 0.4, 0.3, 6);
     }},
    {"start", "a round begins: a riffle of cards and a bright two-note call",
     [] {
         Buffer b = silence(0.8);
         for (int i = 0; i < 6; ++i)
             mix_into(b, click(0.04, 2200, 0.008, 10 + i), samples(0.025 * i), 0.45f);
         // The riffle is over at 0.165 s, just before this bell; the second follows a fifth higher
         // and ends exactly with the canvas.
         mix_into(b, bell(0.5, note_hz(72), 2.0, 1.2, 0.2), samples(0.18), 0.45f);
         mix_into(b, bell(0.5, note_hz(79), 2.0, 1.2, 0.25), samples(0.3), 0.45f);
         return reverb(b, 0.75, 0.3, 0.22, 7);
     }},
    {"select", "a menu control chosen: a soft round pop",
     [] {
         Buffer b = silence(0.16);
         mix_into(b, tone(0.12, 900, 620, {0.002, 0.04, 0, 0.02}, 0.05, {1, 0.15}), 0, 0.8f);
         mix_into(b, click(0.015, 4000, 0.003, 8), 0, 0.25f);
         return b;
     }},
};

} // namespace

// Makes the sounds in table order and stops at the first file that can't be written, leaving the
// earlier ones in place. Wrong arguments give status 2, a failed write 1.
int main(int argc, char **argv) {
    if (argc != 3 || argv[1][0] == '-') {
        fprintf(stderr, "usage: vantas-sfx WAV_DIR PLOT_DIR\n"
                        "Synthesises the game's sounds as WAV_DIR/<name>.wav and PLOT_DIR/<name>.png.\n");
        return 2;
    }
    const std::string dir = argv[1], plots = argv[2];
    for (const Sound &s : Sounds) {
        Buffer b = s.make();
        normalize(b, 0.89f); // -1 dBFS
        fade_ends(b);
        // The picture is tried only after the WAV has been written.
        if (!write_wav(dir + "/" + s.name + ".wav", b) || !write_plot(plots + "/" + s.name + ".png", s.name, b)) {
            fprintf(stderr, "vantas-sfx: can't write %s\n", s.name);
            return 1;
        }
        printf("%-13s %4.0f ms  %s\n", s.name, b.size() * 1000.0 / Rate, s.design);
    }
    return 0;
}
