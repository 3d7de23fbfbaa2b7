// What reaches the ear on device 0: linked channels join sample for sample, a pause or a volume
// change is heard at once although a second is queued, and a lost device plays on from where
// it stopped being heard. The fixtures are ramps whose every frame is different and never silent,
// so a capture shows each lost, repeated or extra frame.
#include "bass.h"
#include "support/fixtures.h"
#include "support/session.h"
#include "support/signal.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using std::chrono::milliseconds;

// Frame i of ramp `first`: 1000 + (first + i) % 20000, the same in every channel (16-bit).
int rampValue(int first, size_t i) { return 1000 + static_cast<int>((static_cast<size_t>(first) + i) % 20000); }

void putLE(std::vector<unsigned char>& b, uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i)
        b.push_back(static_cast<unsigned char>(v >> (8 * i)));
}

std::string rampWav(vptest::Fixtures& fx, const std::string& name, size_t frames, int rate, int channels,
                    int first) {
    std::vector<unsigned char> b;
    const uint32_t data = static_cast<uint32_t>(frames * static_cast<size_t>(channels) * 2);
    b.insert(b.end(), {'R', 'I', 'F', 'F'});
    putLE(b, 36 + data, 4);
    b.insert(b.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
    putLE(b, 16, 4);
    putLE(b, 1, 2);
    putLE(b, static_cast<uint32_t>(channels), 2);
    putLE(b, static_cast<uint32_t>(rate), 4);
    putLE(b, static_cast<uint32_t>(rate * channels * 2), 4);
    putLE(b, static_cast<uint32_t>(channels * 2), 2);
    putLE(b, 16, 2);
    b.insert(b.end(), {'d', 'a', 't', 'a'});
    putLE(b, data, 4);
    for (size_t i = 0; i < frames; ++i)
        for (int c = 0; c < channels; ++c)
            putLE(b, static_cast<uint32_t>(rampValue(first, i)), 2);
    return fx.bytes(name, b);
}

// The left channel of a capture as 16-bit values.
std::vector<int> left16(const vptest::Wav& wav) {
    std::vector<int> out;
    for (size_t f = 0; f < wav.frames(); ++f)
        out.push_back(static_cast<int>(std::lround(wav.samples[f * static_cast<size_t>(wav.channels)] * 32768.0f)));
    return out;
}

std::vector<int> withoutSilence(const std::vector<int>& x) {
    std::vector<int> out;
    for (int v : x)
        if (v != 0)
            out.push_back(v);
    return out;
}

// Where `heard` first differs from the ramp of `frames` frames starting at `first`, or lacks a
// frame of it; `frames` when it holds that ramp.
size_t firstMismatch(const std::vector<int>& heard, int first, size_t frames) {
    for (size_t i = 0; i < frames; ++i)
        if (i >= heard.size() || heard[i] != rampValue(first, i))
            return i;
    return frames;
}

// Device 0 writes whole blocks; after the last channel ends the block is filled with silence.
std::vector<int> withoutTrailingSilence(std::vector<int> x) {
    while (!x.empty() && x.back() == 0)
        x.pop_back();
    return x;
}

// Sets `ended` when the end of `h` is heard.
bool onEnd(HSTREAM h, vptest::Event& ended) {
    return BASS_ChannelSetSync(h, BASS_SYNC_END | BASS_SYNC_ONETIME, 0,
                               [](HSYNC, DWORD, DWORD, void* user) { static_cast<vptest::Event*>(user)->set(); },
                               &ended) != 0;
}

class Heard : public ::testing::Test {
protected:
    vptest::Fixtures fx;
};

TEST_F(Heard, LinkedChannelsJoinSampleForSample) {
    // Odd lengths, so no join falls on a period or block boundary by chance.
    const std::string a = rampWav(fx, "a.wav", 44100 + 17, 44100, 2, 0);
    const std::string b = rampWav(fx, "b.wav", 30011, 44100, 2, 44100 + 17);
    const std::string c = rampWav(fx, "c.wav", 777, 44100, 2, 44100 + 17 + 30011);
    vptest::NosoundSession s(fx.path("out.wav"));
    ASSERT_TRUE(s.ok());
    HSTREAM ha = BASS_StreamCreateFile(FALSE, a.c_str(), 0, 0, 0);
    HSTREAM hb = BASS_StreamCreateFile(FALSE, b.c_str(), 0, 0, 0);
    HSTREAM hc = BASS_StreamCreateFile(FALSE, c.c_str(), 0, 0, 0);
    ASSERT_TRUE(ha && hb && hc);
    ASSERT_TRUE(BASS_VP_ChannelSetNext(ha, hb));
    ASSERT_TRUE(BASS_VP_ChannelSetNext(hb, hc));
    vptest::Event aEnded;
    onEnd(ha, aEnded);
    vptest::Event cEnded;
    onEnd(hc, cEnded);
    ASSERT_TRUE(BASS_ChannelPlay(ha, TRUE));
    ASSERT_TRUE(aEnded.wait());
    EXPECT_EQ(BASS_ChannelIsActive(ha), static_cast<DWORD>(BASS_ACTIVE_STOPPED));
    ASSERT_TRUE(cEnded.wait());
    s.finish();
    const std::vector<int> heard = withoutTrailingSilence(left16(vptest::readWav(s.capture())));
    const size_t total = 44100 + 17 + 30011 + 777;
    EXPECT_EQ(firstMismatch(heard, 0, total), total);
    EXPECT_EQ(heard.size(), total);
}

TEST_F(Heard, LinkAcrossRateAndChannelsNeedsNoSilence) {
    vptest::Tone mono;
    mono.rate = 44100;
    mono.channels = 1;
    mono.seconds = 0.5;
    vptest::Tone stereo;
    stereo.rate = 48000;
    stereo.seconds = 0.5;
    const std::string a = fx.tone("a.wav", mono);
    const std::string b = fx.tone("b.wav", stereo);
    vptest::NosoundSession s(fx.path("out.wav"));
    ASSERT_TRUE(s.ok());
    HSTREAM ha = BASS_StreamCreateFile(FALSE, a.c_str(), 0, 0, 0);
    HSTREAM hb = BASS_StreamCreateFile(FALSE, b.c_str(), 0, 0, 0);
    ASSERT_TRUE(ha && hb);
    ASSERT_TRUE(BASS_VP_ChannelSetNext(ha, hb));
    vptest::Event ended;
    onEnd(hb, ended);
    ASSERT_TRUE(BASS_ChannelPlay(ha, TRUE));
    ASSERT_TRUE(ended.wait());
    s.finish();
    const vptest::Wav out = vptest::readWav(s.capture());
    const std::vector<float> left = out.channel(0);
    const size_t start = vptest::firstSound(left);
    const size_t end = vptest::endOfSound(left);
    // Both tones, resampled to 44.1 kHz, back to back: one second, give or take the resampler.
    EXPECT_NEAR(static_cast<double>(end - start), 44100.0, 64.0);
}

TEST_F(Heard, LinkErrors) {
    // Ten seconds in real time: the one that plays is still playing when it is linked.
    const std::string a = rampWav(fx, "a.wav", 10 * 44100, 44100, 2, 0);
    vptest::NosoundSession s(fx.path("out.wav"), 44100, 0, "1");
    ASSERT_TRUE(s.ok());
    HSTREAM ha = BASS_StreamCreateFile(FALSE, a.c_str(), 0, 0, 0);
    HSTREAM hb = BASS_StreamCreateFile(FALSE, a.c_str(), 0, 0, 0);
    HSTREAM decoding = BASS_StreamCreateFile(FALSE, a.c_str(), 0, 0, BASS_STREAM_DECODE);
    ASSERT_TRUE(ha && hb && decoding);
    struct Case {
        const char* what;
        DWORD handle, next;
        int error;
    };
    const Case cases[] = {
        {"unknown handle", 0x7fffffff, hb, BASS_ERROR_HANDLE},
        {"unknown next", ha, 0x7fffffff, BASS_ERROR_HANDLE},
        {"itself", ha, ha, BASS_ERROR_ILLPARAM},
        {"decoding next", ha, decoding, BASS_ERROR_DECODE},
        {"decoding first", decoding, ha, BASS_ERROR_DECODE},
    };
    for (const Case& c : cases) {
        EXPECT_FALSE(BASS_VP_ChannelSetNext(c.handle, c.next)) << c.what;
        EXPECT_EQ(BASS_ErrorGetCode(), c.error) << c.what;
    }
    ASSERT_TRUE(BASS_ChannelPlay(hb, FALSE));
    EXPECT_FALSE(BASS_VP_ChannelSetNext(ha, hb));
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_ALREADY);
    EXPECT_TRUE(BASS_VP_ChannelSetNext(ha, 0));  // no link is fine to remove
}

