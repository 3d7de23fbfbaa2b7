// What device 0 makes heard, read back from its capture: tone, level, device formats, resampling,
// pause/resume/restart.
#include "bass.h"
#include "support/fixtures.h"
#include "support/session.h"
#include "support/signal.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using vptest::Fixtures;
using vptest::NosoundSession;
using vptest::Tone;
using vptest::Wav;

// Plays `file` (with `volume`) to its end on device 0 and answers the capture.
Wav playFile(Fixtures& fx, const std::string& file, DWORD rate = 44100, DWORD deviceFlags = 0,
             float volume = 1, int src = -1) {
    NosoundSession s(fx.path("capture.wav"), rate, deviceFlags);
    if (!s.ok())
        return {};
    HSTREAM h = BASS_StreamCreateFile(FALSE, file.c_str(), 0, 0, 0);
    EXPECT_NE(h, 0u) << BASS_ErrorGetCode();
    EXPECT_TRUE(BASS_ChannelSetAttribute(h, BASS_ATTRIB_VOL, volume));
    if (src >= 0) {
        EXPECT_TRUE(BASS_ChannelSetAttribute(h, BASS_ATTRIB_SRC, static_cast<float>(src)));
    }
    EXPECT_TRUE(vptest::playToEnd(h));
    s.finish();
    return vptest::readWav(s.capture());
}

// The tone's part of a capture channel (silence before and after cut off).
std::vector<float> sounding(const std::vector<float>& x) {
    size_t a = vptest::firstSound(x), b = vptest::endOfSound(x);
    return a < b ? std::vector<float>(x.begin() + a, x.begin() + b) : std::vector<float>();
}

TEST(Playback, ToneComesOutWithItsFrequencyAmplitudeAndLength) {
    Fixtures fx;
    Wav out = playFile(fx, fx.tone("tone.wav", Tone{}));
    ASSERT_EQ(out.rate, 44100);
    ASSERT_EQ(out.channels, 2);
    ASSERT_EQ(out.bits, 16);
    for (int c = 0; c < 2; ++c) {
        std::vector<float> x = sounding(out.channel(c));
        EXPECT_NEAR(x.size(), 44100, 2);
        EXPECT_NEAR(vptest::zeroCrossingFrequency(x, 44100), 440, 0.5);
        EXPECT_NEAR(vptest::toneAmplitude(x, 44100, 440), 0.5, 0.005);
    }
}

TEST(Playback, VolumeHalfHalvesTheAmplitude) {
    Fixtures fx;
    Wav out = playFile(fx, fx.tone("tone.wav", Tone{}), 44100, 0, 0.5f);
    std::vector<float> x = sounding(out.channel(0));
    EXPECT_NEAR(vptest::toneAmplitude(x, 44100, 440), 0.25, 0.005);
}

