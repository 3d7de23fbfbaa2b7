// BASS_PluginLoad, BASS_PluginGetInfo and BASS_PluginFree through libbass.so, and streams that the
// FFmpeg plugin decodes, on files made by make-fixtures.sh.
#include "bass.h"
#include "bass_plugin.h"
#include "support/fixtures.h"
#include "support/signal.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Joins the fixtures folder from the build with the name; whether the file exists is not checked
// here, so a missing fixture shows up later as an open failure.
std::string fixture(const std::string& name) {
    return std::string(VP_PLUGIN_FIXTURES) + "/" + name;
}

// For the variant "fake" this gives <VP_TEST_PLUGINS>/libbassfake.so; the variants used here are
// fake, wrongabi and incomplete, the three builds of test_plugin.c.
std::string testPlugin(const std::string& variant) {
    return std::string(VP_TEST_PLUGINS) + "/libbass" + variant + ".so";
}

// The file the C library was loaded from: a real shared library that is no plugin.
std::string libcPath() {
    // dladdr maps the address of strlen to the shared object that holds it; if it fails, dli_fname
    // stays null from the zeroed Dl_info and an empty path is returned.
    Dl_info info{};
    dladdr(reinterpret_cast<void*>(&std::strlen), &info);
    return info.dli_fname ? info.dli_fname : "";
}

// Every test starts and ends with no plugin loaded.
class PluginLoad : public ::testing::Test {
protected:
    // BASS_PluginFree(0) frees every loaded plugin, so a plugin left loaded by an earlier test
    // cannot make this one see BASS_ERROR_ALREADY.
    void SetUp() override { BASS_PluginFree(0); }
    void TearDown() override { BASS_PluginFree(0); }
};

TEST_F(PluginLoad, RefusalsCarryThePublishedCodes) {
    struct Case {
        const char* what;
        std::string path;
        int error;
    };
    // Each path fails at a different stage: the file cannot be opened, it opens but is no plugin,
    // its interface version differs, or its descriptor lacks the decoder operations.
    const Case cases[] = {
        {"missing file", "/nonexistent/libbassnothing.so", BASS_ERROR_FILEOPEN},
        {"a file that is no shared library", fixture("sine.flac"), BASS_ERROR_FILEOPEN},
        {"a shared library that is no plugin", libcPath(), BASS_ERROR_FILEFORM},
        {"the audio library itself", VP_LIBBASS, BASS_ERROR_FILEFORM},
        {"a plugin of another interface version", testPlugin("wrongabi"), BASS_ERROR_VERSION},
        {"a plugin without its decoder operations", testPlugin("incomplete"), BASS_ERROR_FILEFORM},
    };
    for (const Case& c : cases) {
        // A refusal returns handle 0, and the reason is read straight after, before any other call
        // can replace the error code.
        EXPECT_EQ(0u, BASS_PluginLoad(c.path.c_str(), 0)) << c.what;
        EXPECT_EQ(c.error, BASS_ErrorGetCode()) << c.what << ": " << c.path;
    }
    // A null path is refused with the same code as a missing file.
    EXPECT_EQ(0u, BASS_PluginLoad(nullptr, 0));
    EXPECT_EQ(BASS_ERROR_FILEOPEN, BASS_ErrorGetCode());
}

