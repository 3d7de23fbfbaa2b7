// The mpg123, vorbis and openmpt decoders through the decoder seam, on files the encoders made
// (make-fixtures.sh) and on broken input.
#include "decoders/decoder.h"
#include "decoders/probe.h"

#include "bass.h"
#include "support/fixtures.h"
#include "support/signal.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

using namespace vbass;

namespace {

// Joins a name onto the VP_DECODER_FIXTURES folder without checking that the file exists.
std::string fixture(const std::string& name) {
    return std::string(VP_DECODER_FIXTURES) + "/" + name;
}

using Bytes = std::vector<unsigned char>;

Bytes fileBytes(const std::string& name) {
    return vptest::readFile(fixture(name));
}

// Finds a decoderTable row by exact name with strcmp. It answers nullptr for an unknown name,
// which openWith turns into an Opened without a decoder.
const DecoderKind* row(const char* name) {
    size_t count = 0;
    const DecoderKind* table = decoderTable(&count);
    for (size_t i = 0; i < count; ++i)
        if (std::strcmp(table[i].name, name) == 0)
            return &table[i];
    return nullptr;
}

// A network stream as the decoders see it: no size, no seeking, reads that come in small pieces.
class LiveSource final : public ByteSource {
public:
    explicit LiveSource(Bytes data) : data_(std::move(data)) {}
    size_t read(void* buffer, size_t bytes) override {
        // Each read hands back at most 997 bytes, even when more are asked for and available, so a
        // decoder must cope with short reads. Once pos_ reaches the end, n is 0. Example: asking
        // for 4096 bytes at pos_ 0 of 5000 gives 997.
        const size_t n = std::min({bytes, size_t(997), data_.size() - pos_});
        std::memcpy(buffer, data_.data() + pos_, n);
        pos_ += n;
        return n;
    }
    // Refusing every seek, even one to the current position, and answering size -1 make this
    // source look like a network stream.
    bool seek(uint64_t) override { return false; }
    uint64_t tell() const override { return pos_; }
    int64_t size() const override { return -1; }

private:
    Bytes data_;
    size_t pos_ = 0;
};

// A source and the decoder reading it, destroyed in the order the seam asks for.
struct Opened {
    // source is declared before decoder. Members are destroyed in reverse order, so the decoder
    // goes first, then the source it reads.
    std::unique_ptr<ByteSource> source;
    std::unique_ptr<Decoder> decoder;
};

// The source is kept in Opened even when the kind is unknown or the source is null; the decoder
// then stays null, which the tests assert on.
Opened openWith(const char* kind, std::unique_ptr<ByteSource> source, const DecoderParams& params = {}) {
    Opened opened;
    opened.source = std::move(source);
    const DecoderKind* k = row(kind);
    if (k && opened.source)
        opened.decoder = k->open(*opened.source, params);
    return opened;
}

Opened openFile(const char* kind, const std::string& name, const DecoderParams& params = {}) {
    // If openFileSource gives no source, openWith leaves the decoder empty.
    return openWith(kind, openFileSource(fixture(name)), params);
}

// Tries the stream rows in table order, as the core does; answers the name of the row that took it.
std::string probeStreams(const std::string& name) {
    size_t count = 0;
    const DecoderKind* table = decoderTable(&count);
    auto source = openFileSource(fixture(name));
    // Module rows are skipped. Each stream row starts from byte 0, because a row that refused may
    // already have read part of the source. The decoder a row returns is dropped at once; only the
    // row's name is kept. The answer is "" when no row takes the file or it did not open.
    for (size_t i = 0; source && i < count; ++i) {
        if (table[i].module)
            continue;
        source->seek(0);
        if (table[i].open(*source, DecoderParams{}))
            return table[i].name;
    }
    return "";
}

// Reads to the end, with a bound so that a decoder that never ends fails instead of hanging.
std::vector<float> decodeAll(Decoder& decoder, size_t maxFrames = 50'000'000) {
    std::vector<float> all;
    // chunk holds 4096 interleaved frames, so its size is 4096 × channels floats.
    std::vector<float> chunk(4096 * static_cast<size_t>(decoder.channels()));
    size_t frames = 0;
    while (frames < maxFrames) {
        // read counts frames, not samples. A 0 return is the end.
        const size_t got = decoder.read(chunk.data(), 4096);
        if (got == 0)
            break;
        // got frames are got × channels floats; 4096 stereo frames, for example, append 8192
        // floats.
        all.insert(all.end(), chunk.begin(), chunk.begin() + static_cast<long>(got * decoder.channels()));
        frames += got;
    }
    // If the loop stopped on the bound rather than on a 0 read, this fails the test instead of
    // letting it hang.
    EXPECT_LT(frames, maxFrames) << "decoder did not end";
    return all;
}

// Frequency and amplitude of the sine in the middle half of channel 0 (the edges hold the
// codecs' fade in and out).
void measureSine(const std::vector<float>& samples, int channels, int rate, double* hz, double* amplitude) {
    // Only channel 0 is taken, by stepping through the interleaved samples. For 100000 frames that
    // covers frames 25000 to 74999.
    const size_t frames = samples.size() / static_cast<size_t>(channels);
    std::vector<float> middle;
    for (size_t i = frames / 4; i < frames * 3 / 4; ++i)
        middle.push_back(samples[i * static_cast<size_t>(channels)]);
    *hz = vptest::zeroCrossingFrequency(middle, rate);
    *amplitude = vptest::toneAmplitude(middle, rate, *hz);
}

// One fixture with the row expected to take it and what that row must report and decode.
struct FormatCase {
    const char* file;
    const char* kind;
    uint32_t ctype;
    int rate, channels;
    int64_t frames;     // as encoded
    int64_t tolerance;  // 0: exact (gapless); MP2 carries no delay or padding information
    double hz, amplitude;
    double amplitudeTolerance;  // relative
};

// LAME encodes these sines 5% quieter (mpg123 and ffmpeg decode them so too), hence the wider
// amplitude tolerance of the MP3 rows.
const FormatCase kFormats[] = {
    {"stereo44.mp3", "mpg123", BASS_CTYPE_STREAM_MP3, 44100, 2, 100000, 0, 440, 0.5, 0.07},
    {"mono22.mp3", "mpg123", BASS_CTYPE_STREAM_MP3, 22050, 1, 30000, 0, 1000, 0.25, 0.07},
    {"stereo44.mp2", "mpg123", BASS_CTYPE_STREAM_MP2, 44100, 2, 100000, 2 * 1152, 440, 0.5, 0.03},
    {"stereo44.ogg", "vorbis", BASS_CTYPE_STREAM_OGG, 44100, 2, 100000, 0, 440, 0.5, 0.03},
    {"mono22.ogg", "vorbis", BASS_CTYPE_STREAM_OGG, 22050, 1, 30000, 0, 1000, 0.25, 0.03},
};

// Probing in table order must pick the expected row. The opened decoder must report the fixture's
// format and length, decode exactly length frames, and give the sine within 0.5% of its frequency
// and within the row's amplitude tolerance.
TEST(Decoders, FormatsOpenWithLengthAndSine) {
    for (const FormatCase& c : kFormats) {
        SCOPED_TRACE(c.file);
        EXPECT_EQ(probeStreams(c.file), c.kind);
        Opened o = openFile(c.kind, c.file);
        ASSERT_TRUE(o.decoder);
        EXPECT_EQ(o.decoder->ctype(), c.ctype);
        EXPECT_EQ(o.decoder->rate(), c.rate);
        EXPECT_EQ(o.decoder->channels(), c.channels);
        // For MP2 the tolerance is 2 × 1152 frames, two MPEG frames; the other rows must match
        // exactly.
        EXPECT_NEAR(double(o.decoder->length()), double(c.frames), double(c.tolerance));
        const std::vector<float> pcm = decodeAll(*o.decoder);
        // Output frames are samples / channels and must equal length(), whether that length is
        // exact or only within the tolerance.
        EXPECT_EQ(int64_t(pcm.size() / c.channels), o.decoder->length()) << "decoded frames differ from length";
        double hz = 0, amplitude = 0;
        measureSine(pcm, c.channels, c.rate, &hz, &amplitude);
        // 0.5% of the frequency: 440 Hz must measure within ±2.2 Hz, 1000 Hz within ±5 Hz.
        EXPECT_NEAR(hz, c.hz, c.hz * 0.005);
        EXPECT_NEAR(amplitude, c.amplitude, c.amplitude * c.amplitudeTolerance);
    }
}

TEST(Decoders, MpegLengthMatchesWhatDecodes) {
    const struct { const char* file; uint32_t flags; } cases[] = {
        {"stereo44.mp3", 0},                    // from the LAME header
        {"stereo44.mp3", BASS_STREAM_PRESCAN},  // from a scan
        {"truncated.mp3", 0},                   // the header does not fit the file: scanned
        {"tagged.mp3", 0},                      // the ID3v1 tag is not audio
        {"stereo44.mp2", 0},                    // no header: scanned
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        DecoderParams params;
        params.flags = c.flags;
        Opened o = openFile("mpg123", c.file, params);
        ASSERT_TRUE(o.decoder);
        const int64_t length = o.decoder->length();
        // Samples are divided by 2 to give frames, as for stereo.
        EXPECT_EQ(int64_t(decodeAll(*o.decoder).size() / 2), length);
        // The last frames are reached by seeking too.
        ASSERT_TRUE(o.decoder->seek(length - 100));
        float tail[2 * 200];
        EXPECT_EQ(o.decoder->read(tail, 200), 100u);
    }
}

TEST(Decoders, MpegFindsItsFirstFrame) {
    const Bytes mp3 = fileBytes("stereo44.mp3");
    // Returns a copy of a with b appended.
    auto join = [](Bytes a, const Bytes& b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    };
    const struct {
        const char* what;
        Bytes bytes;
        bool live;
    } cases[] = {
        {"20 KB of zeros first", join(Bytes(20000), mp3), false},
        {"noise first", join(vptest::randomBytes(3000, 3), mp3), false},
        {"radio joined mid-frame", Bytes(mp3.begin() + 1000, mp3.end()), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Opened o = c.live ? openWith("mpg123", std::make_unique<LiveSource>(c.bytes))
                          : openWith("mpg123", openMemorySource(c.bytes.data(), c.bytes.size()));
        ASSERT_TRUE(o.decoder);
        const std::vector<float> pcm = decodeAll(*o.decoder);
        // With junk in front, the decoder must skip it and still yield exactly 100000 stereo
        // frames. The live case starts 1000 bytes into the stream and has no length information,
        // so it only needs more than 95000 frames.
        if (!c.live)
            EXPECT_EQ(pcm.size(), size_t(2 * 100000)) << "junk decoded as audio, or audio lost";
        else
            EXPECT_GT(pcm.size(), size_t(2 * 95000));
        double hz = 0, amplitude = 0;
        measureSine(pcm, 2, 44100, &hz, &amplitude);
        // The frequency must still be 440 Hz within ±2 Hz, so junk that had been decoded as audio
        // would show.
        EXPECT_NEAR(hz, 440, 2);
    }
}

TEST(Decoders, SeekGivesTheSamplesOfDecodingThrough) {
    const struct { const char* file; const char* kind; } cases[] = {
        {"stereo44.mp3", "mpg123"}, {"mono22.mp3", "mpg123"}, {"stereo44.mp2", "mpg123"},
        {"stereo44.ogg", "vorbis"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        Opened o = openFile(c.kind, c.file);
        ASSERT_TRUE(o.decoder);
        const int ch = o.decoder->channels();
        const std::vector<float> through = decodeAll(*o.decoder);
        const int64_t length = o.decoder->length();
        // The targets around 1152 lie on either side of an MPEG frame boundary of 1152 samples.
        // The others are the start, an odd offset, the middle and 10 frames before the end.
        for (int64_t target : {int64_t(0), int64_t(1), int64_t(1151), int64_t(1152), int64_t(1153), int64_t(4711),
                               length / 2, length - 10}) {
            SCOPED_TRACE(target);
            ASSERT_TRUE(o.decoder->seek(target));
            std::vector<float> got(1000 * static_cast<size_t>(ch));
            const size_t n = o.decoder->read(got.data(), 1000);
            // Near the end fewer than 1000 frames remain: at length - 10 exactly 10 must come
            // back.
            ASSERT_EQ(int64_t(n), std::min<int64_t>(1000, length - target));
            float worst = 0;
            for (size_t i = 0; i < n * ch; ++i)
                worst = std::max(worst, std::fabs(got[i] - through[size_t(target) * ch + i]));
            EXPECT_LE(worst, 1e-6f);
        }
        // Seeking to exactly length is accepted and then reads nothing. One frame past it must be
        // refused.
        EXPECT_TRUE(o.decoder->seek(length));
        float sink[8];
        EXPECT_EQ(o.decoder->read(sink, 1), 0u);
        EXPECT_FALSE(o.decoder->seek(length + 1));
    }
}

// Splits a block of NUL-terminated strings ended by an empty one into a list. A null block gives
// an empty list. Example: "a\0b\0\0" gives {"a", "b"}.
std::vector<std::string> commentList(const char* block) {
    std::vector<std::string> list;
    for (const char* p = block; p && *p; p += std::strlen(p) + 1)
        list.emplace_back(p);
    return list;
}

TEST(Decoders, TagsComeBackRaw) {
    const Bytes mp3 = fileBytes("tagged.mp3");
    Opened o = openFile("mpg123", "tagged.mp3");
    ASSERT_TRUE(o.decoder);
    const char* v2 = o.decoder->tags(BASS_TAG_ID3V2);
    ASSERT_TRUE(v2);
    // An ID3v2 header is 10 bytes. Bytes 6 to 9 hold the size of the rest in 7 bits each, the
    // standard syncsafe form. Example: 0, 0, 2, 1 gives 2 × 128 + 1 = 257, so 267 bytes in all.
    const size_t v2size = 10 + ((mp3[6] << 21) | (mp3[7] << 14) | (mp3[8] << 7) | mp3[9]);
    // The whole ID3v2 block, header included, must come back byte for byte.
    EXPECT_EQ(Bytes(v2, v2 + v2size), Bytes(mp3.begin(), mp3.begin() + long(v2size)));
    const char* v1 = o.decoder->tags(BASS_TAG_ID3);
    ASSERT_TRUE(v1);
    EXPECT_EQ(Bytes(v1, v1 + 128), Bytes(mp3.end() - 128, mp3.end()));
    EXPECT_EQ(o.decoder->tags(BASS_TAG_OGG), nullptr);

    Opened plain = openFile("mpg123", "stereo44.mp3");
    ASSERT_TRUE(plain.decoder);
    // A file without tags gives null for them, not an empty block.
    EXPECT_EQ(plain.decoder->tags(BASS_TAG_ID3), nullptr);
    EXPECT_EQ(plain.decoder->tags(BASS_TAG_ID3V2), nullptr);

    Opened ogg = openFile("vorbis", "tagged.ogg");
    ASSERT_TRUE(ogg.decoder);
    EXPECT_EQ(commentList(ogg.decoder->tags(BASS_TAG_OGG)),
              (std::vector<std::string>{"COMMENT=hello=world", "title=Song", "artist=Band"}));
    EXPECT_EQ(ogg.decoder->tags(BASS_TAG_ID3), nullptr);
}

TEST(Decoders, MpegApeTagIsAListAndNoAudio) {
    Opened plain = openFile("mpg123", "stereo44.mp3");
    ASSERT_TRUE(plain.decoder);
    EXPECT_EQ(plain.decoder->tags(BASS_TAG_APE), nullptr);
    // The untagged file's frame count is the reference: the APE-tagged files carry the same audio.
    const size_t frames = decodeAll(*plain.decoder).size() / 2;
    const struct {
        const char* file;
        std::vector<std::string> list;
    } cases[] = {
        {"apetagged.mp3", {"REPLAYGAIN_TRACK_GAIN=-6.20 dB", "MP3GAIN_MINMAX=090,180"}},
        {"apebroken.mp3", {}},  // sizes past the file's start: no tag, still the same audio
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        Opened o = openFile("mpg123", c.file);
        ASSERT_TRUE(o.decoder);
        // commentList maps null and an empty block alike to {}, so for apebroken.mp3 either answer
        // passes.
        EXPECT_EQ(commentList(o.decoder->tags(BASS_TAG_APE)), c.list);
        // Both files also carry an ID3v1 tag, which must still be found next to the APE data.
        EXPECT_NE(o.decoder->tags(BASS_TAG_ID3), nullptr);
        EXPECT_EQ(o.decoder->length(), int64_t(frames));
        EXPECT_EQ(decodeAll(*o.decoder).size() / 2, frames);
    }
}

TEST(Decoders, LiveSourcesDecodeLikeFiles) {
    const struct { const char* file; const char* kind; } cases[] = {
        {"stereo44.mp3", "mpg123"}, {"tagged.mp3", "mpg123"}, {"stereo44.ogg", "vorbis"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        Opened file = openFile(c.kind, c.file);
        Opened live = openWith(c.kind, std::make_unique<LiveSource>(fileBytes(c.file)));
        ASSERT_TRUE(file.decoder);
        ASSERT_TRUE(live.decoder);
        // Without a size the length is -1, and seeking fails even to frame 0.
        EXPECT_EQ(live.decoder->length(), -1);
        EXPECT_FALSE(live.decoder->seek(0));
        EXPECT_EQ(live.decoder->rate(), file.decoder->rate());
        EXPECT_EQ(live.decoder->channels(), file.decoder->channels());
        // Decoding from 997-byte reads must give exactly the same samples as decoding the file.
        EXPECT_EQ(decodeAll(*live.decoder), decodeAll(*file.decoder));
    }
    Opened tagged = openWith("mpg123", std::make_unique<LiveSource>(fileBytes("tagged.mp3")));
    ASSERT_TRUE(tagged.decoder);
    // Tags come from a live source too. Only the first 3 bytes are compared, the ID3v2 magic.
    EXPECT_EQ(std::string(tagged.decoder->tags(BASS_TAG_ID3V2), 3), "ID3");
}

// The core's creation loop: every stream row in turn, each from the start of the source.
std::unique_ptr<Decoder> openThroughTable(ByteSource& source, std::string* row) {
    size_t count = 0;
    const DecoderKind* table = decoderTable(&count);
    for (size_t i = 0; i < count; ++i) {
        if (table[i].module)
            continue;
        // A failed seek(0) is tolerated only while nothing has been read (tell() is 0). Otherwise
        // the loop stops, since every later row would start in the middle of the stream.
        if (!source.seek(0) && source.tell() != 0)
            break;  // the source cannot go back: the rows after this one never see the content
        if (auto decoder = table[i].open(source, DecoderParams{})) {
            *row = table[i].name;
            return decoder;
        }
    }
    return nullptr;
}

TEST(Decoders, LiveSourcesGoThroughTheTableWhenRewindable) {
    for (const char* file : {"stereo44.mp3", "stereo44.ogg", "tagged.mp3"}) {
        SCOPED_TRACE(file);
        std::string row;
        LiveSource bare(fileBytes(file));
        // On a bare LiveSource a row that reads and refuses leaves its bytes consumed for the rows
        // after it.
        const bool bareOpens = openThroughTable(bare, &row) != nullptr;
        // makeRewindable wraps the live source so that seek(0) succeeds between rows, as
        // openThroughTable needs.
        auto source = makeRewindable(std::make_unique<LiveSource>(fileBytes(file)));
        auto decoder = openThroughTable(*source, &row);
        ASSERT_TRUE(decoder) << "a refusing row left the source where no later row could start";
        EXPECT_EQ(row, std::string(file).find(".mp3") != std::string::npos ? "mpg123" : "vorbis");
        // Output through the table must equal decoding the file directly with the same row.
        EXPECT_EQ(decodeAll(*decoder), decodeAll(*openFile(row.c_str(), file).decoder));
        if (row == "mpg123") {
            // For the MP3 files the bare source must fail, showing that a row tried before mpg123
            // consumed bytes that only the rewindable wrapper gives back.
            EXPECT_FALSE(bareOpens) << "the vorbis row read from the live source before mpg123";
        }
    }
}

TEST(Decoders, ChainedOggKeepsItsFirstFormat) {
    // tagged.ogg (100000 frames, 440 Hz, stereo, 44.1 kHz) then mono22.ogg (30000 frames, 1 kHz,
    // mono, 22.05 kHz): the second link comes out converted to stereo at 44.1 kHz.
    constexpr size_t kFirst = 100000, kSecond = 60000;
    for (bool live : {false, true}) {
        SCOPED_TRACE(live ? "live" : "file");
        Opened o = live ? openWith("vorbis", std::make_unique<LiveSource>(fileBytes("chained.ogg")))
                        : openFile("vorbis", "chained.ogg");
        ASSERT_TRUE(o.decoder);
        EXPECT_EQ(o.decoder->rate(), 44100);
        EXPECT_EQ(o.decoder->channels(), 2);
        // Only the file knows the total of both links. The live source gives -1.
        EXPECT_EQ(o.decoder->length(), live ? -1 : int64_t(kFirst + kSecond));
        // Before any read, the first link's three comments apply.
        EXPECT_EQ(commentList(o.decoder->tags(BASS_TAG_OGG)).size(), 3u);
        const std::vector<float> pcm = decodeAll(*o.decoder);
        // 2 × (100000 + 60000) = 320000 floats in all.
        ASSERT_EQ(pcm.size(), 2 * (kFirst + kSecond));
        const std::vector<float> second(pcm.begin() + 2 * kFirst, pcm.end());
        for (size_t i = 0; i < second.size(); i += 2)
            ASSERT_EQ(second[i], second[i + 1]) << "mono spread over both channels";
        double hz = 0, amplitude = 0;
        measureSine(second, 2, 44100, &hz, &amplitude);
        EXPECT_NEAR(hz, 1000, 5);
        EXPECT_NEAR(amplitude, 0.25, 0.25 * 0.03);
        // The second link's comments (none) replace the first link's.
        EXPECT_TRUE(commentList(o.decoder->tags(BASS_TAG_OGG)).empty());
    }
    // Seeking into either link.
    Opened o = openFile("vorbis", "chained.ogg");
    ASSERT_TRUE(o.decoder);
    const std::vector<float> through = decodeAll(*o.decoder);
    for (int64_t target : {int64_t(5000), int64_t(kFirst + 20000)}) {
        SCOPED_TRACE(target);
        ASSERT_TRUE(o.decoder->seek(target));
        // After a seek the comments follow the link the target lies in: three within the first
        // 100000 frames, none after.
        EXPECT_EQ(commentList(o.decoder->tags(BASS_TAG_OGG)).size(), target < int64_t(kFirst) ? 3u : 0u);
        std::vector<float> got(2 * 1000);
        ASSERT_EQ(o.decoder->read(got.data(), 1000), 1000u);
        // The converter starts without history after a seek: the first frames may differ a little.
        for (size_t i = 2 * 64; i < got.size(); ++i)
            ASSERT_NEAR(got[i], through[size_t(target) * 2 + i], 1e-3) << i;
    }
}

// --- tracker modules ---

DecoderParams moduleParams(uint32_t flags = 0) {
    // Modules render at deviceRate, which the tests below expect back as the decoder's rate.
    DecoderParams params;
    params.flags = flags;
    params.deviceRate = 48000;
    return params;
}

TEST(Decoders, ModulesFromFileAndMemory) {
    const struct { const char* file; uint32_t ctype; const char* name; } cases[] = {
        {"tune.mod", BASS_CTYPE_MUSIC_MOD, "sine mod"},
        {"tune.stk", BASS_CTYPE_MUSIC_MOD, "sine stk"},  // 15 samples and no signature: still MOD
        {"tune.s3m", BASS_CTYPE_MUSIC_S3M, "sine s3m"},
        {"tune.xm", BASS_CTYPE_MUSIC_XM, "sine xm"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        const Bytes bytes = fileBytes(c.file);
        Opened fromFile = openFile("openmpt", c.file, moduleParams());
        Opened fromMemory = openWith("openmpt", openMemorySource(bytes.data(), bytes.size()), moduleParams());
        for (Opened* o : {&fromFile, &fromMemory}) {
            ASSERT_TRUE(o->decoder);
            EXPECT_EQ(o->decoder->ctype(), c.ctype);
            EXPECT_STREQ(o->decoder->tags(BASS_TAG_MUSIC_NAME), c.name);
            EXPECT_EQ(o->decoder->rate(), 48000);
            EXPECT_EQ(o->decoder->channels(), 2);
            // One pattern of 64 rows at 3 ticks of 20 ms, played once.
            EXPECT_NEAR(double(o->decoder->length()), 3.84 * 48000, 48000 * 0.001);
            const std::vector<float> pcm = decodeAll(*o->decoder);
            // What decodes may differ from length() by up to 960 frames, 20 ms at 48000 Hz.
            EXPECT_NEAR(double(pcm.size() / 2), double(o->decoder->length()), 48000 * 0.02);
            EXPECT_GT(*std::max_element(pcm.begin(), pcm.end()), 0.05f);
        }
        // A module file must not be taken by any stream row.
        EXPECT_EQ(probeStreams(c.file), "") << "a stream row took a module";
    }
}

TEST(Decoders, ModuleFlagsReachTheRenderer) {
    // Renders the first 48000 frames of tune.mod with the given flags, trimmed to the frames read
    // actually returned, so different outputs can be compared.
    auto render = [](uint32_t flags) {
        const Bytes bytes = fileBytes("tune.mod");
        Opened o = openWith("openmpt", openMemorySource(bytes.data(), bytes.size()), moduleParams(flags));
        EXPECT_TRUE(o.decoder);
        std::vector<float> pcm(2 * 48000);
        if (o.decoder)
            pcm.resize(2 * o.decoder->read(pcm.data(), 48000));
        return pcm;
    };
    const std::vector<float> linear = render(0);
    // Each interpolation or ramping flag must change the output compared with the flags-0 render.
    EXPECT_NE(render(BASS_MUSIC_NONINTER), linear);
    EXPECT_NE(render(BASS_MUSIC_SINCINTER), linear);
    EXPECT_NE(render(BASS_MUSIC_RAMP), linear);
    // Flags without a libopenmpt counterpart are accepted and change nothing.
    EXPECT_EQ(render(BASS_MUSIC_SURROUND | BASS_MUSIC_SURROUND2 | BASS_MUSIC_FT2MOD), linear);
}

TEST(Decoders, ModuleSeekLandsOnTheFrame) {
    Opened o = openFile("openmpt", "tune.mod", moduleParams());
    ASSERT_TRUE(o.decoder);
    const int64_t length = o.decoder->length();
    const std::vector<float> through = decodeAll(*o.decoder);
    for (int64_t target : {int64_t(0), int64_t(12345), length / 2}) {
        SCOPED_TRACE(target);
        ASSERT_TRUE(o.decoder->seek(target));
        const std::vector<float> rest = decodeAll(*o.decoder);
        EXPECT_NEAR(double(rest.size() / 2), double(through.size() / 2 - target), 48000 * 0.005);
    }
    EXPECT_FALSE(o.decoder->seek(length + 48000));
}

// --- broken input ---

// The sndfile row takes its containers by their first bytes and hands libsndfile nothing else: under
// AddressSanitizer a broken Ogg file that reached libsndfile's own Vorbis reader shows as a leak.
TEST(Decoders, SndfileRowTakesOnlyWavAndAiff) {
    const Bytes wav = fileBytes("stereo44.wav"), mp3 = fileBytes("stereo44.mp3"), ogg = fileBytes("stereo44.ogg");
    auto cut = [](const Bytes& bytes, size_t n) { return Bytes(bytes.begin(), bytes.begin() + long(n)); };
    vptest::Fixtures fx;
    // The AIFF input is written by fx.tone, not read from the fixtures folder.
    const Bytes aiff = vptest::readFile(fx.tone("tone.aiff", vptest::Tone{}));
    const struct {
        const char* what;
        Bytes bytes;
        bool takes;
    } cases[] = {
        {"wav", wav, true},          {"aiff", aiff, true},           {"wav header only", cut(wav, 12), false},
        {"mp3", mp3, false},         {"ogg", ogg, false},            {"truncated ogg", cut(ogg, 4200), false},
        {"ogg header page", cut(ogg, 58), false}, {"three bytes", cut(wav, 3), false},
    };
    // Every case goes through the sndfile row alone, from memory. takes decides whether a decoder
    // must exist, and any decoder that does exist must give some audio.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Opened o = openWith("sndfile", openMemorySource(c.bytes.data(), c.bytes.size()));
        EXPECT_EQ(bool(o.decoder), c.takes);
        if (o.decoder) {
            EXPECT_GT(decodeAll(*o.decoder).size(), 0u);
        }
    }
}

TEST(Decoders, BrokenInputIsRefusedOrEndsCleanly) {
    const Bytes random = vptest::randomBytes(64 * 1024, 7);
    const Bytes mp3 = fileBytes("stereo44.mp3"), ogg = fileBytes("stereo44.ogg");
    const Bytes mod = fileBytes("tune.mod"), wav = fileBytes("stereo44.wav");
    auto cut = [](const Bytes& bytes, size_t n) { return Bytes(bytes.begin(), bytes.begin() + long(n)); };
    // MP3 frames with every 7th byte flipped after the first few: sync is kept, the data is garbage.
    Bytes mangled = mp3;
    // From byte 4000 on, every 7th byte is inverted.
    for (size_t i = 4000; i < mangled.size(); i += 7)
        mangled[i] = static_cast<unsigned char>(~mangled[i]);

    const struct {
        const char* what;
        Bytes bytes;
        bool anyMayOpen;  // false: every row must refuse it
    } cases[] = {
        {"empty", {}, false},
        {"one byte", {0xFF}, false},
        {"random", random, false},
        {"wav", wav, false},  // none of these rows decodes WAV; sndfile (not tested here) does
        {"mp3 frame header only", cut(mp3, 4), false},
        {"truncated mp3", cut(mp3, 3000), true},
        {"mangled mp3", mangled, true},
        {"truncated ogg", cut(ogg, 4200), true},
        {"ogg header page only", cut(ogg, 58), false},
        {"truncated module", cut(mod, 1500), true},
    };
    for (const auto& c : cases) {
        // Every case goes through each of the three rows. Where anyMayOpen is false every row must
        // refuse. Where a row does open, decoding through must still end within decodeAll's bound.
        for (const char* kind : {"mpg123", "vorbis", "openmpt"}) {
            SCOPED_TRACE(std::string(c.what) + " through " + kind);
            // The same module parameters are passed to every row.
            Opened o = openWith(kind, openMemorySource(c.bytes.data(), c.bytes.size()), moduleParams());
            if (!c.anyMayOpen) {
                EXPECT_FALSE(o.decoder);
            }
            // The samples are discarded; what is checked is that decoding ends within 10 million
            // frames, which decodeAll's own expectation enforces.
            if (o.decoder)
                decodeAll(*o.decoder, 10'000'000);
        }
    }
}

} // namespace
