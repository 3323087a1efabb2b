// Device records for packages: the payloads ("DX9 " and a body) of vertex
// declarations, vertex programs, fragment shaders and state blocks, made from the
// description's text forms and compiled shader files.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace packwriter {

typedef std::vector<uint8_t> Bytes;

// The render-class tag every device payload starts with.
extern const char DeviceTag[4];

// A "VertexDecl" payload from elements "STREAM:OFFSET:TYPE:USAGE[:INDEX]", such as
// "0:12:color:color" or "0:16:float2:texcoord:1"; the end element is added.
// TYPE: float1..float4, color, ubyte4, short2, short4, ubyte4n, short2n, short4n,
// ushort2n, ushort4n, udec3, dec3n, float16_2, float16_4 or a number. USAGE:
// position, blendweight, blendindices, normal, psize, texcoord, tangent, binormal,
// tessfactor, positiont, color, fog, depth, sample or a number.
bool make_vertex_decl(const std::vector<std::string> &elements, Bytes *payload, std::string *error);

enum class ShaderKind { Vertex, Fragment };
// A "VertexProg" or "FragmentShader" payload from compiled byte code: whole 32-bit
// tokens, the version token of its kind first, an end token inside.
bool make_shader(ShaderKind kind, const Bytes &code, Bytes *payload, std::string *error);

// A "Driver3DState" payload from settings "STATE=VALUE" (render states) and
// "sN.STATE=VALUE" (states of sampler N). States and values by name (see
// README.md) or number; values also in hex ("0xFF00FF00") and, for the states
// that take one, as a decimal fraction ("fogend=250.5").
bool make_state_block(const std::vector<std::string> &settings, Bytes *payload, std::string *error);

} // namespace packwriter
