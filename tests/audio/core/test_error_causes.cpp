// BASS_VP_ErrorGetCause: what a failed call tells beside its published code, so that a player can
// say why a file, a station or the sound device did not open.
#include "bass.h"
#include "support/fixtures.h"
#include "support/session.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <cerrno>
#include <cstdlib>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using vptest::Fixtures;

BASS_VP_ERRORCAUSE lastCause() {
    BASS_VP_ERRORCAUSE cause{};
    EXPECT_TRUE(BASS_VP_ErrorGetCause(&cause));
    return cause;
}

// A loopback port that nothing listens on: bound once, then closed.
int closedPort() {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0
        || getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        if (fd >= 0)
            close(fd);
        return -1;
    }
    close(fd);
    return ntohs(address.sin_port);
}

class ErrorCauses : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(session.ok()); }
    Fixtures fx;
    vptest::NosoundSession session{fx.path("capture.wav")};
};

TEST_F(ErrorCauses, FilesSayWhyTheyDidNotOpen) {
    mkdir(fx.path("folder.wav").c_str(), 0700);
    const std::vector<unsigned char> wav = vptest::readFile(fx.tone("good.wav", vptest::Tone{}));
    const std::string locked = fx.bytes("locked.wav", wav);
    chmod(locked.c_str(), 0);
    // A JPEG's first bytes: FF D8 is no MPEG audio frame.
    const std::vector<unsigned char> jpeg{0xFF, 0xD8, 0xFF, 0xE0, 0, 0x10, 'J', 'F', 'I', 'F', 0, 1, 1, 0, 0, 1};
    struct Case {
        std::string path;
        int error;
        DWORD cause;
        int sysError;
    };
    std::vector<Case> cases = {
        {fx.path("missing.wav"), BASS_ERROR_FILEOPEN, BASS_VP_CAUSE_SYSTEM, ENOENT},
        {fx.path("folder.wav"), BASS_ERROR_FILEOPEN, BASS_VP_CAUSE_SYSTEM, EISDIR},
        {fx.bytes("cut.wav", std::vector<unsigned char>(wav.begin(), wav.begin() + 30)), BASS_ERROR_FILEFORM,
         BASS_VP_CAUSE_DAMAGED, 0},
        {fx.bytes("cut.flac", {'f', 'L', 'a', 'C', 0, 0, 0, 34}), BASS_ERROR_FILEFORM, BASS_VP_CAUSE_DAMAGED, 0},
        {fx.bytes("picture.mp3", jpeg), BASS_ERROR_FILEFORM, BASS_VP_CAUSE_UNKNOWN, 0},
        {fx.bytes("words.wav", {'h', 'e', 'l', 'l', 'o', '\n'}), BASS_ERROR_FILEFORM, BASS_VP_CAUSE_UNKNOWN, 0},
    };
    // Root reads whatever the mode says.
    if (geteuid() != 0)
        cases.push_back({locked, BASS_ERROR_FILEOPEN, BASS_VP_CAUSE_SYSTEM, EACCES});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(BASS_StreamCreateFile(FALSE, c.path.c_str(), 0, 0, 0), 0u);
        EXPECT_EQ(BASS_ErrorGetCode(), c.error);
        const BASS_VP_ERRORCAUSE cause = lastCause();
        EXPECT_EQ(cause.cause, c.cause);
        EXPECT_EQ(cause.sys_error, c.sysError);
        // Asking changes nothing: the code and the cause stay for a second look.
        EXPECT_EQ(BASS_ErrorGetCode(), c.error);
        EXPECT_EQ(lastCause().cause, c.cause);
    }
    // A success leaves no cause behind, nor does a failure that has none of its own.
    const HSTREAM good = BASS_StreamCreateFile(FALSE, fx.path("good.wav").c_str(), 0, 0, 0);
    ASSERT_NE(good, 0u);
    EXPECT_EQ(lastCause().cause, DWORD(BASS_VP_CAUSE_NONE));
    EXPECT_STREQ(lastCause().text, "");
    BASS_StreamCreateFile(FALSE, fx.path("missing.wav").c_str(), 0, 0, 0);
    EXPECT_FALSE(BASS_ChannelPlay(good + 1000, FALSE));
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_HANDLE);
    EXPECT_EQ(lastCause().cause, DWORD(BASS_VP_CAUSE_NONE));
    BASS_StreamFree(good);
    EXPECT_FALSE(BASS_VP_ErrorGetCause(nullptr));
}

TEST_F(ErrorCauses, RefusedStationGivesTheSystemsReason) {
    const int port = closedPort();
    ASSERT_GT(port, 0);
    const std::string address = "http://127.0.0.1:" + std::to_string(port) + "/live";
    EXPECT_EQ(BASS_StreamCreateURL(address.c_str(), 0, 0, nullptr, nullptr), 0u);
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_FILEOPEN);
    const BASS_VP_ERRORCAUSE cause = lastCause();
    EXPECT_EQ(cause.cause, DWORD(BASS_VP_CAUSE_SYSTEM));
    EXPECT_EQ(cause.sys_error, ECONNREFUSED);
}

// Without the fixture's session: BASS_Init itself is what fails here.
TEST(ErrorCausesOfDevices, InitNamesWhatItTried) {
    EXPECT_FALSE(BASS_Init(99, 44100, 0, nullptr, nullptr));
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_DEVICE);
    EXPECT_STREQ(lastCause().text, "there is no device 99");

    // Device 0 made to fail by its test hook, as a lost device would.
    Fixtures fx;
    const std::string lost = fx.bytes("lost", {});
    setenv(VP_NOSOUND_FAIL_ENV, lost.c_str(), 1);
    EXPECT_FALSE(BASS_Init(0, 44100, 0, nullptr, nullptr));
    unsetenv(VP_NOSOUND_FAIL_ENV);
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_DEVICE);
    EXPECT_NE(std::string(lastCause().text).find("No sound"), std::string::npos) << lastCause().text;
    EXPECT_TRUE(BASS_Init(0, 44100, 0, nullptr, nullptr));
    EXPECT_EQ(lastCause().cause, DWORD(BASS_VP_CAUSE_NONE));
    EXPECT_STREQ(lastCause().text, "");
    BASS_Free();
}

} // namespace
