// MPEG audio layers 1, 2 and 3 through libmpg123, reading through the ByteSource.
//
// MP3 has no magic, and libmpg123 will sync on almost anything, so the content is checked first:
// after an optional ID3v2 tag, a run of consecutive frame headers of one stream must follow. On a
// seekable source the length is exact: from the Xing/LAME header when the file matches it, else
// from scanning the frames once. Seeking is sample-accurate, and gapless mode removes the encoder
// delay and padding the LAME header records. A live source decodes from the front with no length
// and no seeking.
#include "decoders/decoder.h"
#include "decoders/probe.h"

#include "bass.h"

#include <mpg123.h>

#include <cstring>
#include <mutex>
#include <string>
#include <sys/types.h>

namespace vbass {
namespace {

// Frames in a row that make a stream believable; a file shorter than that must end right after
// its last frame.
constexpr int kFramesInARow = 4;
// How far into the audio data (after any ID3v2 tag) the first frame may start. The first window
// holds the usual case, a stream that starts with its frames (four of the largest take 7 KiB).
constexpr size_t kFirstSyncWindow = 8 * 1024;
constexpr size_t kSyncWindow = 64 * 1024;
// An ID3v2 tag larger than this is not believed (pictures make tags big, but not this big).
constexpr uint32_t kMaxId3v2 = 64u * 1024 * 1024;

struct FrameHeader {
    uint32_t streamBits;  // version, layer and rate: must stay the same along a stream
    int layer;
    size_t length;        // bytes, header included
};

bool parseHeader(const unsigned char* p, FrameHeader& h) {
    if (p[0] != 0xFF || (p[1] & 0xE0) != 0xE0)
        return false;
    const int version = (p[1] >> 3) & 3;  // 0: MPEG 2.5, 1: reserved, 2: MPEG 2, 3: MPEG 1
    const int layerBits = (p[1] >> 1) & 3;
    const int bitrateIndex = p[2] >> 4;
    const int rateIndex = (p[2] >> 2) & 3;
    if (version == 1 || layerBits == 0 || bitrateIndex == 0 || bitrateIndex == 15 || rateIndex == 3
        || (p[3] & 3) == 2)
        return false;  // free format is valid MPEG but too rare to be worth the false positives
    static const int kBitrates[2][3][14] = {
        {{32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448},
         {32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384},
         {32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320}},
        {{32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256},
         {8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160},
         {8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160}}};
    static const int kRates[3] = {44100, 48000, 32000};
    const bool mpeg1 = version == 3;
    const int layer = 4 - layerBits;
    const long bitrate = 1000L * kBitrates[mpeg1 ? 0 : 1][layer - 1][bitrateIndex - 1];
    const long rate = kRates[rateIndex] >> (mpeg1 ? 0 : version == 2 ? 1 : 2);
    const int padding = (p[2] >> 1) & 1;
    if (layer == 1)
        h.length = static_cast<size_t>((12 * bitrate / rate + padding) * 4);
    else if (layer == 3 && !mpeg1)
        h.length = static_cast<size_t>(72 * bitrate / rate + padding);
    else
        h.length = static_cast<size_t>(144 * bitrate / rate + padding);
    h.layer = layer;
    h.streamBits = (uint32_t(p[1] & 0xFE) << 8) | (p[2] & 0x0C);
    return true;
}

// Whether a chain of frames starts at `pos` of `data`. `atEnd` says that `data` runs to the end
// of the content, so a short chain that ends exactly there is a whole (short) file.
bool frameChainAt(const std::string& data, size_t pos, bool atEnd, int* layer) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(data.data());
    FrameHeader first{}, h{};
    for (int n = 0; n < kFramesInARow; ++n) {
        if (pos + 4 > data.size())
            return atEnd && n >= 2 && pos == data.size();
        if (!parseHeader(bytes + pos, h) || (n > 0 && h.streamBits != first.streamBits)) {
            // A short file may be followed by its ID3v1 tag and nothing else.
            return atEnd && n >= 2 && data.size() - pos == 128 && data.compare(pos, 3, "TAG") == 0;
        }
        if (n == 0)
            first = h;
        pos += h.length;
    }
    *layer = first.layer;
    return true;
}

uint32_t syncsafe(const unsigned char* p) {
    return (uint32_t(p[0]) << 21) | (uint32_t(p[1]) << 14) | (uint32_t(p[2]) << 7) | p[3];
}

// The byte count of a Xing/Info header in the frame at `pos`, which also holds a frame count;
// 0 when there is none. LAME writes one into the first frame of every file.
uint32_t xingBytes(const std::string& data, size_t pos) {
    const auto* p = reinterpret_cast<const unsigned char*>(data.data()) + pos;
    const bool mpeg1 = ((p[1] >> 3) & 3) == 3, mono = (p[3] >> 6) == 3;
    const size_t at = pos + 4 + (mpeg1 ? (mono ? 17 : 32) : (mono ? 9 : 17));
    if (at + 16 > data.size() || (data.compare(at, 4, "Xing") != 0 && data.compare(at, 4, "Info") != 0))
        return 0;
    const auto* x = reinterpret_cast<const unsigned char*>(data.data()) + at;
    const uint32_t flags = (uint32_t(x[4]) << 24) | (uint32_t(x[5]) << 16) | (uint32_t(x[6]) << 8) | x[7];
    if ((flags & 3) != 3)  // frames and bytes both present
        return 0;
    return (uint32_t(x[12]) << 24) | (uint32_t(x[13]) << 16) | (uint32_t(x[14]) << 8) | x[15];
}

// libmpg123 reader callbacks over the ProbeSource.
ssize_t readCallback(void* handle, void* buffer, size_t bytes) {
    return static_cast<ssize_t>(static_cast<ProbeSource*>(handle)->read(buffer, bytes));
}

off_t seekCallback(void* handle, off_t offset, int whence) {
    auto* source = static_cast<ProbeSource*>(handle);
    // Refused on a live source, so that libmpg123 treats it as a stream from the start.
    return source->seekable() ? static_cast<off_t>(source->seekFrom(offset, whence)) : -1;
}

class Mpg123Decoder final : public Decoder {
public:
    explicit Mpg123Decoder(ByteSource& source) : probe_(source) {}
    ~Mpg123Decoder() override {
        if (handle_) {
            mpg123_close(handle_);
            mpg123_delete(handle_);
        }
    }

