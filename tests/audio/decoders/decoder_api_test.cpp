// The decoders as the player reaches them: BASS_StreamCreateFile and BASS_MusicLoad of libbass.so,
// from files (named for another format, and by UTF-16 path) and from memory, with their tags,
// lengths and errors.
#include "bass.h"
#include "support/fixtures.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace {

// Joins a fixture name onto the VP_DECODER_FIXTURES folder macro. The name is not checked here, so
// a missing fixture only shows when a loader fails to open the path.
std::string fixture(const std::string& name) {
    return std::string(VP_DECODER_FIXTURES) + "/" + name;
}

using Bytes = std::vector<unsigned char>;

// A copy of a fixture under another name, in the test's own folder.
std::string copyAs(const std::string& name, const std::string& newName) {
    // The copy goes to VP_DECODER_SCRATCH, so fixtures stay untouched. Apart from the bytes
    // themselves, the loader then sees only the new name, with a misleading extension or none.
    const std::string path = std::string(VP_DECODER_SCRATCH) + "/" + newName;
    const Bytes bytes = vptest::readFile(fixture(name));
    // The temporary ofstream is flushed and closed at the end of this statement, before the path
    // is returned, so the copy is complete when a loader opens it.
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return path;
}

// Each test gets its own BASS_Init and a matching BASS_Free. Handles and the last error code of
// one test therefore do not carry into the next.
class DecoderApi : public ::testing::Test {
protected:
    // Device 0 is BASS's no-sound device, so nothing is played. The error code is streamed into
    // the failure message so a failed init says why.
    void SetUp() override { ASSERT_TRUE(BASS_Init(0, 48000, 0, nullptr, nullptr)) << BASS_ErrorGetCode(); }
    void TearDown() override { BASS_Free(); }
};

// Decoding channels are read with BASS_ChannelGetData, not played. With BASS_SAMPLE_FLOAT each
// sample is a 4-byte float, which the byte lengths below rely on.
constexpr DWORD kDecodeFloat = BASS_STREAM_DECODE | BASS_SAMPLE_FLOAT;

TEST_F(DecoderApi, ContentDecidesNotTheName) {
    const struct {
        const char* fixture;
        const char* name;  // misleading on purpose
        DWORD ctype;
        QWORD frames;
        DWORD chans;
    } cases[] = {
        {"stereo44.mp3", "song.ogg", BASS_CTYPE_STREAM_MP3, 100000, 2},
        {"stereo44.ogg", "song.mp3", BASS_CTYPE_STREAM_OGG, 100000, 2},
        {"mono22.mp3", "song.wav", BASS_CTYPE_STREAM_MP3, 30000, 1},
        {"stereo44.mp2", "song", BASS_CTYPE_STREAM_MP2, 100224, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fixture);
        // The copy's path goes through utf16 together with the BASS_UNICODE flag, so every case
        // also covers opening by a UTF-16 path.
        const std::u16string path = vptest::utf16(copyAs(c.fixture, c.name));
        HSTREAM stream = BASS_StreamCreateFile(FALSE, path.c_str(), 0, 0, kDecodeFloat | BASS_UNICODE);
        ASSERT_NE(stream, 0u) << BASS_ErrorGetCode();
        BASS_CHANNELINFO info{};
        ASSERT_TRUE(BASS_ChannelGetInfo(stream, &info));
        EXPECT_EQ(info.ctype, c.ctype);
        EXPECT_EQ(info.chans, c.chans);
        // The byte length is frames × channels × sizeof(float). For the stereo MP3 that is 100000
        // × 2 × 4 = 800000 bytes; for the mono MP3 it is 30000 × 1 × 4 = 120000.
        EXPECT_EQ(BASS_ChannelGetLength(stream, BASS_POS_BYTE), c.frames * c.chans * sizeof(float));
        EXPECT_TRUE(BASS_StreamFree(stream));
    }
}

TEST_F(DecoderApi, StreamsFromMemoryDecodeToTheirLength) {
    // tagged.mp3 must give the same 100000 stereo frames as the plain file, so its tag bytes must
    // not be decoded as audio.
    for (const char* name : {"stereo44.mp3", "stereo44.ogg", "tagged.mp3"}) {
        SCOPED_TRACE(name);
        const Bytes bytes = vptest::readFile(fixture(name));
        // With the first argument TRUE, the pointer is the data itself and the last length is its
        // size. The bytes outlive the stream, which is freed before the vector goes out of scope.
        HSTREAM stream = BASS_StreamCreateFile(TRUE, bytes.data(), 0, bytes.size(), kDecodeFloat);
        ASSERT_NE(stream, 0u) << BASS_ErrorGetCode();
        std::vector<float> buffer(8192);
        QWORD total = 0;
        for (;;) {
            const DWORD got = BASS_ChannelGetData(stream, buffer.data(), DWORD(buffer.size() * sizeof(float)));
            // The loop stops on either DWORD(-1), BASS's error return once the data is used up, or
            // on an empty read.
            if (got == DWORD(-1) || got == 0)
                break;
            total += got;
        }
        EXPECT_EQ(total, QWORD(100000) * 2 * sizeof(float));
        BASS_StreamFree(stream);
    }
}

