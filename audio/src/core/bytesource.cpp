#include "core/bytesource.h"

#include <cstdio>
#include <cstring>
#include <sys/stat.h>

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

class MemorySource : public ByteSource {
public:
    MemorySource(const void* data, uint64_t length)
        : data_(static_cast<const unsigned char*>(data)), length_(length) {}

    size_t read(void* buffer, size_t bytes) override {
        uint64_t left = length_ - pos_;
        size_t n = bytes < left ? bytes : static_cast<size_t>(left);
        if (n)
            std::memcpy(buffer, data_ + pos_, n);
        pos_ += n;
        return n;
    }
    bool seek(uint64_t offset) override {
        if (offset > length_)
            return false;
        pos_ = offset;
        return true;
    }
    uint64_t tell() const override { return pos_; }
    int64_t size() const override { return static_cast<int64_t>(length_); }

private:
    const unsigned char* data_;
    uint64_t length_;
    uint64_t pos_ = 0;
};

} // namespace

std::unique_ptr<ByteSource> openFileSource(const std::string& path) {
    FILE* file = std::fopen(path.c_str(), "rb");
    if (!file)
        return nullptr;
    struct stat st {};
    // A folder opens with fopen on Linux but is no file to read.
    if (fstat(fileno(file), &st) != 0 || !S_ISREG(st.st_mode)) {
        std::fclose(file);
        return nullptr;
    }
    return std::make_unique<FileSource>(file, static_cast<int64_t>(st.st_size));
}

std::unique_ptr<ByteSource> openMemorySource(const void* data, uint64_t length) {
    if (!data && length)
        return nullptr;
    return std::make_unique<MemorySource>(data, length);
}

} // namespace vbass