TEST(Playback, GainAttributeScalesBesideTheVolume) {
    struct Case {
        float gainDb;   // as set
        float readBack; // clamped to the attribute's range
        float volume;
    };
    const Case cases[] = {
        {0, 0, 1},
        {-6, -6, 1},
        {-12, -12, 0.5f},
        {3, 3, 0.5f},             // 0.5 x 1.41 x 0.5: louder than the volume alone, still in range
        {-200, VP_GAIN_MIN_DB, 1},  // far below: clamped, as good as silent
        {100, VP_GAIN_MAX_DB, 0.02f},
    };
    Fixtures fx;
    const std::string file = fx.tone("tone.wav", Tone{});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.gainDb);
        NosoundSession s(fx.path("capture.wav"));
        ASSERT_TRUE(s.ok());
        HSTREAM h = BASS_StreamCreateFile(FALSE, file.c_str(), 0, 0, 0);
        ASSERT_NE(h, 0u);
        ASSERT_TRUE(BASS_ChannelSetAttribute(h, BASS_ATTRIB_VOL, c.volume));
        ASSERT_TRUE(BASS_ChannelSetAttribute(h, BASS_ATTRIB_VP_GAIN, c.gainDb));
        float volume = -1, gain = -1;
        ASSERT_TRUE(BASS_ChannelGetAttribute(h, BASS_ATTRIB_VOL, &volume));
        ASSERT_TRUE(BASS_ChannelGetAttribute(h, BASS_ATTRIB_VP_GAIN, &gain));
        EXPECT_EQ(volume, c.volume);
        EXPECT_EQ(gain, c.readBack);
        ASSERT_TRUE(vptest::playToEnd(h));
        s.finish();
        const double expected = 0.5 * c.volume * std::pow(10.0, c.readBack / 20.0);
        // The tone's second (the device starts with it); even the quietest case counts.
        std::vector<float> x = vptest::readWav(s.capture()).channel(0);
        ASSERT_GE(x.size(), 44100u);
        x.resize(44100);
        EXPECT_NEAR(vptest::toneAmplitude(x, 44100, 440), expected, 0.0002 + expected * 0.012);  // 0.1 dB
    }
    // Not a level: refused, and the gain stays.
    NosoundSession s(fx.path("capture.wav"));
    ASSERT_TRUE(s.ok());
    HSTREAM h = BASS_StreamCreateFile(FALSE, file.c_str(), 0, 0, 0);
    ASSERT_TRUE(BASS_ChannelSetAttribute(h, BASS_ATTRIB_VP_GAIN, -3));
    EXPECT_FALSE(BASS_ChannelSetAttribute(h, BASS_ATTRIB_VP_GAIN, NAN));
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_ILLPARAM);
    float gain = 0;
    ASSERT_TRUE(BASS_ChannelGetAttribute(h, BASS_ATTRIB_VP_GAIN, &gain));
    EXPECT_EQ(gain, -3);
}

TEST(Playback, LinkedChannelPlaysWithItsOwnGain) {
    Fixtures fx;
    const std::string file = fx.tone("tone.wav", Tone{});
    NosoundSession s(fx.path("capture.wav"));
    ASSERT_TRUE(s.ok());
    HSTREAM a = BASS_StreamCreateFile(FALSE, file.c_str(), 0, 0, 0);
    HSTREAM b = BASS_StreamCreateFile(FALSE, file.c_str(), 0, 0, 0);
    ASSERT_TRUE(a && b);
    ASSERT_TRUE(BASS_ChannelSetAttribute(a, BASS_ATTRIB_VP_GAIN, -6));
    ASSERT_TRUE(BASS_ChannelSetAttribute(b, BASS_ATTRIB_VP_GAIN, -12));
    ASSERT_TRUE(BASS_VP_ChannelSetNext(a, b));
    vptest::Event ended;
    ASSERT_TRUE(BASS_ChannelSetSync(b, BASS_SYNC_END, 0, [](HSYNC, DWORD, DWORD, void* user) {
        static_cast<vptest::Event*>(user)->set();
    }, &ended));
    ASSERT_TRUE(BASS_ChannelPlay(a, TRUE));
    ASSERT_TRUE(ended.wait());
    s.finish();
    std::vector<float> x = sounding(vptest::readWav(s.capture()).channel(0));
    ASSERT_NEAR(x.size(), 2 * 44100, 4);
    const std::vector<float> first(x.begin() + 4410, x.begin() + 39690);
    const std::vector<float> second(x.begin() + 48510, x.begin() + 83790);
    EXPECT_NEAR(vptest::toneAmplitude(first, 44100, 440), 0.5 * std::pow(10.0, -6 / 20.0), 0.003);
    EXPECT_NEAR(vptest::toneAmplitude(second, 44100, 440), 0.5 * std::pow(10.0, -12 / 20.0), 0.0015);
}

