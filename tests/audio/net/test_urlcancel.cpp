// BASS_VP_CancelURLOpens: openings waiting on a server that does not answer, or stops before the
// pre-buffer is full, give up at once with BASS_VP_ERROR_CANCELLED, however long the network
// time-out; streams already made go on. Against the loopback server of stream_server.py.
#include "bass.h"
#include "streamserver.h"
#include "support/fixtures.h"
#include "support/session.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

// Hang guard: a call the cancel should have ended is long over by then, and the time-out it
// would otherwise wait for is far longer.
constexpr double kGuardSeconds = 10;

// One BASS_StreamCreateURL (decoding) on a thread of its own: what it answered and the error code
// of that thread. `before` runs first on that thread.
class Opener {
public:
    explicit Opener(std::string url, std::function<void()> before = {})
        : thread_([this, url, before] {
              if (before)
                  before();
              handle_ = BASS_StreamCreateURL(url.c_str(), 0, BASS_STREAM_DECODE, nullptr, nullptr);
              error_ = BASS_ErrorGetCode();
              done_.set();
          })
    {
    }
    ~Opener()
    {
        finish();
        if (handle_)
            BASS_StreamFree(handle_);
    }

    bool returned() { return done_.isSet(); }
    void finish()
    {
        if (!thread_.joinable())
            return;
        if (!done_.wait(kGuardSeconds)) {
            std::fprintf(stderr, "BASS_StreamCreateURL still waits after the cancel\n");
            std::abort();  // the thread cannot be joined
        }
        thread_.join();
    }
    HSTREAM handle() const { return handle_; }
    int error() const { return error_; }

private:
    vptest::Event done_;
    HSTREAM handle_ = 0;
    int error_ = BASS_OK;
    std::thread thread_;  // last: it uses the members above
};

// A loopback port nobody accepts on: it shows whether anything connected to it.
class Listener {
public:
    Listener()
    {
        fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (fd_ < 0 || bind(fd_, reinterpret_cast<sockaddr*>(&address), length) != 0 || listen(fd_, 4) != 0 ||
            getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            ADD_FAILURE() << "cannot listen on 127.0.0.1";
        port_ = ntohs(address.sin_port);
    }
    ~Listener() { close(fd_); }
    std::string url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/tone.mp3"; }
    bool connected() const
    {
        pollfd p{fd_, POLLIN, 0};
        return poll(&p, 1, 0) > 0;
    }

private:
    int fd_ = -1;
    int port_ = 0;
};

// The server creates the mark once the client waits on it; a loaded machine may take a while.
bool appeared(const std::string& path)
{
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (access(path.c_str(), F_OK) != 0) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

class NetUrlCancel : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(server_.ok());
        ASSERT_TRUE(session_.ok());
        vptest::Tone tone;
        tone.seconds = 4;
        fx_.tone("tone.mp3", tone);
        fx_.bytes("zeros.bin", std::vector<unsigned char>(4096, 0));
        // Waits as long as a test may take: only the cancel ends them.
        BASS_SetConfig(BASS_CONFIG_NET_TIMEOUT, 60000);
        // 8000 bytes of pre-buffer at the servers' 128 kbit/s.
        BASS_SetConfig(BASS_CONFIG_NET_BUFFER, 1000);
        BASS_SetConfig(BASS_CONFIG_NET_PREBUF, 50);
        BASS_SetConfig(BASS_CONFIG_NET_READTIMEOUT, 0);
    }
    void TearDown() override { BASS_VP_CancelURLOpens(FALSE); }

    HSTREAM open(const std::string& path, DWORD flags = BASS_STREAM_DECODE)
    {
        return BASS_StreamCreateURL(server_.url(path).c_str(), 0, flags, nullptr, nullptr);
    }

    vptest::Fixtures fx_;
    vptest::StreamServer server_{fx_.dir()};
    vptest::NosoundSession session_{fx_.path("heard.wav")};
};

