// The Ogg Vorbis streamer: pieces of a fixed size, the end of the stream with and
// without looping, refused files, and the stream callbacks libvorbisfile uses.
#include "Engine/Sound/OGGStream.h"

#include "Core/IO/InMemStream.h"
#include "Core/Text/AString.h"
#include "Engine/Sound/OggCheck.h"
#include "Engine/Sound/PCMWave.h"
#include "LogCapture.h"
#include "SoundFiles.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iterator>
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

// Damaged sound files kept in the tests' data folder.
Bytes sound_data(const char *name) {
    std::ifstream in(std::string(VANTAS_SOUND_DATA) + "/" + name, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// One codebook's codeword lengths damaged (four bytes of a setup header swapped, the
// page's checksum made to hold) so that they overfill the code: the decoder opens
// the file, fails to set itself up at the first piece, and divides by zero with the
// half-built codebooks it kept when it is asked again (a rewind, a looping track).
// The stream and the sound loader refuse the file before the decoder sees it.
TEST_F(OGGStreamTest, ASetupHeaderWithAnOverfullCodebookIsRefused) {
    const Bytes bad = sound_data("overfull-codebook.ogg");
    ASSERT_EQ(4194u, bad.size());
    const char *const refusal = "Ogg stream refused: codebook 24 of 34: its codeword lengths overfill the code\n";
    InMemStream stream(bad.data(), u32(bad.size()));
    OGGStream s;
    s.loop = 1;
    EXPECT_FALSE(s.open(&stream, 4096));
    EXPECT_EQ(std::string("OGGStream> ") + refusal + "OGGStream> failed to initialize Vorbis info",
              CaptureLogOutput::at_level('E'));
    for (int piece = 0; piece < 3; ++piece)
        EXPECT_EQ(0u, s.decode());
    EXPECT_FALSE(s.rewind());
    EXPECT_TRUE(s.close());

    CaptureLogOutput::lines().clear();
    InMemStream again(bad.data(), u32(bad.size()));
    PCMWave wave;
    EXPECT_FALSE(wave.load_ogg(&again));
    EXPECT_TRUE(CaptureLogOutput::contains(refusal));
}

// Setup headers written field by field: every codebook must be one that the decoder
// can build; the rest of the header is the decoder's to judge.
TEST(OggCheck, CodebooksThatCannotBeBuiltAreRefused) {
    struct Case {
        const char *what;
        u32 books;
        void (*write)(sound_files::SetupWriter &);
        const char *why; // "" when nothing speaks against the file
    } cases[] = {
        {"a whole code", 1, [](sound_files::SetupWriter &w) { w.codebook(1, {1, 2, 3, 3}); }, ""},
        {"a single codeword of one bit", 1, [](sound_files::SetupWriter &w) { w.codebook(1, {1}); }, ""},
        {"unused entries around a whole code", 1, [](sound_files::SetupWriter &w) { w.codebook(2, {0, 1, 0, 2, 2}); },
         ""},
        {"no entry used", 1, [](sound_files::SetupWriter &w) { w.codebook(1, {0, 0, 0}); }, ""},
        {"lengths in order", 1, [](sound_files::SetupWriter &w) { w.ordered_codebook(1, 4, 1, {1, 1, 2}); }, ""},
        {"lengths that overfill the code", 1, [](sound_files::SetupWriter &w) { w.codebook(1, {1, 1, 1}); },
         "codebook 0 of 1: its codeword lengths overfill the code"},
        {"lengths in order that overfill the code", 1,
         [](sound_files::SetupWriter &w) { w.ordered_codebook(1, 4, 1, {2, 2}); },
         "codebook 0 of 1: its codeword lengths overfill the code"},
        {"lengths that leave a gap", 1, [](sound_files::SetupWriter &w) { w.codebook(1, {1, 2}); },
         "codebook 0 of 1: its codeword lengths leave gaps in the code"},
        {"a single codeword of three bits", 1, [](sound_files::SetupWriter &w) { w.codebook(1, {0, 3}); },
         "codebook 0 of 1 has its one codeword 3 bits long"},
        {"no dimensions", 1, [](sound_files::SetupWriter &w) { w.codebook(0, {1, 2, 2}); },
         "codebook 0 of 1 has 3 entries of 0 dimensions"},
        // The first book's value table is stepped over to reach the second.
        {"a bad book after a value table", 2,
         [](sound_files::SetupWriter &w) {
             w.codebook(2, {1, 2, 2}, 6, 5);
             w.codebook(1, {2, 2, 2, 2, 2});
         },
         "codebook 1 of 2: its codeword lengths overfill the code"},
        {"a header that ends inside a book", 1,
         [](sound_files::SetupWriter &w) {
             w.put(0x564342, 24);
             w.put(1, 16);
             w.put(100, 24);
             w.put(0, 2);
             w.put(3, 5);
         },
         "the setup header ends inside codebook 0 of 1"},
    };
    const Bytes tone = sound_files::tone_ogg(440, 200);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<sound_files::OggPacket> packets = sound_files::ogg_packets(tone);
        ASSERT_GT(packets.size(), 3u);
        sound_files::SetupWriter writer;
        writer.put(c.books - 1, 8);
        c.write(writer);
        packets[2].data = writer.bytes();
        const Bytes file = sound_files::ogg_file(packets);
        InMemStream in(file.data(), u32(file.size()));
        in.seek(100);
        AString why;
        EXPECT_EQ(c.why[0] != 0, ogg_check::refused(&in, &why));
        EXPECT_STREQ(c.why, why.text());
        EXPECT_EQ(0u, in.tell()) << "the stream is left at its start";
    }
    // The encoder's own files pass.
    InMemStream in(tone.data(), u32(tone.size()));
    AString why;
    EXPECT_FALSE(ogg_check::refused(&in, &why)) << why.text();
}

} // namespace

