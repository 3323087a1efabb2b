// "AudioBuffer" payloads from sound files, read through the game's loader; the
// loader's log lines become the builder's error text.
#include "SoundWriter.h"

#include "Core/Debug/Log.h"
#include "Core/Debug/LogOutput.h"
#include "Core/IO/InMemStream.h"
#include "Core/Text/Hash.h"
#include "Engine/Sound/PCMWave.h"
#include "PackageWriter.h"

#include <strings.h>

namespace packwriter {

namespace {

// Keeps the error lines logged while a sound is read.
std::string *g_reasons = nullptr;

// Drops every message except errors and fatals, which it appends to the string g_reasons points
// at. While that pointer is null it drops those too, so the output can stay installed between
// sounds.
class ReasonLogOutput : public LogOutput {
public:
    static LogOutput *create() { return new ReasonLogOutput; }
    static u32 id() { return hash_string("PackWriterReasonOutput"); }
    bool open() override { return true; }
    bool close() override { return true; }
    void raw(const char *) override {}
    void info(const char *, const char *) override {}
    void warning(const char *, const char *) override {}
    void error(const char *, const char *text) override { keep(text); }
    void fatal(const char *, const char *text) override { keep(text); }

private:
    static void keep(const char *text) {
        if (!g_reasons)
            return;
        // Works on a copy, since trimming and joining change the text. "bad head\n" followed by
        // "no data" ends up as "bad head; no data" on one line.
        std::string line(text);
        while (!line.empty() && (line.back() == '\n' || line.back() == ' '))
            line.pop_back();
        for (char &c : line)
            if (c == '\n')
                c = ' ';
        if (!g_reasons->empty())
            *g_reasons += "; ";
        *g_reasons += line;
    }
};

void listen_for_reasons() {
    // An output already listed under this id ends the call; a second one would record each reason
    // twice.
    for (u32 i = 0; i < Log::output_count(); ++i)
        if (Log::output(i)->type_id == ReasonLogOutput::id())
            return;
    // add_output is given only the id, so the id has to be tied to create first.
    Log::register_output_type(ReasonLogOutput::id(), &ReasonLogOutput::create);
    Log::add_output(ReasonLogOutput::id());
}

bool has_extension(const std::string &path, const char *extension) {
    // Compares what follows the last dot, in any letter case: "a.b.WAV" matches "wav". A path
    // without a dot matches nothing.
    size_t dot = path.find_last_of('.');
    return dot != std::string::npos && strcasecmp(path.c_str() + dot + 1, extension) == 0;
}

void put32(Bytes *out, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        out->push_back(uint8_t(v >> (8 * i)));
}

} // namespace

// Replaces whatever payload held. The fields take 32 bytes, so the samples begin at offset 32; a
// rate of 44100 is written as 44 AC 00 00.
void sound_payload(uint32_t rate, uint16_t channels, const uint8_t *samples, uint32_t size, Bytes *payload) {
    payload->clear();
    put32(payload, rate);
    put32(payload, 0);
    payload->push_back(16);
    payload->push_back(0);
    payload->push_back(uint8_t(channels));
    payload->push_back(uint8_t(channels >> 8));
    put32(payload, size);
    payload->insert(payload->end(), 16, 0);
    payload->insert(payload->end(), samples, samples + size);
}

bool make_sound(const std::string &path, Bytes *payload, std::string *problem) {
    // The extension alone picks the loader further down; the contents are not looked at to choose.
    bool wav = has_extension(path, "wav"), ogg = has_extension(path, "ogg");
    if (!wav && !ogg) {
        *problem = "\"" + path + "\" is neither a .wav nor an .ogg file";
        return false;
    }
    Bytes bytes;
    if (!read_file(path, &bytes, problem))
        return false;
    std::string reasons;
    listen_for_reasons();
    // Points at a local string, so it must be set back to null before the function returns, or a
    // later log line would be appended to a dead object.
    g_reasons = &reasons;
    PCMWave wave;
    InMemStream in(bytes.data(), uint32_t(bytes.size()));
    bool ok = wav ? wave.load_wav(&in) : wave.load_ogg(&in);
    g_reasons = nullptr;
    if (!ok) {
        *problem = "\"" + path + "\" is not a sound the game plays" + (reasons.empty() ? "" : ": " + reasons);
        return false;
    }
    // One fill of a buffer carries less than 4 MiB.
    if (wave.format.size >= PCMWave::MaxOggBytes) {
        *problem = "\"" + path + "\" holds " + std::to_string(wave.format.size) +
                   " bytes of samples; a sound buffer takes less than 4194304";
        return false;
    }
    // Copies the samples into the payload while wave still exists.
    sound_payload(wave.format.rate, wave.format.channels, wave.data, wave.format.size, payload);
    return true;
}

} // namespace packwriter
