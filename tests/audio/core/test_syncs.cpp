// Syncs: where they fire, how often, on which thread, and freeing channels from callbacks.
#include "bass.h"
#include "support/fixtures.h"
#include "support/session.h"
#include "support/signal.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <thread>

namespace {

using vptest::Event;
using vptest::Fixtures;
using vptest::NosoundSession;
using vptest::Tone;

class Syncs : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(session.ok());
        file = fx.tone("tone.wav", Tone{});
        h = BASS_StreamCreateFile(FALSE, file.c_str(), 0, 0, 0);
        ASSERT_NE(h, 0u);
    }
    Fixtures fx;
    NosoundSession session{fx.path("capture.wav")};
    std::string file;
    HSTREAM h = 0;
};

struct Record {
    std::atomic<int> count{0};
    std::atomic<QWORD> heardAt{0};
    std::atomic<bool> onCallerThread{false};
    std::thread::id caller = std::this_thread::get_id();
    HSTREAM h = 0;
    Event done;
};

void CALLBACK recordSync(HSYNC, DWORD channel, DWORD, void* user) {
    auto* r = static_cast<Record*>(user);
    r->heardAt = BASS_ChannelGetPosition(channel, BASS_POS_BYTE);
    r->onCallerThread = std::this_thread::get_id() == r->caller;
    ++r->count;
    r->done.set();
}

TEST_F(Syncs, PosSyncFiresWhenHeardAndPlayingThroughLeavesNoGap) {
    Record pos;
    ASSERT_NE(BASS_ChannelSetSync(h, BASS_SYNC_POS, 22050 * 4, recordSync, &pos), 0u);
    ASSERT_TRUE(vptest::playToEnd(h));
    ASSERT_TRUE(pos.done.wait());
    EXPECT_EQ(pos.count, 1);
    EXPECT_FALSE(pos.onCallerThread);
    // Not before its point is heard.
    EXPECT_GE(pos.heardAt.load(), 22050u * 4);
    session.finish();

    std::vector<float> x = vptest::readWav(session.capture()).channel(0);
    size_t a = vptest::firstSound(x), b = vptest::endOfSound(x);
    EXPECT_NEAR(b - a, 44100, 2);
    // A 440 Hz sine at 0.5 steps by at most 2*pi*440*0.5/44100 = 0.031 per sample.
    EXPECT_LT(vptest::largestStep(x, a, b), 0.035);
}

TEST_F(Syncs, MixtimePosSyncActsOnTheExactSample) {
    // The callback mutes the channel; the capture must ramp down to silence from exactly that
    // frame, over 5 ms.
    const QWORD frame = 30000;
    ASSERT_NE(BASS_ChannelSetSync(h, BASS_SYNC_POS | BASS_SYNC_MIXTIME, frame * 4,
                                  [](HSYNC, DWORD channel, DWORD, void*) {
                                      BASS_ChannelSetAttribute(channel, BASS_ATTRIB_VOL, 0);
                                  },
                                  nullptr),
              0u);
    ASSERT_TRUE(vptest::playToEnd(h));
    session.finish();
    std::vector<float> x = vptest::readWav(session.capture()).channel(0);
    size_t a = vptest::firstSound(x);
    ASSERT_LT(a, 2u);  // the tone starts at its first frame (a sine starts at 0)
    const size_t end = vptest::endOfSound(x, 0);
    EXPECT_GT(end, frame);
    EXPECT_LE(end, frame + 44100 * 5 / 1000 + 1);
    // At full level up to the frame (a 0.5 sine peaks at 0.5 in every 100-frame cycle at 441 Hz or more).
    float peak = 0;
    for (size_t i = frame - 200; i < frame; ++i)
        peak = std::max(peak, std::fabs(x[i]));
    EXPECT_GT(peak, 0.45f);
}

TEST_F(Syncs, EndFiresOncePerPassAndOneTimeOnlyOnce) {
    Record end, once;
    ASSERT_NE(BASS_ChannelSetSync(h, BASS_SYNC_END, 0, recordSync, &end), 0u);
    ASSERT_NE(BASS_ChannelSetSync(h, BASS_SYNC_END | BASS_SYNC_ONETIME, 0, recordSync, &once), 0u);
    ASSERT_TRUE(vptest::playToEnd(h));
    // Playing an ended channel on, without restart, is no new pass.
    ASSERT_TRUE(BASS_ChannelPlay(h, FALSE));
    ASSERT_TRUE(vptest::playToEnd(h));
    session.finish();  // runs out every pending callback
    EXPECT_EQ(end.count, 2);
    EXPECT_EQ(once.count, 1);
}

