// Shared by the resource and package tests: a resource kind that counts its live
// objects, package records made by hand, and a cache reset around every test.
#pragma once

#include "Core/Text/Hash.h"
#include "Core/Resource/InputDataFile.h"
#include "Core/Memory/Memory.h"
#include "Core/Resource/Resource.h"
#include "Core/Resource/ResourceCache.h"
#include "Core/IO/Stream.h"
#include "Core/IO/StreamBytes.h"
#include "LogCapture.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

// Keeps its payload as text; can be told to fail its load or its creation.
class TestBlob : public Resource {
public:
    static int &live() {
        static int count = 0;
        return count;
    }
    static bool &fail_load() {
        static bool fail = false;
        return fail;
    }
    static bool &refuse_create() {
        static bool refuse = false;
        return refuse;
    }

    explicit TestBlob(const char *full_name) : Resource(full_name) { ++live(); }
    ~TestBlob() override { --live(); }

    bool _load(InStream *stream) override {
        u8 head[16];
        if (stream->read_bytes(16, head) != 16)
            return false;
        u32 size = stream_bytes::le32(head);
        payload.assign(size - 12, '\0');
        if (size > 12 && stream->read_bytes(size - 12, &payload[0]) != size - 12)
            return false;
        mem_size = size - 12;
        return !fail_load();
    }
    bool _restore() override { return true; }
    bool _unload() override {
        payload.clear();
        payload.shrink_to_fit();
        unloaded = true;
        return true;
    }
    void info(int level) override { Log::raw("  blob \"%s\" (%i)\n", name.text(), level); }

    std::string payload;
    bool unloaded = false;
};

template <> inline TestBlob *ResourcePoolImpl<TestBlob>::Create(const char *name) {
    return TestBlob::refuse_create() ? nullptr : new TestBlob(name);
}

typedef std::vector<uint8_t> ByteVec;

inline void push_u32(ByteVec *out, u32 v) {
    for (int i = 0; i < 4; ++i)
        out->push_back(uint8_t(v >> (8 * i)));
}

// One package record: {size, class id, name position, 0, payload}.
inline ByteVec make_record(const char *class_name, const std::string &payload, u32 size_override = 0) {
    ByteVec out;
    push_u32(&out, size_override ? size_override : u32(12 + payload.size()));
    push_u32(&out, hash_string(class_name));
    push_u32(&out, 0);
    push_u32(&out, 0);
    out.insert(out.end(), payload.begin(), payload.end());
    return out;
}

// What every named allocator holds: the usable bytes of each live block (blocks
// grown from nothing through realloc are not in the alloc count, so the bytes are
// the measure that sees every block).
inline i64 heap_bytes_held() {
    i64 bytes = 0;
    for (u32 i = 0; i < mem_allocator_count(); ++i)
        bytes += mem_allocator(i)->current;
    return bytes;
}

// A clean, initialised cache serving TestBlob and packaged data files.
class ResourceTest : public ::testing::Test {
protected:
    void SetUp() override {
        CaptureLogOutput::install();
        cache = ResourceCache::Instance();
        cache->uninitialize();
        cache->initialize();
        cache->register_pool(InputDataFile::pool());
        cache->register_pool(&blobs);
        TestBlob::fail_load() = false;
        TestBlob::refuse_create() = false;
        CaptureLogOutput::lines().clear();
    }
    void TearDown() override {
        cache->uninitialize();
        EXPECT_EQ(TestBlob::live(), 0);
    }

    // Lines logged at `level` ('i', 'W', 'E', 'r') that contain `part`.
    static int logged(char level, const std::string &part) {
        int n = 0;
        for (const CapturedLine &line : CaptureLogOutput::lines())
            if (line.level == level && line.text.find(part) != std::string::npos)
                ++n;
        return n;
    }

    ResourceCache *cache = nullptr;
    ResourcePoolImpl<TestBlob> blobs{"TestBlob"};
};
