#include "core/pictures.h"

#include <algorithm>
#include <cstring>
#include <strings.h>

namespace vbass {
namespace {

constexpr uint32_t kFrontCover = 3;

uint32_t bigEndian(const unsigned char* p, int bytes) {
    uint32_t value = 0;
    for (int i = 0; i < bytes; ++i) value = (value << 8) | p[i];
    return value;
}

uint32_t syncsafe(const unsigned char* p) {
    return (uint32_t(p[0] & 0x7F) << 21) | (uint32_t(p[1] & 0x7F) << 14) | (uint32_t(p[2] & 0x7F) << 7)
           | uint32_t(p[3] & 0x7F);
}

// Undoes ID3v2 unsynchronisation: FF 00 stands for FF.
std::string resynchronised(const unsigned char* p, size_t size) {
    std::string out;
    out.reserve(size);
    for (size_t i = 0; i < size; ++i) {
        out += static_cast<char>(p[i]);
        if (p[i] == 0xFF && i + 1 < size && p[i + 1] == 0x00) ++i;
    }
    return out;
}

// Keeps `candidate` when it is the first picture or the first front cover; true once the search
// can stop (a front cover is in).
bool offer(Picture&& candidate, Picture* best, bool* found) {
    if (!*found || (candidate.type == kFrontCover && best->type != kFrontCover)) {
        *best = std::move(candidate);
        *found = true;
    }
    return best->type == kFrontCover;
}

// The body of an APIC (or, for version 2, PIC) frame.
bool parseApic(const unsigned char* p, size_t size, int version, Picture* out) {
    if (size < 4) return false;
    const unsigned char encoding = p[0];
    size_t pos = 1;
    if (version == 2) {
        const std::string format(reinterpret_cast<const char*>(p + 1), 3);
        out->mime = strncasecmp(format.c_str(), "JPG", 3) == 0   ? "image/jpeg"
                    : strncasecmp(format.c_str(), "PNG", 3) == 0 ? "image/png"
                                                                 : "";
        pos = 4;
    } else {
        const void* nul = std::memchr(p + pos, 0, size - pos);
        if (!nul) return false;
        const size_t end = static_cast<const unsigned char*>(nul) - p;
        out->mime.assign(reinterpret_cast<const char*>(p + pos), end - pos);
        pos = end + 1;
    }
    if (pos >= size) return false;
    out->type = p[pos++];
    // The description ends with one NUL, or two aligned ones in the UTF-16 encodings.
    const bool wide = encoding == 1 || encoding == 2;
    for (;;) {
        if (pos + (wide ? 2 : 1) > size) return false;
        if (wide ? p[pos] == 0 && p[pos + 1] == 0 : p[pos] == 0) break;
        pos += wide ? 2 : 1;
    }
    pos += wide ? 2 : 1;
    const size_t length = size - pos;
    if (length == 0 || length > BASS_VP_PICTURE_MAX) return false;
    out->data.assign(reinterpret_cast<const char*>(p + pos), length);
    return true;
}

int base64Value(unsigned char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}

// False on a character outside the alphabet (padding ends the text).
bool base64Decode(const char* text, size_t length, std::string* out) {
    out->clear();
    out->reserve(length / 4 * 3);
    uint32_t bits = 0;
    int count = 0;
    for (size_t i = 0; i < length; ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c == '=') break;
        if (c == '\r' || c == '\n' || c == ' ') continue;
        const int value = base64Value(c);
        if (value < 0) return false;
        bits = (bits << 6) | static_cast<uint32_t>(value);
        if (++count == 4) {
            out->push_back(static_cast<char>(bits >> 16));
            out->push_back(static_cast<char>(bits >> 8));
            out->push_back(static_cast<char>(bits));
            bits = 0;
            count = 0;
        }
    }
    if (count == 2) out->push_back(static_cast<char>(bits >> 4));
    if (count == 3) {
        out->push_back(static_cast<char>(bits >> 10));
        out->push_back(static_cast<char>(bits >> 2));
    }
    return true;
}

} // namespace

const char* Picture::block() {
    tag.mime = mime.c_str();
    tag.type = type;
    tag.length = static_cast<DWORD>(data.size());
    tag.data = data.data();
    return reinterpret_cast<const char*>(&tag);
}

