// The table of Direct3D 9 and COM result texts.
#include "Driver/Video/D3D9Error.h"

#include "Core/Debug/Log.h"

#include <cstdio>

namespace {

// Turns result codes into text for the log. d3d9_check is the gate that callers put around a
// device call: it passes success codes silently and otherwise has d3d9_error_text look the code up
// and logs the outcome. Known codes yield constant strings, while unknown ones are formatted into
// a single static buffer that the next unknown code overwrites.
struct ErrorText {
    u32 code;
    const char *text;
};

// Codes are kept unsigned, matching the u32 parameter of the lookup. The order has no meaning as
// long as each code appears once, because the first match wins.
const ErrorText Texts[] = {
    {0x00000000u, "No error occurred"},
    {0x0876086Fu, "This is a success code. However, the autogeneration of mipmaps is not supported for this format. "
                  "This means that resource creation will succeed but the mipmap levels will not be automatically "
                  "generated"},
    {0x88760821u, "The currently set render states cannot be used together"},
    {0x8876081Eu, "The current texture filters cannot be used together"},
    {0x88760826u, "The current textures cannot be used simultaneously"},
    {0x88760868u, "The device has been lost but cannot be reset at this time. Therefore, rendering is not possible"},
    {0x88760869u, "The device has been lost but can be reset at this time"},
    {0x88760827u, "Internal driver error. Applications should destroy and recreate the device when receiving this "
                  "error. For hints on debugging this error, see Driver Internal Errors"},
    {0x8876086Du, "Not used"},
    {0x8876086Cu, "The method call is invalid. For example, a method's parameter may not be a valid pointer"},
    {0x8876086Bu, "The requested device type is not valid"},
    {0x88760867u, "There is more data available than the specified buffer size can hold"},
    {0x8876086Au, "This device does not support the queried technique"},
    {0x88760866u, "The requested item was not found"},
    {0x8876017Cu, "Direct3D does not have enough display memory to perform the operation"},
    {0x8876081Du, "The application is requesting more texture-filtering operations than the device supports"},
    {0x8876081Cu, "The device does not support a specified texture-blending argument for the alpha channel"},
    {0x8876081Bu, "The device does not support a specified texture-blending operation for the alpha channel"},
    {0x8876081Au, "The device does not support a specified texture-blending argument for color values"},
    {0x88760819u, "The device does not support a specified texture-blending operation for color values"},
    {0x8876081Fu, "The device does not support the specified texture factor value. Not used; provided only to "
                  "support older drivers"},
    {0x88760822u, "The device does not support the specified texture filter"},
    {0x8876021Cu, "The previous blit operation that is transferring information to or from this surface is "
                  "incomplete"},
    {0x88760818u, "The pixel format of the texture surface is not valid"},
    {0x80004005u, "An undetermined error occurred inside the Direct3D subsystem"},
    {0x80070057u, "An invalid parameter was passed to the returning function"},
    {0x80004002u, "No object interface is available"},
    {0x80004001u, "Not implemented"},
    {0x8007000Eu, "Direct3D could not allocate sufficient memory to complete the call"},
};

// Static storage lets the returned pointer outlive the call that formatted it.
char unknown_text[1024];

} // namespace

// A plain scan from the top; the table is short and is searched only when a text is wanted.
const char *d3d9_error_text(u32 hr) {
    for (const ErrorText &entry : Texts)
        if (entry.code == hr)
            return entry.text;
    // The code is printed as eight hex digits, so 0x1234 gives 00001234. Unlike the table's texts,
    // this one ends in a line break.
    snprintf(unknown_text, sizeof(unknown_text), "unknown D3D9 error (%08X)\n", hr);
    return unknown_text;
}

bool d3d9_check(i32 hr, const char *category, const char *failure) {
    // Failure codes have the top bit set and are negative as i32. 0x88760868 therefore fails,
    // while 0x0876086F, the mipmap notice, is positive and passes without a log line.
    if (hr >= 0)
        return true;
    // Cast back to unsigned so the value compares equal to the table's codes.
    Log::error(category, failure, d3d9_error_text(u32(hr)));
    return false;
}