TEST_F(DecoderApi, TagsComeBackRawOrNull) {
    const Bytes mp3 = vptest::readFile(fixture("tagged.mp3"));
    HSTREAM stream = BASS_StreamCreateFile(FALSE, fixture("tagged.mp3").c_str(), 0, 0, kDecodeFloat);
    ASSERT_NE(stream, 0u);
    const char* v1 = BASS_ChannelGetTags(stream, BASS_TAG_ID3);
    ASSERT_TRUE(v1);
    // An ID3v1 tag is the last 128 bytes of the file. The pointer BASS returns must hold exactly
    // those bytes, unparsed.
    EXPECT_EQ(0, std::memcmp(v1, mp3.data() + mp3.size() - 128, 128));
    const char* v2 = BASS_ChannelGetTags(stream, BASS_TAG_ID3V2);
    ASSERT_TRUE(v2);
    // Only the 10-byte ID3v2 header at the start of the file is compared, which shows that the raw
    // block is returned from its first byte.
    EXPECT_EQ(0, std::memcmp(v2, mp3.data(), 10));
    EXPECT_EQ(BASS_ChannelGetTags(stream, BASS_TAG_OGG), nullptr);
    EXPECT_EQ(BASS_ChannelGetTags(stream, BASS_TAG_MUSIC_NAME), nullptr);
    BASS_StreamFree(stream);

    stream = BASS_StreamCreateFile(FALSE, fixture("tagged.ogg").c_str(), 0, 0, kDecodeFloat);
    ASSERT_NE(stream, 0u);
    const char* comments = BASS_ChannelGetTags(stream, BASS_TAG_OGG);
    ASSERT_TRUE(comments);
    // The comment block is a run of NUL-terminated strings ended by an empty one. sizeof expected
    // counts the literal's implicit NUL as well, so the memcmp also checks the final empty string.
    const char expected[] = "COMMENT=hello=world\0title=Song\0artist=Band\0";  // and the final empty string
    EXPECT_EQ(0, std::memcmp(comments, expected, sizeof expected));
    EXPECT_EQ(BASS_ChannelGetTags(stream, BASS_TAG_ID3V2), nullptr);
    BASS_StreamFree(stream);
}

// A chained OGG (tagged.ogg, then the untagged mono22.ogg): the comments follow the link being
// decoded, and its start fires the OGG_CHANGE and META syncs once each, in the reader's thread.
TEST_F(DecoderApi, NewOggLinkChangesTagsAndFiresSyncs) {
    HSTREAM stream = BASS_StreamCreateFile(FALSE, fixture("chained.ogg").c_str(), 0, 0, kDecodeFloat);
    ASSERT_NE(stream, 0u) << BASS_ErrorGetCode();
    struct Seen {
        int changes = 0, metas = 0;
        // This starts true, so the EXPECT_FALSE below is only met if the OGG_CHANGE callback
        // really ran and found no "Song" in the comments.
        bool firstLinkWhenChanged = true;  // the comments a sync proc reads are the new link's
    } seen;
    const auto count = [](HSYNC, DWORD channel, DWORD, void* user) {
        auto* s = static_cast<Seen*>(user);
        ++s->changes;
        const char* tags = BASS_ChannelGetTags(channel, BASS_TAG_OGG);
        // A null tag pointer also counts as not the first link.
        s->firstLinkWhenChanged = tags && std::string(tags).find("Song") != std::string::npos;
    };
    ASSERT_NE(BASS_ChannelSetSync(stream, BASS_SYNC_OGG_CHANGE, 0, count, &seen), 0u);
    ASSERT_NE(BASS_ChannelSetSync(stream, BASS_SYNC_META, 0,
                                  [](HSYNC, DWORD, DWORD, void* user) { ++static_cast<Seen*>(user)->metas; },
                                  &seen),
              0u);
    // Before anything is decoded the first link's comments apply. EXPECT_STREQ compares only the
    // first string of the block.
    EXPECT_STREQ(BASS_ChannelGetTags(stream, BASS_TAG_OGG), "COMMENT=hello=world");
    std::vector<float> buffer(4096 * 2);
    // Decodes until BASS returns DWORD(-1). The syncs fire inside these calls, on this thread.
    while (BASS_ChannelGetData(stream, buffer.data(), DWORD(buffer.size() * sizeof(float))) != DWORD(-1)) {
    }
    EXPECT_EQ(seen.changes, 1);
    EXPECT_EQ(seen.metas, 1);
    EXPECT_FALSE(seen.firstLinkWhenChanged);
    const char* tags = BASS_ChannelGetTags(stream, BASS_TAG_OGG);
    ASSERT_TRUE(tags);
    EXPECT_EQ(std::string(tags).find("Song"), std::string::npos);
    BASS_StreamFree(stream);
}

