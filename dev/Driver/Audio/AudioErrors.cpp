// Readable texts of OpenAL and OpenAL context error codes, for the log lines of
// every audio wrapper.
#include "Driver/Audio/AudioDevice.h"

#include <AL/al.h>
#include <AL/alc.h>

#include <cstdio>

// Turns error codes into text through two functions, one for alGetError and one for alcGetError.
// They must not be swapped, because the two sets share numbers: 0xA001 is a bad name in the first
// and a bad device in the second. Known codes return constant strings, others a formatted one.
const char *al_error_text(int code) {
    switch (code) {
    case AL_NO_ERROR: return "The function completed successfully. there is not currently an error.";
    case AL_INVALID_NAME: return "A bad name (ID) was passed to an OpenAL function.";
    case AL_INVALID_ENUM: return "An invalid enum value was passed to an OpenAL function.";
    case AL_INVALID_VALUE: return "An invalid value was passed to an OpenAL function.";
    case AL_INVALID_OPERATION: return "The requested operation is not valid.";
    case AL_OUT_OF_MEMORY: return "The requested operation resulted in OpenAL running out of memory.";
    default: break;
    }
    // Static, so the pointer outlives the call, but the next unknown code overwrites the text. Log
    // or copy it before then.
    static char text[1024];
    snprintf(text, sizeof(text), "unknown OpenAL error (%08X)\n", static_cast<unsigned>(code));
    return text;
}

const char *alc_error_text(int code) {
    switch (code) {
    case ALC_NO_ERROR: return "There is no current error.";
    case ALC_INVALID_DEVICE: return "The device handle or specifier accessible driver/server.";
    case ALC_INVALID_CONTEXT: return "The context argument does not valid context.";
    case ALC_INVALID_ENUM: return "A token used is not valid, or not applicable.";
    case ALC_INVALID_VALUE: return "A value (e.g. Attribute) is not applicable.";
    case ALC_OUT_OF_MEMORY: return "Unable to allocate memory.";
    default: break;
    }
    static char text[1024];
    // Eight hexadecimal digits, padded with zeros: 0x1234 prints as 00001234.
    snprintf(text, sizeof(text), "unknown OpenAL Context error (%08X)\n", static_cast<unsigned>(code));
    return text;
}
