// BASS_StreamCreateURL end to end: the library on device 0 (as fast as it can run) against the
// loopback server of stream_server.py, with fixtures encoded by the test.
#include "bass.h"
#include "streamserver.h"
#include "support/fixtures.h"
#include "support/session.h"
#include "support/signal.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

std::vector<std::string> tagList(const char* block)
{
    std::vector<std::string> out;
    for (; block && *block; block += std::strlen(block) + 1)
        out.emplace_back(block);
    return out;
}

bool contains(const std::vector<std::string>& list, const std::string& item)
{
    return std::find(list.begin(), list.end(), item) != list.end();
}

// What the META syncs saw: BASS_TAG_META read inside each callback.
class MetaLog {
public:
    static void CALLBACK onMeta(HSYNC, DWORD channel, DWORD, void* user)
    {
        auto* log = static_cast<MetaLog*>(user);
        const char* meta = BASS_ChannelGetTags(channel, BASS_TAG_META);
        std::lock_guard<std::mutex> lock(log->mutex_);
        log->titles_.emplace_back(meta ? meta : "(null)");
        log->cv_.notify_all();
    }
    // Hang guard only: waits until `count` syncs fired.
    bool waitFor(size_t count)
    {
        std::unique_lock<std::mutex> lock(mutex_);
        return cv_.wait_for(lock, std::chrono::seconds(60), [&] { return titles_.size() >= count; });
    }
    std::vector<std::string> titles()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return titles_;
    }

private:
    std::mutex mutex_;
    std::condition_variable cv_;
    std::vector<std::string> titles_;
};

// Network time-outs: one that an answer always beats, and one that is waited for to the end.
constexpr DWORD kAnswerTimeoutMs = 30000;
constexpr DWORD kShortTimeoutMs = 1500;

class NetUrlStream : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(server_.ok());
        ASSERT_TRUE(session_.ok());
        vptest::Tone tone;
        tone.seconds = 4;  // tens of KB: the part before the first gate is well past the pre-buffer
        mp3_ = fx_.tone("tone.mp3", tone);
        // A small pre-buffer (8000 bytes at the servers' 128 kbit/s). The loopback server answers at
        // once, but a loaded machine under a sanitizer may take seconds: only the cases that wait
        // for a time-out have a short one.
        BASS_SetConfig(BASS_CONFIG_NET_TIMEOUT, kAnswerTimeoutMs);
        BASS_SetConfig(BASS_CONFIG_NET_BUFFER, 1000);
        BASS_SetConfig(BASS_CONFIG_NET_PREBUF, 50);
        BASS_SetConfig(BASS_CONFIG_NET_READTIMEOUT, 0);
    }

    HSTREAM open(const std::string& path, DWORD flags = 0, DOWNLOADPROC* proc = nullptr, void* user = nullptr)
    {
        return BASS_StreamCreateURL(server_.url(path).c_str(), 0, flags, proc, user);
    }

    vptest::Fixtures fx_;
    vptest::StreamServer server_{fx_.dir()};
    vptest::NosoundSession session_{fx_.path("heard.wav")};
    std::string mp3_;
};

