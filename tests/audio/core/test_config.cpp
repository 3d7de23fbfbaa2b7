// Configuration values and the per-thread error code.
#include "bass.h"

#include <gtest/gtest.h>

#include <thread>

namespace {

// Each case sets a kept option, reads it back, then restores the value it had before. Without the
// restore, later tests in the same process would not see the defaults that DefaultsAreUsable
// expects, such as SRC 1 and GVOL_STREAM 10000.
TEST(Config, KeptOptionsReadBackWhatWasSet) {
    struct Case {
        DWORD option;
        DWORD value;
    };
    const Case cases[] = {
        {BASS_CONFIG_DEV_DEFAULT, 1},   {BASS_CONFIG_BUFFER, 300},        {BASS_CONFIG_UPDATEPERIOD, 50},
        {BASS_CONFIG_NET_TIMEOUT, 2000}, {BASS_CONFIG_NET_READTIMEOUT, 900}, {BASS_CONFIG_NET_PREBUF, 50},
        {BASS_CONFIG_NET_BUFFER, 8000}, {BASS_CONFIG_SRC, 3},             {BASS_CONFIG_GVOL_STREAM, 5000},
    };
    for (const Case& c : cases) {
        DWORD before = BASS_GetConfig(c.option);
        EXPECT_TRUE(BASS_SetConfig(c.option, c.value)) << c.option;
        EXPECT_EQ(BASS_GetConfig(c.option), c.value) << c.option;
        BASS_SetConfig(c.option, before);
    }
}

TEST(Config, DefaultsAreUsable) {
    EXPECT_EQ(BASS_GetConfig(BASS_CONFIG_DEV_DEFAULT), 0u);
    EXPECT_EQ(BASS_GetConfig(BASS_CONFIG_SRC), 1u);
    EXPECT_GT(BASS_GetConfig(BASS_CONFIG_NET_TIMEOUT), 0u);
    EXPECT_GT(BASS_GetConfig(BASS_CONFIG_NET_BUFFER), 0u);
    EXPECT_EQ(BASS_GetConfig(BASS_CONFIG_GVOL_STREAM), 10000u);
}

// 0x7777 is not an option number: setting it fails with ILLTYPE and reading it answers -1. SRC is
// a known option, but 7 is out of its range, so it fails with ILLPARAM and the earlier value 1
// stays.
TEST(Config, UnknownOptionAndBadValueAreRefused) {
    EXPECT_FALSE(BASS_SetConfig(0x7777, 1));
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_ILLTYPE);
    EXPECT_EQ(BASS_GetConfig(0x7777), static_cast<DWORD>(-1));
    EXPECT_FALSE(BASS_SetConfig(BASS_CONFIG_SRC, 7));
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_ILLPARAM);
    EXPECT_EQ(BASS_GetConfig(BASS_CONFIG_SRC), 1u);
}

// The caller's buffer is changed after the set, yet the read-back still gives the first text, so
// the library holds its own copy. Setting null clears it, and reading it back then gives null.
TEST(Config, StringOptionsAreCopied) {
    std::string agent = "VelmorTest/1.0";
    ASSERT_TRUE(BASS_SetConfigPtr(BASS_CONFIG_NET_AGENT, agent.c_str()));
    agent[0] = 'X';
    EXPECT_STREQ(static_cast<const char*>(BASS_GetConfigPtr(BASS_CONFIG_NET_AGENT)), "VelmorTest/1.0");
    BASS_SetConfigPtr(BASS_CONFIG_NET_AGENT, nullptr);
    EXPECT_EQ(BASS_GetConfigPtr(BASS_CONFIG_NET_AGENT), nullptr);
}

// A failure leaves HANDLE on this thread. A new thread that only makes a successful call sees
// BASS_OK, and this thread's code is unchanged after the join. `other` starts at -2 so that a
// value the thread never wrote would show.
TEST(Errors, EachThreadKeepsItsOwnCode) {
    EXPECT_FALSE(BASS_ChannelPlay(0x12345, FALSE));
    ASSERT_EQ(BASS_ErrorGetCode(), BASS_ERROR_HANDLE);
    int other = -2;
    std::thread([&] {
        BASS_GetVersion();
        other = BASS_ErrorGetCode();
    }).join();
    EXPECT_EQ(other, BASS_OK);
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_HANDLE);
}

} // namespace