TEST_F(Syncs, RemovedSyncDoesNotFire) {
    Record pos;
    HSYNC sync = BASS_ChannelSetSync(h, BASS_SYNC_POS, 100, recordSync, &pos);
    ASSERT_TRUE(BASS_ChannelRemoveSync(h, sync));
    EXPECT_FALSE(BASS_ChannelRemoveSync(h, sync));
    ASSERT_TRUE(vptest::playToEnd(h));
    session.finish();
    EXPECT_EQ(pos.count, 0);
}

TEST_F(Syncs, DecodingChannelFiresSyncsInTheCallersThreadAtTheirPoint) {
    HSTREAM d = BASS_StreamCreateFile(FALSE, file.c_str(), 0, 0, BASS_STREAM_DECODE);
    Record pos;
    ASSERT_NE(BASS_ChannelSetSync(d, BASS_SYNC_POS, 1000 * 4, recordSync, &pos), 0u);
    std::vector<char> buf(999 * 4);
    ASSERT_EQ(BASS_ChannelGetData(d, buf.data(), static_cast<DWORD>(buf.size())), buf.size());
    EXPECT_EQ(pos.count, 0);
    ASSERT_EQ(BASS_ChannelGetData(d, buf.data(), 8), 8u);
    EXPECT_EQ(pos.count, 1);
    EXPECT_TRUE(pos.onCallerThread);
}

TEST_F(Syncs, ChannelFreedInItsOwnEndCallback) {
    struct Ctx {
        HSTREAM h;
        std::atomic<BOOL> freed{FALSE};
        Event done;
    } ctx;
    ctx.h = h;
    ASSERT_NE(BASS_ChannelSetSync(h, BASS_SYNC_END, 0,
                                  [](HSYNC, DWORD, DWORD, void* u) {
                                      auto* c = static_cast<Ctx*>(u);
                                      c->freed = BASS_StreamFree(c->h);
                                      c->done.set();
                                  },
                                  &ctx),
              0u);
    ASSERT_TRUE(BASS_ChannelPlay(h, FALSE));
    ASSERT_TRUE(ctx.done.wait());
    EXPECT_TRUE(ctx.freed);
    EXPECT_EQ(BASS_ChannelIsActive(h), static_cast<DWORD>(BASS_ACTIVE_STOPPED));
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_HANDLE);
}

TEST_F(Syncs, FreeingFromAnotherThreadWaitsForTheRunningCallback) {
    struct Ctx {
        Event entered;
        std::atomic<bool> finished{false};
    } ctx;
    ASSERT_NE(BASS_ChannelSetSync(h, BASS_SYNC_POS, 0,
                                  [](HSYNC, DWORD, DWORD, void* u) {
                                      auto* c = static_cast<Ctx*>(u);
                                      c->entered.set();
                                      // Still busy with its user data when the free comes in.
                                      std::this_thread::sleep_for(std::chrono::milliseconds(100));
                                      c->finished = true;
                                  },
                                  &ctx),
              0u);
    ASSERT_TRUE(BASS_ChannelPlay(h, FALSE));
    ASSERT_TRUE(ctx.entered.wait());
    EXPECT_TRUE(BASS_StreamFree(h));
    // Free came back only after the callback was done: the caller may now drop the user data.
    EXPECT_TRUE(ctx.finished);
}

TEST_F(Syncs, AutoFreeStreamIsGoneAfterItsEnd) {
    HSTREAM a = BASS_StreamCreateFile(FALSE, file.c_str(), 0, 0, BASS_STREAM_AUTOFREE);
    ASSERT_NE(a, 0u);
    ASSERT_TRUE(vptest::playToEnd(a));
    // The free follows the END callbacks on the same thread; wait until it happened.
    EXPECT_TRUE(vptest::eventually([a] { return BASS_ChannelGetLength(a, BASS_POS_BYTE) == static_cast<QWORD>(-1); }));
    EXPECT_FALSE(BASS_ChannelPlay(a, TRUE));
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_HANDLE);
}

} // namespace
