/*
 * Reads ID3v2 tags straight from the caller's bytes: the size fields of the header, a walk over
 * the frames and the decoding of a text frame's body to UTF-8. forEachId3v2Frame undoes whole-tag
 * unsynchronisation into a local copy and skips any extended header. It then checks each frame
 * header, skips the flag bytes in front of the body, undoes version 4 per-frame unsynchronisation
 * and hands the body to the visitor. id3v2Text turns such a body into UTF-8, and nothing is kept
 * between calls.
 */
#include "core/id3v2.h"

#include "core/text.h"

#include <algorithm>
#include <cstring>

namespace vbass {
namespace {

// Undoes ID3v2 unsynchronisation: FF 00 stands for FF.
std::string resynchronised(const unsigned char* p, size_t size) {
    std::string out;
    out.reserve(size);
    for (size_t i = 0; i < size; ++i) {
        out += static_cast<char>(p[i]);
        // The FF is kept and the 00 after it is skipped, so FF 00 E0 becomes FF E0; an FF at the
        // very end stays as it is.
        if (p[i] == 0xFF && i + 1 < size && p[i + 1] == 0x00) ++i;
    }
    return out;
}

} // namespace

uint32_t bigEndian(const unsigned char* p, int bytes) {
    uint32_t value = 0;
    // Most significant byte first: bytes 01 02 give 0x0102.
    for (int i = 0; i < bytes; ++i) value = (value << 8) | p[i];
    return value;
}

uint32_t syncsafe(const unsigned char* p) {
    // Each byte carries only its low 7 bits, so four bytes make a 28-bit value: 00 00 02 01 gives
    // 2*128+1 = 257.
    return (uint32_t(p[0] & 0x7F) << 21) | (uint32_t(p[1] & 0x7F) << 14) | (uint32_t(p[2] & 0x7F) << 7)
           | uint32_t(p[3] & 0x7F);
}

size_t id3v2TagSize(const unsigned char* p, size_t available) {
    if (!p || available < 10 || std::memcmp(p, "ID3", 3) != 0) return 0;
    // The size at bytes 6 to 9 leaves out the 10-byte header, so the header is added back; a tag
    // that runs past `available` answers 0.
    const size_t size = 10 + size_t(syncsafe(p + 6));
    return size <= available ? size : 0;
}

bool forEachId3v2Frame(const char* block, const Id3v2Frame& visit) {
    const auto* p = reinterpret_cast<const unsigned char*>(block);
    if (!block || std::memcmp(block, "ID3", 3) != 0) return false;
    const int version = p[3];
    const unsigned char flags = p[5];
    // Byte 3 is the major version and byte 5 the flags; in version 2, flag 0x40 marks a tag
    // compressed as a whole, which cannot be walked.
    if (version < 2 || version > 4 || (version == 2 && (flags & 0x40))) return false;  // v2.2 compression
    const size_t end = 10 + size_t(syncsafe(p + 6));
    // A whole-tag unsynchronisation (versions 2 and 3) is undone before the frames are walked.
    std::string copy;
    const unsigned char* tag = p + 10;
    size_t length = end - 10;
    // The copy can be shorter than the stored tag, so `tag` and `length` refer to it from here on;
    // it lives until the function returns.
    if ((flags & 0x80) && version < 4) {
        copy = resynchronised(tag, length);
        tag = reinterpret_cast<const unsigned char*>(copy.data());
        length = copy.size();
    }
    size_t pos = 0;
    // Flag 0x40 marks an extended header, which is skipped. Its version 3 size leaves out its own
    // 4 bytes, while the version 4 syncsafe size counts them. A tag too short to hold that size is
    // walked as empty.
    if (version > 2 && (flags & 0x40)) {
        if (length < 4) return true;
        pos = version == 3 ? 4 + size_t(bigEndian(tag, 4)) : size_t(syncsafe(tag));
    }
    const size_t idLength = version == 2 ? 3 : 4;
    const size_t headerLength = version == 2 ? 6 : 10;
    while (pos + headerLength <= length) {
        const unsigned char* frame = tag + pos;
        for (size_t i = 0; i < idLength; ++i) {
            // A byte outside A-Z and 0-9 in the identifier means padding, which ends the walk; the
            // answer is still true.
            if (!((frame[i] >= 'A' && frame[i] <= 'Z') || (frame[i] >= '0' && frame[i] <= '9'))) return true;
        }
        const size_t frameSize = version == 2   ? bigEndian(frame + 3, 3)
                                 : version == 3 ? bigEndian(frame + 4, 4)
                                                : syncsafe(frame + 4);
        // A zero size, or one that runs past the tag, ends the walk, so no body reaches beyond
        // `length`.
        if (frameSize == 0 || frameSize > length - pos - headerLength) return true;
        const unsigned char* body = frame + headerLength;
        size_t bodySize = frameSize;
        const unsigned char format = version == 2 ? 0 : frame[9];
        // Version 3 marks compression and encryption with 0x80 and 0x40, version 4 with 0x08 and
        // 0x04; such frames are skipped by their stored size.
        const bool packed = version == 3 ? (format & 0xC0) != 0 : (format & 0x0C) != 0;
        if (!packed) {
            // The body is preceded by a group byte (version 3: 0x20, version 4: 0x40) and, in
            // version 4, by a 4-byte data length (0x01). The skip is clamped so a tiny frame gives
            // an empty body rather than underflowing.
            const size_t skip = version == 3 ? ((format & 0x20) ? 1 : 0)
                                             : ((format & 0x40) ? 1 : 0) + ((format & 0x01) ? 4 : 0);
            body += std::min(skip, bodySize);
            bodySize -= std::min(skip, bodySize);
            std::string unsynced;
            if (version == 4 && (format & 0x02)) {
                unsynced = resynchronised(body, bodySize);
                body = reinterpret_cast<const unsigned char*>(unsynced.data());
                bodySize = unsynced.size();
            }
            const char id[5] = {char(frame[0]), char(frame[1]), char(frame[2]),
                                char(idLength == 4 ? frame[3] : 0), 0};
            if (visit(id, body, bodySize, version)) return true;
        }
        // The header's size counts the stored bytes, so the step uses it and not the size after
        // resynchronisation.
        pos += headerLength + frameSize;
    }
    return true;
}

std::string id3v2Text(const unsigned char* body, size_t size) {
    // An empty body gives an empty string.
    if (!body || size < 1) return std::string();
    const unsigned char encoding = body[0];
    const unsigned char* p = body + 1;
    size_t n = size - 1;
    // Encoding 1 is UTF-16 with a BOM and 2 is UTF-16BE; encoding 1 without a BOM is read as
    // big-endian.
    if (encoding == 1 || encoding == 2) {
        bool little = false;
        if (encoding == 1 && n >= 2 && ((p[0] == 0xFF && p[1] == 0xFE) || (p[0] == 0xFE && p[1] == 0xFF))) {
            little = p[0] == 0xFF;
            p += 2;
            n -= 2;
        }
        std::u16string wide;
        // Units are read two bytes at a time up to the first zero unit, and an odd trailing byte
        // is dropped: FF FE 41 00 gives "A".
        for (size_t i = 0; i + 1 < n; i += 2) {
            const char16_t unit = little ? char16_t(p[i] | (p[i + 1] << 8)) : char16_t((p[i] << 8) | p[i + 1]);
            if (unit == 0) break;
            wide += unit;
        }
        return utf16ToUtf8(wide.c_str());
    }
    // Latin-1 and UTF-8 text ends at the first zero byte or at the end of the body.
    const size_t length = std::find(p, p + n, 0) - p;
    if (encoding == 3) return std::string(reinterpret_cast<const char*>(p), length);
    // Each byte becomes the code unit of the same value, so E9 turns into U+00E9.
    const std::u16string latin1(p, p + length);  // Latin-1 is the first 256 code points
    return utf16ToUtf8(latin1.c_str());
}

} // namespace vbass