TEST_F(NetUrlStream, IcyTitlesInTurnFireMetaSyncs)
{
    HSTREAM h = open("/icy/tone.mp3?metaint=4000&gated=1");
    ASSERT_NE(h, 0u) << "error " << BASS_ErrorGetCode();
    BASS_CHANNELINFO info;
    ASSERT_TRUE(BASS_ChannelGetInfo(h, &info));
    EXPECT_EQ(info.ctype, DWORD(BASS_CTYPE_STREAM_MP3));
    EXPECT_EQ(BASS_ChannelGetTags(h, BASS_TAG_META), nullptr) << "no title has come yet";
    auto http = tagList(BASS_ChannelGetTags(h, BASS_TAG_HTTP));
    ASSERT_FALSE(http.empty());
    EXPECT_EQ(http[0].rfind("HTTP/1.0 200", 0), 0u) << http[0];
    EXPECT_TRUE(contains(http, "Content-Type: audio/mpeg"));
    auto icy = tagList(BASS_ChannelGetTags(h, BASS_TAG_ICY));
    EXPECT_TRUE(contains(icy, "icy-name: Test Radio"));
    EXPECT_TRUE(contains(icy, "icy-metaint: 4000"));
    EXPECT_FALSE(contains(icy, "Content-Type: audio/mpeg")) << "only icy-* headers";

    MetaLog log;
    ASSERT_NE(BASS_ChannelSetSync(h, BASS_SYNC_META, 0, &MetaLog::onMeta, &log), 0u);
    vptest::Event ended;
    BASS_ChannelSetSync(h, BASS_SYNC_END, 0, [](HSYNC, DWORD, DWORD, void* e) { static_cast<vptest::Event*>(e)->set(); },
                        &ended);
    ASSERT_TRUE(BASS_ChannelPlay(h, FALSE));
    server_.open("first");
    ASSERT_TRUE(log.waitFor(1));
    server_.open("second");
    ASSERT_TRUE(log.waitFor(2));
    ASSERT_TRUE(ended.wait()) << "END after the server closed";

    EXPECT_EQ(log.titles(), (std::vector<std::string>{"StreamTitle='First';", "StreamTitle='Second';"}));
    EXPECT_STREQ(BASS_ChannelGetTags(h, BASS_TAG_META), "StreamTitle='Second';");
    EXPECT_TRUE(BASS_StreamFree(h));
}

// A MIXTIME sync runs on the download thread itself: freeing the stream there must neither hang
// (the download cannot wait for itself) nor touch the freed source afterwards.
TEST_F(NetUrlStream, MetaSyncMayFreeItsStream)
{
    HSTREAM h = open("/icy/tone.mp3?metaint=4000&gated=1");
    ASSERT_NE(h, 0u) << "error " << BASS_ErrorGetCode();
    vptest::Event freed;
    ASSERT_NE(BASS_ChannelSetSync(h, BASS_SYNC_META | BASS_SYNC_MIXTIME, 0,
                                  [](HSYNC, DWORD channel, DWORD, void* e) {
                                      if (BASS_StreamFree(channel))
                                          static_cast<vptest::Event*>(e)->set();
                                  },
                                  &freed),
              0u);
    ASSERT_TRUE(BASS_ChannelPlay(h, FALSE));
    server_.open("first");
    ASSERT_TRUE(freed.wait());
    EXPECT_EQ(BASS_ChannelIsActive(h), DWORD(BASS_ACTIVE_STOPPED));
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_HANDLE);
}

// SHOUTcast v1 answers "ICY 200 OK" rather than an HTTP status line.
TEST_F(NetUrlStream, ShoutcastStatusLine)
{
    HSTREAM h = open("/shoutcast/tone.mp3?metaint=8000");
    ASSERT_NE(h, 0u) << "error " << BASS_ErrorGetCode();
    auto http = tagList(BASS_ChannelGetTags(h, BASS_TAG_HTTP));
    ASSERT_FALSE(http.empty());
    EXPECT_EQ(http[0], "ICY 200 OK");
    EXPECT_TRUE(contains(tagList(BASS_ChannelGetTags(h, BASS_TAG_ICY)), "icy-name:Test Radio"));
    ASSERT_TRUE(vptest::playToEnd(h));
    EXPECT_STREQ(BASS_ChannelGetTags(h, BASS_TAG_META), "StreamTitle='Second';");
}

TEST_F(NetUrlStream, OggByUtf16Address)
{
    vptest::Tone tone;
    tone.seconds = 2;
    fx_.tone("tone.ogg", tone);
    std::u16string url = vptest::utf16(server_.url("/file/tone.ogg"));
    HSTREAM h = BASS_StreamCreateURL(reinterpret_cast<const char*>(url.c_str()), 0, BASS_UNICODE, nullptr, nullptr);
    ASSERT_NE(h, 0u) << "error " << BASS_ErrorGetCode();
    BASS_CHANNELINFO info;
    ASSERT_TRUE(BASS_ChannelGetInfo(h, &info));
    EXPECT_EQ(info.ctype, DWORD(BASS_CTYPE_STREAM_OGG));
    EXPECT_EQ(BASS_ChannelGetTags(h, BASS_TAG_ICY), nullptr) << "a plain web server sends no icy-* headers";
    EXPECT_NE(BASS_ChannelGetTags(h, BASS_TAG_OGG), nullptr) << "the decoder's tags still answer";
    EXPECT_TRUE(vptest::playToEnd(h));
}