TEST_F(Heard, FreedNextIsNotPlayed) {
    const std::string a = rampWav(fx, "a.wav", 2000, 44100, 2, 0);
    const std::string b = rampWav(fx, "b.wav", 2000, 44100, 2, 5000);
    vptest::NosoundSession s(fx.path("out.wav"));
    ASSERT_TRUE(s.ok());
    HSTREAM ha = BASS_StreamCreateFile(FALSE, a.c_str(), 0, 0, 0);
    HSTREAM hb = BASS_StreamCreateFile(FALSE, b.c_str(), 0, 0, 0);
    ASSERT_TRUE(BASS_VP_ChannelSetNext(ha, hb));
    ASSERT_TRUE(BASS_StreamFree(hb));
    ASSERT_TRUE(vptest::playToEnd(ha));
    s.finish();
    const std::vector<int> heard = withoutSilence(left16(vptest::readWav(s.capture())));
    EXPECT_EQ(firstMismatch(heard, 0, 2000), 2000u);
}

// Real time from here on: what is queued but not heard is what these tests are about.
constexpr size_t kRampFrames = 3 * 44100;
// A change of level (a volume set at once, a pause, a resume) ramps over 5 ms.
constexpr size_t kLevelRamp = 44100 * 5 / 1000 + 1;

