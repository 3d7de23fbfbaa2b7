// Random-access byte input shared by every decoder: a local file, a block of the caller's memory, or
// (for internet streams) the download buffer. Decoders never open files themselves, so files, memory
// and network take one path through them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace vbass {

class ByteSource {
public:
    virtual ~ByteSource() = default;

    // Copies up to `bytes` bytes to `buffer` and answers how many were copied. 0 means the end of
    // the data or a read failure. A network source may block until data arrives or its time-out.
    virtual size_t read(void* buffer, size_t bytes) = 0;
    // Moves to an absolute offset. false when the source cannot seek or the offset is past the end.
    virtual bool seek(uint64_t offset) = 0;
    virtual uint64_t tell() const = 0;
    // Total size in bytes, or -1 when it is not known (a live stream).
    virtual int64_t size() const = 0;
    virtual bool seekable() const { return size() >= 0; }
    // True when `read` may wait on something slow (a network, a caller's buffered file): a
    // channel that plays such a source decodes it ahead on a thread of its own.
    virtual bool mayBlock() const { return size() < 0; }
    // Wakes a `read` blocked on another thread, which then answers 0; later reads answer 0 at once.
    // Called when the channel is freed. Sources that never block need not override it.
    virtual void cancel() {}
};

// Opens `path` for reading if it names a regular file: a descriptor in blocking mode (close-on-exec),
// or -1 with errno set (EISDIR for a folder, EINVAL for another kind of file); `size` (if given)
// receives its size. A FIFO, device or folder is refused without waiting for
// a writer, so no open by name can hang the caller. Every file the library opens by name goes
// through here.
int openRegularFile(const std::string& path, int64_t* size = nullptr);
// Opens a local file (path in UTF-8). Null when it cannot be opened or is no regular file, with
// errno set as openRegularFile sets it.
std::unique_ptr<ByteSource> openFileSource(const std::string& path);
// Views `length` bytes at `data`; the caller keeps the memory alive as long as the source.
std::unique_ptr<ByteSource> openMemorySource(const void* data, uint64_t length);
// Views the `length` bytes of `inner` from `offset` on (the caller keeps both within its size) as a
// source of their own, starting at 0.
std::unique_ptr<ByteSource> openRangeSource(std::unique_ptr<ByteSource> inner, uint64_t offset, uint64_t length);

} // namespace vbass