TEST_F(NetUrlStream, RedirectIsFollowed)
{
    HSTREAM h = open("/redirect?to=/file/tone.mp3");
    ASSERT_NE(h, 0u) << "error " << BASS_ErrorGetCode();
    auto http = tagList(BASS_ChannelGetTags(h, BASS_TAG_HTTP));
    ASSERT_FALSE(http.empty());
    EXPECT_EQ(http[0].rfind("HTTP/1.0 200", 0), 0u) << "the headers of the target, not the redirect";
    EXPECT_TRUE(vptest::playToEnd(h));
}

TEST_F(NetUrlStream, FailuresGiveTheirCodes)
{
    const struct {
        std::string url;
        int error;
    } cases[] = {
        {server_.url("/status/404"), BASS_ERROR_FILEOPEN},
        {server_.url("/status/500"), BASS_ERROR_FILEOPEN},
        {server_.url("/loop/0"), BASS_ERROR_FILEOPEN},   // endless redirects stop at the bound
        {server_.url("/garbage"), BASS_ERROR_FILEFORM},
        {server_.url("/silent"), BASS_ERROR_TIMEOUT},    // accepts and never answers
        {server_.url("/stall/tone.mp3?bytes=0"), BASS_ERROR_TIMEOUT},  // headers, then nothing
        {"http://127.0.0.1:1/", BASS_ERROR_FILEOPEN},    // nobody listens
        {"ftp://127.0.0.1/tone.mp3", BASS_ERROR_ILLPARAM},
        {"file:///etc/passwd", BASS_ERROR_ILLPARAM},
        {"", BASS_ERROR_ILLPARAM},
    };
    for (const auto& c : cases) {
        BASS_SetConfig(BASS_CONFIG_NET_TIMEOUT, c.error == BASS_ERROR_TIMEOUT ? kShortTimeoutMs : kAnswerTimeoutMs);
        EXPECT_EQ(BASS_StreamCreateURL(c.url.c_str(), 0, 0, nullptr, nullptr), 0u) << c.url;
        EXPECT_EQ(BASS_ErrorGetCode(), c.error) << c.url;
    }
    EXPECT_EQ(BASS_StreamCreateURL(nullptr, 0, 0, nullptr, nullptr), 0u);
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_ILLPARAM);
}

// The server closes after a part of what it announced: that part plays, then END.
TEST_F(NetUrlStream, EarlyCloseEndsCleanly)
{
    HSTREAM h = open("/early/tone.mp3?bytes=40000");
    ASSERT_NE(h, 0u) << "error " << BASS_ErrorGetCode();
    EXPECT_TRUE(vptest::playToEnd(h));
}

// The last metadata block announces 4080 bytes and the body ends after 16: the stream still ends
// cleanly and keeps the last whole title.
TEST_F(NetUrlStream, MetadataLengthPastTheData)
{
    HSTREAM h = open("/icy-cut/tone.mp3?metaint=4000");
    ASSERT_NE(h, 0u) << "error " << BASS_ErrorGetCode();
    EXPECT_TRUE(vptest::playToEnd(h));
    EXPECT_STREQ(BASS_ChannelGetTags(h, BASS_TAG_META), "StreamTitle='Whole';");
}

