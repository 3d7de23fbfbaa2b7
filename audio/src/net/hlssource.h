// The byte source of an HLS radio: the live playlist is read again and again, and its audio
// segments are fetched in order and handed on back to back, so the decoders see one endless stream
// (ADTS, MP3 and MPEG-TS segments join as they are; an fMP4 init section goes before the first
// segment and again when it changes). A master playlist plays its highest-bandwidth audio variant.
//
// A finished playlist (#EXT-X-ENDLIST) is a finite stream: its length is the sum of its #EXTINF
// durations, it ends after its last segment, and restartAt() goes on from any segment.
// A live one starts near its live edge and never hands on a segment twice: the last media sequence
// handed on is kept per playlist address for the whole process, so a stream opened again at the
// same address (a reconnect) goes on after it.
//
// Bounds: every fetch ends after `timeoutMs` without progress; a playlist may be at most
// kMaxPlaylistBytes, a segment kMaxSegmentBytes. Master playlists nest at most kMaxNesting deep,
// and one that leads back to a playlist already loaded is refused. Reloads come at most once a
// second; a live playlist keeps only the kLiveWindow segments at its live edge. A playlist that
// brings nothing new for kStaleTargets target durations (at most kMaxTargetSeconds each), or
// cannot be read for as long, ends the stream (so the player's reconnection takes over). cancel()
// from any thread ends every wait at once.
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
    double seconds = 0;  // its #EXTINF duration
};

struct HlsPlaylist {
    bool valid = false;      // began with #EXTM3U, or holds #EXT-X- tags
    std::vector<HlsVariant> variants;  // a master playlist's
    std::vector<HlsSegment> segments;  // a media playlist's, URIs resolved
    int targetSeconds = 0;
    bool ended = false;      // #EXT-X-ENDLIST
};

// Reads playlist text; URIs are resolved against `base`, the playlist's own address. A live
// playlist (no #EXT-X-ENDLIST) keeps only its last `liveWindow` segments when that is not 0.
HlsPlaylist parseHlsPlaylist(const std::string& text, const std::string& base, size_t liveWindow = 0);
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
    static constexpr int kMaxTargetSeconds = 60;
    static constexpr int kMaxNesting = 4;  // playlists loaded before the media playlist is reached
    static constexpr size_t kLiveWindow = 32;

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
    // A live playlist has no stream headers of its own to show (a length would say it ends); a
    // finished one answers its playlist's, with a Content-Length, as a file on a server would.
    const char* httpTag() const;
    std::string peek(size_t) const { return std::string(); }
    const char* icyTag() const { return nullptr; }

    size_t read(void* buffer, size_t bytes) override;
    bool seek(uint64_t offset) override { return offset == position_; }
    uint64_t tell() const override { return position_; }
    int64_t size() const override { return -1; }
    bool seekable() const override { return false; }

    // Whether the playlist is finished, and then the start of each segment and the whole length,
    // in seconds. Valid after a successful open().
    bool finite() const;
    const std::vector<double>& segmentStarts() const;
    double lengthSeconds() const;
    // A finished playlist: drops what is buffered and goes on from `segment`; false past the end.
    // From the reading thread (reads then answer the new place).
    bool restartAt(size_t segment);

private:
    struct State;
    std::shared_ptr<State> state_;
    NetConfig config_;
    std::atomic<bool> probing_{true};
    uint64_t position_ = 0;
};

} // namespace vbass
