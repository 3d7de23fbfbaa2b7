// Bad input gives the published error, never a crash or a hang; damaged files play what they can.
#include "bass.h"
#include "support/fixtures.h"
#include "support/session.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fcntl.h>
#include <functional>
#include <future>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using vptest::Fixtures;

// Each test gets fresh fixture files and a nosound session that captures to capture.wav, and SetUp
// stops the test if that session failed.
class BadInput : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(session.ok()); }
    Fixtures fx;
    vptest::NosoundSession session{fx.path("capture.wav")};
};

TEST_F(BadInput, FilesThatCannotBeOpenedOrRead) {
    // This is a directory with a wav name, so opening it by name must give BASS_ERROR_FILEOPEN,
    // not a format error.
    mkdir(fx.path("folder.wav").c_str(), 0700);
    std::vector<unsigned char> wav = vptest::readFile(fx.tone("good.wav", vptest::Tone{}));
    // This keeps the first 44 bytes of the generated tone, the header size that the truncation
    // test also counts on.
    std::vector<unsigned char> headerOnly(wav.begin(), wav.begin() + 44);
    struct Case {
        std::string path;
        int error;
    };
    // Paths that cannot be opened give FILEOPEN. Files that open but hold no recognisable audio
    // (empty, random bytes, or a bare RIFF/WAVE tag) give FILEFORM.
    const Case cases[] = {
        {fx.path("missing.wav"), BASS_ERROR_FILEOPEN},
        {fx.path("folder.wav"), BASS_ERROR_FILEOPEN},
        {fx.bytes("empty.wav", {}), BASS_ERROR_FILEFORM},
        {fx.bytes("random.wav", vptest::randomBytes(10000)), BASS_ERROR_FILEFORM},
        {fx.bytes("random.mp3", vptest::randomBytes(10000, 2)), BASS_ERROR_FILEFORM},
        {fx.bytes("riff-only.wav", {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E'}), BASS_ERROR_FILEFORM},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        // Both the stream and the module loader are tried, and each error code is read right after
        // its own call, because BASS_ErrorGetCode reports the latest call.
        EXPECT_EQ(BASS_StreamCreateFile(FALSE, c.path.c_str(), 0, 0, 0), 0u);
        EXPECT_EQ(BASS_ErrorGetCode(), c.error);
        EXPECT_EQ(BASS_MusicLoad(FALSE, c.path.c_str(), 0, 0, 0, 0), 0u);
        EXPECT_EQ(BASS_ErrorGetCode(), c.error);
    }
    // A header with no samples is a valid, empty stream; it ends at once.
    HSTREAM h = BASS_StreamCreateFile(FALSE, fx.bytes("header-only.wav", headerOnly).c_str(), 0, 0, 0);
    // Either outcome is accepted: an empty stream of length 0 that still plays to its end, or a
    // format error.
    if (h) {
        EXPECT_EQ(BASS_ChannelGetLength(h, BASS_POS_BYTE), 0u);
        EXPECT_TRUE(vptest::playToEnd(h));
    } else {
        EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_FILEFORM);
    }
}

TEST_F(BadInput, MemoryThatIsNoAudio) {
    std::vector<unsigned char> junk = vptest::randomBytes(5000, 3);
    EXPECT_EQ(BASS_StreamCreateFile(TRUE, junk.data(), 0, junk.size(), 0), 0u);
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_FILEFORM);
    // The same bytes passed with length 0 must also be refused with FILEFORM.
    EXPECT_EQ(BASS_StreamCreateFile(TRUE, junk.data(), 0, 0, 0), 0u);
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_FILEFORM);
    // BASS_MusicLoad takes a DWORD length, hence the cast from size_t.
    EXPECT_EQ(BASS_MusicLoad(TRUE, junk.data(), 0, static_cast<DWORD>(junk.size()), 0, 0), 0u);
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_FILEFORM);
}