// A server that stops sending: the stream waits (stalled) and is freed at once; with a read
// time-out it ends instead.
TEST_F(NetUrlStream, StalledServer)
{
    HSTREAM h = open("/stall/tone.mp3?bytes=40000");
    ASSERT_NE(h, 0u) << "error " << BASS_ErrorGetCode();
    ASSERT_TRUE(BASS_ChannelPlay(h, FALSE));
    for (int i = 0; i < 6000 && BASS_ChannelIsActive(h) != BASS_ACTIVE_STALLED; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(BASS_ChannelIsActive(h), DWORD(BASS_ACTIVE_STALLED));
    EXPECT_TRUE(BASS_StreamFree(h));

    HSTREAM idle = open("/stall/tone.mp3?bytes=40000");
    ASSERT_NE(idle, 0u) << "error " << BASS_ErrorGetCode();
    EXPECT_TRUE(BASS_StreamFree(idle)) << "never played";

    BASS_SetConfig(BASS_CONFIG_NET_READTIMEOUT, 300);
    HSTREAM timed = open("/stall/tone.mp3?bytes=40000");
    ASSERT_NE(timed, 0u) << "error " << BASS_ErrorGetCode();
    EXPECT_TRUE(vptest::playToEnd(timed));
}

// A thread blocked in BASS_ChannelGetData on a decoding stream whose server stalled is woken when
// another thread frees the stream; neither thread hangs.
TEST_F(NetUrlStream, FreeWakesAReaderBlockedOnAStalledServer)
{
    HSTREAM h = open("/stall/tone.mp3?bytes=40000", BASS_STREAM_DECODE | BASS_SAMPLE_FLOAT);
    ASSERT_NE(h, 0u) << "error " << BASS_ErrorGetCode();
    // 40000 bytes are 1.7 s at 192 kbit/s: the sync at 1 s says the reader is about to wait there.
    vptest::Event nearStall;
    // MIXTIME: a decoding channel runs it inside BASS_ChannelGetData as soon as the point is passed.
    ASSERT_NE(BASS_ChannelSetSync(h, BASS_SYNC_POS | BASS_SYNC_MIXTIME, BASS_ChannelSeconds2Bytes(h, 1.0),
                                  [](HSYNC, DWORD, DWORD, void* u) { static_cast<vptest::Event*>(u)->set(); },
                                  &nearStall),
              0u);
    vptest::Event readerDone;
    DWORD answer = 0;
    std::thread reader([&] {
        std::vector<float> all(44100 * 2 * 4);  // the whole 4 s: more than the server sends
        answer = BASS_ChannelGetData(h, all.data(), DWORD(all.size() * sizeof(float)));
        readerDone.set();
    });
    const bool reached = nearStall.wait();
    EXPECT_TRUE(reached);
    vptest::Event freed;
    std::thread freer([&] {
        EXPECT_TRUE(BASS_StreamFree(h));
        freed.set();
    });
    if (!freed.wait() || !readerDone.wait()) {
        ADD_FAILURE() << "a thread still waits on the stalled stream";
        std::abort();  // the threads cannot be joined
    }
    reader.join();
    freer.join();
    EXPECT_GT(answer, 0u) << "what was decoded before the stall is handed out";
}

struct Download {
    static void CALLBACK proc(const void* buffer, DWORD length, void* user)
    {
        auto* d = static_cast<Download*>(user);
        std::lock_guard<std::mutex> lock(d->mutex);
        if (!buffer)
            d->finished.set();
        else if (length == 0)
            d->headers = tagList(static_cast<const char*>(buffer));
        else
            d->bytes.insert(d->bytes.end(), static_cast<const unsigned char*>(buffer),
                            static_cast<const unsigned char*>(buffer) + length);
    }
    std::mutex mutex;
    std::vector<std::string> headers;
    std::vector<unsigned char> bytes;
    vptest::Event finished;
};

TEST_F(NetUrlStream, DownloadProcSeesHeadersAndEveryByte)
{
    Download d;
    HSTREAM h = open("/icy/tone.mp3?metaint=4000", BASS_STREAM_STATUS, &Download::proc, &d);
    ASSERT_NE(h, 0u) << "error " << BASS_ErrorGetCode();
    EXPECT_TRUE(vptest::playToEnd(h));
    ASSERT_TRUE(d.finished.wait());
    std::lock_guard<std::mutex> lock(d.mutex);
    ASSERT_FALSE(d.headers.empty());
    EXPECT_EQ(d.headers[0].rfind("HTTP/1.0 200", 0), 0u);
    EXPECT_TRUE(d.bytes == vptest::readFile(mp3_)) << "the audio, without the metadata blocks";
}

} // namespace

