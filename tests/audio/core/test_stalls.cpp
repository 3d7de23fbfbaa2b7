// A stream whose reads block (a slow network, here the caller's buffered file callbacks) must never
// hold up the output: it plays silence and reports STALLED while starved, and goes on afterwards.
#include "bass.h"
#include "support/fixtures.h"
#include "support/session.h"
#include "support/signal.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>

namespace {

using vptest::Event;
using vptest::Fixtures;
using vptest::Tone;

// File bytes that the test hands out: reads past `allowed` wait until the test allows more.
struct Gate {
    std::vector<unsigned char> data;
    size_t pos = 0;
    size_t allowed = 0;
    std::mutex mutex;
    std::condition_variable more;
    bool closed = false;

    void allow(size_t bytes) {
        std::lock_guard<std::mutex> lock(mutex);
        allowed = std::min(bytes, data.size());
        more.notify_all();
    }

    static void CALLBACK close(void* user) { static_cast<Gate*>(user)->closed = true; }
    static QWORD CALLBACK length(void* user) { return static_cast<Gate*>(user)->data.size(); }
    static DWORD CALLBACK read(void* buffer, DWORD length, void* user) {
        auto* g = static_cast<Gate*>(user);
        std::unique_lock<std::mutex> lock(g->mutex);
        g->more.wait(lock, [&] { return g->pos < g->allowed || g->pos >= g->data.size(); });
        size_t n = std::min<size_t>(length, g->allowed - std::min(g->pos, g->allowed));
        std::memcpy(buffer, g->data.data() + g->pos, n);
        g->pos += n;
        return static_cast<DWORD>(n);
    }
    static BOOL CALLBACK seek(QWORD offset, void* user) {
        auto* g = static_cast<Gate*>(user);
        std::lock_guard<std::mutex> lock(g->mutex);
        if (offset > g->data.size())
            return FALSE;
        g->pos = static_cast<size_t>(offset);
        return TRUE;
    }
};

const BASS_FILEPROCS kGateProcs = {Gate::close, Gate::length, Gate::read, Gate::seek};
// A live stream: no length, no going back.
const BASS_FILEPROCS kLiveProcs = {Gate::close, nullptr, Gate::read, nullptr};

// Every row that looks at a live source and refuses it has read from it; the row that takes the
// content must still see it from its first byte (MPEG audio is tried after Ogg looked).
TEST(Stalls, LiveUserFileDecodesWhicheverRowTakesIt) {
    Fixtures fx;
    vptest::NosoundSession session(fx.path("unused.wav"));
    ASSERT_TRUE(session.ok());
    struct Case {
        const char* file;
        DWORD ctype;
    };
    const Case cases[] = {{"live.mp3", BASS_CTYPE_STREAM_MP3}, {"live.ogg", BASS_CTYPE_STREAM_OGG}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        Gate gate;
        gate.data = vptest::readFile(fx.tone(c.file, Tone{}));
        gate.allow(gate.data.size());
        HSTREAM h = BASS_StreamCreateFileUser(STREAMFILE_BUFFER, BASS_STREAM_DECODE | BASS_SAMPLE_FLOAT,
                                              &kLiveProcs, &gate);
        ASSERT_NE(h, 0u) << BASS_ErrorGetCode();
        BASS_CHANNELINFO info;
        ASSERT_TRUE(BASS_ChannelGetInfo(h, &info));
        EXPECT_EQ(info.ctype, c.ctype);
        std::vector<float> all, buf(8192);
        for (DWORD got; (got = BASS_ChannelGetData(h, buf.data(), buf.size() * 4)) != DWORD(-1) && got > 0;)
            all.insert(all.end(), buf.begin(), buf.begin() + got / 4);
        std::vector<float> left(all.size() / 2);
        for (size_t i = 0; i < left.size(); ++i)
            left[i] = all[2 * i];
        // The whole second: a decoder that started late would lose its first frames or all of them.
        EXPECT_NEAR(static_cast<double>(left.size()), 44100, 1200);
        EXPECT_NEAR(vptest::toneAmplitude(left, 44100, 440), 0.5, 0.02);
        EXPECT_TRUE(BASS_StreamFree(h));
    }
}

TEST(Stalls, StarvedStreamStallsWithoutHoldingUpTheOtherChannels) {
    Fixtures fx;
    vptest::NosoundSession session(fx.path("capture.wav"));
    ASSERT_TRUE(session.ok());
    Tone slowTone;
    slowTone.frequency = 1000;
    Gate gate;
    gate.data = vptest::readFile(fx.tone("slow.wav", slowTone));
    gate.allow(44 + 4410 * 4);  // the header and 0.1 s
    HSTREAM slow = BASS_StreamCreateFileUser(STREAMFILE_BUFFER, 0, &kGateProcs, &gate);
    ASSERT_NE(slow, 0u) << BASS_ErrorGetCode();
    HSTREAM local = BASS_StreamCreateFile(FALSE, fx.tone("local.wav", Tone{}).c_str(), 0, 0, 0);
    ASSERT_NE(local, 0u);
    // One channel per side, so the capture shows each on its own.
    BASS_ChannelSetAttribute(local, BASS_ATTRIB_PAN, -1);
    BASS_ChannelSetAttribute(slow, BASS_ATTRIB_PAN, 1);

    Event slowEnded;
    BASS_ChannelSetSync(slow, BASS_SYNC_END, 0, [](HSYNC, DWORD, DWORD, void* u) { static_cast<Event*>(u)->set(); },
                        &slowEnded);
    ASSERT_TRUE(BASS_ChannelPlay(slow, FALSE));
    // The local channel plays to its end while the slow one waits in a blocked read.
    ASSERT_TRUE(vptest::playToEnd(local));
    EXPECT_EQ(BASS_ChannelIsActive(slow), static_cast<DWORD>(BASS_ACTIVE_STALLED));
    EXPECT_FALSE(slowEnded.isSet());

    gate.allow(gate.data.size());  // the data comes back
    ASSERT_TRUE(slowEnded.wait());
    EXPECT_EQ(BASS_ChannelIsActive(slow), static_cast<DWORD>(BASS_ACTIVE_STOPPED));
    EXPECT_EQ(BASS_ChannelGetPosition(slow, BASS_POS_BYTE), 44100u * 4);
    EXPECT_TRUE(BASS_StreamFree(slow));
    EXPECT_TRUE(gate.closed);
    session.finish();

    // All of both tones was heard: 1 s each, with the slow one's stall as silence in between.
    vptest::Wav out = vptest::readWav(session.capture());
    for (int side = 0; side < 2; ++side) {
        std::vector<float> x = out.channel(side);
        // At full speed the output may outrun the feeder now and then; that is silence, not loss.
        size_t sounding = 0;
        double energy = 0;
        for (float v : x) {
            if (std::fabs(v) > 1e-3f) {
                ++sounding;
                energy += double(v) * v;
            }
        }
        EXPECT_NEAR(static_cast<double>(sounding), 44100, 150) << side;  // a sine passes near 0 now and then
        EXPECT_NEAR(std::sqrt(energy / sounding), 0.5 / std::sqrt(2.0), 0.005) << side;
    }
}

} // namespace
