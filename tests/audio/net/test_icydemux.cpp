/*
 * Checks the ICY demultiplexer, which takes metaint audio bytes, then a metadata block, and routes
 * each part to its own callback. block builds one length-prefixed metadata block and demux feeds a
 * body in pieces. The tests check that every way of splitting the body gives the same output, that
 * short or odd blocks behave, and how the icy-metaint header value is parsed.
 */
#include "net/icydemux.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using vbass::IcyDemux;

namespace {

struct Output {
    std::string audio;
    std::vector<std::string> meta;
};

// Feeds `body` in pieces cut at `cuts` (ascending offsets).
Output demux(uint64_t metaint, const std::string& body, const std::vector<size_t>& cuts = {})
{
    Output out;
    IcyDemux d(metaint, [&](const uint8_t* p, size_t n) { out.audio.append(reinterpret_cast<const char*>(p), n); },
               [&](const std::string& t) { out.meta.push_back(t); });
    size_t at = 0;
    for (size_t cut : cuts) {
        // Each piece runs from the previous cut to this one, so cuts must ascend and stay within
        // the body. The final feed takes the rest, which may be empty.
        d.feed(reinterpret_cast<const uint8_t*>(body.data()) + at, cut - at);
        at = cut;
    }
    d.feed(reinterpret_cast<const uint8_t*>(body.data()) + at, body.size() - at);
    return out;
}

std::string block(const std::string& text)
{
    // The length byte counts 16-byte units, rounded up. "StreamTitle='A';" is 16 bytes, one unit
    // with no padding; the 28-byte "StreamTitle='Artist - Song';" needs two units plus 4 NULs.
    size_t units = (text.size() + 15) / 16;
    // A single length byte limits the text to 255 units, that is 4080 bytes.
    std::string b(1, char(units));
    b += text;
    b.append(units * 16 - text.size(), '\0');
    return b;
}

// metaint 8: audio, title A, audio, no metadata, audio, title B, audio.
const std::string kAudio = "0123456789abcdefghijklmnopqrstuvwxyzABCD";
// Layout: 8 audio bytes, a block, 8 audio, a zero length byte meaning no metadata, 8 audio, a
// block, 8 audio, a zero byte, then 3 audio bytes that stop short of the next interval, for 35
// audio bytes in all.
const std::string kBody = kAudio.substr(0, 8) + block("StreamTitle='A';") + kAudio.substr(8, 8) +
                          std::string(1, '\0') + kAudio.substr(16, 8) +
                          block("StreamTitle='Artist - Song';") + kAudio.substr(24, 8) + std::string(1, '\0') +
                          kAudio.substr(32, 3);

} // namespace

// Every single cut point and every even chunk size: a boundary inside the audio, on the length
// byte or inside a block must not change what comes out.
TEST(NetIcyDemux, SameOutputWhereverTheBodyIsSplit)
{
    const std::vector<std::string> titles = {"StreamTitle='A';", "StreamTitle='Artist - Song';"};
    const std::string audio = kAudio.substr(0, 35);
    // cut runs up to the body size inclusive, so an empty first feed and an empty last feed are
    // both covered.
    for (size_t cut = 0; cut <= kBody.size(); ++cut) {
        Output out = demux(8, kBody, {cut});
        ASSERT_EQ(out.audio, audio) << "cut at " << cut;
        ASSERT_EQ(out.meta, titles) << "cut at " << cut;
    }
    for (size_t chunk = 1; chunk <= 20; ++chunk) {
        std::vector<size_t> cuts;
        for (size_t at = chunk; at < kBody.size(); at += chunk)
            cuts.push_back(at);
        Output out = demux(8, kBody, cuts);
        ASSERT_EQ(out.audio, audio) << "chunks of " << chunk;
        ASSERT_EQ(out.meta, titles) << "chunks of " << chunk;
    }
}

TEST(NetIcyDemux, EdgeCases)
{
    struct Case {
        const char* what;
        uint64_t metaint;
        std::string body;
        std::string audio;
        std::vector<std::string> meta;
        bool cutShort;
    };
    const std::string longText(255 * 16, 'x');
    // cutShort means the body ends after a length byte, or inside the block that byte announced,
    // so the demuxer is left waiting in metadata.
    const Case cases[] = {
        {"metaint 0 passes everything as audio", 0, std::string("ab\x01" "cd", 5), std::string("ab\x01" "cd", 5), {}, false},
        {"length byte at the very end", 2, "ab" + std::string(1, '\x01'), "ab", {}, true},
        {"block length runs past the data", 2, "ab" + std::string(1, '\xff') + "StreamTitle='cut", "ab", {}, true},
        {"text stops at the first NUL", 2, "ab" + block(std::string("T='x';\0junk", 11)) + "cd", "abcd", {"T='x';"}, false},
        {"an all-NUL block is no title", 2, "ab" + std::string("\x01", 1) + std::string(16, '\0') + "cd", "abcd", {}, false},
        {"the largest block", 1, "a" + block(longText) + "b", "ab", {longText}, false},
        {"metadata right after the body starts", 1, "a" + block("M") + "b" + block("N"), "ab", {"M", "N"}, false},
    };
    for (const Case& c : cases) {
        Output out;
        IcyDemux d(c.metaint, [&](const uint8_t* p, size_t n) { out.audio.append(reinterpret_cast<const char*>(p), n); },
                   [&](const std::string& t) { out.meta.push_back(t); });
        d.feed(reinterpret_cast<const uint8_t*>(c.body.data()), c.body.size());
        EXPECT_EQ(out.audio, c.audio) << c.what;
        EXPECT_EQ(out.meta, c.meta) << c.what;
        EXPECT_EQ(d.inMetadata(), c.cutShort) << c.what;
    }
}

TEST(NetIcyDemux, ParsesMetaintHeader)
{
    // Surrounding spaces are trimmed. Empty text, non-digits, a sign, trailing junk and values too
    // large for 64 bits all give 0.
    const std::pair<const char*, uint64_t> cases[] = {
        {"8192", 8192}, {" 16000 ", 16000}, {"", 0},  {"abc", 0},
        {"-5", 0},      {"12x", 0},         {"0", 0}, {"99999999999999999999999", 0},
    };
    for (const auto& [text, value] : cases)
        EXPECT_EQ(IcyDemux::parseMetaint(text), value) << '"' << text << '"';
}
