// Lets a decoder look at the content before it commits to it, then hand the very same bytes to its
// library. A seekable source is simply rewound afterwards; a live one cannot be, so what was looked
// at is kept and replayed in front of the rest.
//
// Contract: wraps a source the caller keeps alive; positions are relative to where the source stood
// when the ProbeSource was made. peek() is for the look-ahead phase before the library reads.
#pragma once

#include "core/bytesource.h"

#include <string>

namespace vbass {

class ProbeSource final : public ByteSource {
public:
    explicit ProbeSource(ByteSource& source);

    // Copies up to `bytes` bytes at `offset` into `out` (fewer at the end). On a live source the
    // bytes up to offset + bytes are read and kept for replay, so callers bound what they ask for.
    size_t peek(uint64_t offset, size_t bytes, std::string& out);
    // Back to `offset`, which becomes the start (position 0) the library reads from.
    void rewind(uint64_t offset = 0);

    size_t read(void* buffer, size_t bytes) override;
    // A live source can seek only inside the kept bytes, and only until reading has gone past them.
    bool seek(uint64_t offset) override;
    // The C libraries' lseek: `whence` is SEEK_SET, SEEK_CUR or SEEK_END. The new position, or -1.
    int64_t seekFrom(int64_t offset, int whence);
    uint64_t tell() const override { return pos_; }
    int64_t size() const override;
    bool seekable() const override { return source_.seekable(); }

private:
    bool fillHead(uint64_t upTo);

    ByteSource& source_;
    uint64_t origin_;
    uint64_t pos_ = 0;
    std::string head_;  // live sources only: the bytes read so far from the origin
};

} // namespace vbass
