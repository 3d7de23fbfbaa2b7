// Container metadata as BASS comment lists: "key=value" UTF-8 strings, each NUL-terminated, the
// list ended by an empty string.
#pragma once

#include <cstdint>
#include <string>

struct AVFormatContext;
struct AVStream;

namespace vbassff {

// The list for BASS_TAG_* `tagType` built from the container's and the stream's metadata, with the
// container's own key names (ASF's "Title" and "Author" rather than FFmpeg's "title" and "artist").
// Empty when there are no entries.
std::string commentList(uint32_t tagType, const AVFormatContext& format, const AVStream& stream);

// The container's attached picture (FLAC PICTURE, Ogg METADATA_BLOCK_PICTURE, MP4 covr), the front
// cover when there are several: its MIME type ("" when the codec is no image format known here), its
// ID3v2/FLAC picture type and its bytes. False when there is none or it is larger than
// BASS_VP_PICTURE_MAX.
bool attachedPicture(const AVFormatContext& format, std::string* mime, uint32_t* type, std::string* data);

} // namespace vbassff