TEST(Playback, DeviceFormatsAreHonoured) {
    struct Case {
        DWORD rate;
        DWORD flags;
        int channels;
        int bits;
    };
    const Case cases[] = {
        {44100, BASS_DEVICE_8BITS, 2, 8},
        {44100, BASS_DEVICE_MONO, 1, 16},
        {48000, 0, 2, 16},
        {22050, BASS_DEVICE_MONO | BASS_DEVICE_8BITS, 1, 8},
    };
    Fixtures fx;
    const std::string file = fx.tone("tone.wav", Tone{});
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.rate) + "/" + std::to_string(c.flags));
        Wav out = playFile(fx, file, c.rate, c.flags);
        ASSERT_EQ(out.rate, static_cast<int>(c.rate));
        EXPECT_EQ(out.channels, c.channels);
        EXPECT_EQ(out.bits, c.bits);
        std::vector<float> x = sounding(out.channel(0));
        EXPECT_NEAR(x.size(), c.rate, 0.002 * c.rate);
        EXPECT_NEAR(vptest::zeroCrossingFrequency(x, static_cast<int>(c.rate)), 440, 1);
        EXPECT_NEAR(vptest::toneAmplitude(x, static_cast<int>(c.rate), 440), 0.5, c.bits == 8 ? 0.02 : 0.005);
    }
}

TEST(Playback, ResamplingKeepsPitchLengthAndLevelAtEveryQuality) {
    Fixtures fx;
    Tone t;
    t.rate = 22050;
    t.frequency = 1000;
    const std::string file = fx.tone("tone22.wav", t);
    for (int src : {0, 1, 2, 4, 6}) {
        SCOPED_TRACE(src);
        Wav out = playFile(fx, file, 44100, 0, 1, src);
        std::vector<float> x = sounding(out.channel(0));
        EXPECT_NEAR(x.size(), 44100, 64);
        EXPECT_NEAR(vptest::zeroCrossingFrequency(x, 44100), 1000, 1);
        EXPECT_NEAR(vptest::toneAmplitude(x, 44100, 1000), 0.5, 0.01);
    }
}

TEST(Playback, ResamplingQualityCanChangeWhilePlaying) {
    Fixtures fx;
    Tone t;
    t.rate = 22050;
    NosoundSession s(fx.path("capture.wav"));
    ASSERT_TRUE(s.ok());
    HSTREAM h = BASS_StreamCreateFile(FALSE, fx.tone("tone22.wav", t).c_str(), 0, 0, 0);
    ASSERT_NE(h, 0u);
    // From the shortest filter to the longest and back, at exact points of the stream.
    auto setSrc = [](HSYNC, DWORD channel, DWORD, void* user) {
        float* next = static_cast<float*>(user);
        BASS_ChannelSetAttribute(channel, BASS_ATTRIB_SRC, *next);
    };
    float six = 6, zero = 0;
    BASS_ChannelSetAttribute(h, BASS_ATTRIB_SRC, 1);
    // 4100: just after the resampler has let go of older input.
    BASS_ChannelSetSync(h, BASS_SYNC_POS | BASS_SYNC_MIXTIME, 4100 * 4, setSrc, &six);
    BASS_ChannelSetSync(h, BASS_SYNC_POS | BASS_SYNC_MIXTIME, 16000 * 4, setSrc, &zero);
    ASSERT_TRUE(vptest::playToEnd(h));
    s.finish();
    std::vector<float> x = sounding(vptest::readWav(s.capture()).channel(0));
    EXPECT_NEAR(x.size(), 44100, 64);
    EXPECT_NEAR(vptest::zeroCrossingFrequency(x, 44100), 440, 1);
}

// At the device's rate frames go straight through; leaving that rate and coming back, at exact
// points, keeps the sound continuous (the longest filter finds real history when it starts).
TEST(Playback, PlaybackRateCanLeaveAndRejoinTheDeviceRate) {
    Fixtures fx;
    NosoundSession s(fx.path("capture.wav"));
    ASSERT_TRUE(s.ok());
    HSTREAM h = BASS_StreamCreateFile(FALSE, fx.tone("tone.wav", Tone{}).c_str(), 0, 0, 0);
    ASSERT_NE(h, 0u);
    auto setFreq = [](HSYNC, DWORD channel, DWORD, void* user) {
        BASS_ChannelSetAttribute(channel, BASS_ATTRIB_FREQ, *static_cast<float*>(user));
    };
    float slower = 33075, native = 0;
    BASS_ChannelSetAttribute(h, BASS_ATTRIB_SRC, 6);
    BASS_ChannelSetSync(h, BASS_SYNC_POS | BASS_SYNC_MIXTIME, 10000 * 4, setFreq, &slower);
    BASS_ChannelSetSync(h, BASS_SYNC_POS | BASS_SYNC_MIXTIME, 20000 * 4, setFreq, &native);
    ASSERT_TRUE(vptest::playToEnd(h));
    s.finish();
    std::vector<float> x = sounding(vptest::readWav(s.capture()).channel(0));
    // 10000 frames, then 10000 played at 3/4 speed, then the remaining 24100.
    EXPECT_NEAR(x.size(), 10000 + 13333 + 24100, 64);
    // A 440 Hz sine of 0.5 steps by at most 0.031 per sample; a gap or a jump would step further.
    EXPECT_LT(vptest::largestStep(x, 0, x.size()), 0.04);
}