// Files of more than one stream. Where a later stream of a chain fails to open, the
// decoder loses what it read of it; such files are refused before it sees them. These
// run a second time with the leak checker on.
namespace {

// The first page of an Ogg file.
Bytes first_page(const Bytes &file) {
    const size_t segments = file[26];
    size_t length = 27 + segments;
    for (size_t i = 0; i < segments; ++i)
        length += file[27 + i];
    return Bytes(file.begin(), file.begin() + long(length));
}

TEST(OggLeaks, FilesOfMoreThanOneStreamAreRefused) {
    CaptureLogOutput::install();
    const Bytes first = sound_files::tone_ogg(440, 300), second = sound_files::tone_ogg(330, 300, 44100, 2, 0.5, 777);
    Bytes broken_chain = first, whole_chain = first;
    const Bytes start = first_page(second);
    broken_chain.insert(broken_chain.end(), start.begin(), start.end());
    whole_chain.insert(whole_chain.end(), second.begin(), second.end());
    // The other stream's first page inside the comment header's vendor text, where
    // only a search from the middle of the file finds it.
    std::vector<sound_files::OggPacket> packets = sound_files::ogg_packets(first);
    Bytes comment = {3, 'v', 'o', 'r', 'b', 'i', 's'};
    sound_files::put32(&comment, u32(start.size()));
    comment.insert(comment.end(), start.begin(), start.end());
    sound_files::put32(&comment, 0);
    comment.push_back(1);
    packets[1].data = comment;
    const Bytes hidden = sound_files::ogg_file(packets);
    struct Case {
        const char *what;
        const Bytes *bytes;
    } cases[] = {{"a chain whose second stream breaks off", &broken_chain},
                 {"a whole chain", &whole_chain},
                 {"a page of another stream inside a header", &hidden}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        CaptureLogOutput::lines().clear();
        InMemStream stream(c.bytes->data(), u32(c.bytes->size()));
        OGGStream s;
        EXPECT_FALSE(s.open(&stream, 4096));
        EXPECT_TRUE(CaptureLogOutput::contains("Ogg stream refused: it holds pages of more than one stream (serial "
                                               "numbers 12345 and 777): chained and multiplexed files are not played\n"))
            << CaptureLogOutput::all_text();
        s.close();
        InMemStream again(c.bytes->data(), u32(c.bytes->size()));
        PCMWave wave;
        EXPECT_FALSE(wave.load_ogg(&again));
    }
}

} // namespace
