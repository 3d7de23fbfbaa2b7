// Lengths and positions in bytes and seconds, for files of each built-in decoder, before and after a
// seek, on decoding channels and on channels that play on device 0. The player shows and seeks with
// these (time in the desktop's media controls), so they must hold for compressed files too.
#include "bass.h"
#include "support/fixtures.h"
#include "support/session.h"
#include "support/signal.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

using vptest::Event;
using vptest::Fixtures;
using vptest::NosoundSession;
using vptest::Tone;

constexpr QWORD kNoBytes = static_cast<QWORD>(-1);

class Positions : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(session.ok()); }
    Fixtures fx;
    NosoundSession session{fx.path("capture.wav")};
};

TEST_F(Positions, LengthAndSeekedPositionOfEachFileFormatInBytesAndSeconds) {
    Tone tone;
    tone.seconds = 2.0;
    Tone mono22 = tone;
    mono22.rate = 22050;
    mono22.channels = 1;
    struct Case {
        const char* name;
        Tone tone;
        double lengthTolerance;  // seconds; lossy encoders pad to whole frames
    };
    const Case cases[] = {{"tone.wav", tone, 0.0},
                          {"tone.aiff", tone, 0.0},
                          {"tone.mp3", tone, 0.03},
                          {"mono22.mp3", mono22, 0.03},
                          {"tone.ogg", tone, 0.03}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string file = fx.tone(c.name, c.tone);
        HSTREAM h = BASS_StreamCreateFile(FALSE, file.c_str(), 0, 0, BASS_STREAM_DECODE | BASS_SAMPLE_FLOAT);
        ASSERT_NE(h, 0u) << BASS_ErrorGetCode();
        const QWORD length = BASS_ChannelGetLength(h, BASS_POS_BYTE);
        ASSERT_NE(length, kNoBytes) << BASS_ErrorGetCode();
        const QWORD frameBytes = 4 * static_cast<QWORD>(c.tone.channels);
        EXPECT_EQ(length % frameBytes, 0u) << "whole float frames";
        EXPECT_NEAR(BASS_ChannelBytes2Seconds(h, length), 2.0, c.lengthTolerance + 1e-9);
        EXPECT_EQ(BASS_ChannelGetPosition(h, BASS_POS_BYTE), 0u);

        for (double seconds : {1.25, 0.5, 0.0}) {
            SCOPED_TRACE(seconds);
            const QWORD at = BASS_ChannelSeconds2Bytes(h, seconds);
            ASSERT_TRUE(BASS_ChannelSetPosition(h, at, BASS_POS_BYTE)) << BASS_ErrorGetCode();
            EXPECT_EQ(BASS_ChannelGetPosition(h, BASS_POS_BYTE), at);
            // Whole frames: at 22050 Hz, 1.25 s falls between two.
            EXPECT_NEAR(BASS_ChannelBytes2Seconds(h, BASS_ChannelGetPosition(h, BASS_POS_BYTE)), seconds,
                        1.0 / c.tone.rate);
            // Decoding moves the position on by exactly what was handed out.
            std::vector<float> buf(2205 * c.tone.channels);
            const DWORD got = BASS_ChannelGetData(h, buf.data(), static_cast<DWORD>(buf.size() * 4));
            ASSERT_EQ(got, buf.size() * 4);
            EXPECT_EQ(BASS_ChannelGetPosition(h, BASS_POS_BYTE), at + got);
        }
        // Decoded to the end, the position is the length.
        std::vector<float> buf(65536);
        while (BASS_ChannelGetData(h, buf.data(), static_cast<DWORD>(buf.size() * 4)) != static_cast<DWORD>(-1)) {
        }
        EXPECT_EQ(BASS_ChannelGetPosition(h, BASS_POS_BYTE), length);
        EXPECT_TRUE(BASS_StreamFree(h));
    }
}

