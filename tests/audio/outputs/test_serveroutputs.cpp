// The sound-server outputs (PulseAudio, PipeWire) driven directly, the way the device's output
// thread drives them, against a private server whose null sink is recorded: what is written must be
// heard, properties must show on the server, a drop must silence what was queued, and a server that
// dies, hangs or is missing must give error codes, never a hang.
#include "outputs/output.h"

#include "support/fixtures.h"
#include "support/signal.h"
#include "support/soundserver.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <cmath>
#include <functional>
#include <thread>

namespace {

using vptest::SoundServer;
using Clock = std::chrono::steady_clock;

struct ServerCase {
    const char* name;
    SoundServer::Kind kind;
    const vbass::OutputDriver* driver;
    const char* deviceName;
    bool removesProperties;  // PipeWire 0.3 keeps a node's key once set; only its value changes
};

const ServerCase kServers[] = {
    {"PulseAudio", SoundServer::Kind::PulseAudio, &vbass::kPulseDriver, "PulseAudio sound server", true},
    {"PipeWire", SoundServer::Kind::PipeWire, &vbass::kPipewireDriver, "PipeWire sound server", false},
};

void sleepMs(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

// Polls `done` until it holds; false after `seconds` (a hang guard, not a timing check).
bool eventually(const std::function<bool()>& done, double seconds = 15) {
    auto deadline = Clock::now() + std::chrono::duration<double>(seconds);
    while (!done()) {
        if (Clock::now() > deadline)
            return false;
        sleepMs(20);
    }
    return true;
}

// A sine in the output format, generated on the fly so that consecutive writes join smoothly.
class Sine {
public:
    Sine(const vbass::OutputFormat& format, double frequency, double amplitude)
        : format_(format), frequency_(frequency), amplitude_(amplitude) {}

    std::vector<unsigned char> next(size_t frames) {
        std::vector<unsigned char> out(frames * static_cast<size_t>(format_.bytesPerFrame()));
        unsigned char* p = out.data();
        for (size_t f = 0; f < frames; ++f, ++n_) {
            double v = amplitude_ * std::sin(2 * M_PI * frequency_ * static_cast<double>(n_) / format_.rate);
            for (int c = 0; c < format_.channels; ++c) {
                if (format_.bits == 8) {
                    *p++ = static_cast<unsigned char>(std::lround(128 + v * 127));
                } else {
                    auto s = static_cast<int16_t>(std::lround(v * 32767));
                    *p++ = static_cast<unsigned char>(s & 0xff);
                    *p++ = static_cast<unsigned char>((s >> 8) & 0xff);
                }
            }
        }
        return out;
    }

private:
    vbass::OutputFormat format_;
    double frequency_, amplitude_;
    size_t n_ = 0;
};

// Writes `seconds` of the sine the way the output thread does: no more than there is room for,
// paced by delay(). False when the output fails or stops taking sound (hang guard).
bool play(vbass::Output& out, Sine& sine, const vbass::OutputFormat& format, double seconds) {
    size_t left = static_cast<size_t>(seconds * format.rate);
    auto deadline = Clock::now() + std::chrono::duration<double>(seconds + 20);
    while (left > 0) {
        long queued = out.delay();
        if (queued < 0 || Clock::now() > deadline)
            return false;
        size_t room = out.bufferFrames() > static_cast<size_t>(queued) ? out.bufferFrames() - queued : 0;
        size_t n = std::min(room, left);
        if (n >= static_cast<size_t>(format.rate / 100) || n == left) {
            auto block = sine.next(n);
            if (!out.write(block.data(), n))
                return false;
            left -= n;
        }
        sleepMs(10);
    }
    return true;
}

// Waits until everything written has been heard.
bool drain(vbass::Output& out) {
    return eventually([&] { return out.delay() <= 0; }, 20) || out.delay() < 64;
}

// Waits until the recorder has taken in what the null sink played until now: the sink plays by
// the clock, silence when nothing else, so that is all it played since `since` (a moment at which
// the recording ran), and a tenth of a second more. The recorder may run late on a loaded machine.
// False after the hang guard.
bool recordedUntilNow(const std::string& wav, Clock::time_point since) {
    const double seconds = std::chrono::duration<double>(Clock::now() - since).count() + 0.1;
    const std::string raw = wav + ".raw";  // the recorder's bare samples, s16 stereo
    return eventually([&] {
        struct stat info {};
        return stat(raw.c_str(), &info) == 0 && static_cast<double>(info.st_size) / 4 >= seconds * 44100;
    }, 30);
}

// The sound part of a recording (left channel), with what the sink added around it cut off.
std::vector<float> heardPart(const vptest::Wav& wav, float threshold = 0.02f) {
    std::vector<float> left = wav.channel(0);
    size_t from = vptest::firstSound(left, threshold), to = vptest::endOfSound(left, threshold);
    if (from >= to)
        return {};
    return std::vector<float>(left.begin() + static_cast<long>(from), left.begin() + static_cast<long>(to));
}

// `key = "value"` (pactl) or `"key": "value"` (pw-dump).
bool hasProperty(const std::string& text, const std::string& key, const std::string& value) {
    return text.find(key + " = \"" + value + "\"") != std::string::npos
           || text.find("\"" + key + "\": \"" + value + "\"") != std::string::npos;
}

bool hasKey(const std::string& text, const std::string& key) {
    return text.find(key + " = ") != std::string::npos || text.find("\"" + key + "\":") != std::string::npos;
}

class ServerOutputs : public ::testing::TestWithParam<ServerCase> {
protected:
    void SetUp() override {
        if (!SoundServer::available(GetParam().kind))
            GTEST_SKIP() << GetParam().name << " is not installed";
        server_ = std::make_unique<SoundServer>(GetParam().kind);
        if (GetParam().kind == SoundServer::Kind::PipeWire && !server_->ok())
            GTEST_SKIP() << "a private PipeWire does not run here: " << server_->error();
        ASSERT_TRUE(server_->ok()) << server_->error() << "\n" << server_->log();
        server_->exportEnvironment();
    }

    std::unique_ptr<vbass::Output> open(vbass::OutputFormat& format, const vbass::OutputParams& params = {},
                                        int* errorOut = nullptr) {
        int error = 0;
        auto out = GetParam().driver->open("", format, params, &error);
        if (errorOut)
            *errorOut = error;
        return out;
    }

    vptest::Fixtures fx_;
    std::unique_ptr<SoundServer> server_;
};

struct FormatCase {
    int rate, channels, bits;
};

TEST_P(ServerOutputs, ToneWrittenIsHeardInEveryFormat) {
    const FormatCase formats[] = {{44100, 2, 16}, {22050, 1, 16}, {48000, 2, 8}};
    for (const auto& fc : formats) {
        SCOPED_TRACE(testing::Message() << fc.rate << " Hz, " << fc.channels << " ch, " << fc.bits << " bits");
        vbass::OutputFormat format;
        format.rate = fc.rate;
        format.channels = fc.channels;
        format.bits = fc.bits;
        auto out = open(format);
        ASSERT_TRUE(out);
        ASSERT_GT(out->bufferFrames(), 0u);
        EXPECT_EQ(out->framesPerSecond(), fc.rate);

        const std::string wav = fx_.path("tone.wav");
        ASSERT_TRUE(server_->startRecording(wav)) << server_->error();
        const auto recording = Clock::now();
        Sine sine(format, 440, 0.5);
        ASSERT_TRUE(play(*out, sine, format, 1.0));
        ASSERT_TRUE(drain(*out));
        ASSERT_TRUE(recordedUntilNow(wav, recording));
        ASSERT_TRUE(server_->stopRecording()) << server_->error();

        vptest::Wav rec = vptest::readWav(wav);
        ASSERT_EQ(rec.rate, 44100);
        std::vector<float> heard = heardPart(rec);
        ASSERT_FALSE(heard.empty()) << "nothing was heard";
        EXPECT_NEAR(vptest::zeroCrossingFrequency(heard, rec.rate), 440, 5);
        EXPECT_NEAR(vptest::toneAmplitude(heard, rec.rate, 440), 0.5, 0.06);
        // All of it, once: no block lost or repeated.
        EXPECT_NEAR(static_cast<double>(heard.size()) / rec.rate, 1.0, 0.05);
    }
}

TEST_P(ServerOutputs, PropertiesShowOnTheServerAndChangeWhilePlaying) {
    vbass::OutputFormat format;
    vbass::OutputParams params;
    params.properties = {{"application.name", "Velmor Test"},
                         {"application.icon_name", "velmor-test-icon"},
                         {"media.role", "music"},
                         {"media.name", "First Title"}};
    auto out = open(format, params);
    ASSERT_TRUE(out);
    Sine sine(format, 440, 0.2);
    ASSERT_TRUE(play(*out, sine, format, 0.2));

    std::string inputs;
    ASSERT_TRUE(eventually([&] { return hasProperty(inputs = server_->sinkInputs(), "media.name", "First Title"); }))
        << inputs;
    for (const auto& p : params.properties)
        EXPECT_TRUE(hasProperty(inputs, p.first, p.second)) << p.first << "\n" << inputs;

    // From another thread, as the player sets the title of the next track.
    std::thread([&] { out->setProperty("media.name", "Second Title"); }).join();
    EXPECT_TRUE(eventually([&] { return hasProperty(inputs = server_->sinkInputs(), "media.name", "Second Title"); }))
        << inputs;
    EXPECT_FALSE(hasProperty(inputs, "media.name", "First Title"));

    if (GetParam().removesProperties) {
        out->setProperty("application.icon_name", nullptr);
        EXPECT_TRUE(eventually([&] { return !hasKey(inputs = server_->sinkInputs(), "application.icon_name"); }))
            << inputs;
        EXPECT_TRUE(hasProperty(inputs, "media.role", "music"));
    }
}

TEST_P(ServerOutputs, DropSilencesWhatWasQueued) {
    vbass::OutputFormat format;
    vbass::OutputParams params;
    params.bufferMs = 2000;
    params.periodMs = 250;
    auto out = open(format, params);
    ASSERT_TRUE(out);
    const std::string wav = fx_.path("drop.wav");
    ASSERT_TRUE(server_->startRecording(wav)) << server_->error();
    const auto recording = Clock::now();

    // Two seconds of a low tone queued at once, dropped, then half a second of a high one.
    Sine low(format, 440, 0.5), high(format, 1760, 0.5);
    const size_t queued = std::min<size_t>(out->bufferFrames(), format.rate * 2);
    auto block = low.next(queued);
    const auto written = Clock::now();
    ASSERT_TRUE(out->write(block.data(), queued));
    sleepMs(100);
    out->drop();
    // As much of the low tone as played until the drop may be heard: a loaded machine may take
    // longer than the pause to get there.
    const double beforeDrop = std::chrono::duration<double>(Clock::now() - written).count();
    EXPECT_LT(out->delay(), static_cast<long>(queued / 2));
    ASSERT_TRUE(play(*out, high, format, 0.5));
    ASSERT_TRUE(drain(*out));
    ASSERT_TRUE(recordedUntilNow(wav, recording));
    ASSERT_TRUE(server_->stopRecording()) << server_->error();

    vptest::Wav rec = vptest::readWav(wav);
    std::vector<float> heard = heardPart(rec);
    ASSERT_FALSE(heard.empty());
    const double seconds = static_cast<double>(heard.size()) / rec.rate;
    EXPECT_LT(seconds, beforeDrop + 1.1) << "the dropped tone was heard";
    EXPECT_GT(seconds, 0.45);
    std::vector<float> tail(heard.end() - rec.rate / 4, heard.end());
    EXPECT_NEAR(vptest::toneAmplitude(tail, rec.rate, 1760), 0.5, 0.06);
}

TEST_P(ServerOutputs, KilledServerFailsTheOutputAndANewOneWorksWhenItIsBack) {
    vbass::OutputFormat format;
    auto out = open(format);
    ASSERT_TRUE(out);
    Sine sine(format, 440, 0.5);
    ASSERT_TRUE(play(*out, sine, format, 0.3));

    server_->kill();
    EXPECT_TRUE(eventually([&] { return out->delay() == -1; })) << "the output did not notice the server died";
    auto block = sine.next(1024);
    EXPECT_FALSE(out->write(block.data(), 1024));
    out->drop();
    out->setProperty("media.name", "nobody hears this");
    EXPECT_EQ(out->delay(), -1);
    out.reset();

    int error = 0;
    EXPECT_FALSE(open(format, {}, &error));
    EXPECT_EQ(error, BASS_ERROR_DRIVER);
    EXPECT_TRUE(GetParam().driver->list().empty());

    ASSERT_TRUE(server_->start()) << server_->error();
    out = open(format);
    ASSERT_TRUE(out);
    const std::string wav = fx_.path("again.wav");
    ASSERT_TRUE(server_->startRecording(wav)) << server_->error();
    const auto recording = Clock::now();
    ASSERT_TRUE(play(*out, sine, format, 0.5));
    ASSERT_TRUE(drain(*out));
    ASSERT_TRUE(recordedUntilNow(wav, recording));
    ASSERT_TRUE(server_->stopRecording());
    vptest::Wav rec = vptest::readWav(wav);
    EXPECT_NEAR(vptest::toneAmplitude(heardPart(rec), rec.rate, 440), 0.5, 0.06);
}

TEST_P(ServerOutputs, ListOffersTheServerWhileItRuns) {
    auto list = GetParam().driver->list();
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].name, GetParam().deviceName);
    EXPECT_EQ(list[0].driver, "");