// An HLS playlist plays its segments as one stream, titled by their #EXTINF lines; a station whose
// playlist or segments misbehave is refused within the time-out, never waited for.
TEST_F(NetUrlStream, HlsPlaysItsSegmentsAndBoundsHostileServers)
{
    const auto text = [this](const std::string& name, const std::string& content) {
        fx_.bytes(name, std::vector<unsigned char>(content.begin(), content.end()));
    };
    text("vod.m3u8", "#EXTM3U\n#EXT-X-TARGETDURATION:4\n#EXTINF:4,One\n/file/tone.mp3\n#EXTINF:4,Two\n"
                     "/file/tone.mp3\n#EXT-X-ENDLIST\n");
    HSTREAM h = open("/file/vod.m3u8");
    ASSERT_NE(h, 0u) << "error " << BASS_ErrorGetCode();
    // A finished playlist is a finite stream: it announces a length, as a file on a server does.
    auto http = tagList(BASS_ChannelGetTags(h, BASS_TAG_HTTP));
    EXPECT_TRUE(std::any_of(http.begin(), http.end(), [](const std::string& line) {
        return line.rfind("Content-Length:", 0) == 0;
    }));
    EXPECT_NEAR(BASS_ChannelBytes2Seconds(h, BASS_ChannelGetLength(h, BASS_POS_BYTE)), 8.0, 0.01);
    EXPECT_TRUE(vptest::playToEnd(h));
    EXPECT_STREQ(BASS_ChannelGetTags(h, BASS_TAG_META), "StreamTitle='Two';");
    QWORD bytes = BASS_ChannelGetPosition(h, BASS_POS_BYTE);
    EXPECT_GT(BASS_ChannelBytes2Seconds(h, bytes), 7.0) << "both segments were heard";
    EXPECT_TRUE(BASS_StreamFree(h));

    // A packed-audio segment led by a timed ID3 tag: its title wins over the playlist's.
    const auto textFrame = [](const char* id, unsigned char encoding, const std::string& value) {
        const size_t size = value.size() + 1;
        std::string frame = id;
        frame += {char(size >> 24), char(size >> 16), char(size >> 8), char(size), 0, 0, char(encoding)};
        return frame + value;
    };
    const std::string frames = textFrame("TIT2", 3, "Timed \xC3\xA9") + textFrame("TPE1", 0, "Ren\xE9");
    std::string timed = "ID3";
    timed += {4, 0, 0, 0, 0, 0, char(frames.size())};
    timed += frames;
    const std::vector<unsigned char> mp3 = vptest::readFile(mp3_);
    timed.append(mp3.begin(), mp3.end());
    fx_.bytes("timed.mp3", std::vector<unsigned char>(timed.begin(), timed.end()));
    text("timed.m3u8", "#EXTM3U\n#EXT-X-TARGETDURATION:4\n#EXTINF:4,Listed\n/file/timed.mp3\n#EXT-X-ENDLIST\n");
    h = open("/file/timed.m3u8");
    ASSERT_NE(h, 0u) << "error " << BASS_ErrorGetCode();
    EXPECT_TRUE(vptest::playToEnd(h));
    EXPECT_STREQ(BASS_ChannelGetTags(h, BASS_TAG_META), "StreamTitle='Ren\xC3\xA9 - Timed \xC3\xA9';");
    EXPECT_TRUE(BASS_StreamFree(h));

    text("silent.m3u8", "#EXTM3U\n#EXT-X-TARGETDURATION:4\n#EXTINF:4,\n/silent\n");
    text("huge.m3u8", "#EXTM3U\n#EXT-X-TARGETDURATION:4\n" + std::string(1100000, '#') + "\n/file/tone.mp3\n");
    text("video.m3u8", "#EXTM3U\n#EXT-X-STREAM-INF:BANDWIDTH=1,CODECS=\"avc1.4d401f\"\n/file/vod.m3u8\n");
    text("empty.m3u8", "#EXTM3U\n#EXT-X-TARGETDURATION:4\n#EXT-X-ENDLIST\n");
    const struct {
        const char* path;
        int error;
    } cases[] = {
        {"/file/silent.m3u8", BASS_ERROR_TIMEOUT},  // its segment never comes
        {"/file/huge.m3u8", BASS_ERROR_FILEOPEN},   // a playlist past the size bound
        {"/file/video.m3u8", BASS_ERROR_FILEOPEN},  // no variant that is audio alone
        {"/file/empty.m3u8", BASS_ERROR_FILEOPEN},
        {"/file/missing.m3u8", BASS_ERROR_FILEOPEN},
    };
    for (const auto& c : cases) {
        BASS_SetConfig(BASS_CONFIG_NET_TIMEOUT, c.error == BASS_ERROR_TIMEOUT ? kShortTimeoutMs : kAnswerTimeoutMs);
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(open(c.path), 0u) << c.path;
        EXPECT_EQ(BASS_ErrorGetCode(), c.error) << c.path;
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10)) << c.path;
    }
}