TEST_F(PluginLoad, SamePluginTwiceIsAlreadyLoadedUnderAnyName) {
    const std::string path = testPlugin("fake");
    HPLUGIN first = BASS_PluginLoad(path.c_str(), 0);
    ASSERT_NE(0u, first) << BASS_ErrorGetCode();
    // A successful load also resets the error code to BASS_OK.
    EXPECT_EQ(BASS_OK, BASS_ErrorGetCode());

    vptest::Fixtures dir;
    fs::create_symlink(path, dir.path("libbasslink.so"));
    // The error_code overload does not throw: a hard link fails across devices, and the list below
    // then falls back to the plain path.
    std::error_code crossesDevices;
    fs::create_hard_link(path, dir.path("libbasshard.so"), crossesDevices);
    // Four spellings of one file: the path itself, a symlink, a hard link, and a path that climbs
    // out with ".." and back into the same folder. Each must be refused as already loaded, so
    // matching on the path text alone would not pass.
    const std::string names[] = {
        path,
        dir.path("libbasslink.so"),
        crossesDevices ? path : dir.path("libbasshard.so"),
        (fs::path(path).parent_path() / ".." / fs::path(path).parent_path().filename() / "libbassfake.so").string(),
    };
    for (const std::string& name : names) {
        EXPECT_EQ(0u, BASS_PluginLoad(name.c_str(), 0)) << name;
        EXPECT_EQ(BASS_ERROR_ALREADY, BASS_ErrorGetCode()) << name;
    }

    // Once freed it loads again, under a new handle.
    ASSERT_TRUE(BASS_PluginFree(first));
    // Loading again after the free must give a handle that differs from the freed one.
    HPLUGIN second = BASS_PluginLoad(path.c_str(), 0);
    EXPECT_NE(0u, second);
    EXPECT_NE(first, second);
}

TEST_F(PluginLoad, PathsInUtf16AndUtf8WithNonAsciiFolders) {
    vptest::Fixtures fx;
    // The folder name mixes a two-byte and a three-byte UTF-8 character, so byte and character
    // counts differ.
    const fs::path dir = fs::path(fx.dir()) / "plügins ♪";
    fs::create_directory(dir);
    const fs::path copy = dir / "libbassfake.so";
    fs::copy_file(testPlugin("fake"), copy);

    std::u16string wide = vptest::utf16(copy.string());
    // With BASS_UNICODE the path arrives as UTF-16 through the char pointer parameter; the cast
    // only passes the pointer through.
    HPLUGIN handle = BASS_PluginLoad(reinterpret_cast<const char*>(wide.c_str()), BASS_UNICODE);
    ASSERT_NE(0u, handle) << BASS_ErrorGetCode();
    ASSERT_TRUE(BASS_PluginFree(handle));

    // The same file again as plain UTF-8 with flags 0; this works because the first handle was
    // freed, and TearDown frees this one.
    handle = BASS_PluginLoad(copy.c_str(), 0);
    EXPECT_NE(0u, handle) << BASS_ErrorGetCode();

    // A missing file given in UTF-16 is still a file-open failure, not a decoding error of the
    // name.
    std::u16string missing = vptest::utf16((dir / "libbassmissing.so").string());
    EXPECT_EQ(0u, BASS_PluginLoad(reinterpret_cast<const char*>(missing.c_str()), BASS_UNICODE));
    EXPECT_EQ(BASS_ERROR_FILEOPEN, BASS_ErrorGetCode());
}

TEST_F(PluginLoad, InfoReportsVersionAndFormatsAsThePluginDeclares) {
    HPLUGIN handle = BASS_PluginLoad(testPlugin("fake").c_str(), 0);
    ASSERT_NE(0u, handle);
    const BASS_PLUGININFO* info = BASS_PluginGetInfo(handle);
    ASSERT_NE(nullptr, info);
    EXPECT_EQ(BASS_OK, BASS_ErrorGetCode());
    // These values match the descriptor in test_plugin.c: version 0x01020304 and two formats with
    // their ctypes, names and patterns.
    EXPECT_EQ(0x01020304u, info->version);
    ASSERT_EQ(2u, info->formatc);
    EXPECT_EQ(0x1f000u, info->formats[0].ctype);
    EXPECT_STREQ("Test format", info->formats[0].name);
    EXPECT_STREQ("*.tst;*.test", info->formats[0].exts);
    EXPECT_EQ(0x1f001u, info->formats[1].ctype);
    EXPECT_STREQ("*.tst2", info->formats[1].exts);
}

