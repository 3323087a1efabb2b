// Readable texts of Direct3D 9 result codes.
#include "Driver/Video/D3D9Error.h"

#include "D3D9/d3d9.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Checks the two kinds of answer d3d9_error_text gives: a fixed text for a code it knows, and a
// text formatted on demand for another. The second kind lives in one buffer shared by the calls,
// so a returned pointer holds its text only until the next unknown code.
TEST(D3D9ErrorText, KnownCodesHaveTheirFixedText) {
    struct Case {
        // Failure codes are negative as HRESULT, hence the casts to u32 in the table.
        u32 code;
        const char *text;
    } cases[] = {
        {u32(D3D_OK), "No error occurred"},
        {u32(D3DERR_DEVICENOTRESET), "The device has been lost but can be reset at this time"},
        {u32(D3DERR_DEVICELOST),
         "The device has been lost but cannot be reset at this time. Therefore, rendering is not possible"},
        {u32(D3DERR_INVALIDCALL),
         "The method call is invalid. For example, a method's parameter may not be a valid pointer"},
        {u32(D3DERR_NOTAVAILABLE), "This device does not support the queried technique"},
        {u32(D3DERR_OUTOFVIDEOMEMORY), "Direct3D does not have enough display memory to perform the operation"},
        {u32(D3DERR_WASSTILLDRAWING),
         "The previous blit operation that is transferring information to or from this surface is incomplete"},
        {u32(E_NOTIMPL), "Not implemented"},
        {u32(E_FAIL), "An undetermined error occurred inside the Direct3D subsystem"},
        {u32(E_INVALIDARG), "An invalid parameter was passed to the returning function"},
        {u32(E_NOINTERFACE), "No object interface is available"},
        {u32(E_OUTOFMEMORY), "Direct3D could not allocate sufficient memory to complete the call"},
    };
    for (const Case &c : cases)
        EXPECT_STREQ(c.text, d3d9_error_text(c.code)) << std::hex << c.code;
}

// Leading zeros are kept, so 0xABCD prints as eight digits.
TEST(D3D9ErrorText, UnknownCodesAreFormattedIntoOneSharedBuffer) {
    const char *first = d3d9_error_text(0x12345678u);
    EXPECT_STREQ("unknown D3D9 error (12345678)\n", first);
    // Copied before the next call, which overwrites the characters `first` points to.
    std::string kept = first;
    const char *second = d3d9_error_text(0x0000ABCDu);
    EXPECT_STREQ("unknown D3D9 error (0000ABCD)\n", second);
    // Compares the pointers, not the texts.
    EXPECT_EQ(first, second); // the same buffer, rewritten
    EXPECT_EQ("unknown D3D9 error (12345678)\n", kept);
    // A known code does not disturb the shared text.
    d3d9_error_text(u32(E_NOTIMPL));
    // Still the text of the last unknown code, because fixed texts bypass the buffer.
    EXPECT_STREQ("unknown D3D9 error (0000ABCD)\n", second);
}

} // namespace