TEST_F(NetUrlCancel, EndsOpeningsWhereverTheyWait)
{
    const struct {
        const char* waitsFor;
        std::string path;
        std::string mark;
        DWORD prebuf;
    } cases[] = {
        {"the response: the server never answers", "/silent?mark=a", "a", 50},
        {"the first byte: headers, then nothing", "/stall/tone.mp3?bytes=0&mark=b", "b", 50},
        {"the pre-buffer: a part of it, then nothing", "/stall/tone.mp3?bytes=3000&mark=c", "c", 50},
        {"the decoders: too few bytes to tell", "/stall/zeros.bin?bytes=100&mark=d", "d", 0},
    };
    // All at once, each on a thread of its own; the settings are read as a call starts.
    std::vector<std::unique_ptr<Opener>> openers;
    for (const auto& c : cases) {
        BASS_SetConfig(BASS_CONFIG_NET_PREBUF, c.prebuf);
        openers.push_back(std::make_unique<Opener>(server_.url(c.path)));
        EXPECT_TRUE(appeared(fx_.path(c.mark))) << c.waitsFor;
    }
    for (size_t i = 0; i < openers.size(); ++i)
        EXPECT_FALSE(openers[i]->returned()) << cases[i].waitsFor << ": ended before the cancel";

    EXPECT_TRUE(BASS_VP_CancelURLOpens(TRUE));
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_OK);
    for (size_t i = 0; i < openers.size(); ++i) {
        openers[i]->finish();
        EXPECT_EQ(openers[i]->handle(), 0u) << cases[i].waitsFor;
        EXPECT_EQ(openers[i]->error(), BASS_VP_ERROR_CANCELLED) << cases[i].waitsFor;
    }
}

TEST_F(NetUrlCancel, WhileSetOpensFailAtOnceAndMadeStreamsGoOn)
{
    // Made before the cancel, and far longer than the download buffer holds: most of it is
    // downloaded after the cancel, as it is decoded.
    vptest::Tone tone;
    tone.seconds = 20;
    fx_.tone("long.mp3", tone);
    HSTREAM before = open("/file/long.mp3");
    ASSERT_NE(before, 0u) << "error " << BASS_ErrorGetCode();

    ASSERT_TRUE(BASS_VP_CancelURLOpens(TRUE));
    Listener nobody;
    const std::string refused[] = {nobody.url(), server_.url("/file/tone.mp3")};
    for (const std::string& url : refused) {
        EXPECT_EQ(BASS_StreamCreateURL(url.c_str(), 0, BASS_STREAM_DECODE, nullptr, nullptr), 0u) << url;
        EXPECT_EQ(BASS_ErrorGetCode(), BASS_VP_ERROR_CANCELLED) << url;
    }
    EXPECT_FALSE(nobody.connected()) << "a refused call connected";
    EXPECT_TRUE(BASS_VP_CancelURLOpens(TRUE)) << "again while set";

    std::vector<char> buffer(65536);
    QWORD decoded = 0;
    for (DWORD got; (got = BASS_ChannelGetData(before, buffer.data(), DWORD(buffer.size()))) != DWORD(-1);)
        decoded += got;
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_ENDED);
    EXPECT_GT(BASS_ChannelBytes2Seconds(before, decoded), 19.5) << "of the 20 s tone";
    EXPECT_TRUE(BASS_StreamFree(before));

    ASSERT_TRUE(BASS_VP_CancelURLOpens(FALSE));
    HSTREAM after = open("/file/tone.mp3", 0);
    ASSERT_NE(after, 0u) << "error " << BASS_ErrorGetCode();
    EXPECT_TRUE(vptest::playToEnd(after));
}

// A call that starts as the cancel comes is refused or cancelled, never left waiting: the cancel
// lands at a different point of the call's start each round.
TEST_F(NetUrlCancel, CallStartingWithTheCancelNeverWaitsOn)
{
    for (int round = 0; round < 40; ++round) {
        ASSERT_TRUE(BASS_VP_CancelURLOpens(FALSE));
        std::atomic<bool> go{false};
        Opener opener(server_.url("/silent"), [&] {
            while (!go)
                std::this_thread::yield();
        });
        go = true;
        for (int i = 0; i < round * 20; ++i)
            std::this_thread::yield();
        BASS_VP_CancelURLOpens(TRUE);
        opener.finish();
        EXPECT_EQ(opener.handle(), 0u) << "round " << round;
        EXPECT_EQ(opener.error(), BASS_VP_ERROR_CANCELLED) << "round " << round;
    }
}

} // namespace
