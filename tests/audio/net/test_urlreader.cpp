// A decoding internet stream read with BASS_ChannelGetData while its server sends a title: the
// read waits for the audio behind the title, and the download thread that brings that audio also
// fires the META syncs. Neither may wait for the other.
#include "bass.h"
#include "streamserver.h"
#include "support/fixtures.h"
#include "support/session.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <sys/syscall.h>
#include <unistd.h>

namespace {

// Everything the stream decodes to, read from the file itself.
std::vector<char> decodeFile(const std::string& path)
{
    std::vector<char> all;
    HSTREAM h = BASS_StreamCreateFile(FALSE, path.c_str(), 0, 0, BASS_STREAM_DECODE | BASS_SAMPLE_FLOAT);
    if (!h)
        return all;
    std::vector<char> buf(1 << 16);
    for (;;) {
        DWORD got = BASS_ChannelGetData(h, buf.data(), DWORD(buf.size()));
        if (got == DWORD(-1) || got == 0)
            break;
        all.insert(all.end(), buf.begin(), buf.begin() + got);
    }
    BASS_StreamFree(h);
    return all;
}

class NetUrlReader : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(server_.ok());
        ASSERT_TRUE(session_.ok());
        vptest::Tone tone;
        tone.seconds = 4;  // the gated server holds back its first title at 2 s
        mp3_ = fx_.tone("tone.mp3", tone);
        BASS_SetConfig(BASS_CONFIG_NET_TIMEOUT, 30000);
        BASS_SetConfig(BASS_CONFIG_NET_BUFFER, 1000);
        BASS_SetConfig(BASS_CONFIG_NET_PREBUF, 50);
        BASS_SetConfig(BASS_CONFIG_NET_READTIMEOUT, 0);
    }

    // A decoding ICY stream whose server stops before its first title until the test opens the gate.
    HSTREAM openGated()
    {
        return BASS_StreamCreateURL(server_.url("/icy/tone.mp3?metaint=4000&gated=1").c_str(), 0,
                                    BASS_STREAM_DECODE | BASS_SAMPLE_FLOAT, nullptr, nullptr);
    }

    vptest::Fixtures fx_;
    vptest::StreamServer server_{fx_.dir()};
    vptest::NosoundSession session_{fx_.path("heard.wav")};
    std::string mp3_;
};

// One BASS_ChannelGetData call for more than the whole stream, on a thread of its own.
class Reader {
public:
    explicit Reader(HSTREAM h) : h_(h), buffer_(44100 * 2 * 5 * sizeof(float))
    {
        thread_ = std::thread([this] {
            tid_ = pid_t(syscall(SYS_gettid));
            started_.set();
            answer_ = BASS_ChannelGetData(h_, buffer_.data(), DWORD(buffer_.size()) | BASS_DATA_FLOAT);
            done_.set();
        });
    }
    ~Reader() { finish(0); }  // a test that failed early does not wait again

