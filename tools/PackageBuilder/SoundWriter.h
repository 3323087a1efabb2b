// Sound records for packages: a WAV (or Ogg Vorbis) file in, the payload of an
// "AudioBuffer" record out. The file is read by the game's own sound loader, so a
// sound the game would refuse is refused here, with the loader's reason.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace packwriter {

typedef std::vector<uint8_t> Bytes;

// The record payload after the 16-byte record head: {rate u32, 0 u32, bits u16,
// channels u16, data size u32}, 16 reserved zero bytes, then the samples.
bool make_sound(const std::string &path, Bytes *payload, std::string *problem);

// The same from 16-bit PCM already in memory (interleaved, little-endian).
void sound_payload(uint32_t rate, uint16_t channels, const uint8_t *samples, uint32_t size, Bytes *payload);

} // namespace packwriter
