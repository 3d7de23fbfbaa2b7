// Channel sample formats, byte positions and the file formats of the built-in WAV/AIFF row, through
// decoding channels (BASS_STREAM_DECODE + BASS_ChannelGetData).
#include "bass.h"
#include "support/fixtures.h"
#include "support/session.h"
#include "support/signal.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

using vptest::Fixtures;
using vptest::Tone;

// Everything a decoding channel gives, as float samples.
std::vector<float> decodeAll(HSTREAM h, DWORD dataFlags = BASS_DATA_FLOAT) {
    // Reads up to 4096 floats (16384 bytes) per call. BASS_DATA_FLOAT is ORed into the length,
    // asking for float samples whatever the channel's own format. Reading stops at -1 (ended or
    // error) or 0, and got / 4 turns bytes into floats.
    std::vector<float> all;
    std::vector<float> buf(4096);
    for (;;) {
        DWORD got = BASS_ChannelGetData(h, buf.data(), static_cast<DWORD>(buf.size() * 4) | dataFlags);
        if (got == static_cast<DWORD>(-1) || got == 0)
            break;
        all.insert(all.end(), buf.begin(), buf.begin() + got / 4);
    }
    return all;
}

class Formats : public ::testing::Test {
protected:
    // Every test runs inside a "No sound" session; if it failed to start, the test stops here
    // instead of failing in its first call.
    void SetUp() override { ASSERT_TRUE(session.ok()); }
    Fixtures fx;
    vptest::NosoundSession session{fx.path("unused.wav")};
};

// bytesPerFrame is channels times sample size: stereo 16-bit 4, 8-bit 2, float 8; mono 16-bit 2,
// float 4, 8-bit 1. The 8-bit cases get a wider tolerance because one step is 1/128 of full scale.
TEST_F(Formats, ChannelSampleFormatsSizeBytesAndKeepTheTone) {
    const std::string file = fx.tone("tone.wav", Tone{});  // 1 s, 44100 Hz, stereo, 440 Hz, 0.5
    struct Case {
        DWORD flags;
        DWORD bytesPerFrame;
        DWORD chans;
        double tolerance;  // of the amplitude, by the format's resolution
    };
    const Case cases[] = {
        {0, 4, 2, 0.002},
        {BASS_SAMPLE_8BITS, 2, 2, 0.02},
        {BASS_SAMPLE_FLOAT, 8, 2, 0.002},
        {BASS_SAMPLE_MONO, 2, 1, 0.002},
        {BASS_SAMPLE_MONO | BASS_SAMPLE_FLOAT, 4, 1, 0.002},
        {BASS_SAMPLE_MONO | BASS_SAMPLE_8BITS, 1, 1, 0.02},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.flags);
        HSTREAM h = BASS_StreamCreateFile(FALSE, file.c_str(), 0, 0, c.flags | BASS_STREAM_DECODE);
        ASSERT_NE(h, 0u) << BASS_ErrorGetCode();
        BASS_CHANNELINFO info;
        ASSERT_TRUE(BASS_ChannelGetInfo(h, &info));
        EXPECT_EQ(info.chans, c.chans);
        EXPECT_EQ(info.freq, 44100u);
        EXPECT_EQ(info.plugin, 0u) << "a built-in decoder";
        // One second is 44100 frames, so for float stereo that is 44100 × 8 = 352800 bytes.
        EXPECT_EQ(BASS_ChannelGetLength(h, BASS_POS_BYTE), 44100u * c.bytesPerFrame);
        EXPECT_EQ(BASS_ChannelSeconds2Bytes(h, 0.5), 22050u * c.bytesPerFrame);
        // Whole frames only: 1.9 frames' worth of time is 1 frame.
        EXPECT_EQ(BASS_ChannelSeconds2Bytes(h, 1.9 / 44100), c.bytesPerFrame);
        EXPECT_DOUBLE_EQ(BASS_ChannelBytes2Seconds(h, 22050u * c.bytesPerFrame), 0.5);

        // Raw bytes in the channel's own format add up to the length.
        std::vector<unsigned char> raw(44100 * 8 + 64);
        DWORD got = BASS_ChannelGetData(h, raw.data(), static_cast<DWORD>(raw.size()));
        EXPECT_EQ(got, 44100u * c.bytesPerFrame);
        // Once the stream is fully read, a further read returns -1 and sets ENDED.
        EXPECT_EQ(BASS_ChannelGetData(h, raw.data(), 16), static_cast<DWORD>(-1));
        EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_ENDED);

        // Rewinds after the raw read, so decodeAll starts again at frame 0.
        ASSERT_TRUE(BASS_ChannelSetPosition(h, 0, BASS_POS_BYTE));
        std::vector<float> x = decodeAll(h);
        ASSERT_EQ(x.size(), 44100u * c.chans);
        // Keeps only the first channel: with interleaved samples, sample i × chans is frame i's
        // first channel.
        std::vector<float> first(x.size() / c.chans);
        for (size_t i = 0; i < first.size(); ++i)
            first[i] = x[i * c.chans];
        EXPECT_NEAR(vptest::toneAmplitude(first, 44100, 440), 0.5, c.tolerance);
        EXPECT_NEAR(vptest::zeroCrossingFrequency(first, 44100), 440, 0.5);
        EXPECT_TRUE(BASS_StreamFree(h));
    }
}