namespace {

// Segments of one tone each, at frequencies far apart, so the decoded audio tells which played.
constexpr double kSegmentTones[] = {300, 500, 700, 900, 1100, 1300, 1500};

// Decodes a decode-only stream to its end (the stream ends: a live one by staleness).
std::vector<float> decodeToEnd(HSTREAM h)
{
    std::vector<float> out;
    std::vector<float> block(8192);
    for (;;) {
        DWORD got = BASS_ChannelGetData(h, block.data(), DWORD(block.size() * sizeof(float)) | BASS_DATA_FLOAT);
        if (got == DWORD(-1) || got == 0)
            break;
        out.insert(out.end(), block.begin(), block.begin() + got / sizeof(float));
    }
    return out;
}

std::vector<float> decodeSeconds(HSTREAM h, double seconds)
{
    std::vector<float> out(size_t(seconds * 44100) * 2);
    DWORD got = BASS_ChannelGetData(h, out.data(), DWORD(out.size() * sizeof(float)) | BASS_DATA_FLOAT);
    out.resize(got == DWORD(-1) ? 0 : got / sizeof(float));
    return out;
}

// The left channel of interleaved stereo.
std::vector<float> left(const std::vector<float>& stereo)
{
    std::vector<float> out;
    for (size_t i = 0; i < stereo.size(); i += 2)
        out.push_back(stereo[i]);
    return out;
}

} // namespace

class NetHlsStream : public NetUrlStream {
protected:
    void text(const std::string& name, const std::string& content)
    {
        fx_.bytes(name, std::vector<unsigned char>(content.begin(), content.end()));
    }
    // seg1.mp3 … segN.mp3, each `seconds` long at its tone of kSegmentTones.
    void segments(int count, double seconds)
    {
        for (int i = 0; i < count; ++i) {
            vptest::Tone tone;
            tone.seconds = seconds;
            tone.frequency = kSegmentTones[i];
            fx_.tone("seg" + std::to_string(i + 1) + ".mp3", tone);
        }
    }
    // How many requests the server had whose path contains `part`.
    int requests(const std::string& part)
    {
        const std::vector<unsigned char> log = vptest::readFile(fx_.path("requests.log"));
        std::string all(log.begin(), log.end());
        int count = 0;
        for (size_t at = all.find(part); at != std::string::npos; at = all.find(part, at + 1))
            ++count;
        return count;
    }
};

