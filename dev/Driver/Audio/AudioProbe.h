// The device's two measurements at start: how many sources and how many buffers of
// one second of mono sound the OpenAL implementation gives. Written against a small
// table of calls, so that what they cost can be counted; the device hands them the
// OpenAL calls themselves.
#pragma once

#include "Core/Base/Types.h"

struct AudioProbeCalls {
    // Each makes one object and answers whether that worked without an error.
    bool (*gen_source)(u32 *name);
    void (*delete_source)(u32 name);
    bool (*gen_buffer)(u32 *name);
    bool (*fill_buffer)(u32 name, int format, const void *data, u32 size, u32 rate);
    void (*delete_buffer)(u32 name);
};

// The OpenAL calls (each clears the pending error first).
const AudioProbeCalls &audio_probe_openal();

// Sources made one at a time, up to `limit`, then deleted: the count, at most
// `software_limit` on a device that is not hardware and at most `max_voices`. Making
// more than that bound cannot change the answer, so none are made past it.
u32 audio_probe_voices(const AudioProbeCalls &calls, u32 limit, bool hardware, u32 software_limit, u32 max_voices);

// Buffers made one at a time, up to `limit`, each filled with the same `size` bytes
// of `silence`, then deleted: the count of filled buffers, at most `max_buffers`
// (again nothing is made past that bound).
u32 audio_probe_buffers(const AudioProbeCalls &calls, u32 limit, int format, u32 rate, const void *silence,
                        u32 size, u32 max_buffers);
