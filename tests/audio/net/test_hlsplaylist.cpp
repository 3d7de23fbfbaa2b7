// The HLS playlist reader on its own: what a station's playlist text turns into, hostile text
// included, and which variant of a master playlist plays.
#include "net/hlssource.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace vbass;

namespace {

// The base has a directory and a query. Relative segment addresses resolve against its directory,
// rooted ones against its host, and its query is not carried over, as the expected addresses show.
const char* kBase = "http://radio.test/live/index.m3u8?token=1";

// One media playlist case: its validity, the segments as three parallel lists in playlist order,
// the target duration in seconds, and whether the list has ended.
struct ListCase {
    const char* name;
    std::string text;
    bool valid;
    std::vector<std::string> uris;      // segments, resolved
    // The numbers run on from EXT-X-MEDIA-SEQUENCE, one per segment, starting from 0 when that tag
    // is absent.
    std::vector<unsigned> sequences;
    std::vector<std::string> titles;
    int target;
    bool ended;
};

} // namespace

TEST(NetHlsPlaylist, MediaPlaylists)
{
    // A plain station list with "#EXTINF:-1" still parses, with target 0. A huge target duration
    // is clamped to 3600, and a media sequence that is not a number leaves numbering at 0.
    const std::vector<ListCase> cases = {
        {"live window", "#EXTM3U\n#EXT-X-TARGETDURATION:6\n#EXT-X-MEDIA-SEQUENCE:41\n#EXTINF:6.0,Artist - Song\nseg41.aac\n"
                        "#EXTINF:6.0,\nseg42.aac\n",
         true, {"http://radio.test/live/seg41.aac", "http://radio.test/live/seg42.aac"}, {41, 42},
         {"Artist - Song", ""}, 6, false},
        {"CR LF, byte-order mark, absolute and rooted URIs, end",
         "\xEF\xBB\xBF#EXTM3U\r\n#EXT-X-TARGETDURATION:2\r\n#EXTINF:2,\r\n/other/a.ts\r\n#EXTINF:2,\r\nhttps://cdn.test/b.ts\r\n#EXT-X-ENDLIST\r\n",
         true, {"http://radio.test/other/a.ts", "https://cdn.test/b.ts"}, {0, 1}, {"", ""}, 2, true},
        {"no header, but HLS tags", "#EXT-X-TARGETDURATION:2\n#EXTINF:2,\nseg0.mp3\n", true,
         {"http://radio.test/live/seg0.mp3"}, {0}, {""}, 2, false},
        {"a station list, not HLS", "#EXTM3U\n#EXTINF:-1,Station\nhttp://radio.test/stream\n", true,
         {"http://radio.test/stream"}, {0}, {"Station"}, 0, false},
        {"not a playlist", "\xff\xf1garbage\nseg.ts\n", false, {}, {}, {}, 0, false},
        {"target duration out of range", "#EXTM3U\n#EXT-X-TARGETDURATION:99999999\n#EXT-X-MEDIA-SEQUENCE:x\nseg.ts\n",
         true, {"http://radio.test/live/seg.ts"}, {0}, {""}, 3600, false},
        {"empty", "", false, {}, {}, {}, 0, false},
    };
    for (const ListCase& c : cases) {
        SCOPED_TRACE(c.name);
        HlsPlaylist list = parseHlsPlaylist(c.text, kBase);
        EXPECT_EQ(list.valid, c.valid);
        std::vector<std::string> uris, titles;
        std::vector<unsigned> sequences;
        for (const HlsSegment& segment : list.segments) {
            uris.push_back(segment.uri);
            titles.push_back(segment.title);
            sequences.push_back(unsigned(segment.sequence));
        }
        EXPECT_EQ(uris, c.uris);
        EXPECT_EQ(sequences, c.sequences);
        EXPECT_EQ(titles, c.titles);
        EXPECT_EQ(list.targetSeconds, c.target);
        EXPECT_EQ(list.ended, c.ended);
        // A media playlist never yields variants.
        EXPECT_TRUE(list.variants.empty());
    }
}

TEST(NetHlsPlaylist, InitSectionGoesWithItsSegments)
{
    HlsPlaylist list = parseHlsPlaylist("#EXTM3U\n#EXT-X-TARGETDURATION:1\n#EXT-X-MAP:URI=\"init.mp4\"\n#EXTINF:1,\na.m4s\n"
                                        "#EXT-X-MAP:URI=\"/v2/init.mp4\",BYTERANGE=\"100@0\"\n#EXTINF:1,\nb.m4s\n",
                                        kBase);
    // ASSERT rather than EXPECT, because the next two lines index both segments.
    ASSERT_EQ(list.segments.size(), 2u);
    EXPECT_EQ(list.segments[0].map, "http://radio.test/live/init.mp4");
    // Each EXT-X-MAP applies to the segments that follow it, until the next one. The rooted
    // "/v2/init.mp4" resolves against the host, and its BYTERANGE does not change the address.
    EXPECT_EQ(list.segments[1].map, "http://radio.test/v2/init.mp4");
}