TEST_F(Formats, FileFormatsOpenWithTheirRateChannelsAndLength) {
    struct Case {
        const char* name;
        Tone tone;
        DWORD ctype;
    };
    // Each Tone keeps the defaults and sets only what differs: 8-bit, 32-bit float WAV, 22050 Hz
    // mono for half a second, and 48 kHz AIFF.
    Tone t8, tf, mono22, aiff;
    t8.bits = 8;
    tf.bits = 32;
    mono22.rate = 22050, mono22.channels = 1, mono22.seconds = 0.5;
    aiff.rate = 48000;
    const Case cases[] = {
        {"pcm16.wav", Tone{}, BASS_CTYPE_STREAM_WAV_PCM},
        {"pcm8.wav", t8, BASS_CTYPE_STREAM_WAV_PCM},
        {"float.wav", tf, BASS_CTYPE_STREAM_WAV_FLOAT},
        {"mono22.wav", mono22, BASS_CTYPE_STREAM_WAV_PCM},
        {"tone.aiff", aiff, BASS_CTYPE_STREAM_AIFF},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string file = fx.tone(c.name, c.tone);
        HSTREAM h = BASS_StreamCreateFile(FALSE, file.c_str(), 0, 0, BASS_STREAM_DECODE | BASS_SAMPLE_FLOAT);
        ASSERT_NE(h, 0u) << BASS_ErrorGetCode();
        BASS_CHANNELINFO info;
        ASSERT_TRUE(BASS_ChannelGetInfo(h, &info));
        EXPECT_EQ(info.freq, static_cast<DWORD>(c.tone.rate));
        EXPECT_EQ(info.chans, static_cast<DWORD>(c.tone.channels));
        EXPECT_EQ(info.ctype, c.ctype);
        // frames is rate × seconds. For mono22, 22050 × 0.5 = 11025 frames; that is 44100 bytes,
        // since BASS_SAMPLE_FLOAT makes each sample 4 bytes.
        const QWORD frames = static_cast<QWORD>(c.tone.rate * c.tone.seconds);
        EXPECT_EQ(BASS_ChannelGetLength(h, BASS_POS_BYTE), frames * 4 * c.tone.channels);
        std::vector<float> x = decodeAll(h);
        EXPECT_EQ(x.size(), frames * c.tone.channels);
        BASS_StreamFree(h);
    }
}

TEST_F(Formats, SetPositionIsExact) {
    const std::string file = fx.tone("tone.wav", Tone{});
    HSTREAM h = BASS_StreamCreateFile(FALSE, file.c_str(), 0, 0, BASS_STREAM_DECODE);
    ASSERT_NE(h, 0u);
    // 16-bit stereo: each frame is 2 int16 values and 4 bytes. The whole second is read once as
    // the reference for the seeks.
    std::vector<int16_t> all(44100 * 2);
    ASSERT_EQ(BASS_ChannelGetData(h, all.data(), 44100 * 4), 44100u * 4);
    // Checks the first frame, the second, one inside, and the last (44099).
    for (QWORD frame : {QWORD{0}, QWORD{1}, QWORD{12345}, QWORD{44099}}) {
        SCOPED_TRACE(frame);
        ASSERT_TRUE(BASS_ChannelSetPosition(h, frame * 4, BASS_POS_BYTE));
        EXPECT_EQ(BASS_ChannelGetPosition(h, BASS_POS_BYTE), frame * 4);
        int16_t got[2];
        ASSERT_EQ(BASS_ChannelGetData(h, got, 4), 4u);
        EXPECT_EQ(got[0], all[frame * 2]);
        EXPECT_EQ(got[1], all[frame * 2 + 1]);
    }
    // The very end is a valid position with nothing after it; beyond it is not.
    EXPECT_TRUE(BASS_ChannelSetPosition(h, 44100 * 4, BASS_POS_BYTE));
    int16_t sample[2];
    EXPECT_EQ(BASS_ChannelGetData(h, sample, 4), static_cast<DWORD>(-1));
    EXPECT_FALSE(BASS_ChannelSetPosition(h, 44101 * 4, BASS_POS_BYTE));
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_POSITION);
}