TEST_F(Heard, PauseIsHeardAtOnceAndResumeLosesNothing) {
    const std::string a = rampWav(fx, "a.wav", kRampFrames, 44100, 2, 0);
    vptest::NosoundSession s(fx.path("out.wav"), 44100, 0, "1");
    ASSERT_TRUE(s.ok());
    HSTREAM h = BASS_StreamCreateFile(FALSE, a.c_str(), 0, 0, 0);
    ASSERT_TRUE(h);
    // Paused when the mixer reaches one second, which is ahead of the ear by what is queued.
    vptest::Event paused;
    const QWORD mixedAt = BASS_ChannelSeconds2Bytes(h, 1.0);
    ASSERT_TRUE(vptest::pauseAt(h, mixedAt, paused));
    vptest::Event ended;
    onEnd(h, ended);
    ASSERT_TRUE(BASS_ChannelPlay(h, TRUE));
    ASSERT_TRUE(paused.wait());
    std::this_thread::sleep_for(milliseconds(1500));  // longer than anything queued
    const QWORD position = BASS_ChannelGetPosition(h, BASS_POS_BYTE);
    // Heard: less than was mixed; the position says how much.
    EXPECT_LT(position, mixedAt);
    ASSERT_TRUE(BASS_ChannelPlay(h, FALSE));
    ASSERT_TRUE(ended.wait());
    s.finish();
    // What was mixed ahead of the ear was dropped and played after the pause: not a frame is lost
    // or heard twice. The pause ramps down and the resume up, over kLevelRamp frames each, on
    // frames that follow each other; all else is the source as it was.
    const std::vector<int> heard = withoutSilence(left16(vptest::readWav(s.capture())));
    const size_t ramped = firstMismatch(heard, 0, kRampFrames);
    ASSERT_LT(ramped, kRampFrames) << "the pause was not heard";
    // Down to near silence before the pause, not cut off.
    const size_t faded = ramped + kLevelRamp - 2;
    ASSERT_LT(faded, heard.size());
    EXPECT_LT(heard[faded] * 10, rampValue(0, faded)) << "the pause at frame " << ramped << " did not ramp down";
    size_t same = ramped + 2 * kLevelRamp;
    while (same < heard.size() && same < kRampFrames && heard[same] == rampValue(0, same))
        ++same;
    EXPECT_EQ(same, kRampFrames) << "after the pause at frame " << ramped;
    EXPECT_EQ(heard.size(), kRampFrames);
}

TEST_F(Heard, VolumeChangeReachesWhatIsQueued) {
    const std::string a = rampWav(fx, "a.wav", kRampFrames, 44100, 2, 0);
    vptest::NosoundSession s(fx.path("out.wav"), 44100, 0, "1");
    ASSERT_TRUE(s.ok());
    HSTREAM h = BASS_StreamCreateFile(FALSE, a.c_str(), 0, 0, 0);
    ASSERT_TRUE(h);
    // Muted from the mixer's thread at two seconds: the queued part after the ear must be muted too.
    vptest::Event muted;
    ASSERT_TRUE(BASS_ChannelSetSync(h, BASS_SYNC_POS | BASS_SYNC_MIXTIME | BASS_SYNC_ONETIME,
                                    BASS_ChannelSeconds2Bytes(h, 2.0),
                                    [](HSYNC, DWORD channel, DWORD, void* user) {
                                        BASS_ChannelSetAttribute(channel, BASS_ATTRIB_VOL, 0);
                                        static_cast<vptest::Event*>(user)->set();
                                    },
                                    &muted));
    ASSERT_TRUE(vptest::playToEnd(h));
    ASSERT_TRUE(muted.isSet());
    s.finish();
    const std::vector<int> all = left16(vptest::readWav(s.capture()));
    size_t loud = 0;
    while (loud < all.size() && all[loud] != 0)
        ++loud;
    EXPECT_GT(loud, 0u);
    EXPECT_LT(loud, 2 * 44100u);                           // silent before the mixer got to 2 s
    // What was heard was the source, ramping down over its last kLevelRamp frames.
    EXPECT_GE(firstMismatch(all, 0, loud) + kLevelRamp, loud);
    EXPECT_TRUE(withoutSilence(std::vector<int>(all.begin() + static_cast<ptrdiff_t>(loud), all.end())).empty());
}