    bool open(bool prescan);

    int rate() const override { return rate_; }
    int channels() const override { return channels_; }
    uint32_t ctype() const override { return ctype_; }
    int64_t length() const override { return length_; }

    size_t read(float* out, size_t frames) override;
    bool seek(int64_t frame) override;
    const char* tags(uint32_t type) override;

private:
    bool sniff(int* layer);
    bool headerLengthTrusted() const;

    ProbeSource probe_;
    mpg123_handle* handle_ = nullptr;
    int rate_ = 0;
    int channels_ = 0;
    uint32_t ctype_ = 0;
    int64_t length_ = -1;
    std::string id3v1_, id3v2_;
    std::string ape_;          // BASS_TAG_APE list
    uint64_t apeBytes_ = 0;    // the APEv2 tag's bytes before the end (and any ID3v1 tag)
    uint64_t audioStart_ = 0;  // offset of the first frame
    uint32_t xingBytes_ = 0;   // the stream size its Xing/Info header claims, 0 without one
};

// An APEv2 tag (MP3Gain and foobar2000 write their ReplayGain values so) larger than this is not
// believed; a tag with a cover picture may be large, but not this large.
constexpr uint32_t kMaxApeTag = 16u * 1024 * 1024;

uint32_t littleEndian32(const unsigned char* p) {
    return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

// The APEv2 tag that ends at `end` as a BASS_TAG_APE list: its text items as "key=value" strings,
// each NUL-terminated, the list ended by an empty one. Binary and external items (pictures) are
// left out; a value holding several NUL-separated texts keeps its first. Empty when there is no
// tag, or its footer's sizes do not fit in the file. `tagBytes` gets the whole tag's size, its
// header included.
std::string apeTagBefore(ProbeSource& probe, uint64_t end, uint64_t* tagBytes) {
    std::string footer;
    if (end < 32 || probe.peek(end - 32, 32, footer) != 32 || footer.compare(0, 8, "APETAGEX") != 0)
        return {};
    const auto* f = reinterpret_cast<const unsigned char*>(footer.data());
    const uint32_t size = littleEndian32(f + 12);  // items and footer, not the header
    const uint32_t count = littleEndian32(f + 16);
    const bool hasHeader = (littleEndian32(f + 20) & 0x80000000u) != 0;
    if (size < 32 || size > kMaxApeTag || size > end)
        return {};
    std::string items;
    if (probe.peek(end - size, size - 32, items) != size - 32)
        return {};
    std::string list;
    size_t pos = 0;
    for (uint32_t i = 0; i < count && pos + 8 < items.size(); ++i) {
        const auto* p = reinterpret_cast<const unsigned char*>(items.data() + pos);
        const uint32_t valueSize = littleEndian32(p);
        const uint32_t itemFlags = littleEndian32(p + 4);
        const size_t keyEnd = items.find('\0', pos + 8);
        if (keyEnd == std::string::npos || valueSize > items.size() - keyEnd - 1)
            break;  // a damaged item: what follows cannot be found
        const std::string key = items.substr(pos + 8, keyEnd - pos - 8);
        const std::string value = items.substr(keyEnd + 1, valueSize);
        pos = keyEnd + 1 + valueSize;
        if ((itemFlags & 6) != 0 || key.empty() || key.find('=') != std::string::npos)
            continue;
        list += key;
        list += '=';
        list += value.substr(0, value.find('\0'));
        list += '\0';
    }
    if (!list.empty())
        list += '\0';
    *tagBytes = size + (hasHeader && size + 32 <= end ? 32 : 0);
    return list;
}

// A Xing header's frame count gives the exact length only when the file is what the header
// describes; a cut or extended file has another size and must be scanned.
bool Mpg123Decoder::headerLengthTrusted() const {
    const int64_t size = probe_.size();
    if (xingBytes_ == 0 || size < 0)
        return false;
    const int64_t audio = size - static_cast<int64_t>(audioStart_) - (id3v1_.empty() ? 0 : 128)
                          - static_cast<int64_t>(apeBytes_);
    const int64_t off = audio - static_cast<int64_t>(xingBytes_);
    return (off < 0 ? -off : off) <= audio / 100;
}

bool Mpg123Decoder::sniff(int* layer) {
    static const char* const kOtherMagics[] = {"RIFF", "FORM", "OggS", "fLaC"};
    static const char* const kMp4Boxes[] = {"ftyp", "styp", "moof"};
    std::string data;
    uint64_t start = 0;
    // Skip (and keep the first of) the ID3v2 tags in front of the audio.
    for (int tags = 0; tags < 4; ++tags) {
        if (probe_.peek(start, 10, data) < 10 || data.compare(0, 3, "ID3") != 0)
            break;
        const auto* h = reinterpret_cast<const unsigned char*>(data.data());
        if (h[3] < 2 || h[3] > 4 || (h[6] | h[7] | h[8] | h[9]) & 0x80)
            break;
        const uint32_t size = 10 + syncsafe(h + 6) + ((h[5] & 0x10) ? 10 : 0);
        if (size > kMaxId3v2)
            return false;
        if (id3v2_.empty() && probe_.peek(start, size, id3v2_) < size)
            return false;
        start += size;
    }
    // A small window first: on a live stream every byte looked at is a byte waited for.
    for (size_t window : {kFirstSyncWindow, kSyncWindow}) {
        const size_t got = probe_.peek(start, window, data);
        if (got < 4)
            return false;
        for (const char* magic : kOtherMagics)
            if (data.compare(0, 4, magic) == 0)
                return false;
        // An MP4 box (a file's "ftyp", a live fragment's "styp" or "moof") is never MPEG audio.
        for (const char* box : kMp4Boxes)
            if (got >= 8 && data.compare(4, 4, box) == 0)
                return false;
        const bool atEnd = got < window;
        for (size_t pos = 0; pos + 4 <= got; ++pos) {
            if (frameChainAt(data, pos, atEnd, layer)) {
                audioStart_ = start + pos;
                xingBytes_ = *layer == 3 ? xingBytes(data, pos) : 0;
                return true;
            }
        }
        if (atEnd)
            break;
    }
    return false;
}

bool Mpg123Decoder::open(bool prescan) {
    int layer = 0;
    if (!sniff(&layer))
        return false;
    const int64_t size = probe_.size();
    if (probe_.seekable() && size >= 128 && probe_.peek(static_cast<uint64_t>(size - 128), 128, id3v1_) == 128
        && id3v1_.compare(0, 3, "TAG") != 0)
        id3v1_.clear();
    if (probe_.seekable() && size > 0) {
        const uint64_t tagEnd = static_cast<uint64_t>(size) - (id3v1_.empty() ? 0 : 128);
        ape_ = apeTagBefore(probe_, tagEnd, &apeBytes_);
    }
    const bool lengthTrusted = headerLengthTrusted();
    // libmpg123 starts at the first frame: it need not parse the ID3v2 tag again, and cannot
    // take junk before the frames for audio.
    probe_.rewind(audioStart_);

    static std::once_flag initOnce;
    std::call_once(initOnce, [] { mpg123_init(); });
    handle_ = mpg123_new(nullptr, nullptr);
    if (!handle_)
        return false;
    mpg123_param(handle_, MPG123_ADD_FLAGS, MPG123_QUIET | MPG123_GAPLESS, 0);
    // Float output at whatever rate and channel count the stream has.
    mpg123_format_none(handle_);
    const long* rates = nullptr;
    size_t rateCount = 0;
    mpg123_rates(&rates, &rateCount);
    for (size_t i = 0; i < rateCount; ++i)
        mpg123_format(handle_, rates[i], MPG123_MONO | MPG123_STEREO, MPG123_ENC_FLOAT_32);
    if (mpg123_replace_reader_handle(handle_, readCallback, seekCallback, nullptr) != MPG123_OK
        || mpg123_open_handle(handle_, &probe_) != MPG123_OK)
        return false;

    long rate = 0;
    int channels = 0, encoding = 0;
    if (mpg123_getformat(handle_, &rate, &channels, &encoding) != MPG123_OK || encoding != MPG123_ENC_FLOAT_32)
        return false;
    // A live stream may switch between mono and stereo; keep what the caller was told.
    mpg123_param(handle_, MPG123_ADD_FLAGS, channels == 1 ? MPG123_MONO_MIX : MPG123_FORCE_STEREO, 0);
    rate_ = static_cast<int>(rate);
    channels_ = channels;
    ctype_ = layer == 1 ? BASS_CTYPE_STREAM_MP1 : layer == 2 ? BASS_CTYPE_STREAM_MP2 : BASS_CTYPE_STREAM_MP3;
    if (probe_.seekable()) {
        // Scanning reads the whole file; as the original library does, it is skipped when the
        // header already tells the length, unless the caller asks for it (BASS_STREAM_PRESCAN).
        // Seeking is sample-exact either way: libmpg123 walks the frames to the target.
        if ((prescan || !lengthTrusted) && mpg123_scan(handle_) != MPG123_OK)
            return false;
        const off_t frames = mpg123_length(handle_);
        length_ = frames >= 0 ? frames : -1;
    }
    return true;
}

size_t Mpg123Decoder::read(float* out, size_t frames) {
    const size_t frameBytes = sizeof(float) * static_cast<size_t>(channels_);
    auto* bytes = reinterpret_cast<unsigned char*>(out);
    const size_t wanted = frames * frameBytes;
    size_t filled = 0;
    int idle = 0;  // calls that gave nothing without an end: a broken stream must not spin
    while (filled < wanted && idle < 64) {
        size_t done = 0;
        const int result = mpg123_read(handle_, bytes + filled, wanted - filled, &done);
        filled += done;
        idle = done ? 0 : idle + 1;
        if (result == MPG123_NEW_FORMAT || result == MPG123_OK)
            continue;  // a rate change of a live stream passes through; the rate stays as reported
        break;         // MPG123_DONE or an error: the stream ends here
    }
    return filled / frameBytes;
}

bool Mpg123Decoder::seek(int64_t frame) {
    if (!probe_.seekable() || frame < 0 || (length_ >= 0 && frame > length_))
        return false;
    return mpg123_seek(handle_, static_cast<off_t>(frame), SEEK_SET) == static_cast<off_t>(frame);
}

const char* Mpg123Decoder::tags(uint32_t type) {
    if (type == BASS_TAG_ID3)
        return id3v1_.empty() ? nullptr : id3v1_.data();
    if (type == BASS_TAG_ID3V2)
        return id3v2_.empty() ? nullptr : id3v2_.data();
    if (type == BASS_TAG_APE)
        return ape_.empty() ? nullptr : ape_.data();
    return nullptr;
}

} // namespace

std::unique_ptr<Decoder> openMpg123(ByteSource& source, const DecoderParams& params) {
    auto decoder = std::make_unique<Mpg123Decoder>(source);
    if (!decoder->open((params.flags & BASS_STREAM_PRESCAN) != 0))
        return nullptr;
    return decoder;
}

} // namespace vbass