TEST_F(PluginLoad, FfmpegPluginListsWhatItPlaysAndNothingTheLibraryKeeps) {
    HPLUGIN handle = BASS_PluginLoad(VP_FFMPEG_PLUGIN, 0);
    ASSERT_NE(0u, handle) << BASS_ErrorGetCode();
    const BASS_PLUGININFO* info = BASS_PluginGetInfo(handle);
    ASSERT_NE(nullptr, info);
    EXPECT_NE(0u, info->version);

    // Maps each extension, without its "*.", to the ctype of the format that lists it; emplace
    // keeps the first ctype if two formats list the same extension.
    std::map<std::string, DWORD> ctypeOfExtension;
    for (DWORD i = 0; i < info->formatc; ++i) {
        ASSERT_NE(nullptr, info->formats[i].name);
        ASSERT_NE(nullptr, info->formats[i].exts);
        std::string exts = info->formats[i].exts;
        // For "*.tst;*.test" (12 bytes): ';' at 5 gives "*.tst" and start 6; find then returns
        // npos, min turns it into 12, giving "*.test" and start 13, which ends the loop.
        for (size_t start = 0; start < exts.size();) {
            size_t end = std::min(exts.find(';', start), exts.size());
            std::string pattern = exts.substr(start, end - start);
            // rfind from position 0 returns 0 only when the pattern begins with "*.".
            EXPECT_EQ(0u, pattern.rfind("*.", 0)) << pattern;
            ctypeOfExtension.emplace(pattern.substr(2), info->formats[i].ctype);
            start = end + 1;
        }
    }
    const std::pair<const char*, DWORD> expected[] = {
        {"flac", BASS_CTYPE_STREAM_FLAC}, {"opus", BASS_CTYPE_STREAM_OPUS}, {"m4a", BASS_CTYPE_STREAM_MP4},
        {"aac", BASS_CTYPE_STREAM_AAC},   {"wma", BASS_CTYPE_STREAM_WMA},   {"ape", BASS_CTYPE_STREAM_APE},
        {"wv", BASS_CTYPE_STREAM_WV},
    };
    for (const auto& [extension, ctype] : expected) {
        ASSERT_EQ(1u, ctypeOfExtension.count(extension)) << extension;
        EXPECT_EQ(ctype, ctypeOfExtension[extension]) << extension;
    }
    // The library decodes these formats itself, so the plugin must not claim any of them.
    for (const char* kept : {"mp3", "mp2", "mp1", "ogg", "wav", "aiff", "aif", "mod", "xm", "it", "s3m"}) {
        EXPECT_EQ(0u, ctypeOfExtension.count(kept)) << kept;
    }
}

TEST_F(PluginLoad, FreeTakesTheHandleAway) {
    HPLUGIN fake = BASS_PluginLoad(testPlugin("fake").c_str(), 0);
    HPLUGIN ffmpeg = BASS_PluginLoad(VP_FFMPEG_PLUGIN, 0);
    ASSERT_NE(0u, fake);
    ASSERT_NE(0u, ffmpeg);

    EXPECT_TRUE(BASS_PluginFree(fake));
    // After its free the handle is unknown, and info for it is refused with BASS_ERROR_HANDLE.
    EXPECT_EQ(nullptr, BASS_PluginGetInfo(fake));
    EXPECT_EQ(BASS_ERROR_HANDLE, BASS_ErrorGetCode());
    // Freeing the same handle a second time fails instead of freeing something else.
    EXPECT_FALSE(BASS_PluginFree(fake));
    EXPECT_EQ(BASS_ERROR_HANDLE, BASS_ErrorGetCode());
    // Freeing one plugin leaves the other loaded.
    EXPECT_NE(nullptr, BASS_PluginGetInfo(ffmpeg));

    // 0 frees them all.
    EXPECT_TRUE(BASS_PluginFree(0));
    EXPECT_EQ(nullptr, BASS_PluginGetInfo(ffmpeg));
    EXPECT_EQ(BASS_ERROR_HANDLE, BASS_ErrorGetCode());
    // Freeing all with nothing loaded still succeeds.
    EXPECT_TRUE(BASS_PluginFree(0));
}

