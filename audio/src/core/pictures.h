// Embedded pictures (BASS_TAG_VP_PICTURE) found in the tag blocks a decoder already hands out: the
// ID3v2 block of MPEG audio and the Vorbis comments of Ogg. Plugins fill the tag themselves.
//
// Contract: pure functions over the caller's bytes, any thread. Nothing is read past `size`; a
// picture over BASS_VP_PICTURE_MAX bytes, or one whose frame is cut short, compressed or encrypted,
// is passed over. Of several pictures the front cover (type 3) wins, else the first.
#pragma once

#include "bass.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace vbass {

struct Picture {
    std::string mime;
    uint32_t type = 0;
    std::string data;
    TAG_VP_PICTURE tag{};

    // The block BASS_ChannelGetTags answers, pointing into this object (which must not move).
    const char* block();
};

// The ID3v2 tag at `block`, header included, as long as its header says (as BASS_TAG_ID3V2 hands it).
bool pictureFromId3v2(const char* block, Picture* out);
// A FLAC PICTURE metadata block's body (as METADATA_BLOCK_PICTURE carries it too).
bool pictureFromFlacBlock(const unsigned char* data, size_t size, Picture* out);
// A BASS comment list (NUL-terminated "KEY=value" strings ended by an empty one): its
// METADATA_BLOCK_PICTURE entries, base64 text of FLAC picture blocks.
bool pictureFromComments(const char* list, Picture* out);

} // namespace vbass
