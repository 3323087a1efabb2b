// Device record payloads: name tables of Direct3D 9's numbers, the element and
// setting parsers, and the checks that keep a broken record out of a package.
#include "DeviceWriter.h"

#include <cstdlib>
#include <cstring>

namespace packwriter {

// Turns textual settings and shader bytecode into little-endian payloads that begin with this
// four-byte tag. make_vertex_decl and make_state_block split their text, resolve names through the
// tables with plain numbers as the fallback, and append the results with put_u16 and put_u32.
// make_shader checks the framing of the token stream and copies it unchanged. Each reports failure
// by returning false with a message in error. Use a payload only after a true return, because
// make_vertex_decl appends while it is still checking later elements.
const char DeviceTag[4] = {'D', 'X', '9', ' '};

namespace {

// One row of a name table. A null name ends the table, and lookup relies on that row to stop.
struct Named {
    const char *name;
    uint32_t value;
};

// The largest number here, 16, is also the limit make_vertex_decl enforces; a new row above it
// needs that check raised too.
const Named DeclTypes[] = {
    {"float1", 0},    {"float2", 1}, {"float3", 2},  {"float4", 3},     {"color", 4},      {"ubyte4", 5},
    {"short2", 6},    {"short4", 7}, {"ubyte4n", 8}, {"short2n", 9},    {"short4n", 10},   {"ushort2n", 11},
    {"ushort4n", 12}, {"udec3", 13}, {"dec3n", 14},  {"float16_2", 15}, {"float16_4", 16}, {nullptr, 0},
};

const Named DeclUsages[] = {
    {"position", 0}, {"blendweight", 1}, {"blendindices", 2}, {"normal", 3},     {"psize", 4},
    {"texcoord", 5}, {"tangent", 6},     {"binormal", 7},     {"tessfactor", 8}, {"positiont", 9},
    {"color", 10},   {"fog", 11},        {"depth", 12},       {"sample", 13},    {nullptr, 0},
};

// Two spellings share each value, which works because lookup goes only from name to number.
const Named Bools[] = {{"false", 0}, {"true", 1}, {"off", 0}, {"on", 1}, {nullptr, 0}};
const Named Blends[] = {{"zero", 1},      {"one", 2},           {"srccolor", 3},     {"invsrccolor", 4},
                        {"srcalpha", 5},  {"invsrcalpha", 6},   {"destalpha", 7},    {"invdestalpha", 8},
                        {"destcolor", 9}, {"invdestcolor", 10}, {"srcalphasat", 11}, {nullptr, 0}};
const Named Compares[] = {{"never", 1},    {"less", 2},         {"equal", 3},  {"lessequal", 4}, {"greater", 5},
                          {"notequal", 6}, {"greaterequal", 7}, {"always", 8}, {nullptr, 0}};
const Named Culls[] = {{"none", 1}, {"cw", 2}, {"ccw", 3}, {nullptr, 0}};
const Named Fills[] = {{"point", 1}, {"wireframe", 2}, {"solid", 3}, {nullptr, 0}};
const Named Shades[] = {{"flat", 1}, {"gouraud", 2}, {nullptr, 0}};
const Named Filters[] = {{"none", 0}, {"point", 1}, {"linear", 2}, {"anisotropic", 3}, {nullptr, 0}};
const Named Addresses[] = {{"wrap", 1}, {"mirror", 2}, {"clamp", 3}, {"border", 4}, {"mirroronce", 5}, {nullptr, 0}};
// An empty table for states whose values have no names. lookup reads the first row without a null
// check, so such a state needs this table and not a null pointer.
const Named NoNames[] = {{nullptr, 0}};

// A state: its number, the names its values may take, and whether it holds a float.
struct State {
    // The key as written before the equals sign, without the sampler prefix; matching is exact and
    // case-sensitive.
    const char *name;
    uint32_t number;
    const Named *values;
    // Allows a decimal fraction as the value, stored as the bits of a 32-bit float.
    bool is_float;
};

const State RenderStates[] = {
    {"zenable", 7, Bools, false},
    {"fillmode", 8, Fills, false},
    {"shademode", 9, Shades, false},
    {"zwriteenable", 14, Bools, false},
    {"alphatestenable", 15, Bools, false},
    {"srcblend", 19, Blends, false},
    {"destblend", 20, Blends, false},
    {"cullmode", 22, Culls, false},
    {"zfunc", 23, Compares, false},
    {"alpharef", 24, NoNames, false},
    {"alphafunc", 25, Compares, false},
    {"alphablendenable", 27, Bools, false},
    {"fogenable", 28, Bools, false},
    {"fogcolor", 34, NoNames, false},
    {"fogstart", 36, NoNames, true},
    {"fogend", 37, NoNames, true},
    {"rangefogenable", 48, Bools, false},
    {"lighting", 137, Bools, false},
    {"colorwriteenable", 168, NoNames, false},
    {"scissortestenable", 174, Bools, false},
    {"depthbias", 195, NoNames, true},
    {nullptr, 0, nullptr, false},
};

const State SamplerStates[] = {
    {"addressu", 1, Addresses, false},   {"addressv", 2, Addresses, false},  {"bordercolor", 4, NoNames, false},
    {"magfilter", 5, Filters, false},    {"minfilter", 6, Filters, false},   {"mipfilter", 7, Filters, false},
    {"mipmaplodbias", 8, NoNames, true}, {"maxmiplevel", 9, NoNames, false}, {nullptr, 0, nullptr, false},
};

// A whole decimal or "0x" hex number that fits 32 bits.
bool parse_word(const std::string &text, uint32_t *out) {
    // A bare 0x is too short to count as hex and then fails the decimal digit test on its x.
    bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
    const char *digits = hex ? "0123456789abcdefABCDEF" : "0123456789";
    std::string body = hex ? text.substr(2) : text;
    // The length limits keep strtoull far from overflow, and the digit test shuts out the signs
    // and leading spaces it would accept.
    if (body.empty() || body.size() > (hex ? 8u : 10u) || body.find_first_not_of(digits) != std::string::npos)
        return false;
    unsigned long long v = strtoull(body.c_str(), nullptr, hex ? 16 : 10);
    // Ten decimal digits can still be too many: 4294967295 passes and 4294967296 is refused here.
    if (v > 0xFFFFFFFFull)
        return false;
    *out = uint32_t(v);
    return true;
}

// Names are tried first, then the text is read as a number, so values missing from a table can
// still be given. A number is not compared with the table, which leaves range checks to the
// caller.
bool lookup(const Named *table, const std::string &text, uint32_t *out) {
    for (const Named *n = table; n->name; ++n)
        if (text == n->name) {
            *out = n->value;
            return true;
        }
    return parse_word(text, out);
}

// The bits of a float written as a decimal fraction, possibly negative.
bool parse_float_bits(const std::string &text, uint32_t *out) {
    // The character test keeps out forms strtof would take, such as inf, nan, hex floats and
    // leading spaces.
    if (text.empty() || text.find_first_not_of("+-.0123456789eE") != std::string::npos)
        return false;
    char *end = nullptr;
    float f = strtof(text.c_str(), &end);
    // Catches text made of allowed characters that is not one whole number, such as 1e or 1.2.3.
    if (!end || *end != '\0')
        return false;
    // Copies the bits without converting the value: -0.5 is stored as 0xBF000000.
    memcpy(out, &f, 4);
    return true;
}

// Low byte first. Bits above the sixteenth are dropped silently, so callers check the range
// beforehand.
void put_u16(Bytes *out, uint32_t v) {
    out->push_back(uint8_t(v));
    out->push_back(uint8_t(v >> 8));
}

void put_u32(Bytes *out, uint32_t v) {
    put_u16(out, v & 0xFFFF);
    put_u16(out, v >> 16);
}

// Replaces whatever the payload held, so it has to come before the first put.
void start_payload(Bytes *payload) { payload->assign(DeviceTag, DeviceTag + 4); }

// Empty parts are kept, so 0::color gives three parts and empty text gives one. Callers can
// therefore count fields and read the first without a further check.
std::vector<std::string> split(const std::string &text, char at) {
    std::vector<std::string> parts;
    size_t from = 0;
    for (;;) {
        size_t cut = text.find(at, from);
        parts.push_back(text.substr(from, cut == std::string::npos ? std::string::npos : cut - from));
        if (cut == std::string::npos)
            return parts;
        from = cut + 1;
    }
}

} // namespace

bool make_vertex_decl(const std::vector<std::string> &elements, Bytes *payload, std::string *error) {
    if (elements.empty()) {
        *error = "a vertex declaration needs at least one element";
        return false;
    }
    start_payload(payload);
    for (const std::string &element : elements) {
        std::vector<std::string> f = split(element, ':');
        uint32_t stream = 0, offset = 0, type = 0, usage = 0, index = 0;
        // The field count is tested first because the later tests index f. The limits on type and
        // usage matter because lookup also accepts plain numbers, and both are stored in single
        // bytes.
        if ((f.size() != 4 && f.size() != 5) || !parse_word(f[0], &stream) || stream > 15 ||
            !parse_word(f[1], &offset) || offset > 0xFFFF || !lookup(DeclTypes, f[2], &type) || type > 16 ||
            !lookup(DeclUsages, f[3], &usage) || usage > 13 ||
            (f.size() == 5 && (!parse_word(f[4], &index) || index > 15))) {
            *error = "bad vertex element \"" + element + "\" (STREAM:OFFSET:TYPE:USAGE[:INDEX])";
            return false;
        }
        // Each element takes eight bytes. 0:12:float3:normal becomes stream 0, offset 12, type 2,
        // method 0, usage 3 and index 0, the index staying 0 when the fifth field is left out.
        put_u16(payload, stream);
        put_u16(payload, offset);
        payload->push_back(uint8_t(type));
        payload->push_back(0); // default tessellation method
        payload->push_back(uint8_t(usage));
        payload->push_back(uint8_t(index));
    }
    // The end element: stream 0xFF, type unused.
    put_u16(payload, 0xFF);
    put_u16(payload, 0);
    payload->push_back(17);
    payload->push_back(0);
    payload->push_back(0);
    payload->push_back(0);
    return true;
}

// The code and payload must be different vectors, since starting the payload clears it before the
// code is copied in.
bool make_shader(ShaderKind kind, const Bytes &code, Bytes *payload, std::string *error) {
    const char *what = kind == ShaderKind::Vertex ? "vertex program" : "fragment shader";
    // Rejecting empty code here is what makes reading token 0 valid below.
    if (code.empty() || code.size() % 4 != 0) {
        *error = std::string(what) + " of " + std::to_string(code.size()) + " bytes is not a whole number of tokens";
        return false;
    }
    // Builds a token from its bytes, low byte first, so the result doesn't depend on the host's
    // byte order or on alignment. Each byte is widened before shifting to keep the top one out of
    // a signed int's sign bit.
    auto token = [&code](size_t i) {
        return uint32_t(code[4 * i]) | uint32_t(code[4 * i + 1]) << 8 | uint32_t(code[4 * i + 2]) << 16 |
               uint32_t(code[4 * i + 3]) << 24;
    };
    // The upper half of the version token tells the two kinds apart, so a pixel shader passed as a
    // vertex program is refused. The lower half, the version itself, is not examined.
    uint32_t want = kind == ShaderKind::Vertex ? 0xFFFE : 0xFFFF;
    if (token(0) >> 16 != want) {
        *error = std::string(what) + " does not start with its version token";
        return false;
    }
    bool ended = false;
    // The search starts after the version token and stops at the first match. Code of a single
    // token therefore fails as having no end.
    for (size_t i = 1; i < code.size() / 4 && !ended; ++i)
        ended = token(i) == 0x0000FFFFu;
    if (!ended) {
        *error = std::string(what) + " has no end token";
        return false;
    }
    start_payload(payload);
    payload->insert(payload->end(), code.begin(), code.end());
    return true;
}

bool make_state_block(const std::vector<std::string> &settings, Bytes *payload, std::string *error) {
    // Pairs of state number and value in the order given; a state set twice is written twice.
    std::vector<std::pair<uint32_t, uint32_t>> render;
    // Sampler groups in the order their samplers first appear.
    std::vector<std::pair<uint32_t, std::vector<std::pair<uint32_t, uint32_t>>>> samplers;
    for (const std::string &setting : settings) {
        size_t eq = setting.find('=');
        // Without an equals sign the whole setting becomes the key and the value stays empty; the
        // ok test below then refuses it.
        std::string key = setting.substr(0, eq), value = eq == std::string::npos ? "" : setting.substr(eq + 1);
        const State *table = RenderStates;
        uint32_t sampler = 0;
        // A sampler key is an s, digits and a dot, as in s0.minfilter. The dot has to be the first
        // character after the s that is not a digit. The separate test for a dot is needed because
        // in s12 both searches would return npos and compare equal.
        bool is_sampler = key.size() > 1 && key[0] == 's' && key.find('.') != std::string::npos &&
                          key.find_first_not_of("0123456789", 1) == key.find('.');
        if (is_sampler) {
            size_t dot = key.find('.');
            // No digits at all, as in s.minfilter, fails in parse_word. The upper limit is there
            // because the number is stored in 16 bits.
            if (!parse_word(key.substr(1, dot - 1), &sampler) || sampler > 0xFFFF) {
                *error = "bad sampler in \"" + setting + "\"";
                return false;
            }
            key = key.substr(dot + 1);
            table = SamplerStates;
        }
        const State *state = nullptr;
        for (const State *s = table; s->name && !state; ++s)
            if (key == s->name)
                state = s;
        uint32_t number = 0, v = 0;
        bool named = state != nullptr;
        if (named)
            number = state->number;
        // A state missing from the table can be given by number, so 27=1 works, but its value must
        // then be a number too. For float states the word form is tried first: 0x3F000000 is taken
        // as raw bits, and 0.5 falls through to the float parser and gives the same bits.
        bool ok = eq != std::string::npos && (named || parse_word(key, &number)) &&
                  (lookup(named ? state->values : NoNames, value, &v) ||
                   (named && state->is_float && parse_float_bits(value, &v)));
        if (!ok) {
            *error = "bad state \"" + setting + "\" (STATE=VALUE or sN.STATE=VALUE)";
            return false;
        }
        if (!is_sampler) {
            render.push_back({number, v});
            continue;
        }
        size_t g = 0;
        // Finds the sampler's existing group, so its settings are collected together even when
        // other samplers come between them.
        while (g < samplers.size() && samplers[g].first != sampler)
            ++g;
        if (g == samplers.size())
            samplers.push_back({sampler, {}});
        // The group's count is written in 16 bits, so one more entry would wrap it to zero.
        if (samplers[g].second.size() == 0xFFFF) {
            *error = "too many states for sampler " + std::to_string(sampler);
            return false;
        }
        samplers[g].second.push_back({number, v});
    }
    // Writing starts only after all settings have parsed, because the counts come before the
    // entries. For zenable=true and s0.minfilter=linear the words after the tag are 1, 7, 1 for
    // the render states, then 1 group, sampler 0 with 1 state, and 6, 2. With no settings both
    // counts are zero.
    start_payload(payload);
    put_u32(payload, uint32_t(render.size()));
    for (const auto &p : render) {
        put_u32(payload, p.first);
        put_u32(payload, p.second);
    }
    put_u32(payload, uint32_t(samplers.size()));
    for (const auto &group : samplers) {
        put_u16(payload, group.first);
        put_u16(payload, uint32_t(group.second.size()));
        for (const auto &p : group.second) {
            put_u32(payload, p.first);
            put_u32(payload, p.second);
        }
    }
    return true;
}

} // namespace packwriter