// ---- Streams through the FFmpeg plugin ----

class PluginStreams : public ::testing::Test {
protected:
    // One initialisation on device 0 serves the whole suite; if it fails, SetUp skips every test
    // instead of failing it.
    static void SetUpTestSuite() { initialised_ = BASS_Init(0, 44100, 0, nullptr, nullptr) != 0; }
    static void TearDownTestSuite() {
        if (initialised_) BASS_Free();
    }
    void SetUp() override {
        if (!initialised_) GTEST_SKIP() << "BASS_Init(0) fails in this build";
        BASS_PluginFree(0);
        plugin_ = BASS_PluginLoad(VP_FFMPEG_PLUGIN, 0);
        ASSERT_NE(0u, plugin_) << BASS_ErrorGetCode();
    }
    void TearDown() override {
        // Streams are freed before the plugins, in TearDown, even when a test stops early on an
        // ASSERT.
        for (HSTREAM stream : streams_) BASS_StreamFree(stream);
        BASS_PluginFree(0);
    }

    // A decoding float stream of the fixture, or 0 with the error code left as the library set it.
    HSTREAM open(const std::string& name) {
        const std::string path = fixture(name);
        // BASS_STREAM_DECODE gives a stream that is not played but read with BASS_ChannelGetData;
        // BASS_SAMPLE_FLOAT makes those reads 32-bit floats.
        HSTREAM stream = BASS_StreamCreateFile(FALSE, path.c_str(), 0, 0, BASS_STREAM_DECODE | BASS_SAMPLE_FLOAT);
        if (stream) streams_.push_back(stream);
        return stream;
    }
    // Skips the test where the library has no file streams yet.
    bool streamsMissing() {
        // An opened probe goes into streams_ and is freed in TearDown; only a refusal with
        // BASS_ERROR_NOTAVAIL counts as missing, so any other failure lets the test run and fail
        // on its own checks.
        HSTREAM probe = open("sine.flac");
        return !probe && BASS_ErrorGetCode() == BASS_ERROR_NOTAVAIL;
    }

    static inline bool initialised_ = false;
    HPLUGIN plugin_ = 0;
    std::vector<HSTREAM> streams_;
};

std::vector<float> decodeAll(HSTREAM stream) {
    std::vector<float> samples;
    std::vector<float> block(8192);
    for (;;) {
        // Asks for 8192 floats, 32768 bytes, at a time; the count returned is in bytes.
        DWORD got = BASS_ChannelGetData(stream, block.data(), static_cast<DWORD>(block.size() * sizeof(float)));
        // -1 is the error return, which also ends the loop when a decoding stream has no more
        // data.
        if (got == static_cast<DWORD>(-1) || got == 0) break;
        samples.insert(samples.end(), block.begin(), block.begin() + got / sizeof(float));
    }
    return samples;
}

// A BASS comment list as upper-cased keys and their values.
std::map<std::string, std::string> comments(const char* list) {
    std::map<std::string, std::string> entries;
    // The list is null-terminated strings ending with an empty one; a null list yields an empty
    // map.
    for (; list && *list; list += std::strlen(list) + 1) {
        std::string entry = list;
        size_t equals = entry.find('=');
        if (equals == std::string::npos) continue;
        std::string key = entry.substr(0, equals);
        // Keys are upper-cased so "Artist" and "ARTIST" land on one entry; for a repeated key the
        // last value wins, and values keep their case.
        std::transform(key.begin(), key.end(), key.begin(), [](unsigned char c) { return std::toupper(c); });
        entries[key] = entry.substr(equals + 1);
    }
    return entries;
}

