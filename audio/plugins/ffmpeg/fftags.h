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

} // namespace vbassff
