// The FFmpeg plugin through its own C interface, as the host drives it: exact seeking, live
// (non-seekable) input, leaving the built-in formats alone, and damaged input.
#include "bass.h"
#include "bass_plugin.h"
#include "support/fixtures.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<unsigned char>;

Bytes fileBytes(const std::string& name) {
    return vptest::readFile(std::string(VP_PLUGIN_FIXTURES) + "/" + name);
}

const vbass_plugin* ffmpegPlugin() {
    static const vbass_plugin* plugin = [] {
        void* library = dlopen(VP_FFMPEG_PLUGIN, RTLD_NOW | RTLD_LOCAL);
        auto entry = library ? reinterpret_cast<vbass_plugin_entry_fn>(dlsym(library, VBASS_PLUGIN_ENTRY_NAME)) : nullptr;
        return entry ? entry() : nullptr;
    }();
    return plugin;
}

// Bytes in memory behind the plugin's callbacks. Live: no size, no seeking, reads in odd small
// pieces, as a network stream delivers them.
class Input {
public:
    Input(Bytes bytes, bool live) : bytes_(std::move(bytes)), live_(live) {
        io_.user = this;
        io_.read = [](void* user, void* buffer, size_t size) { return static_cast<Input*>(user)->read(buffer, size); };
        io_.seek = [](void* user, uint64_t offset) -> int {
            auto* self = static_cast<Input*>(user);
            if (self->live_ || offset > self->bytes_.size()) return 0;
            self->pos_ = offset;
            return 1;
        };
        io_.tell = [](void* user) -> uint64_t { return static_cast<Input*>(user)->pos_; };
        io_.size = [](void* user) -> int64_t {
            auto* self = static_cast<Input*>(user);
            return self->live_ ? -1 : static_cast<int64_t>(self->bytes_.size());
        };
    }
    const vbass_plugin_io* io() const { return &io_; }

private:
    size_t read(void* buffer, size_t size) {
        size_t n = std::min(size, bytes_.size() - pos_);
        if (live_) n = std::min<size_t>(n, 1021);
        std::memcpy(buffer, bytes_.data() + pos_, n);
        pos_ += n;
        return n;
    }

    Bytes bytes_;
    bool live_;
    uint64_t pos_ = 0;
    vbass_plugin_io io_{};
};

// An open decoder with its input, closed on destruction.
struct Decoding {
    Input input;
    vbass_plugin_stream stream{};
    vbass_plugin_decoder* decoder = nullptr;

    Decoding(Bytes bytes, bool live = false) : input(std::move(bytes), live) {
        decoder = ffmpegPlugin()->open(input.io(), 0, &stream);
    }
    ~Decoding() {
        if (decoder) ffmpegPlugin()->close(decoder);
    }
    std::vector<float> read(size_t frames) {
        std::vector<float> out(frames * stream.channels);
        size_t got = ffmpegPlugin()->read(decoder, out.data(), frames);
        out.resize(got * stream.channels);
        return out;
    }
    std::vector<float> readAll() {
        std::vector<float> all;
        for (std::vector<float> block; !(block = read(4000)).empty();) all.insert(all.end(), block.begin(), block.end());
        return all;
    }
};

class FfmpegPlugin : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_NE(nullptr, ffmpegPlugin()) << "cannot load " << VP_FFMPEG_PLUGIN; }
};