TEST_F(PluginStreams, FilesPlayWithTheirLengthToneAndTags) {
    if (streamsMissing()) GTEST_SKIP() << "BASS_StreamCreateFile is not in this build yet";
    struct Case {
        const char* file;
        DWORD ctype;
        DWORD rate;
        DWORD channels;
        int64_t frames;     // declared by the fixture
        double slack;       // share of `frames` the codec may add or drop (encoder delay and padding)
        double hz;
        DWORD tagType;      // 0: none expected
        const char* artistKey;
    };
    const Case cases[] = {
        {"sine.flac", BASS_CTYPE_STREAM_FLAC, 44100, 2, 132300, 0, 1000, BASS_TAG_OGG, "ARTIST"},
        {"mono22.flac", BASS_CTYPE_STREAM_FLAC, 22050, 1, 44100, 0, 440, 0, nullptr},
        {"sine.opus", BASS_CTYPE_STREAM_OPUS, 48000, 2, 144000, 0, 1000, BASS_TAG_OGG, "ARTIST"},
        {"sine.m4a", BASS_CTYPE_STREAM_MP4, 44100, 2, 132300, 0, 1000, BASS_TAG_MP4, "ARTIST"},
        {"alac.m4a", BASS_CTYPE_STREAM_ALAC, 44100, 2, 132300, 0, 1000, BASS_TAG_MP4, "ARTIST"},
        {"sine.wma", BASS_CTYPE_STREAM_WMA, 44100, 2, 132300, 0.05, 1000, BASS_TAG_WMA, "AUTHOR"},
        {"sine.wv", BASS_CTYPE_STREAM_WV, 44100, 2, 132300, 0, 1000, BASS_TAG_APE, "ARTIST"},
        {"sine.tta", BASS_CTYPE_STREAM_TTA, 44100, 2, 132300, 0, 1000, 0, nullptr},
        {"sine.aac", BASS_CTYPE_STREAM_AAC, 44100, 2, 132300, 0.05, 1000, 0, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        HSTREAM stream = open(c.file);
        ASSERT_NE(0u, stream) << BASS_ErrorGetCode();
        BASS_CHANNELINFO info{};
        ASSERT_TRUE(BASS_ChannelGetInfo(stream, &info));
        EXPECT_EQ(c.ctype, info.ctype);
        EXPECT_EQ(c.rate, info.freq);
        EXPECT_EQ(c.channels, info.chans);
        // The channel names the plugin handle loaded in SetUp, which shows the plugin decoded it
        // and not a built-in decoder.
        EXPECT_EQ(plugin_, info.plugin);

        const double bytesPerFrame = c.channels * sizeof(float);
        // For sine.flac, 132300 stereo frames are 1058400 bytes, divided by 8 bytes a frame.
        const int64_t length = static_cast<int64_t>(BASS_ChannelGetLength(stream, BASS_POS_BYTE) / bytesPerFrame);
        std::vector<float> samples = decodeAll(stream);
        const int64_t decoded = static_cast<int64_t>(samples.size() / c.channels);
        // For WMA and AAC the slack is 132300 × 0.05 = 6615 frames; the other cases must match
        // exactly.
        const double slack = c.frames * c.slack;
        EXPECT_NEAR(c.frames, length, slack);
        EXPECT_NEAR(c.frames, decoded, slack);
        std::vector<float> left;
        // Keeps every channels-th sample from index 0, which is the first channel.
        for (size_t i = 0; i < samples.size(); i += c.channels) left.push_back(samples[i]);
        // The tolerance is 1% of the tone, e.g. 1000 Hz must measure within 990 to 1010.
        EXPECT_NEAR(c.hz, vptest::zeroCrossingFrequency(left, static_cast<int>(c.rate)), c.hz * 0.01);

        // Where no tags are expected, the Ogg list is asked for and must be null.
        const char* list = BASS_ChannelGetTags(stream, c.tagType ? c.tagType : BASS_TAG_OGG);
        if (!c.tagType) {
            EXPECT_EQ(nullptr, list);
            continue;
        }
        auto tags = comments(list);
        EXPECT_EQ("Sång ♪", tags["TITLE"]);
        EXPECT_EQ("Band", tags[c.artistKey]);
        // A file serves only the list of its own container; every other list type must be null.
        for (DWORD other : {BASS_TAG_OGG, BASS_TAG_MP4, BASS_TAG_APE, BASS_TAG_WMA}) {
            if (other != c.tagType) {
                EXPECT_EQ(nullptr, BASS_ChannelGetTags(stream, other)) << other;
            }
        }
    }
}

TEST_F(PluginStreams, WmaListsCarryTheAsfKeyNames) {
    if (streamsMissing()) GTEST_SKIP() << "BASS_StreamCreateFile is not in this build yet";
    HSTREAM stream = open("sine.wma");
    ASSERT_NE(0u, stream);
    std::vector<std::string> keys;
    // Unlike comments(), the keys are kept in their own case, so this checks the exact ASF
    // spelling.
    for (const char* entry = BASS_ChannelGetTags(stream, BASS_TAG_WMA); entry && *entry; entry += std::strlen(entry) + 1) {
        keys.push_back(std::string(entry).substr(0, std::string(entry).find('=')));
    }
    EXPECT_NE(keys.end(), std::find(keys.begin(), keys.end(), "Title"));
    EXPECT_NE(keys.end(), std::find(keys.begin(), keys.end(), "Author"));
}

TEST_F(PluginStreams, PicturesComeOutOfEveryContainerFrontCoverFirst) {
    if (streamsMissing()) GTEST_SKIP() << "BASS_StreamCreateFile is not in this build yet";
    struct Case {
        const char* file;
        const char* picture;  // the fixture whose bytes must come out; null: no picture
        const char* mime;
        DWORD type;
    };
    const Case cases[] = {
        // The built-in decoders' blocks: ID3v2.3 and 2.4 with a back cover before the front one.
        {"pic23.mp3", "front.jpg", "image/jpeg", 3},
        {"pic24.mp3", "front.jpg", "image/jpeg", 3},
        {"pic.ogg", "front.jpg", "image/jpeg", 3},
        {"utf16-apic.mp3", "front.jpg", "image/jpeg", 3},
        // The plugin's containers.
        {"pic.flac", "front.jpg", "image/jpeg", 3},
        {"pic.opus", "front.jpg", "image/jpeg", 3},
        {"pic.m4a", "front.jpg", "image/jpeg", 3},
        // Nothing to show: no picture, or a frame that cannot be believed.
        {"sine.mp3", nullptr, nullptr, 0},
        {"sine.flac", nullptr, nullptr, 0},
        {"cut-apic.mp3", nullptr, nullptr, 0},
        {"zlib-apic.mp3", nullptr, nullptr, 0},
        {"huge-apic.mp3", nullptr, nullptr, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        HSTREAM stream = open(c.file);
        ASSERT_NE(0u, stream) << BASS_ErrorGetCode();
        // The picture tag is returned as a char pointer and read as a TAG_VP_PICTURE block.
        const auto* tag = reinterpret_cast<const TAG_VP_PICTURE*>(BASS_ChannelGetTags(stream, BASS_TAG_VP_PICTURE));
        if (!c.picture) {
            EXPECT_EQ(nullptr, tag);
            // A missing picture is reported as BASS_ERROR_NOTAVAIL, not as a malformed file.
            EXPECT_EQ(BASS_ERROR_NOTAVAIL, BASS_ErrorGetCode());
            continue;
        }
        ASSERT_NE(nullptr, tag);
        EXPECT_STREQ(c.mime, tag->mime);
        EXPECT_EQ(c.type, tag->type);
        const auto expected = vptest::readFile(fixture(c.picture));
        // The bytes must be the front cover file, so a back cover placed before it in the tag
        // fails here.
        ASSERT_EQ(expected.size(), tag->length);
        EXPECT_EQ(0, std::memcmp(expected.data(), tag->data, expected.size()));
        // Asked again, the same block: it lives as long as the channel.
        EXPECT_EQ(reinterpret_cast<const char*>(tag), BASS_ChannelGetTags(stream, BASS_TAG_VP_PICTURE));
    }
}

TEST_F(PluginStreams, DamagedFilesAreRefusedOrEndCleanly) {
    if (streamsMissing()) GTEST_SKIP() << "BASS_StreamCreateFile is not in this build yet";
    // Each of these must be refused at open with BASS_ERROR_FILEFORM, not opened and then left to
    // fail while decoding.
    const char* refused[] = {"cut-header.flac", "cut-header.m4a",      "cut-header.wma", "cut-header.wv",
                             "noise.wma",       "signature-only.flac", "signature-only.opus"};
    for (const char* file : refused) {
        EXPECT_EQ(0u, open(file)) << file;
        EXPECT_EQ(BASS_ERROR_FILEFORM, BASS_ErrorGetCode()) << file;
    }
    // Content that starts well may be taken; it must then end, with every sample a number.
    const char* playable[] = {"half.flac", "half.opus", "noisy-body.flac", "noisy-body.wv"};
    for (const char* file : playable) {
        HSTREAM stream = open(file);
        // Refusing is also accepted, but only with the format error.
        if (!stream) {
            EXPECT_EQ(BASS_ERROR_FILEFORM, BASS_ErrorGetCode()) << file;
            continue;
        }
        std::vector<float> samples = decodeAll(stream);
        EXPECT_TRUE(std::all_of(samples.begin(), samples.end(), [](float s) { return std::isfinite(s); })) << file;
    }
}

TEST_F(PluginStreams, PositionsAreExactThroughThePlugin) {
    if (streamsMissing()) GTEST_SKIP() << "BASS_StreamCreateFile is not in this build yet";
    for (const char* file : {"sine.flac", "sine.opus"}) {
        SCOPED_TRACE(file);
        HSTREAM stream = open(file);
        ASSERT_NE(0u, stream);
        const std::vector<float> all = decodeAll(stream);
        for (QWORD frame : {QWORD(77777), QWORD(5), QWORD(100000)}) {
            // Both fixtures are stereo float, so frame 77777 is byte 77777 × 2 × 4 = 622216.
            ASSERT_TRUE(BASS_ChannelSetPosition(stream, frame * 2 * sizeof(float), BASS_POS_BYTE)) << frame;
            float got[512];
            // 512 floats are 2048 bytes, 256 stereo frames; a short read fails here.
            ASSERT_EQ(sizeof got, BASS_ChannelGetData(stream, got, sizeof got));
            // After the seek the samples must equal, bit for bit, those decoded from the start.
            EXPECT_TRUE(std::equal(std::begin(got), std::end(got), all.begin() + frame * 2)) << frame;
        }
    }
}

TEST_F(PluginStreams, AStreamOutlivesThePluginsFree) {
    if (streamsMissing()) GTEST_SKIP() << "BASS_StreamCreateFile is not in this build yet";
    HSTREAM stream = open("sine.flac");
    ASSERT_NE(0u, stream);
    // Freeing the plugin while one of its streams is open.
    ASSERT_TRUE(BASS_PluginFree(plugin_));
    // The plugin is gone for new streams ...
    EXPECT_EQ(0u, open("sine.wma"));
    // sine.wma is now refused as an unknown format, since no loaded plugin reads it.
    EXPECT_EQ(BASS_ERROR_FILEFORM, BASS_ErrorGetCode());
    // ... while the one it made still decodes to its end.
    EXPECT_EQ(132300u * 2, decodeAll(stream).size());
}

} // namespace