// A finished playlist plays as a file does: it has the sum of its durations as its length, a
// seek lands in the segment that holds the place, and the end sync fires after the last one.
TEST_F(NetHlsStream, FinishedPlaylistHasALengthSeeksAndEnds)
{
    segments(3, 2.0);
    text("vod3.m3u8", "#EXTM3U\n#EXT-X-PLAYLIST-TYPE:VOD\n#EXT-X-TARGETDURATION:2\n#EXT-X-MEDIA-SEQUENCE:0\n"
                      "#EXTINF:2.0,\nseg1.mp3\n#EXTINF:2.0,\nseg2.mp3\n#EXTINF:2.0,\nseg3.mp3\n#EXT-X-ENDLIST\n");
    HSTREAM h = open("/file/vod3.m3u8", BASS_STREAM_DECODE | BASS_SAMPLE_FLOAT);
    ASSERT_NE(h, 0u) << "error " << BASS_ErrorGetCode();
    EXPECT_NEAR(BASS_ChannelBytes2Seconds(h, BASS_ChannelGetLength(h, BASS_POS_BYTE)), 6.0, 0.01);

    const struct {
        double at;
        double tone;
    } seeks[] = {{3.0, kSegmentTones[1]}, {0.5, kSegmentTones[0]}, {4.8, kSegmentTones[2]}, {2.2, kSegmentTones[1]}};
    for (const auto& seek : seeks) {
        SCOPED_TRACE(seek.at);
        ASSERT_TRUE(BASS_ChannelSetPosition(h, BASS_ChannelSeconds2Bytes(h, seek.at), BASS_POS_BYTE))
            << "error " << BASS_ErrorGetCode();
        EXPECT_NEAR(BASS_ChannelBytes2Seconds(h, BASS_ChannelGetPosition(h, BASS_POS_BYTE)), seek.at, 0.01);
        const std::vector<float> heard = left(decodeSeconds(h, 0.5));
        ASSERT_GT(heard.size(), 20000u);
        EXPECT_NEAR(vptest::zeroCrossingFrequency(heard, 44100), seek.tone, 10.0);
    }
    // From 2.2 s on: the rest of the second segment and the third, then the end.
    const std::vector<float> rest = decodeToEnd(h);
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_ENDED);
    EXPECT_NEAR(double(rest.size()) / 2 / 44100, 6.0 - 2.7, 0.3);
    EXPECT_TRUE(BASS_StreamFree(h));

    // Played, it ends: the end sync fires, as after a file.
    h = open("/file/vod3.m3u8");
    ASSERT_NE(h, 0u) << "error " << BASS_ErrorGetCode();
    ASSERT_TRUE(BASS_ChannelSetPosition(h, BASS_ChannelSeconds2Bytes(h, 5.0), BASS_POS_BYTE));
    EXPECT_TRUE(vptest::playToEnd(h));
    EXPECT_TRUE(BASS_StreamFree(h));
}

// A live playlist that stops updating plays each of its segments once and then ends; opened
// again (a reconnect), it does not start over at the live edge but waits for the next segment,
// and plays that one when it comes.
TEST_F(NetHlsStream, LivePlaylistNeverPlaysASegmentTwice)
{
    segments(7, 1.0);
    std::string live = "#EXTM3U\n#EXT-X-TARGETDURATION:1\n#EXT-X-MEDIA-SEQUENCE:1\n";
    for (int i = 1; i <= 6; ++i)
        live += "#EXTINF:1.0,\nseg" + std::to_string(i) + ".mp3\n";
    text("live.m3u8", live);
    HSTREAM h = open("/file/live.m3u8", BASS_STREAM_DECODE | BASS_SAMPLE_FLOAT);
    ASSERT_NE(h, 0u) << "error " << BASS_ErrorGetCode();
    std::vector<float> heard = left(decodeToEnd(h));
    EXPECT_TRUE(BASS_StreamFree(h));
    // The three segments at the live edge, once each.
    EXPECT_NEAR(double(heard.size()) / 44100, 3.0, 0.3);
    for (int i = 0; i < 6; ++i) {
        SCOPED_TRACE(kSegmentTones[i]);
        const double amplitude = vptest::toneAmplitude(heard, 44100, kSegmentTones[i]);
        if (i < 3)
            EXPECT_LT(amplitude, 0.05);
        else
            EXPECT_GT(amplitude, 0.1);
    }
    EXPECT_EQ(requests("seg4.mp3") + requests("seg5.mp3") + requests("seg6.mp3"), 3);

    // Reconnected while the station still stands: nothing new, so no stream rather than repeats.
    BASS_SetConfig(BASS_CONFIG_NET_TIMEOUT, kShortTimeoutMs);
    EXPECT_EQ(open("/file/live.m3u8", BASS_STREAM_DECODE), 0u);
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_TIMEOUT);
    EXPECT_EQ(requests("seg4.mp3") + requests("seg5.mp3") + requests("seg6.mp3"), 3);

    // The station goes on: the reconnect plays the new segment alone.
    BASS_SetConfig(BASS_CONFIG_NET_TIMEOUT, kAnswerTimeoutMs);
    text("live.m3u8", live + "#EXTINF:1.0,\nseg7.mp3\n");
    h = open("/file/live.m3u8", BASS_STREAM_DECODE | BASS_SAMPLE_FLOAT);
    ASSERT_NE(h, 0u) << "error " << BASS_ErrorGetCode();
    heard = left(decodeToEnd(h));
    EXPECT_TRUE(BASS_StreamFree(h));
    EXPECT_NEAR(double(heard.size()) / 44100, 1.0, 0.3);
    EXPECT_NEAR(vptest::zeroCrossingFrequency(heard, 44100), kSegmentTones[6], 10.0);
}