TEST_F(FfmpegPlugin, SeeksLandOnTheExactFrame) {
    struct Case {
        const char* file;
        float tolerance;  // lossy decoders may differ in the last bits after a fresh start
    };
    const Case cases[] = {{"sine.flac", 0}, {"sine.wv", 0},      {"sine.tta", 0},     {"alac.m4a", 0},
                          {"sine.opus", 1e-4f}, {"sine.m4a", 1e-4f}, {"sine.wma", 1e-4f}, {"sine.aac", 1e-4f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        Decoding d(fileBytes(c.file));
        ASSERT_NE(nullptr, d.decoder);
        const size_t channels = d.stream.channels;
        const std::vector<float> all = d.readAll();
        const int64_t total = static_cast<int64_t>(all.size() / channels);
        ASSERT_GT(total, 100000);
        // Backwards and forwards, near the start (inside the decoder's pre-roll), across packet
        // boundaries, and at the very end.
        for (int64_t target : {total / 2 + 7, int64_t(0), int64_t(1), int64_t(4095), int64_t(4096), int64_t(50000),
                               total - 1, int64_t(3), total}) {
            SCOPED_TRACE(target);
            ASSERT_TRUE(ffmpegPlugin()->seek(d.decoder, target));
            std::vector<float> got = d.read(300);
            const size_t expected = static_cast<size_t>(std::min<int64_t>(300, total - target));
            ASSERT_EQ(expected * channels, got.size());
            float worst = 0;
            for (size_t i = 0; i < got.size(); ++i) worst = std::max(worst, std::fabs(got[i] - all[target * channels + i]));
            EXPECT_LE(worst, c.tolerance);
        }
    }
}

TEST_F(FfmpegPlugin, SeekingPastTheEndFailsAndTheStreamGoesOn) {
    Decoding d(fileBytes("sine.flac"));
    ASSERT_NE(nullptr, d.decoder);
    const int64_t length = ffmpegPlugin()->length(d.decoder);
    ASSERT_EQ(132300, length);
    EXPECT_FALSE(ffmpegPlugin()->seek(d.decoder, length + 1));
    EXPECT_FALSE(ffmpegPlugin()->seek(d.decoder, -1));
    ASSERT_TRUE(ffmpegPlugin()->seek(d.decoder, 1000));
    EXPECT_EQ(size_t(length - 1000), d.readAll().size() / 2);
}

TEST_F(FfmpegPlugin, LiveInputDecodesAllButCannotSeek) {
    for (const char* file : {"sine.flac", "sine.opus", "sine.wv", "sine.wma", "sine.aac"}) {
        SCOPED_TRACE(file);
        Decoding stored(fileBytes(file));
        Decoding live(fileBytes(file), true);
        ASSERT_NE(nullptr, live.decoder);
        EXPECT_EQ(stored.stream.ctype, live.stream.ctype);
        EXPECT_EQ(stored.readAll(), live.readAll());
        EXPECT_FALSE(ffmpegPlugin()->seek(live.decoder, 0));
    }
}

// Each link of a chained Ogg Opus stream brings its comments: read past the first link, the list is
// a new block (which tells the host), and the first one stays readable.
TEST_F(FfmpegPlugin, ChainedOpusLinksBringTheirOwnTags) {
    const auto entries = [](const char* list) {
        std::string joined;
        for (const char* entry = list; *entry; entry += std::strlen(entry) + 1) joined += std::string(entry) + "\n";
        return joined;
    };
    for (bool live : {false, true}) {
        SCOPED_TRACE(live ? "live" : "file");
        Decoding d(fileBytes("chained.opus"), live);
        ASSERT_NE(d.decoder, nullptr);
        const char* first = ffmpegPlugin()->tags(d.decoder, BASS_TAG_OGG);
        ASSERT_NE(first, nullptr);
        const std::string firstList = entries(first);
        EXPECT_NE(firstList.find("artist=Band\n"), std::string::npos) << firstList;
        d.readAll();
        const char* last = ffmpegPlugin()->tags(d.decoder, BASS_TAG_OGG);
        ASSERT_NE(last, nullptr);
        EXPECT_NE(last, first);
        // The new link's values alone, not joined to the old ones.
        const std::string lastList = entries(last);
        EXPECT_NE(lastList.find("title=Second\n"), std::string::npos) << lastList;
        EXPECT_NE(lastList.find("artist=Other\n"), std::string::npos) << lastList;
        EXPECT_EQ(entries(first), firstList);
    }
}

TEST_F(FfmpegPlugin, LeavesTheBuiltInFormatsAlone) {
    for (const char* file : {"sine.mp3", "sine.ogg", "sine.wav"}) {
        Decoding d(fileBytes(file));
        EXPECT_EQ(nullptr, d.decoder) << file;
    }
}

// Every good file cut short and with bytes overwritten at spread-out places: each is refused or
// decodes to an end, with finite samples, and seeking in it stays safe.
TEST_F(FfmpegPlugin, DamagedInputIsRefusedOrEnds) {
    for (const char* file : {"sine.flac", "sine.opus", "sine.m4a", "alac.m4a", "sine.wma", "sine.wv", "sine.tta", "sine.aac"}) {
        const Bytes good = fileBytes(file);
        std::vector<Bytes> damaged;
        for (size_t cut : {size_t(1), size_t(64), good.size() / 3, good.size() - 1}) {
            damaged.emplace_back(good.begin(), good.begin() + cut);
        }
        for (size_t stride : {size_t(97), size_t(1009), size_t(7919)}) {
            Bytes bytes = good;
            for (size_t i = stride; i < bytes.size(); i += stride) bytes[i] ^= 0x5A;
            damaged.push_back(std::move(bytes));
        }
        for (size_t k = 0; k < damaged.size(); ++k) {
            SCOPED_TRACE(std::string(file) + " damage " + std::to_string(k));
            Decoding d(damaged[k]);
            if (!d.decoder) continue;
            std::vector<float> samples = d.readAll();
            EXPECT_TRUE(std::all_of(samples.begin(), samples.end(), [](float s) { return std::isfinite(s); }));
            ffmpegPlugin()->seek(d.decoder, 10000);
            d.read(1000);
        }
    }
}

TEST_F(FfmpegPlugin, ReportsTheContentsOwnShape) {
    Decoding d(fileBytes("mono22.flac"));
    ASSERT_NE(nullptr, d.decoder);
    EXPECT_EQ(22050u, d.stream.rate);
    EXPECT_EQ(1u, d.stream.channels);
    EXPECT_EQ(uint32_t(BASS_CTYPE_STREAM_FLAC), d.stream.ctype);
    EXPECT_EQ(44100, ffmpegPlugin()->length(d.decoder));
    EXPECT_EQ(nullptr, ffmpegPlugin()->tags(d.decoder, BASS_TAG_OGG));  // made without tags
}

} // namespace
