// The plugin's decoder handle: frames from an FfStream handed out in any amount, exact seeking,
// the length and the tag lists. Used by one thread at a time (the host serialises calls on a
// handle); nothing throws out of it.
#pragma once

#include "bass.h"
#include "bass_plugin.h"
#include "ffstream.h"

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <string>

namespace vbassff {

class FfDecoder {
public:
    // Null when the content is not one of the available formats or does not decode. Copies `io`.
    static std::unique_ptr<FfDecoder> open(const vbass_plugin_io& io, vbass_plugin_stream* info);
    FfDecoder(const FfDecoder&) = delete;
    FfDecoder& operator=(const FfDecoder&) = delete;

    size_t read(float* out, size_t frames);
    int64_t length() const { return length_; }
    bool seek(int64_t frame);
    // The comment list of BASS_TAG_* `type`, or null when the container offers no such list; for
    // BASS_TAG_VP_PICTURE the container's picture.
    const char* tags(uint32_t type) const;

private:
    explicit FfDecoder(const vbass_plugin_io& io) : io_(io) {}
    // A fresh stream from the content's first byte, positioned on frame 0.
    bool restart();

    vbass_plugin_io io_;  // FfStream's byte reader points here: the decoder never moves
    uint64_t origin_ = 0; // the content's first byte in io_
    bool seekable_ = false;
    std::unique_ptr<FfStream> stream_;
    size_t consumed_ = 0;  // frames of the current decoded frame already handed out
    bool ended_ = false;
    int64_t length_ = -1;
    bool lengthExact_ = false;
    // Follows the stream's tags: a new list for each change, kept with the earlier ones (the host
    // may hold those); past kMaxTagLists changes the tags stay as they were.
    void updateTags();
    static constexpr size_t kMaxTagLists = 1024;
    uint32_t tagType_ = 0;
    std::deque<std::string> tagHistory_;
    std::map<uint32_t, const std::string*> tagLists_;
    std::string pictureMime_, pictureData_;
    TAG_VP_PICTURE picture_{};
    bool hasPicture_ = false;
};

} // namespace vbassff