// Master playlists that lead back to themselves, directly or through others, or nest without
// end, fail after a handful of requests with the reason; a live list of 110,000 segments plays
// from its live edge (only the segments there are kept).
TEST_F(NetHlsStream, HostilePlaylistsAreRefusedAndBounded)
{
    const std::string variant = "#EXTM3U\n#EXT-X-STREAM-INF:BANDWIDTH=64000,CODECS=\"mp4a.40.2\"\n";
    text("self.m3u8", variant + "self.m3u8\n");
    text("selfabs.m3u8", variant + server_.url("/file/selfabs.m3u8") + "\n");
    text("selfdot.m3u8", variant + "./sub/../selfdot.m3u8\n");
    text("ping.m3u8", variant + "/file/pong.m3u8\n");
    text("pong.m3u8", variant + "ping.m3u8\n");
    for (int i = 0; i < 10; ++i)
        text("deep" + std::to_string(i) + ".m3u8", variant + "deep" + std::to_string(i + 1) + ".m3u8\n");
    const struct {
        const char* name;
        const char* reason;
    } cases[] = {
        {"self.m3u8", "the playlist refers to itself"},
        {"selfabs.m3u8", "the playlist refers to itself"},
        {"selfdot.m3u8", "the playlist refers to itself"},
        {"ping.m3u8", "the playlist refers to itself"},
        {"deep0.m3u8", "the playlists nest too deeply"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(open(std::string("/file/") + c.name), 0u);
        EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_FILEOPEN);
        BASS_VP_ERRORCAUSE cause;
        ASSERT_TRUE(BASS_VP_ErrorGetCause(&cause));
        EXPECT_STREQ(cause.text, c.reason);
    }
    EXPECT_EQ(requests("self"), 3);
    EXPECT_EQ(requests("ping") + requests("pong"), 2);
    EXPECT_LE(requests("deep"), 5);

    segments(3, 1.0);
    std::string huge = "#EXTM3U\n#EXT-X-TARGETDURATION:1\n#EXT-X-MEDIA-SEQUENCE:0\n";
    for (int i = 0; i < 110000 - 3; ++i)
        huge += "x\n";
    huge += "seg1.mp3\nseg2.mp3\nseg3.mp3\n";
    text("huge-live.m3u8", huge);
    HSTREAM h = open("/file/huge-live.m3u8", BASS_STREAM_DECODE | BASS_SAMPLE_FLOAT);
    ASSERT_NE(h, 0u) << "error " << BASS_ErrorGetCode();
    const std::vector<float> heard = left(decodeSeconds(h, 0.5));
    EXPECT_NEAR(vptest::zeroCrossingFrequency(heard, 44100), kSegmentTones[0], 10.0);
    EXPECT_TRUE(BASS_StreamFree(h));
    EXPECT_EQ(requests("/x"), 0) << "segments behind the live edge are never fetched";
}
