/*
 * Finds an embedded picture in three kinds of tag data: ID3v2 APIC/PIC frames, FLAC PICTURE
 * blocks, and base64 METADATA_BLOCK_PICTURE entries in a comment list, which are decoded and then
 * parsed as FLAC blocks. Each parsed candidate goes through offer, which keeps the first picture
 * unless a later front cover replaces it. Picture::block then exposes the result as a
 * TAG_VP_PICTURE whose pointers refer to that Picture's own strings.
 */
#include "core/pictures.h"

#include "core/id3v2.h"

#include <algorithm>
#include <cstring>
#include <strings.h>

namespace vbass {
namespace {

constexpr uint32_t kFrontCover = 3;

// Keeps `candidate` when it is the first picture or the first front cover; true once the search
// can stop (a front cover is in).
bool offer(Picture&& candidate, Picture* best, bool* found) {
    // A later picture replaces the kept one only if it is a front cover and the kept one is not,
    // so a second front cover never displaces the first.
    if (!*found || (candidate.type == kFrontCover && best->type != kFrontCover)) {
        *best = std::move(candidate);
        *found = true;
    }
    // True tells the caller to stop looking.
    return best->type == kFrontCover;
}

// The body of an APIC (or, for version 2, PIC) frame.
bool parseApic(const unsigned char* p, size_t size, int version, Picture* out) {
    // Four bytes cover the encoding byte plus the three-letter format that version 2 uses.
    if (size < 4) return false;
    const unsigned char encoding = p[0];
    size_t pos = 1;
    if (version == 2) {
        // Version 2 has a fixed three-letter format instead of a NUL-ended MIME text; an unknown
        // format leaves mime empty.
        const std::string format(reinterpret_cast<const char*>(p + 1), 3);
        out->mime = strncasecmp(format.c_str(), "JPG", 3) == 0   ? "image/jpeg"
                    : strncasecmp(format.c_str(), "PNG", 3) == 0 ? "image/png"
                                                                 : "";
        pos = 4;
    } else {
        const void* nul = std::memchr(p + pos, 0, size - pos);
        // No NUL inside the frame means the MIME text is cut short.
        if (!nul) return false;
        const size_t end = static_cast<const unsigned char*>(nul) - p;
        out->mime.assign(reinterpret_cast<const char*>(p + pos), end - pos);
        pos = end + 1;
    }
    // The picture-type byte must still lie inside the frame.
    if (pos >= size) return false;
    out->type = p[pos++];
    // The description ends with one NUL, or two aligned ones in the UTF-16 encodings.
    const bool wide = encoding == 1 || encoding == 2;
    for (;;) {
        // Both bytes of a wide terminator must fit. For example, the bytes 41 00 00 00 read as
        // pairs: 41 00 is not a terminator, 00 00 is.
        if (pos + (wide ? 2 : 1) > size) return false;
        if (wide ? p[pos] == 0 && p[pos + 1] == 0 : p[pos] == 0) break;
        pos += wide ? 2 : 1;
    }
    // Step past the terminator; everything after it is the image.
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
    // Four characters carry three bytes, so this is the largest possible output size.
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
        // Four characters give 24 bits, which become three bytes, high byte first.
        if (++count == 4) {
            out->push_back(static_cast<char>(bits >> 16));
            out->push_back(static_cast<char>(bits >> 8));
            out->push_back(static_cast<char>(bits));
            bits = 0;
            count = 0;
        }
    }
    // Two leftover characters give 12 bits and one byte (drop 4 bits). Three give 18 bits and two
    // bytes (drop 2 bits). A single leftover character adds nothing.
    if (count == 2) out->push_back(static_cast<char>(bits >> 4));
    if (count == 3) {
        out->push_back(static_cast<char>(bits >> 10));
        out->push_back(static_cast<char>(bits >> 2));
    }
    return true;
}

} // namespace

const char* Picture::block() {
    // These pointers go stale if this Picture moves, or if mime or data change before the next
    // call.
    tag.mime = mime.c_str();
    tag.type = type;
    tag.length = static_cast<DWORD>(data.size());
    tag.data = data.data();
    return reinterpret_cast<const char*>(&tag);
}

bool pictureFromId3v2(const char* block, Picture* out) {
    bool found = false;
    forEachId3v2Frame(block, [&](const char* id, const unsigned char* body, size_t size, int version) {
        // Version 2 frames have three-letter IDs.
        if (std::strcmp(id, version == 2 ? "PIC" : "APIC") != 0) return false;
        Picture candidate;
        // A frame that fails to parse is not offered, so the search goes on.
        return parseApic(body, size, version, &candidate) && offer(std::move(candidate), out, &found);
    });
    return found;
}

bool pictureFromFlacBlock(const unsigned char* p, size_t size, Picture* out) {
    size_t pos = 0;
    // A length field and what it counts, checked against what is left.
    const auto field = [&](size_t* start, size_t* count) {
        // Comparing against what is left, rather than adding to pos, keeps a huge length from
        // wrapping around.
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
    // Four 4-byte fields, which are skipped.
    if (size - pos < 16) return false;
    pos += 16;  // width, height, depth, colours
    // The description is checked for bounds but not kept.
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
        // A malformed entry is skipped, and later entries are still tried.
        if (textLength > maxText || !base64Decode(text, textLength, &bytes)
            || !pictureFromFlacBlock(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), &candidate))
            continue;
        if (offer(std::move(candidate), out, &found)) return true;
    }
    return found;
}

} // namespace vbass