TEST(NetHlsPlaylist, MasterPlaylistPicksTheBestAudioVariant)
{
    // Attribute order does not matter. A variant whose codecs include video or an unknown codec is
    // passed over even at higher bandwidth, and a variant that names no codecs counts as audio.
    struct Case {
        const char* name;
        std::string text;
        const char* picked;  // null: none plays
    } cases[] = {
        {"highest audio bandwidth; video and unknown codecs passed over",
         "#EXTM3U\n#EXT-X-STREAM-INF:BANDWIDTH=48000,CODECS=\"mp4a.40.5\"\nlow.m3u8\n"
         "#EXT-X-STREAM-INF:CODECS=\"mp4a.40.2\",BANDWIDTH=128000\nhigh.m3u8\n"
         "#EXT-X-STREAM-INF:BANDWIDTH=2000000,CODECS=\"avc1.4d401f,mp4a.40.2\"\nvideo.m3u8\n"
         "#EXT-X-STREAM-INF:BANDWIDTH=900000,CODECS=\"xyz9\"\nodd.m3u8\n",
         "http://radio.test/live/high.m3u8"},
        {"no codecs named counts", "#EXTM3U\n#EXT-X-STREAM-INF:BANDWIDTH=64000\nplain.m3u8\n",
         "http://radio.test/live/plain.m3u8"},
        {"video only", "#EXTM3U\n#EXT-X-STREAM-INF:BANDWIDTH=64000,CODECS=\"avc1.4d401f\"\nv.m3u8\n", nullptr},
        {"a variant line without its address is dropped",
         "#EXTM3U\n#EXT-X-STREAM-INF:BANDWIDTH=64000,CODECS=\"mp4a.40.2\"\n", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HlsPlaylist list = parseHlsPlaylist(c.text, kBase);
        const HlsVariant* variant = pickVariant(list.variants);
        if (!c.picked)
            EXPECT_EQ(variant, nullptr);
        else
            EXPECT_EQ(variant ? variant->uri : std::string("(none)"), c.picked);
        // A master playlist yields only variants, never segments.
        EXPECT_TRUE(list.segments.empty());
    }
}

TEST(NetHlsPlaylist, AddressesThatNameHls)
{
    // Only the path's extension counts, case-insensitively. ".m3u8" inside the query does not make
    // an address HLS, and ".m3u" is not HLS.
    EXPECT_TRUE(isHlsAddress("http://radio.test/live/index.m3u8"));
    EXPECT_TRUE(isHlsAddress("https://radio.test/INDEX.M3U8?token=a.mp3"));
    EXPECT_FALSE(isHlsAddress("http://radio.test/stream.mp3?list=a.m3u8"));
    EXPECT_FALSE(isHlsAddress("http://radio.test/list.m3u"));
    // This looks at the content, not the address. The header, or an EXT-X tag after a UTF-8
    // byte-order mark, is accepted; MPEG audio bytes and empty text are not.
    EXPECT_TRUE(looksLikeHlsPlaylist("#EXTM3U\n"));
    EXPECT_TRUE(looksLikeHlsPlaylist("\xEF\xBB\xBF#EXT-X-TARGETDURATION:2"));
    EXPECT_FALSE(looksLikeHlsPlaylist("\xff\xfb\x90\x64"));
    EXPECT_FALSE(looksLikeHlsPlaylist(""));
}

// A live list keeps only its window at the live edge, however long the station's list is; a
// finished one keeps every segment, with its duration.
TEST(NetHlsPlaylist, LiveListsKeepAWindowAtTheirEdge)
{
    std::string live = "#EXTM3U\n#EXT-X-TARGETDURATION:1\n#EXT-X-MEDIA-SEQUENCE:7\n";
    for (int i = 0; i < 110000; ++i)
        live += "#EXTINF:1.5,\ns.ts\n";
    // The third argument is the window of 32 segments. With media sequence 7 and 110000 segments,
    // the first kept is 7 + 110000 - 32 = 109975 and the last is 110006.
    HlsPlaylist list = parseHlsPlaylist(live, kBase, 32);
    ASSERT_EQ(list.segments.size(), 32u);
    EXPECT_EQ(list.segments.front().sequence, 7u + 110000 - 32);
    EXPECT_EQ(list.segments.back().sequence, 7u + 110000 - 1);
    // EXTINF durations keep their fraction.
    EXPECT_DOUBLE_EQ(list.segments.back().seconds, 1.5);

    // After EXT-X-ENDLIST the window no longer applies, and all 110000 segments are kept.
    list = parseHlsPlaylist(live + "#EXT-X-ENDLIST\n", kBase, 32);
    EXPECT_EQ(list.segments.size(), 110000u);
    EXPECT_TRUE(list.ended);
}

TEST(NetHlsPlaylist, OnePlaylistHasOneAddress)
{
    const struct {
        const char* uri;
        const char* resolved;
    } cases[] = {
        {"index.m3u8", "http://radio.test/live/index.m3u8"},
        {"./index.m3u8", "http://radio.test/live/index.m3u8"},
        {"sub/../index.m3u8?x=1", "http://radio.test/live/index.m3u8?x=1"},
        {"../../../live/./index.m3u8", "http://radio.test/live/index.m3u8"},
        {"http://radio.test/live/a/../index.m3u8", "http://radio.test/live/index.m3u8"},
        {"/./", "http://radio.test/"},
    };
    // Dot segments are removed in relative and absolute addresses alike. Climbing above the root
    // stops there, so "../../../live/./index.m3u8" from /live/ ends at /live/index.m3u8.
    for (const auto& c : cases)
        EXPECT_EQ(resolveUri(kBase, c.uri), c.resolved) << c.uri;
}
