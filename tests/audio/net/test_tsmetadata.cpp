// Timed ID3 titles inside MPEG-TS segments: found in a real muxer's (ffmpeg's) segment with the
// station's metadata stream added, and refused, without reading astray, when the stream around
// them is torn or lies.
#include "core/id3v2.h"
#include "net/tsmetadata.h"
#include "support/fixtures.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace vbass;

namespace {

constexpr size_t kPacket = kTsPacketBytes;

// The script's stream: PAT, PMT and the tag's packets alone, or `into` (a muxer's segment) with them.
std::string timedId3Stream(vptest::Fixtures& fx, const std::string& name, const std::string& title,
                           const std::string& into = std::string())
{
    const bool made = fx.run(std::string(VP_PYTHON) + " " VP_TIMED_ID3_TS " " + name + " '" + title
                             + "' 'Ren\xC3\xA9' " + into);
    EXPECT_TRUE(made);
    const std::vector<unsigned char> bytes = vptest::readFile(fx.path(name));
    return std::string(bytes.begin(), bytes.end());
}

std::string found(const std::string& segment)
{
    return firstTimedMetadata(reinterpret_cast<const unsigned char*>(segment.data()), segment.size());
}

std::string titleOf(const std::string& tag)
{
    std::string title;
    forEachId3v2Frame(tag.data(), [&](const char* id, const unsigned char* body, size_t size, int) {
        if (std::string(id) == "TIT2")
            title = id3v2Text(body, size);
        return false;
    });
    return title;
}

} // namespace

TEST(NetTsMetadata, FindsTheTagInSegmentsOfARealMuxer)
{
    vptest::Fixtures fx;
    ASSERT_TRUE(fx.run("ffmpeg -v error -f lavfi -i sine=frequency=440:duration=3 -c:a aac -f hls -hls_time 1 "
                       "-hls_list_size 0 -hls_segment_type mpegts -hls_segment_filename 'seg%d.ts' all.m3u8"));
    timedId3Stream(fx, "seg1.ts", "Timed \xC3\xA9", "seg1.ts");
    std::vector<std::string> titles;
    for (int i = 0; i < 3; ++i) {
        const std::vector<unsigned char> bytes = vptest::readFile(fx.path("seg" + std::to_string(i) + ".ts"));
        ASSERT_FALSE(bytes.empty());
        const std::string tag = firstTimedMetadata(bytes.data(), bytes.size());
        titles.push_back(tag.empty() ? "" : titleOf(tag));
    }
    EXPECT_EQ(titles, (std::vector<std::string>{"", "Timed \xC3\xA9", ""}));
}

TEST(NetTsMetadata, TornOrLyingStreamsGiveNothing)
{
    vptest::Fixtures fx;
    // PAT, PMT, then the PES packet: one packet for a short title, two for a long one.
    const std::string shortStream = timedId3Stream(fx, "short.ts", "Short");
    const std::string longTitle(300, 'x');
    const std::string longStream = timedId3Stream(fx, "long.ts", longTitle);
    ASSERT_EQ(shortStream.size(), 3 * kPacket);
    ASSERT_EQ(longStream.size(), 4 * kPacket);
    const std::string pat = shortStream.substr(0, kPacket), pmt = shortStream.substr(kPacket, kPacket);
    const std::string pes = shortStream.substr(2 * kPacket);

    // The PMT's section length field: after the header, the stuffing and the pointer field.
    const size_t pmtSection = kPacket + 5 + size_t(static_cast<unsigned char>(shortStream[kPacket + 4])) + 1;
    std::string hugeSection = shortStream;
    hugeSection[pmtSection + 1] = char(0xBF), hugeSection[pmtSection + 2] = char(0xFF);  // 0xFFF
    std::string damaged = shortStream;
    damaged[2 * kPacket + 1] |= char(0x80);  // transport error indicator on the PES packet
    std::string endlessField = shortStream;
    endlessField[2 * kPacket + 3] = 0x30, endlessField[2 * kPacket + 4] = char(0xFF);  // past the packet

    const struct {
        const char* name;
        std::string segment;
        std::string title;  // empty: no tag expected
    } cases[] = {
        {"as written", shortStream, "Short"},
        {"tag over two packets", longStream, longTitle},
        {"a stray byte before the tag's packet", pat + pmt + "\x47" + pes, "Short"},
        {"no program map", pat + pes, ""},
        {"the tag before the tables", pes + pat + pmt, ""},
        {"cut inside the tag's packets", longStream.substr(0, 3 * kPacket), ""},
        {"section longer than allowed", hugeSection, ""},
        {"damaged packet", damaged, ""},
        {"adaptation field past the packet", endlessField, ""},
        {"half a packet", shortStream.substr(0, kPacket / 2), ""},
        {"packed audio, not a transport stream", "ID3\x04" + std::string(400, '\0'), ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string tag = found(c.segment);
        EXPECT_EQ(tag.empty() ? std::string() : titleOf(tag), c.title);
    }
}