    server_->kill();
    EXPECT_TRUE(GetParam().driver->list().empty());
}

TEST_P(ServerOutputs, RefusedFormatsAndDevicesAreErrors) {
    struct Case {
        const char* device;
        FormatCase format;
        int error;
    } cases[] = {
        {"", {44100, 0, 16}, BASS_ERROR_FORMAT},
        {"", {44100, 7, 16}, BASS_ERROR_FORMAT},
        {"", {44100, 2, 24}, BASS_ERROR_FORMAT},
        {"", {0, 2, 16}, BASS_ERROR_FORMAT},
        {"", {-44100, 2, 16}, BASS_ERROR_FORMAT},
        {"", {100000000, 2, 16}, BASS_ERROR_FORMAT},
        {"hw:0,0", {44100, 2, 16}, BASS_ERROR_DRIVER},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.device << " " << c.format.rate << "/" << c.format.channels << "/"
                                        << c.format.bits);
        vbass::OutputFormat format;
        format.rate = c.format.rate;
        format.channels = c.format.channels;
        format.bits = c.format.bits;
        int error = 0;
        EXPECT_FALSE(GetParam().driver->open(c.device, format, {}, &error));
        EXPECT_EQ(error, c.error);
    }
}

TEST_P(ServerOutputs, HungServerGivesAnErrorNotAHang) {
    // It accepts the connection and never answers.
    server_->freeze(true);
    vbass::OutputFormat format;
    int error = 0;
    EXPECT_FALSE(open(format, {}, &error));
    EXPECT_EQ(error, BASS_ERROR_DRIVER);
    server_->freeze(false);
    EXPECT_TRUE(open(format));
}

INSTANTIATE_TEST_SUITE_P(Servers, ServerOutputs, ::testing::ValuesIn(kServers),
                         [](const testing::TestParamInfo<ServerCase>& info) { return std::string(info.param.name); });

// No server at all: every driver says so at once, and prints nothing.
TEST(ServerOutputsWithoutServer, OpenAndListFail) {
    vptest::Fixtures fx;
    setenv("PULSE_SERVER", ("unix:" + fx.path("none")).c_str(), 1);
    setenv("PIPEWIRE_REMOTE", fx.path("none").c_str(), 1);
    for (const vbass::OutputDriver* driver : {&vbass::kPulseDriver, &vbass::kPipewireDriver}) {
        SCOPED_TRACE(driver->name);
        testing::internal::CaptureStderr();
        testing::internal::CaptureStdout();
        vbass::OutputFormat format;
        int error = 0;
        EXPECT_FALSE(driver->open("", format, {}, &error));
        EXPECT_EQ(error, BASS_ERROR_DRIVER);
        EXPECT_TRUE(driver->list().empty());
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    }
}

} // namespace