TEST_F(Positions, SeekOfAPausedChannelOnTheDeviceIsWhereItResumes) {
    const std::string file = fx.tone("tone.mp3", Tone{});
    HSTREAM h = BASS_StreamCreateFile(FALSE, file.c_str(), 0, 0, 0);
    ASSERT_NE(h, 0u) << BASS_ErrorGetCode();
    const QWORD length = BASS_ChannelGetLength(h, BASS_POS_BYTE);
    ASSERT_NE(length, kNoBytes);

    Event paused;
    ASSERT_TRUE(vptest::pauseAt(h, BASS_ChannelSeconds2Bytes(h, 0.25), paused));
    ASSERT_TRUE(BASS_ChannelPlay(h, FALSE));
    ASSERT_TRUE(paused.wait());
    // Paused by the mixer: what it mixed before is heard once the device has taken it, and the
    // 5 ms ramp down after it.
    const QWORD pausedAt = BASS_ChannelSeconds2Bytes(h, 0.25);
    const QWORD faded = BASS_ChannelSeconds2Bytes(h, 0.255);
    vptest::eventually([&] { return BASS_ChannelGetPosition(h, BASS_POS_BYTE) >= pausedAt; });
    EXPECT_GE(BASS_ChannelGetPosition(h, BASS_POS_BYTE), pausedAt);
    EXPECT_LE(BASS_ChannelGetPosition(h, BASS_POS_BYTE), faded + 4);

    const QWORD seekTo = BASS_ChannelSeconds2Bytes(h, 0.75);
    ASSERT_TRUE(BASS_ChannelSetPosition(h, seekTo, BASS_POS_BYTE)) << BASS_ErrorGetCode();
    EXPECT_EQ(BASS_ChannelGetPosition(h, BASS_POS_BYTE), seekTo);
    EXPECT_EQ(BASS_ChannelIsActive(h), static_cast<DWORD>(BASS_ACTIVE_PAUSED));

    Event ended;
    ASSERT_NE(BASS_ChannelSetSync(h, BASS_SYNC_END, 0,
                                  [](HSYNC, DWORD, DWORD, void* u) { static_cast<Event*>(u)->set(); }, &ended),
              0u);
    ASSERT_TRUE(BASS_ChannelPlay(h, FALSE));
    ASSERT_TRUE(ended.wait());
    EXPECT_EQ(BASS_ChannelGetPosition(h, BASS_POS_BYTE), length);
    session.finish();

    // Heard: the first quarter second, then from 0.75 s to the end; the seeked-over half is not.
    vptest::Wav out = vptest::readWav(session.capture());
    size_t sounding = 0;
    for (float v : out.channel(0))
        sounding += std::fabs(v) > 1e-3f;
    EXPECT_NEAR(static_cast<double>(sounding), 0.5 * 44100, 0.03 * 44100);
}

TEST_F(Positions, BadHandlesAndModesFailWithTheirCodes) {
    const std::string file = fx.tone("tone.wav", Tone{});
    HSTREAM h = BASS_StreamCreateFile(FALSE, file.c_str(), 0, 0, BASS_STREAM_DECODE);
    ASSERT_NE(h, 0u);
    EXPECT_EQ(BASS_ChannelGetLength(h, BASS_POS_MUSIC_ORDER), kNoBytes);
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_NOTAVAIL);
    EXPECT_EQ(BASS_ChannelGetPosition(h, BASS_POS_OGG), kNoBytes);
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_NOTAVAIL);
    EXPECT_FALSE(BASS_ChannelSetPosition(h, BASS_ChannelGetLength(h, BASS_POS_BYTE) + 4, BASS_POS_BYTE));
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_POSITION);
    ASSERT_TRUE(BASS_StreamFree(h));

    EXPECT_EQ(BASS_ChannelGetLength(h, BASS_POS_BYTE), kNoBytes);
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_HANDLE);
    EXPECT_EQ(BASS_ChannelGetPosition(h, BASS_POS_BYTE), kNoBytes);
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_HANDLE);
    EXPECT_LT(BASS_ChannelBytes2Seconds(h, 4), 0.0);
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_HANDLE);
}

} // namespace
