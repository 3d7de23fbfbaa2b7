#include "core/bytesource.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vbass {

namespace {

class FileSource : public ByteSource {
public:
    FileSource(FILE* file, int64_t size) : file_(file), size_(size) {}
    ~FileSource() override { std::fclose(file_); }

    size_t read(void* buffer, size_t bytes) override {
        size_t got = std::fread(buffer, 1, bytes, file_);
        pos_ += got;
        return got;
    }
    bool seek(uint64_t offset) override {
        if (offset > static_cast<uint64_t>(size_) || fseeko(file_, static_cast<off_t>(offset), SEEK_SET) != 0)
            return false;
        pos_ = offset;
        return true;
    }
    uint64_t tell() const override { return pos_; }
    int64_t size() const override { return size_; }

private:
    FILE* file_;
    int64_t size_;
    uint64_t pos_ = 0;
};

// `length` bytes kept elsewhere: reads stop at the end and seeks do not go past it, so the
// subclasses only fetch bytes from where the position is.
class BoundedSource : public ByteSource {
public:
    explicit BoundedSource(uint64_t length) : length_(length) {}

    size_t read(void* buffer, size_t bytes) override {
        uint64_t left = length_ - pos_;
        size_t n = bytes < left ? bytes : static_cast<size_t>(left);
        size_t got = n ? readAt(pos_, buffer, n) : 0;
        pos_ += got;
        return got;
    }
    bool seek(uint64_t offset) override {
        if (offset > length_ || !moveTo(offset))
            return false;
        pos_ = offset;
        return true;
    }
    uint64_t tell() const override { return pos_; }
    int64_t size() const override { return static_cast<int64_t>(length_); }

protected:
    // Copies `bytes` (at least 1, none past the end) from `pos` and answers how many it copied.
    virtual size_t readAt(uint64_t pos, void* buffer, size_t bytes) = 0;
    // Prepares reading from `offset` (not past the end); false when the store cannot go there.
    virtual bool moveTo(uint64_t /*offset*/) { return true; }

private:
    uint64_t length_;
    uint64_t pos_ = 0;
};

class MemorySource : public BoundedSource {
public:
    MemorySource(const void* data, uint64_t length)
        : BoundedSource(length), data_(static_cast<const unsigned char*>(data)) {}

protected:
    size_t readAt(uint64_t pos, void* buffer, size_t bytes) override {
        std::memcpy(buffer, data_ + pos, bytes);
        return bytes;
    }

private:
    const unsigned char* data_;
};

class RangeSource : public BoundedSource {
public:
    RangeSource(std::unique_ptr<ByteSource> inner, uint64_t offset, uint64_t length)
        : BoundedSource(length), inner_(std::move(inner)), offset_(offset) {
        inner_->seek(offset_);
    }

protected:
    size_t readAt(uint64_t, void* buffer, size_t bytes) override { return inner_->read(buffer, bytes); }
    bool moveTo(uint64_t offset) override { return inner_->seek(offset_ + offset); }

private:
    std::unique_ptr<ByteSource> inner_;
    uint64_t offset_;
};

} // namespace

int openRegularFile(const std::string& path, int64_t* size) {
    // O_NONBLOCK: a blocking open of a FIFO waits for a writer, forever if none comes. The type is
    // checked on the descriptor, not the path, so nothing can be swapped in between.
    int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return -1;
    struct stat st {};
    int flags = -1;
    const bool known = fstat(fd, &st) == 0;
    if (!known || !S_ISREG(st.st_mode) || (flags = fcntl(fd, F_GETFL)) < 0
        || fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
        // errno tells the caller why; a folder or a device is no file to play.
        int error = errno;
        if (known && !S_ISREG(st.st_mode))
            error = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
        ::close(fd);
        errno = error;
        return -1;
    }
    if (size)
        *size = static_cast<int64_t>(st.st_size);
    return fd;
}

std::unique_ptr<ByteSource> openFileSource(const std::string& path) {
    int64_t size = 0;
    int fd = openRegularFile(path, &size);
    if (fd < 0)
        return nullptr;
    FILE* file = fdopen(fd, "rb");
    if (!file) {
        const int error = errno;
        ::close(fd);
        errno = error;
        return nullptr;
    }
    return std::make_unique<FileSource>(file, size);
}

std::unique_ptr<ByteSource> openMemorySource(const void* data, uint64_t length) {
    if (!data && length)
        return nullptr;
    return std::make_unique<MemorySource>(data, length);
}

std::unique_ptr<ByteSource> openRangeSource(std::unique_ptr<ByteSource> inner, uint64_t offset, uint64_t length) {
    return std::make_unique<RangeSource>(std::move(inner), offset, length);
}

} // namespace vbass