    // Hang guard: true once the call returned. A call still waiting is ended by freeing the stream
    // (which wakes a read on the network), so the test reports the hang instead of hanging.
    bool finish(double seconds = 60)
    {
        if (!thread_.joinable())
            return returned_;
        returned_ = done_.wait(seconds);
        if (!returned_) {
            BASS_StreamFree(h_);
            if (!done_.wait()) {
                ADD_FAILURE() << "the reader still waits after the stream was freed";
                std::abort();  // the thread cannot be joined
            }
        }
        thread_.join();
        return returned_;
    }
    // Waits until the reader's thread sleeps: inside its one call, which cannot complete before the
    // gate opens, it waits for the network. Nothing else in the call sleeps, and nobody else holds
    // the stream meanwhile. (Polls the thread's state, which no event announces; 60 s: a hang guard.)
    bool waitUntilAsleep()
    {
        if (!started_.wait())
            return false;
        const std::string stat = "/proc/self/task/" + std::to_string(tid_) + "/stat";
        for (int i = 0; i < 60000; ++i) {
            std::ifstream in(stat);
            std::string line;
            std::getline(in, line);
            const size_t comm = line.rfind(')');  // the state follows the name in brackets
            if (comm != std::string::npos && line.compare(comm, 3, ") S") == 0)
                return true;
            if (done_.isSet())
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return false;
    }
    std::vector<char> data() const
    {
        if (answer_ == DWORD(-1))
            return {};
        return std::vector<char>(buffer_.begin(), buffer_.begin() + answer_);
    }

private:
    HSTREAM h_;
    std::vector<char> buffer_;
    DWORD answer_ = DWORD(-1);
    pid_t tid_ = 0;
    vptest::Event started_, done_;
    bool returned_ = false;
    std::thread thread_;
};

// What the META syncs saw.
struct Titles {
    static void CALLBACK onMeta(HSYNC, DWORD channel, DWORD, void* user)
    {
        auto* t = static_cast<Titles*>(user);
        const char* meta = BASS_ChannelGetTags(channel, BASS_TAG_META);
        size_t count;
        {
            std::lock_guard<std::mutex> lock(t->mutex);
            t->seen.emplace_back(meta ? meta : "(null)");
            count = t->seen.size();
        }
        (count == 1 ? t->first : t->second).set();
    }
    std::vector<std::string> all()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return seen;
    }
    std::mutex mutex;
    std::vector<std::string> seen;
    vptest::Event first, second;
};

TEST_F(NetUrlReader, TitleArrivingWhileTheReaderWaitsFiresItsSyncAndTheReadCompletes)
{
    HSTREAM h = openGated();
    ASSERT_NE(h, 0u) << "error " << BASS_ErrorGetCode();
    Titles titles;
    ASSERT_NE(BASS_ChannelSetSync(h, BASS_SYNC_META, 0, &Titles::onMeta, &titles), 0u);

    Reader reader(h);
    ASSERT_TRUE(reader.waitUntilAsleep());
    server_.open("first");  // the title, then the audio behind it
    ASSERT_TRUE(titles.first.wait()) << "the META sync did not fire while the reader waited";
    server_.open("second");
    ASSERT_TRUE(reader.finish()) << "BASS_ChannelGetData hung";
    EXPECT_TRUE(titles.second.wait());

    EXPECT_EQ(titles.all(), (std::vector<std::string>{"StreamTitle='First';", "StreamTitle='Second';"}));
    EXPECT_TRUE(reader.data() == decodeFile(mp3_)) << "every frame, once, in order";
    EXPECT_TRUE(BASS_StreamFree(h));
}

// The META sync runs on the download thread; what it asks of the stream must not wait for the
// reader, which waits for the audio that this thread brings after the callback.
TEST_F(NetUrlReader, MetaSyncMayAskTheStreamWhileTheReaderWaits)
{
    HSTREAM h = openGated();
    ASSERT_NE(h, 0u) << "error " << BASS_ErrorGetCode();
    struct Asked {
        QWORD position = QWORD(-1);
        DWORD active = 0;
        vptest::Event done;
    } asked;
    ASSERT_NE(BASS_ChannelSetSync(h, BASS_SYNC_META | BASS_SYNC_ONETIME, 0,
                                  [](HSYNC, DWORD channel, DWORD, void* user) {
                                      auto* a = static_cast<Asked*>(user);
                                      a->position = BASS_ChannelGetPosition(channel, BASS_POS_BYTE);
                                      a->active = BASS_ChannelIsActive(channel);
                                      a->done.set();
                                  },
                                  &asked),
              0u);

    Reader reader(h);
    ASSERT_TRUE(reader.waitUntilAsleep());
    server_.open("first");
    ASSERT_TRUE(asked.done.wait()) << "the META sync did not return";
    server_.open("second");
    ASSERT_TRUE(reader.finish()) << "BASS_ChannelGetData hung";

    EXPECT_EQ(asked.active, DWORD(BASS_ACTIVE_PLAYING));
    EXPECT_EQ(asked.position, 0u) << "the reader's one call had handed out nothing yet";
    EXPECT_TRUE(reader.data() == decodeFile(mp3_));
    EXPECT_TRUE(BASS_StreamFree(h));
}

} // namespace
