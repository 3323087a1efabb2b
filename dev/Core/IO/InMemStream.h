// Input streams over a memory block, borrowed or owned.
#pragma once

#include "Core/IO/MemBlockStream.h"

// A caller's block; the block is never freed here.
class InMemStream : public MemBlockStream<InStream, const u8> {
public:
    InMemStream(const void *block, u32 size);

    bool seek(u32 pos) override;
    void skip(u32 n) override;
    void back(u32 n) override;

    u32 read_bytes(u32 count, void *dst) override;
    void read_string(u32 max_len, char *dst) override;

protected:
    const u8 *_take(u32 width, ValueKind kind) override;
};

class OwnedInMemStream : public OwnedMemBlock<InMemStream> {
public:
    using OwnedMemBlock::OwnedMemBlock;
};
