#include "ffdecoder.h"

#include "fftags.h"

#include "bass.h"

#include <algorithm>
#include <cstring>

#include "ffload.h"

namespace vbassff {

std::unique_ptr<FfDecoder> FfDecoder::open(const vbass_plugin_io& io, vbass_plugin_stream* info) {
    std::unique_ptr<FfDecoder> decoder(new FfDecoder(io));
    decoder->origin_ = io.tell(io.user);
    decoder->seekable_ = io.size(io.user) >= 0;
    decoder->stream_ = FfStream::open(decoder->io_);
    if (!decoder->stream_) return nullptr;
    const FfStream& stream = *decoder->stream_;
    decoder->length_ = stream.declaredLength(&decoder->lengthExact_);
    decoder->tagType_ = stream.format().tagType;
    decoder->stream_->takeTagsUpdate();  // the tags read by the open are the first ones
    decoder->updateTags();
    FfDecoder& self = *decoder;
    self.hasPicture_ = attachedPicture(stream.container(), &self.pictureMime_, &self.picture_.type, &self.pictureData_);
    self.picture_.mime = self.pictureMime_.c_str();
    self.picture_.length = static_cast<DWORD>(self.pictureData_.size());
    self.picture_.data = self.pictureData_.data();
    info->rate = static_cast<uint32_t>(stream.rate());
    info->channels = static_cast<uint32_t>(stream.channels());
    info->ctype = stream.format().format.ctype;
    return decoder;
}

void FfDecoder::updateTags() {
    if (!tagType_ || tagHistory_.size() >= kMaxTagLists) return;
    std::string list = commentList(tagType_, stream_->container(), stream_->audioStream());
    // Only Ogg chains bring new comments in midstream, and only their stream tags change.
    if (tagType_ == BASS_TAG_OGG) stream_->clearStreamTags();
    if (list.empty() || (!tagHistory_.empty() && list == tagHistory_.back())) return;
    // Deque elements stay where they are as it grows, so blocks handed out stay valid.
    tagHistory_.push_back(std::move(list));
    tagLists_[tagType_] = &tagHistory_.back();
}

bool FfDecoder::restart() {
    if (!io_.seek(io_.user, origin_)) return false;
    std::unique_ptr<FfStream> fresh = FfStream::open(io_);
    // The same bytes must give the same shape; anything else means the source changed under us.
    if (!fresh || fresh->rate() != stream_->rate() || fresh->channels() != stream_->channels()) return false;
    stream_ = std::move(fresh);
    // Back at the first link of a chain: its tags again.
    stream_->takeTagsUpdate();
    updateTags();
    consumed_ = 0;
    ended_ = false;
    return true;
}

size_t FfDecoder::read(float* out, size_t frames) {
    const size_t channels = static_cast<size_t>(stream_->channels());
    size_t done = 0;
    while (done < frames && !ended_) {
        FfStream::Frame frame = stream_->frame();
        if (consumed_ == frame.frames) {
            if (!stream_->decodeFrame()) {
                ended_ = true;
                break;
            }
            if (stream_->takeTagsUpdate()) updateTags();
            consumed_ = 0;
            continue;
        }
        size_t available = frame.frames - consumed_;
        // Encoder padding past the container's declared end is not part of the content.
        if (lengthExact_ && frame.startKnown) {
            int64_t left = length_ - (frame.start + static_cast<int64_t>(consumed_));
            if (left <= 0) {
                ended_ = true;
                break;
            }
            available = std::min<size_t>(available, static_cast<size_t>(left));
        }
        size_t n = std::min(frames - done, available);
        std::memcpy(out + done * channels, frame.samples + consumed_ * channels, n * channels * sizeof(float));
        consumed_ += n;
        done += n;
    }
    return done;
}

bool FfDecoder::seek(int64_t target) {
    if (target < 0 || !seekable_) return false;
    if (lengthExact_ && target > length_) return false;
    // Lossy decoders rebuild their state (overlap, pre-roll) from the frames before the target.
    const AVCodecParameters& codec = *stream_->audioStream().codecpar;
    int64_t preroll = 2 * std::max(codec.frame_size, 2048) + std::max(codec.seek_preroll, 0);
    bool fromStart = target - preroll <= 0 || !stream_->seekBefore(target - preroll);
    if (fromStart && !restart()) return false;
    ended_ = false;
    consumed_ = 0;
    int64_t reached = 0;  // end of the last frame decoded
    for (bool first = true;; first = false) {
        if (!first && !stream_->decodeFrame()) {
            ended_ = true;
            // Only the very end is a valid place to stop without a frame to stand on.
            return target == reached || (lengthExact_ && target == length_);
        }
        FfStream::Frame frame = stream_->frame();
        if (!frame.startKnown || frame.start > target) {
            // No timestamps to steer by, or the demuxer landed past the target: walk from the start.
            if (fromStart) return false;
            fromStart = true;
            if (!restart()) return false;
            first = true;
            frame = stream_->frame();
        }
        reached = frame.start + static_cast<int64_t>(frame.frames);
        if (reached <= target) continue;
        consumed_ = static_cast<size_t>(std::max<int64_t>(0, target - frame.start));
        return true;
    }
}

const char* FfDecoder::tags(uint32_t type) const {
    if (type == BASS_TAG_VP_PICTURE) return hasPicture_ ? reinterpret_cast<const char*>(&picture_) : nullptr;
    auto found = tagLists_.find(type);
    return found == tagLists_.end() ? nullptr : found->second->data();
}

} // namespace vbassff