TEST_F(Formats, PathsInUtf8AndUtf16AndMemoryOpenTheSameStream) {
    // The non-ASCII name opens the same file three ways: as a UTF-8 path, as UTF-16 with
    // BASS_UNICODE, and as a memory block (first argument TRUE, length bytes.size()).
    const std::string file = fx.tone("Grüße – 音.wav", Tone{});
    HSTREAM utf8 = BASS_StreamCreateFile(FALSE, file.c_str(), 0, 0, BASS_STREAM_DECODE);
    std::u16string wide = vptest::utf16(file);
    HSTREAM utf16 = BASS_StreamCreateFile(FALSE, wide.c_str(), 0, 0, BASS_STREAM_DECODE | BASS_UNICODE);
    std::vector<unsigned char> bytes = vptest::readFile(file);
    HSTREAM mem = BASS_StreamCreateFile(TRUE, bytes.data(), 0, bytes.size(), BASS_STREAM_DECODE);
    for (HSTREAM h : {utf8, utf16, mem}) {
        ASSERT_NE(h, 0u);
        EXPECT_EQ(BASS_ChannelGetLength(h, BASS_POS_BYTE), 44100u * 4);
    }
    BASS_CHANNELINFO info;
    ASSERT_TRUE(BASS_ChannelGetInfo(utf16, &info));
    // Even when the channel was opened with a UTF-16 path, the filename it reports is the UTF-8
    // string.
    EXPECT_STREQ(info.filename, file.c_str());
}

// The offset and length of a file open frame a stream inside a larger file: it decodes, and seeks,
// as the framed bytes on their own would.
TEST_F(Formats, FileWindowsDecodeAsTheBytesTheyFrame) {
    // The container is 1001 random bytes, then the whole WAV, then 3000 zero bytes, so the stream
    // starts at offset 1001.
    const std::vector<unsigned char> wav = vptest::readFile(fx.tone("framed.wav", Tone{}));
    const std::vector<unsigned char> before = vptest::randomBytes(1001, 1);
    std::vector<unsigned char> bytes = before;
    bytes.insert(bytes.end(), wav.begin(), wav.end());
    bytes.resize(bytes.size() + 3000, 0);
    const std::string file = fx.bytes("container.bin", bytes);
    // The reference: the same WAV bytes decoded alone from memory.
    HSTREAM plain = BASS_StreamCreateFile(TRUE, wav.data(), 0, wav.size(), BASS_STREAM_DECODE);
    ASSERT_NE(plain, 0u);
    const std::vector<float> expected = decodeAll(plain);
    ASSERT_EQ(expected.size(), 44100u * 2);
    struct Case {
        const char* name;
        QWORD length;
    };
    // Three lengths: exactly the WAV; 0, meaning up to the end of the file including the trailing
    // zeros; and bytes.size(), which runs past the end of the file. Each must still give 44100 × 4
    // bytes and the same samples.
    const Case cases[] = {
        {"exactly the stream", wav.size()},
        {"to the end of the file", 0},
        {"longer than the rest of the file", bytes.size()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HSTREAM h = BASS_StreamCreateFile(FALSE, file.c_str(), before.size(), c.length, BASS_STREAM_DECODE);
        ASSERT_NE(h, 0u) << BASS_ErrorGetCode();
        EXPECT_EQ(BASS_ChannelGetLength(h, BASS_POS_BYTE), 44100u * 4);
        EXPECT_EQ(decodeAll(h), expected);
        // Frame 30000 is byte 30000 × 4 in 16-bit stereo; in the decoded stereo floats it starts
        // at index 30000 × 2.
        ASSERT_TRUE(BASS_ChannelSetPosition(h, 30000 * 4, BASS_POS_BYTE));
        EXPECT_EQ(decodeAll(h), std::vector<float>(expected.begin() + 30000 * 2, expected.end()));
        BASS_StreamFree(h);
    }
    // An offset one byte past the end of the file is refused with ILLPARAM.
    EXPECT_EQ(BASS_StreamCreateFile(FALSE, file.c_str(), bytes.size() + 1, 0, BASS_STREAM_DECODE), 0u);
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_ILLPARAM);
}

} // namespace