TEST_F(DecoderApi, ModuleFromFileAndMemory) {
    // The .bin name gives no hint of a MOD file, so BASS_MusicLoad must recognise the module by
    // its content.
    const std::string path = copyAs("tune.mod", "tune.bin");
    const Bytes bytes = vptest::readFile(path);
    const DWORD flags = BASS_MUSIC_DECODE | BASS_SAMPLE_FLOAT | BASS_MUSIC_SINCINTER | BASS_MUSIC_RAMPS;
    const HMUSIC fromFile = BASS_MusicLoad(FALSE, path.c_str(), 0, 0, flags, 44100);
    // A module loaded from memory takes its length as a DWORD. The final 44100 is the sample rate
    // passed to both loads.
    const HMUSIC fromMemory = BASS_MusicLoad(TRUE, bytes.data(), 0, DWORD(bytes.size()), flags, 44100);
    for (HMUSIC music : {fromFile, fromMemory}) {
        ASSERT_NE(music, 0u) << BASS_ErrorGetCode();
        EXPECT_STREQ(BASS_ChannelGetTags(music, BASS_TAG_MUSIC_NAME), "sine mod");
        BASS_CHANNELINFO info{};
        ASSERT_TRUE(BASS_ChannelGetInfo(music, &info));
        EXPECT_EQ(info.ctype, DWORD(BASS_CTYPE_MUSIC_MOD));
        // 3.84 s is one pattern of 64 rows at 60 ms each (3 ticks of 20 ms), the length
        // decoders_test.cpp checks too.
        EXPECT_NEAR(BASS_ChannelBytes2Seconds(music, BASS_ChannelGetLength(music, BASS_POS_BYTE)), 3.84, 0.01);
        EXPECT_TRUE(BASS_MusicFree(music));
    }
    // A module is not a stream, and a stream is not a module.
    EXPECT_EQ(BASS_StreamCreateFile(FALSE, path.c_str(), 0, 0, kDecodeFloat), 0u);
    // A refused module must leave BASS_ERROR_FILEFORM as the error, not a generic failure.
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_FILEFORM);
    EXPECT_EQ(BASS_MusicLoad(FALSE, fixture("stereo44.mp3").c_str(), 0, 0, BASS_MUSIC_DECODE, 44100), 0u);
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_FILEFORM);
}

// Streams from bad files are the core's tests; these are the decoders' own cases and modules.
TEST_F(DecoderApi, BadFilesFailWithTheirError) {
    const Bytes mp3 = vptest::readFile(fixture("stereo44.mp3"));
    const Bytes mod = vptest::readFile(fixture("tune.mod"));
    const struct {
        const char* name;
        Bytes bytes;
    } cases[] = {
        {"empty.mod", {}},
        {"random.mod", vptest::randomBytes(20000, 5)},
        {"header.mp3", Bytes(mp3.begin(), mp3.begin() + 4)},       // one frame header, no frame
        {"title.mod", Bytes(mod.begin(), mod.begin() + 600)},      // cut inside the sample headers
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case is written to the scratch folder under a name that claims a format. Both the
        // stream loader and the module loader must refuse it with BASS_ERROR_FILEFORM.
        const std::string path = std::string(VP_DECODER_SCRATCH) + "/" + c.name;
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(c.bytes.data()), static_cast<std::streamsize>(c.bytes.size()));
        EXPECT_EQ(BASS_StreamCreateFile(FALSE, path.c_str(), 0, 0, kDecodeFloat), 0u);
        EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_FILEFORM);
        EXPECT_EQ(BASS_MusicLoad(FALSE, path.c_str(), 0, 0, BASS_MUSIC_DECODE, 44100), 0u);
        EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_FILEFORM);
    }
    // A file that is not there is a different failure from a bad one: BASS_ERROR_FILEOPEN instead
    // of FILEFORM.
    EXPECT_EQ(BASS_MusicLoad(FALSE, fixture("no such file.mod").c_str(), 0, 0, BASS_MUSIC_DECODE, 44100), 0u);
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_FILEOPEN);
}

} // namespace
