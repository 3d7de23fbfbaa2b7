// The byte source of an HLS radio: the live playlist is read again and again, and its audio
// segments are fetched in order and handed on back to back, so the decoders see one endless stream
// (ADTS, MP3 and MPEG-TS segments join as they are; an fMP4 init section goes before the first
// segment and again when it changes). A master playlist plays its highest-bandwidth audio variant.
//
// Bounds: every fetch ends after `timeoutMs` without progress; a playlist may be at most
// kMaxPlaylistBytes, a segment kMaxSegmentBytes. A playlist that brings nothing new for
// kStaleTargets target durations, or cannot be read for as long, ends the stream (so the player's
// reconnection takes over). cancel() from any thread ends every wait at once.
// The titles of #EXTINF lines become the META tag ("StreamTitle='...';") as their segment is
// queued, and call the listener on the source's thread; a segment's timed ID3 tag (at the head of
// packed audio, or in a transport stream's metadata stream) wins over its line.
#pragma once

#include "core/bytesource.h"
#include "net/netsource.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace vbass {

struct HlsVariant {
    std::string uri;
    uint64_t bandwidth = 0;
    std::string codecs;
};

struct HlsSegment {
    uint64_t sequence = 0;
    std::string uri;
    std::string title;
    std::string map;  // the init section this segment needs; empty when none
};

struct HlsPlaylist {
    bool valid = false;      // began with #EXTM3U, or holds #EXT-X- tags
    std::vector<HlsVariant> variants;  // a master playlist's
    std::vector<HlsSegment> segments;  // a media playlist's, URIs resolved
    int targetSeconds = 0;
    bool ended = false;      // #EXT-X-ENDLIST
};

// Reads playlist text; URIs are resolved against `base`, the playlist's own address.
HlsPlaylist parseHlsPlaylist(const std::string& text, const std::string& base);
// `uri` as an absolute address, relative to `base`.
std::string resolveUri(const std::string& base, const std::string& uri);
// The variant to play: the highest bandwidth among those whose codecs are all audio ones the
// decoders know (a variant that names none counts); null when none is.
const HlsVariant* pickVariant(const std::vector<HlsVariant>& variants);
// Whether an address names an HLS playlist, or a body begins like one (an M3U tag line).
bool isHlsAddress(const std::string& url);
bool looksLikeHlsPlaylist(const std::string& head);

class HlsSource final : public ByteSource {
public:
    static constexpr size_t kMaxPlaylistBytes = 1 << 20;
    static constexpr size_t kMaxSegmentBytes = 32 << 20;
    static constexpr int kStaleTargets = 6;

    HlsSource(std::string url, const NetConfig& config);
    ~HlsSource() override;

    // Reads the playlist (and the variant's), queues the first segment; bounded like NetSource.
    NetOpenResult open();
    // Until then a read answers what the station had listed at the start, without waiting for new
    // segments; from then on it waits for the next segment as long as the stream lives.
    void startStreaming() { probing_ = false; }
    void cancel() override;
    std::function<void()> canceller() const;
    void setMetaListener(std::function<void()> listener);
    const char* metaTag() const;
    // A playlist has no stream headers of its own to show (and a length would say it ends).
    const char* httpTag() const { return nullptr; }
    std::string peek(size_t) const { return std::string(); }
    const char* icyTag() const { return nullptr; }

    size_t read(void* buffer, size_t bytes) override;
    bool seek(uint64_t offset) override { return offset == position_; }
    uint64_t tell() const override { return position_; }
    int64_t size() const override { return -1; }
    bool seekable() const override { return false; }

private:
    struct State;
    std::shared_ptr<State> state_;
    NetConfig config_;
    std::atomic<bool> probing_{true};
    uint64_t position_ = 0;
};

} // namespace vbass
