// Lets a decoder look at the content before it commits to it, then hand the very same bytes to its
// library. A seekable source is simply rewound afterwards; a live one cannot be, so what was looked
// at is kept and replayed in front of the rest.
//
// Contract: wraps a source the caller keeps alive; positions are relative to where the source stood
// when the ProbeSource was made. peek() is for the look-ahead phase before the library reads.
// Same thread rules as the wrapped source; cancel() is passed on to it.
#pragma once

#include "core/bytesource.h"

#include <memory>
#include <string>

namespace vbass {

class ProbeSource : public ByteSource {
public:
    // On a live source, up to `keepReads` bytes of what is read from the start are kept as well,
    // so that the source can go back to its start until then (see makeRewindable).
    explicit ProbeSource(ByteSource& source, size_t keepReads = 0);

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
    void cancel() override { source_.cancel(); }

private:
    bool fillHead(uint64_t upTo);

    ByteSource& source_;
    uint64_t origin_;
    uint64_t pos_ = 0;
    size_t keepReads_;
    // Live sources only: the bytes from the origin on, as long as every byte read was kept (the
    // source then stands at origin_ + head_.size(); once pos_ is past the end it never returns).
    std::string head_;
};

// A live source (no size, no seeking) that can go back to its start while the decoder rows look
// at it in turn, up to `keepBytes` bytes read; a seekable source is answered as it is. Creating a
// stream from a live source wraps it so, since a row that refuses the content has read from it.
std::unique_ptr<ByteSource> makeRewindable(std::unique_ptr<ByteSource> source, size_t keepBytes = 1 << 20);

} // namespace vbass