// Volume steps, a pause and a resume are heard without a click or a gap, and a stop ramps down.
TEST_F(Heard, ChangesRampWithoutClicksOrGaps) {
    vptest::Tone tone;
    tone.seconds = 10;
    const std::string sine = fx.tone("sine.wav", tone);
    const std::string capture = fx.path("out.wav");
    vptest::NosoundSession s(capture, 44100, 0, "1");
    ASSERT_TRUE(s.ok());
    std::string why;
    ASSERT_TRUE(vptest::playWithChanges(sine, &why)) << why;
    // The capture's size tells what has been heard, but it grows only while the device plays
    // something: silence keeps it going until 0.4 s past the stop have been heard.
    vptest::Tone quiet;
    quiet.amplitude = 0;
    quiet.seconds = 5;
    HSTREAM silence = BASS_StreamCreateFile(FALSE, fx.tone("silence.wav", quiet).c_str(), 0, 0, 0);
    ASSERT_TRUE(silence && BASS_ChannelPlay(silence, FALSE)) << BASS_ErrorGetCode();
    auto size = [&] {
        struct stat info {};
        return stat(capture.c_str(), &info) == 0 ? info.st_size : 0;
    };
    const auto stoppedAt = size();
    ASSERT_TRUE(vptest::eventually([&] { return size() >= stoppedAt + 44100 * 4 / 10; }));
    s.finish();
    const vptest::Wav out = vptest::readWav(capture);
    EXPECT_EQ(vptest::changeFaults(out.channel(0), out.rate, tone.frequency, tone.amplitude), "");
}

TEST_F(Heard, LostDeviceIsReportedOnceAndPlaysOnWhereItStopped) {
    const std::string a = rampWav(fx, "a.wav", kRampFrames, 44100, 2, 0);
    const std::string failFile = fx.path("lost");
    setenv(VP_NOSOUND_FAIL_ENV, failFile.c_str(), 1);
    vptest::NosoundSession s(fx.path("out.wav"), 44100, 0, "1");
    ASSERT_TRUE(s.ok());
    HSTREAM h = BASS_StreamCreateFile(FALSE, a.c_str(), 0, 0, 0);
    ASSERT_TRUE(h);
    static int failures;
    failures = 0;
    ASSERT_TRUE(BASS_ChannelSetSync(h, BASS_SYNC_DEV_FAIL, 0, [](HSYNC, DWORD, DWORD, void*) { ++failures; }, nullptr));
    // The device is lost once 0.7 s have been heard (a sync without MIXTIME fires then), however
    // slowly the test runs.
    vptest::Event heardSome;
    ASSERT_TRUE(BASS_ChannelSetSync(h, BASS_SYNC_POS | BASS_SYNC_ONETIME, BASS_ChannelSeconds2Bytes(h, 0.7),
                                    [](HSYNC, DWORD, DWORD, void* user) { static_cast<vptest::Event*>(user)->set(); },
                                    &heardSome));
    vptest::Event ended;
    onEnd(h, ended);
    ASSERT_TRUE(BASS_ChannelPlay(h, TRUE));
    ASSERT_TRUE(heardSome.wait());
    fclose(fopen(failFile.c_str(), "w"));
    std::this_thread::sleep_for(milliseconds(1500));  // several attempts to open it again fail
    unlink(failFile.c_str());
    ASSERT_TRUE(ended.wait());
    unsetenv(VP_NOSOUND_FAIL_ENV);
    s.finish();
    EXPECT_EQ(failures, 1);
    const std::vector<int> heard = withoutSilence(left16(vptest::readWav(s.capture())));
    // It goes on from the frame last heard: the few frames between the device's clock and the
    // library's estimate of it may be missing (more on a slow, loaded machine), none repeated.
    const size_t cut = firstMismatch(heard, 0, kRampFrames);
    ASSERT_LT(cut, heard.size());
    const int resumedAt = static_cast<int>(cut) + (heard[cut] - rampValue(0, cut) + 20000) % 20000;
    EXPECT_GE(resumedAt, static_cast<int>(cut));
    EXPECT_LE(resumedAt, static_cast<int>(cut) + 2205);  // 50 ms: the estimate runs on a clock
    const size_t rest = kRampFrames - static_cast<size_t>(resumedAt);
    EXPECT_EQ(firstMismatch(std::vector<int>(heard.begin() + static_cast<ptrdiff_t>(cut), heard.end()), resumedAt,
                            rest),
              rest);
}

} // namespace