TEST_F(BadInput, TruncatedFilePlaysWhatItHasAndEnds) {
    std::vector<unsigned char> wav = vptest::readFile(fx.tone("good.wav", vptest::Tone{}));
    // The file is 44 + 40000 + 3 = 40047 bytes; at 4 bytes per frame, the 10000 whole frames give
    // 40000 bytes, and the 3 trailing bytes must not be returned.
    wav.resize(44 + 10000 * 4 + 3);  // header says 1 s; 10000 frames and a torn one are there
    const std::string cut = fx.bytes("cut.wav", wav);
    HSTREAM d = BASS_StreamCreateFile(FALSE, cut.c_str(), 0, 0, BASS_STREAM_DECODE);
    ASSERT_NE(d, 0u) << BASS_ErrorGetCode();
    std::vector<char> buf(1 << 20);
    DWORD total = 0;
    // BASS_ChannelGetData returns (DWORD)-1 at the end or on error, so the loop adds what each
    // 4096-byte request yields until then.
    for (DWORD got; (got = BASS_ChannelGetData(d, buf.data(), 4096)) != static_cast<DWORD>(-1);)
        total += got;
    EXPECT_EQ(total, 10000u * 4);
    // A playing stream, not a decode one, must also reach its end instead of stalling on the torn
    // frame.
    HSTREAM p = BASS_StreamCreateFile(FALSE, cut.c_str(), 0, 0, 0);
    ASSERT_NE(p, 0u);
    EXPECT_TRUE(vptest::playToEnd(p));
}

TEST_F(BadInput, CallsOnUnknownHandlesFailCleanly) {
    const DWORD bogus = 0xDEADBEEF;
    float v = 0;
    // Every call is expected to fail, but only the error code left by the last call,
    // BASS_MusicFree, is checked.
    EXPECT_FALSE(BASS_ChannelPlay(bogus, TRUE));
    EXPECT_FALSE(BASS_ChannelGetAttribute(bogus, BASS_ATTRIB_VOL, &v));
    EXPECT_EQ(BASS_ChannelGetTags(bogus, BASS_TAG_ID3), nullptr);
    EXPECT_EQ(BASS_ChannelSetSync(bogus, BASS_SYNC_END, 0, nullptr, nullptr), 0u);
    EXPECT_FALSE(BASS_StreamFree(bogus));
    EXPECT_FALSE(BASS_MusicFree(bogus));
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_HANDLE);
}

// A named pipe blocks a plain open() until a writer comes: the player once froze for good on one.
// Every open by name must refuse it (and a folder) at once. The call runs on a thread so that a
// regression fails here; the guard then opens the pipe for writing, which releases the blocked open.
TEST_F(BadInput, PipesAndFoldersAreRefusedWithoutWaiting) {
    const std::string fifo = fx.path("pipe.mp3");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const std::string folder = fx.path("folder.mod");
    ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
    struct Call {
        const char* name;
        std::function<DWORD(const std::string&)> run;
    };
    // Covers the open-by-name entry points: plain, decode-only, a window at offset 10 with length
    // 100, a UTF-16 path with BASS_UNICODE, the module loader and the plugin loader.
    const Call calls[] = {
        {"StreamCreateFile", [](const std::string& p) { return BASS_StreamCreateFile(FALSE, p.c_str(), 0, 0, 0); }},
        {"StreamCreateFile decode",
         [](const std::string& p) { return BASS_StreamCreateFile(FALSE, p.c_str(), 0, 0, BASS_STREAM_DECODE); }},
        {"StreamCreateFile window", [](const std::string& p) { return BASS_StreamCreateFile(FALSE, p.c_str(), 10, 100, 0); }},
        {"StreamCreateFile UTF-16",
         [](const std::string& p) {
             const std::u16string wide = vptest::utf16(p);
             return BASS_StreamCreateFile(FALSE, wide.c_str(), 0, 0, BASS_UNICODE);
         }},
        {"MusicLoad", [](const std::string& p) { return BASS_MusicLoad(FALSE, p.c_str(), 0, 0, 0, 0); }},
        {"PluginLoad", [](const std::string& p) { return BASS_PluginLoad(p.c_str(), 0); }},
    };
    for (const std::string& path : {fifo, folder}) {
        for (const Call& call : calls) {
            SCOPED_TRACE(path + " " + call.name);
            // The error code is read on the same thread as the call, because BASS keeps error
            // codes per thread.
            auto result = std::async(std::launch::async, [&] {
                DWORD handle = call.run(path);
                return std::make_pair(handle, BASS_ErrorGetCode());
            });
            // On a timeout, a non-blocking write open of the fifo gives the blocked reader a
            // writer, so the call can return.
            if (result.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
                ADD_FAILURE() << "the call is still blocked after 20 s";
                int writer = open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
                if (writer >= 0)
                    close(writer);
            }
            // get() waits for the thread; without the release above, the future would block here,
            // and in its destructor too.
            auto [handle, error] = result.get();
            EXPECT_EQ(handle, 0u);
            EXPECT_EQ(error, BASS_ERROR_FILEOPEN);
        }
    }
}

} // namespace
