/*
 * Wraps a ByteSource so its content can be peeked at and then read again from a fixed origin. On a
 * seekable source, positions become source seeks offset by origin_. On a live source, bytes read
 * from the origin collect in head_, which serves peeks, seeks and replays until a read passes its
 * end. makeRewindable wraps live sources so that reads keep up to keepBytes.
 */
#include "decoders/probe.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace vbass {

// origin_ is the source's position at construction; every offset, seek target and size() counts
// from it.
ProbeSource::ProbeSource(ByteSource& source, size_t keepReads)
    : source_(source), origin_(source.tell()), keepReads_(keepReads) {}

// Returns false when the source ends first; peek ignores that and returns the shorter copy.
bool ProbeSource::fillHead(uint64_t upTo) {
    char chunk[16384];
    while (head_.size() < upTo) {
        const size_t want = static_cast<size_t>(std::min<uint64_t>(sizeof chunk, upTo - head_.size()));
        const size_t got = source_.read(chunk, want);
        if (got == 0)
            return false;
        head_.append(chunk, got);
    }
    return true;
}

size_t ProbeSource::peek(uint64_t offset, size_t bytes, std::string& out) {
    out.clear();
    if (source_.seekable()) {
        if (!source_.seek(origin_ + offset))
            return 0;
        out.resize(bytes);
        size_t total = 0;
        while (total < bytes) {
            const size_t got = source_.read(&out[total], bytes - total);
            if (got == 0)
                break;
            total += got;
        }
        out.resize(total);
        // Puts the source back where the reader stood, so a peek between reads leaves the read
        // position unchanged.
        source_.seek(origin_ + pos_);
        return total;
    }
    if (pos_ > head_.size())
        return 0;  // read past what was kept: the source no longer stands at the end of head_
    // For example, peek(0, 64) on an empty head_ pulls 64 bytes into head_, and a later read from
    // position 0 replays them.
    fillHead(offset + bytes);
    if (offset < head_.size())
        out.assign(head_, static_cast<size_t>(offset), bytes);
    return out.size();
}

void ProbeSource::rewind(uint64_t offset) {
    pos_ = 0;
    // Origins add up: rewind(10) then rewind(5) starts 15 bytes past the first origin, and head_
    // loses its leading bytes to match.
    origin_ += offset;
    if (source_.seekable())
        source_.seek(origin_);
    else
        head_.erase(0, static_cast<size_t>(std::min<uint64_t>(offset, head_.size())));
}

size_t ProbeSource::read(void* buffer, size_t bytes) {
    if (source_.seekable()) {
        const size_t got = source_.read(buffer, bytes);
        pos_ += got;
        return got;
    }
    auto* out = static_cast<char*>(buffer);
    size_t got = 0;
    if (pos_ < head_.size()) {
        got = std::min<size_t>(bytes, head_.size() - static_cast<size_t>(pos_));
        std::memcpy(out, head_.data() + pos_, got);
    }
    if (got < bytes) {
        const size_t more = source_.read(out + got, bytes - got);
        // Fresh bytes are kept only if the read went on exactly at head_'s end and the total stays
        // within keepReads_. With the default of 0 nothing new is kept, and pos_ then passes head_
        // for good.
        if (pos_ + got == head_.size() && head_.size() + more <= keepReads_)
            head_.append(out + got, more);
        got += more;
    }
    pos_ += got;
    return got;
}

bool ProbeSource::seek(uint64_t offset) {
    if (source_.seekable()) {
        if (!source_.seek(origin_ + offset))
            return false;
        pos_ = offset;
        return true;
    }
    if (pos_ > head_.size() || offset > head_.size())
        return false;
    pos_ = offset;
    return true;
}

int64_t ProbeSource::seekFrom(int64_t offset, int whence) {
    int64_t target = offset;
    if (whence == SEEK_CUR)
        target += static_cast<int64_t>(pos_);
    else if (whence == SEEK_END)
        target = size() < 0 ? -1 : target + size();
    if (target < 0 || !seek(static_cast<uint64_t>(target)))
        return -1;
    return target;
}

int64_t ProbeSource::size() const {
    const int64_t total = source_.size();
    if (total < 0)
        return -1;
    return total - static_cast<int64_t>(origin_);
}

namespace {

class RewindableSource final : public ByteSource {
public:
    // source_ is declared before probe_, so it exists before probe_ binds its reference to it.
    RewindableSource(std::unique_ptr<ByteSource> source, size_t keepBytes)
        : source_(std::move(source)), probe_(*source_, keepBytes) {}
    size_t read(void* buffer, size_t bytes) override { return probe_.read(buffer, bytes); }
    bool seek(uint64_t offset) override { return probe_.seek(offset); }
    uint64_t tell() const override { return probe_.tell(); }
    int64_t size() const override { return probe_.size(); }
    bool seekable() const override { return probe_.seekable(); }
    bool mayBlock() const override { return source_->mayBlock(); }
    void cancel() override { probe_.cancel(); }

private:
    std::unique_ptr<ByteSource> source_;
    ProbeSource probe_;
};

} // namespace

std::unique_ptr<ByteSource> makeRewindable(std::unique_ptr<ByteSource> source, size_t keepBytes) {
    // A null or seekable source needs no wrapping and is returned as it is.
    if (!source || source->seekable())
        return source;
    return std::make_unique<RewindableSource>(std::move(source), keepBytes);
}

} // namespace vbass
