// Changes while playing through the library on a private sound server whose null sink is recorded:
// volume steps, a pause and a resume on a sine are heard without a click or a gap, however the
// output queues its sound.
#include "bass.h"

#include "support/fixtures.h"
#include "support/session.h"
#include "support/signal.h"
#include "support/soundserver.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <string>

namespace {

using vptest::SoundServer;

struct ServerCase {
    const char* name;
    SoundServer::Kind kind;
    const char* driver;  // BASS_GetDeviceInfo(1).driver once device 1 opened it
};

const ServerCase kServers[] = {
    {"PulseAudio", SoundServer::Kind::PulseAudio, "pulse"},
    {"PipeWire", SoundServer::Kind::PipeWire, "pipewire"},
};

class ServerChanges : public ::testing::TestWithParam<ServerCase> {};

TEST_P(ServerChanges, VolumeStepsPauseAndResumeMakeNoClickOrGap) {
    if (!SoundServer::available(GetParam().kind))
        GTEST_SKIP() << GetParam().name << " is not installed";
    SoundServer server(GetParam().kind);
    if (GetParam().kind == SoundServer::Kind::PipeWire && !server.ok())
        GTEST_SKIP() << "a private PipeWire does not run here: " << server.error();
    ASSERT_TRUE(server.ok()) << server.error() << "\n" << server.log();
    server.exportEnvironment();

    vptest::Fixtures fx;
    vptest::Tone tone;
    tone.seconds = 10;
    const std::string sine = fx.tone("sine.wav", tone);
    ASSERT_TRUE(BASS_Init(1, 44100, 0, nullptr, nullptr)) << BASS_ErrorGetCode();
    BASS_DEVICEINFO info{};
    ASSERT_TRUE(BASS_GetDeviceInfo(1, &info));
    EXPECT_STREQ(info.driver, GetParam().driver);

    const std::string wav = fx.path("heard.wav");
    ASSERT_TRUE(server.startRecording(wav)) << server.error();
    std::string why;
    const bool played = vptest::playWithChanges(sine, &why);
    // The recorder's raw samples tell what it took in: wait for 0.3 s past the stop.
    const std::string raw = wav + ".raw";
    auto size = [&] {
        struct stat st {};
        return stat(raw.c_str(), &st) == 0 ? st.st_size : 0;
    };
    const auto stoppedAt = size();
    const bool recorded = vptest::eventually([&] { return size() >= stoppedAt + 44100 * 4 * 3 / 10; }, 30);
    BASS_Free();
    ASSERT_TRUE(played) << why;
    ASSERT_TRUE(recorded);
    ASSERT_TRUE(server.stopRecording()) << server.error();

    const vptest::Wav rec = vptest::readWav(wav);
    EXPECT_EQ(vptest::changeFaults(rec.channel(0), rec.rate, tone.frequency, tone.amplitude), "");
}

INSTANTIATE_TEST_SUITE_P(Servers, ServerChanges, ::testing::ValuesIn(kServers),
                         [](const testing::TestParamInfo<ServerCase>& info) { return std::string(info.param.name); });

} // namespace
