// What an Ogg Vorbis file must be before libvorbisfile may decode it. The library
// takes some damaged files that it cannot decode safely: a codebook whose codeword
// lengths make no whole prefix code fails its decoder set-up, which leaves half-built
// codebooks behind for the next attempt (a rewind, a looping track) to divide by
// zero with; and a chained or multiplexed file whose later stream fails to open
// loses memory inside the library. Such files are refused before it sees them.
#pragma once

#include "Core/Base/Types.h"

class AString;
class InStream;

namespace ogg_check {

// True, with the reason in `why`, when `in` must not reach the decoder. A file
// that is no Ogg Vorbis at all is not refused here: the decoder says so itself.
// The stream is left at its start.
bool refused(InStream *in, AString *why);

} // namespace ogg_check