bool pictureFromId3v2(const char* block, Picture* out) {
    const auto* p = reinterpret_cast<const unsigned char*>(block);
    if (!block || std::memcmp(block, "ID3", 3) != 0) return false;
    const int version = p[3];
    const unsigned char flags = p[5];
    if (version < 2 || version > 4 || (version == 2 && (flags & 0x40))) return false;  // v2.2 compression
    const size_t end = 10 + size_t(syncsafe(p + 6));
    // A whole-tag unsynchronisation (versions 2 and 3) is undone before the frames are walked.
    std::string copy;
    const unsigned char* tag = p + 10;
    size_t length = end - 10;
    if ((flags & 0x80) && version < 4) {
        copy = resynchronised(tag, length);
        tag = reinterpret_cast<const unsigned char*>(copy.data());
        length = copy.size();
    }
    size_t pos = 0;
    if (version > 2 && (flags & 0x40)) {
        if (length < 4) return false;
        pos = version == 3 ? 4 + size_t(bigEndian(tag, 4)) : size_t(syncsafe(tag));
    }
    const size_t idLength = version == 2 ? 3 : 4;
    const size_t headerLength = version == 2 ? 6 : 10;
    const char* wanted = version == 2 ? "PIC" : "APIC";
    bool found = false;
    while (pos + headerLength <= length) {
        const unsigned char* frame = tag + pos;
        for (size_t i = 0; i < idLength; ++i) {
            if (!((frame[i] >= 'A' && frame[i] <= 'Z') || (frame[i] >= '0' && frame[i] <= '9'))) return found;
        }
        const size_t frameSize = version == 2   ? bigEndian(frame + 3, 3)
                                 : version == 3 ? bigEndian(frame + 4, 4)
                                                : syncsafe(frame + 4);
        if (frameSize == 0 || frameSize > length - pos - headerLength) return found;
        if (std::memcmp(frame, wanted, idLength) == 0) {
            const unsigned char* body = frame + headerLength;
            size_t bodySize = frameSize;
            const unsigned char format = version == 2 ? 0 : frame[9];
            const bool packed = version == 3 ? (format & 0xC0) != 0 : (format & 0x0C) != 0;
            std::string unsynced;
            if (!packed) {
                const size_t skip = version == 3 ? ((format & 0x20) ? 1 : 0)
                                                 : ((format & 0x40) ? 1 : 0) + ((format & 0x01) ? 4 : 0);
                body += std::min(skip, bodySize);
                bodySize -= std::min(skip, bodySize);
                if (version == 4 && (format & 0x02)) {
                    unsynced = resynchronised(body, bodySize);
                    body = reinterpret_cast<const unsigned char*>(unsynced.data());
                    bodySize = unsynced.size();
                }
                Picture candidate;
                if (parseApic(body, bodySize, version, &candidate) && offer(std::move(candidate), out, &found))
                    return true;
            }
        }
        pos += headerLength + frameSize;
    }
    return found;
}

bool pictureFromFlacBlock(const unsigned char* p, size_t size, Picture* out) {
    size_t pos = 0;
    // A length field and what it counts, checked against what is left.
    const auto field = [&](size_t* start, size_t* count) {
        if (size - pos < 4) return false;
        *count = bigEndian(p + pos, 4);
        pos += 4;
        if (*count > size - pos) return false;
        *start = pos;
        pos += *count;
        return true;
    };
    if (!p || size < 4) return false;
    const uint32_t type = bigEndian(p, 4);
    pos = 4;
    size_t mimeStart, mimeLength, descStart, descLength, dataStart, dataLength;
    if (!field(&mimeStart, &mimeLength) || !field(&descStart, &descLength)) return false;
    if (size - pos < 16) return false;
    pos += 16;  // width, height, depth, colours
    if (!field(&dataStart, &dataLength) || dataLength == 0 || dataLength > BASS_VP_PICTURE_MAX) return false;
    out->type = type;
    out->mime.assign(reinterpret_cast<const char*>(p + mimeStart), mimeLength);
    out->data.assign(reinterpret_cast<const char*>(p + dataStart), dataLength);
    return true;
}

bool pictureFromComments(const char* list, Picture* out) {
    static const char kKey[] = "METADATA_BLOCK_PICTURE=";
    const size_t keyLength = sizeof(kKey) - 1;
    // Base64 of the largest block taken: the picture, its texts and fields.
    const size_t maxText = (BASS_VP_PICTURE_MAX + 64 * 1024) / 3 * 4;
    bool found = false;
    for (; list && *list; list += std::strlen(list) + 1) {
        if (strncasecmp(list, kKey, keyLength) != 0) continue;
        const char* text = list + keyLength;
        const size_t textLength = std::strlen(text);
        std::string bytes;
        Picture candidate;
        if (textLength > maxText || !base64Decode(text, textLength, &bytes)
            || !pictureFromFlacBlock(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), &candidate))
            continue;
        if (offer(std::move(candidate), out, &found)) return true;
    }
    return found;
}

} // namespace vbass
