// Timed ID3 metadata inside an MPEG transport stream segment, as HLS radios send it beside the
// audio: the program map declares a metadata stream (type 0x15, or a private stream registered as
// "ID3 "), and its PES packets carry whole ID3v2 tags.
//
// Contract: a pure function over the caller's bytes, any thread. Hostile input (torn packets,
// sections longer than they can be, endless adaptation fields) gives an empty answer, never a read
// past `size`; what it gathers is bounded by `size`.
#pragma once

#include <cstddef>
#include <string>

namespace vbass {

constexpr size_t kTsPacketBytes = 188;

// Whether `data` begins like a transport stream (sync bytes one packet apart).
bool looksLikeTransportStream(const unsigned char* data, size_t size);

// The payload of the segment's first complete metadata PES packet (an ID3v2 tag, when the station
// follows the convention); empty when the segment has none.
std::string firstTimedMetadata(const unsigned char* data, size_t size);

} // namespace vbass
