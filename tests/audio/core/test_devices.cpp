// The device list, initialising and freeing devices, and an ALSA PCM ("null") as a device.
#include "bass.h"
#include "support/fixtures.h"
#include "support/session.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// The number of the ALSA PCM named `driver`, or -1.
int findDevice(const std::string& driver) {
    // Walks device numbers from 0 until BASS_GetDeviceInfo fails, which marks the end of the list.
    // Entries with a null driver, such as "Default" before it is initialised, never match.
    BASS_DEVICEINFO info;
    for (DWORD i = 0; BASS_GetDeviceInfo(i, &info); ++i)
        if (info.driver && driver == info.driver)
            return static_cast<int>(i);
    return -1;
}

// Expected order: 0 is "No sound", 1 is "Default", then the PCMs, with ALSA's "default" before its
// "null". A number past the end fails with DEVICE.
TEST(Devices, ListStartsWithNoSoundAndDefaultThenTheOutputsDevices) {
    BASS_DEVICEINFO info;
    ASSERT_TRUE(BASS_GetDeviceInfo(0, &info));
    EXPECT_STREQ(info.name, "No sound");
    ASSERT_TRUE(BASS_GetDeviceInfo(1, &info));
    EXPECT_STREQ(info.name, "Default");
    EXPECT_EQ(info.driver, nullptr);  // names the output it opened once initialised
    EXPECT_TRUE(info.flags & BASS_DEVICE_DEFAULT);
    // ALSA's own devices come after the sound servers', its "default" first.
    EXPECT_GT(findDevice("default"), 1);
    EXPECT_GT(findDevice("null"), findDevice("default"));
    EXPECT_FALSE(BASS_GetDeviceInfo(100000, &info));
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_DEVICE);
}

TEST(Devices, InitTwiceFreeTwiceAndBadNumbers) {
    // BASS_Free before any BASS_Init fails with INIT, and so does an unknown device number (DEVICE
    // here); neither changes any state.
    EXPECT_FALSE(BASS_Free());
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_INIT);
    EXPECT_FALSE(BASS_Init(100000, 44100, 0, nullptr, nullptr));
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_DEVICE);

    // Device 0 is the "No sound" entry. A second BASS_Init while it is up fails with ALREADY
    // instead of reopening it.
    ASSERT_TRUE(BASS_Init(0, 44100, BASS_DEVICE_LATENCY, nullptr, nullptr));
    EXPECT_FALSE(BASS_Init(0, 44100, 0, nullptr, nullptr));
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_ALREADY);
    EXPECT_EQ(BASS_GetDevice(), 0u);
    BASS_INFO info;
    ASSERT_TRUE(BASS_GetInfo(&info));
    EXPECT_EQ(info.freq, 44100u);
    EXPECT_EQ(info.speakers, 2u);
    EXPECT_GT(info.latency, 0u);
    BASS_DEVICEINFO dev;
    ASSERT_TRUE(BASS_GetDeviceInfo(0, &dev));
    EXPECT_TRUE(dev.flags & BASS_DEVICE_INIT);
    // After one successful Free nothing is initialised, so a second Free and SetDevice both fail
    // with INIT.
    EXPECT_TRUE(BASS_Free());
    EXPECT_FALSE(BASS_Free());
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_INIT);
    EXPECT_FALSE(BASS_SetDevice(0));
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_INIT);
}

// This test never calls BASS_Init, so even a decoding stream, which outputs nothing, is refused
// with INIT.
TEST(Devices, StreamsNeedAnInitialisedDevice) {
    vptest::Fixtures fx;
    const std::string file = fx.tone("tone.wav", vptest::Tone{});
    EXPECT_EQ(BASS_StreamCreateFile(FALSE, file.c_str(), 0, 0, BASS_STREAM_DECODE), 0u);
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_INIT);
}

TEST(Devices, FreeReleasesTheDevicesChannels) {
    vptest::Fixtures fx;
    const std::string file = fx.tone("tone.wav", vptest::Tone{});
    ASSERT_TRUE(BASS_Init(0, 44100, 0, nullptr, nullptr));
    HSTREAM h = BASS_StreamCreateFile(FALSE, file.c_str(), 0, 0, 0);
    ASSERT_NE(h, 0u);
    // Freeing the device also frees its channels, so the handle is no longer valid (HANDLE), even
    // though the channel was still playing.
    ASSERT_TRUE(BASS_ChannelPlay(h, FALSE));  // real time: still playing when freed
    ASSERT_TRUE(BASS_Free());
    EXPECT_FALSE(BASS_ChannelStop(h));
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_HANDLE);
}

TEST(Devices, AlsaNullPcmPlaysAStreamToItsEnd) {
    // Greater than 1 places the "null" PCM after "No sound" and "Default"; below that it was not
    // found.
    const int null = findDevice("null");
    ASSERT_GT(null, 1);
    vptest::Fixtures fx;
    vptest::Tone t;
    t.seconds = 0.3;
    const std::string file = fx.tone("tone.wav", t);
    ASSERT_TRUE(BASS_Init(null, 44100, BASS_DEVICE_FREQ | BASS_DEVICE_LATENCY, nullptr, nullptr))
        << BASS_ErrorGetCode();
    EXPECT_EQ(BASS_GetDevice(), static_cast<DWORD>(null));
    HSTREAM h = BASS_StreamCreateFile(FALSE, file.c_str(), 0, 0, 0);
    ASSERT_NE(h, 0u);
    EXPECT_TRUE(vptest::playToEnd(h));
    EXPECT_EQ(BASS_ChannelGetDevice(h), static_cast<DWORD>(null));
    EXPECT_TRUE(BASS_Free());
}

TEST(Devices, UnopenablePcmFailsWithAPublishedError) {
    // Without a sound server "jack" (or "oss") cannot be opened; whichever the list has.
    int dev = findDevice("jack");
    if (dev < 0)
        dev = findDevice("oss");
    if (dev < 0)
        GTEST_SKIP() << "no PCM that fails here";
    // A successful open means this machine runs the server, so the test is skipped rather than
    // failed; the device is freed first so later tests can initialise.
    if (BASS_Init(dev, 44100, 0, nullptr, nullptr)) {
        BASS_Free();
        GTEST_SKIP() << "this machine can open it";
    }
    const int code = BASS_ErrorGetCode();
    // Any of the three published codes is accepted, because which one comes back depends on how
    // the open fails on this machine.
    EXPECT_TRUE(code == BASS_ERROR_DRIVER || code == BASS_ERROR_FORMAT || code == BASS_ERROR_BUSY) << code;
}

} // namespace
