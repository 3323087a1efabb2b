// Output streams over a memory block, borrowed or owned.
#pragma once

#include "Core/IO/MemBlockStream.h"

// A caller's block; the block is never freed here.
class OutMemStream : public MemBlockStream<OutStream, u8> {
public:
    OutMemStream(void *block, u32 size);

    bool seek(u32 pos) override;
    void skip(u32 n) override;
    void back(u32 n) override;

    u32 write_bytes(const void *src, u32 count) override;
    u32 fill(u32 count, u8 value) override;
    // Cut to the room left (its NUL included) when the text is longer.
    u32 printf(const char *format, ...) override PRINTF_LIKE(2, 3);

protected:
    u32 _put(const u8 *bytes, u32 count, WriteKind kind) override;
};

class OwnedOutMemStream : public OwnedMemBlock<OutMemStream> {
public:
    using OwnedMemBlock::OwnedMemBlock;
};
