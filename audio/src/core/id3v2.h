// ID3v2 tags as the library meets them: the block a decoder hands out (BASS_TAG_ID3V2) and the
// timed tag at the head of a packed-audio HLS segment.
//
// Contract: pure functions over the caller's bytes, any thread; nothing is read past the tag's
// own size, which callers check against what they hold (id3v2TagSize).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace vbass {

uint32_t bigEndian(const unsigned char* p, int bytes);
uint32_t syncsafe(const unsigned char* p);

// The whole tag's size (header included) when `p` starts one that fits in `available`, else 0.
size_t id3v2TagSize(const unsigned char* p, size_t available);

// One frame: its identifier (3 characters in version 2, else 4), its body with the frame's
// unsynchronisation undone and its flag bytes skipped, and the tag's version (2 to 4).
using Id3v2Frame = std::function<bool(const char* id, const unsigned char* body, size_t size, int version)>;

// Hands each frame of the tag at `block` (as long as its header says) to `visit`, until it answers
// true; compressed and encrypted frames are passed over. False when `block` is not an ID3v2 tag.
bool forEachId3v2Frame(const char* block, const Id3v2Frame& visit);

// The first text of a text frame's body (encoding byte: Latin-1, UTF-16 with BOM, UTF-16BE, UTF-8)
// as UTF-8.
std::string id3v2Text(const unsigned char* body, size_t size);

} // namespace vbass
