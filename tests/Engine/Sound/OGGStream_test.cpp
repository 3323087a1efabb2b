// The Ogg Vorbis streamer: pieces of a fixed size, the end of the stream with and
// without looping, refused files, and the stream callbacks libvorbisfile uses.
#include "Engine/Sound/OGGStream.h"

#include "Core/IO/InMemStream.h"
#include "LogCapture.h"
#include "SoundFiles.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <vector>

namespace {

using sound_files::Bytes;

// Every piece of a stream until it reports finished (bounded for a looping one).
std::vector<std::vector<u8>> pieces(OGGStream &s, u32 limit = 100) {
    std::vector<std::vector<u8>> out;
    while (!s.is_finished() && out.size() < limit) {
        u32 n = s.decode();
        out.emplace_back(s.data(), s.data() + n);
    }
    return out;
}

class OGGStreamTest : public testing::Test {
protected:
    void SetUp() override {
        CaptureLogOutput::install();
        ogg = sound_files::ogg_bytes(sound_files::tone(300, 2500, 44100, 2), 44100, 2);
        in = new InMemStream(ogg.data(), u32(ogg.size()));
    }
    void TearDown() override { delete in; }

    Bytes ogg;
    InMemStream *in = nullptr;
};

TEST_F(OGGStreamTest, PiecesFillTheBufferUntilTheEnd) {
    OGGStream s;
    EXPECT_FALSE(s.is_finished()); // nothing open: no buffer
    ASSERT_TRUE(s.open(in, 4096));
    auto got = pieces(s);
    // 2500 stereo frames are 10000 bytes.
    ASSERT_EQ(3u, got.size());
    EXPECT_EQ(4096u, got[0].size());
    EXPECT_EQ(4096u, got[1].size());
    EXPECT_EQ(1808u, got[2].size());
    EXPECT_TRUE(s.is_finished());
    EXPECT_EQ(0u, s.decode());
    for (u32 i = 1808; i < 4096; ++i)
        ASSERT_EQ(0, s.data()[i]) << "the tail of the last piece is silence";

    EXPECT_TRUE(s.rewind());
    EXPECT_FALSE(s.is_finished());
    EXPECT_EQ(got, pieces(s));
    EXPECT_TRUE(s.close());
    EXPECT_FALSE(s.is_finished());
    EXPECT_EQ(nullptr, s.data());
    EXPECT_FALSE(s.rewind());
}

TEST_F(OGGStreamTest, ALoopingStreamJoinsItsEndToItsStart) {
    OGGStream once;
    ASSERT_TRUE(once.open(in, 4096));
    std::vector<u8> whole;
    for (const auto &p : pieces(once))
        whole.insert(whole.end(), p.begin(), p.end());
    once.close();

    in->seek(0);
    OGGStream s;
    ASSERT_TRUE(s.open(in, 4096));
    s.loop = 1;
    auto got = pieces(s, 6);
    ASSERT_EQ(6u, got.size());
    for (const auto &p : got)
        EXPECT_EQ(4096u, p.size());
    EXPECT_FALSE(s.is_finished());
    // The third piece: the last 1808 bytes, then the first 2288 again.
    std::vector<u8> expected(whole.begin() + 8192, whole.end());
    expected.insert(expected.end(), whole.begin(), whole.begin() + 2288);
    EXPECT_EQ(expected, got[2]);
}

TEST_F(OGGStreamTest, FilesThatCannotStreamAreRefused) {
    Bytes mono = sound_files::tone_ogg(300, 200, 44100, 1);
    Bytes junk(3000, 0x42);
    struct Case {
        const char *what;
        const Bytes *bytes;
        u32 buffer;
        const char *error;
    } cases[] = {
        {"mono", &mono, 4096, "Invalid channel count. non-stereo ogg"},
        {"not Ogg", &junk, 4096, "failed to initialize Vorbis info"},
        {"no buffer", &mono, 0, "failed to initialize OggStream (buffer zero)"},
        {"no stream", nullptr, 4096, "failed to initialize OggStream (stream invalid)"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        CaptureLogOutput::lines().clear();
        OGGStream s;
        InMemStream stream(c.bytes ? c.bytes->data() : nullptr, c.bytes ? u32(c.bytes->size()) : 0);
        EXPECT_FALSE(s.open(c.bytes ? &stream : nullptr, c.buffer));
        ASSERT_EQ(1u, CaptureLogOutput::lines().size());
        EXPECT_EQ(c.error, CaptureLogOutput::lines()[0].text);
        EXPECT_EQ(0u, s.decode());
        EXPECT_TRUE(s.close());
    }
}

TEST_F(OGGStreamTest, TheCallbacksStayInsideTheStream) {
    u8 block[100] = {0};
    InMemStream s(block, 100);
    struct Case {
        const char *what;
        i64 start, offset;
        int whence, result;
        u32 position; // after the call
    } cases[] = {
        {"from the start", 0, 99, SEEK_SET, 0, 99},
        {"onto the end", 0, 100, SEEK_SET, -1, 0},
        {"before the start", 50, -1, SEEK_SET, -1, 50},
        {"forward from here", 50, 20, SEEK_CUR, 0, 70},
        {"back from here", 50, -50, SEEK_CUR, 0, 0},
        {"back past the start", 50, -51, SEEK_CUR, -1, 50},
        {"a huge step", 50, INT64_MIN + 5, SEEK_CUR, -1, 50},
        {"the end itself", 10, 0, SEEK_END, -1, 10},
        {"just before the end", 10, -1, SEEK_END, 0, 99},
        {"before the start from the end", 10, -101, SEEK_END, -1, 10},
        {"an unknown origin", 10, 0, 7, -1, 10},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        s.seek(u32(c.start));
        EXPECT_EQ(c.result, OGGStream::seek_callback(&s, c.offset, c.whence));
        EXPECT_EQ(c.position, s.tell());
        EXPECT_EQ(100, OGGStream::tell_callback(&s)); // the size, wherever the stream is
    }
    u8 out[64];
    s.seek(90);
    EXPECT_EQ(10u, OGGStream::read_callback(out, 1, 64, &s));
    EXPECT_EQ(0u, OGGStream::read_callback(out, 1, 64, &s));
    s.seek(0);
    EXPECT_EQ(0u, OGGStream::read_callback(out, 0, 64, &s));
    EXPECT_EQ(40u, OGGStream::read_callback(out, 4, 10, &s));
}

} // namespace