TEST(Playback, SincResamplingLeavesLessDistortionThanLinear) {
    Fixtures fx;
    Tone t;
    t.rate = 22050;
    t.frequency = 5000;  // high enough for linear interpolation to show its images
    const std::string file = fx.tone("tone22.wav", t);
    auto residual = [&](int src) {
        Wav out = playFile(fx, file, 44100, 0, 1, src);
        std::vector<float> x = sounding(out.channel(0));
        // Image of the tone that interpolation leaves at 22050 - 5000 Hz.
        return vptest::toneAmplitude(x, 44100, 22050 - 5000);
    };
    double linear = residual(0), sinc = residual(3);
    EXPECT_LT(sinc, linear / 10);
    EXPECT_LT(sinc, 0.001);
}

TEST(Playback, PauseResumeAndRestart) {
    Fixtures fx;
    NosoundSession s(fx.path("capture.wav"));
    ASSERT_TRUE(s.ok());
    HSTREAM h = BASS_StreamCreateFile(FALSE, fx.tone("tone.wav", Tone{}).c_str(), 0, 0, 0);
    ASSERT_NE(h, 0u);
    vptest::Event paused;
    ASSERT_TRUE(vptest::pauseAt(h, 22050 * 4, paused));
    ASSERT_TRUE(BASS_ChannelPlay(h, FALSE));
    ASSERT_TRUE(paused.wait());
    EXPECT_EQ(BASS_ChannelIsActive(h), static_cast<DWORD>(BASS_ACTIVE_PAUSED));
    // Where it paused, after the 5 ms ramp down.
    EXPECT_GE(BASS_ChannelGetPosition(h, BASS_POS_BYTE), 22050u * 4);
    EXPECT_LE(BASS_ChannelGetPosition(h, BASS_POS_BYTE), (22050u + 44100 * 5 / 1000 + 1) * 4);
    EXPECT_FALSE(BASS_ChannelPause(h));
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_ALREADY);

    vptest::Event ended;
    BASS_ChannelSetSync(h, BASS_SYNC_END, 0, [](HSYNC, DWORD, DWORD, void* u) { static_cast<vptest::Event*>(u)->set(); },
                        &ended);
    ASSERT_TRUE(BASS_ChannelPlay(h, FALSE));  // resume where it paused
    ASSERT_TRUE(ended.wait());
    EXPECT_EQ(BASS_ChannelIsActive(h), static_cast<DWORD>(BASS_ACTIVE_STOPPED));
    ASSERT_TRUE(vptest::playToEnd(h));  // restart from the beginning
    s.finish();

    // Heard: the first half, the second half, then the whole tone again: 2 s of tone in all.
    Wav out = vptest::readWav(s.capture());
    std::vector<float> x = out.channel(0);
    size_t tone = 0;
    for (float v : x)
        tone += std::fabs(v) > 1e-3f;
    EXPECT_NEAR(static_cast<double>(tone), 2 * 44100, 300);  // a sine passes near zero now and then
    // The restarted pass is the whole tone from its start.
    std::vector<float> last = sounding(x);
    ASSERT_GT(last.size(), 44100u);
    last.erase(last.begin(), last.end() - 44100);
    EXPECT_NEAR(vptest::toneAmplitude(last, 44100, 440), 0.5, 0.005);
}

} // namespace
