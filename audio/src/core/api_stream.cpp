// Entry points that make and free streams and tracker modules. All of them go through
// createStream (streams.h); this file only turns the call's arguments into a byte source.
#include "bass.h"
#include "core/channel.h"
#include "core/errors.h"
#include "core/library.h"
#include "core/streams.h"
#include "core/text.h"

#include <algorithm>
#include <cerrno>

using namespace vbass;

namespace {

// The caller's file callbacks (BASS_StreamCreateFileUser). With STREAMFILE_BUFFER or
// STREAMFILE_BUFFERPUSH the caller's reads may be slow, so the channel decodes ahead of them.
class UserFileSource : public ByteSource {
public:
    UserFileSource(DWORD system, const BASS_FILEPROCS& procs, void* user)
        : system_(system), procs_(procs), user_(user) {
        // Without a length callback the size is -1 (unknown).
        size_ = procs_.length ? static_cast<int64_t>(procs_.length(user_)) : -1;
        // For example, with STREAMFILE_BUFFER and a length of 0, size_ becomes -1. That makes
        // seekable() false and mayBlock() true.
        if (size_ == 0 && system_ != STREAMFILE_NOBUFFER)
            size_ = -1;  // a buffered file may not know its length yet
    }
    ~UserFileSource() override {
        if (procs_.close)
            procs_.close(user_);
    }
    size_t read(void* buffer, size_t bytes) override {
        // The cap of 1 << 30 keeps the DWORD cast from truncating a request above 4 GiB. A return
        // of -1 counts as a failure (0 bytes), and a count larger than asked is clamped.
        DWORD got = procs_.read(buffer, static_cast<DWORD>(std::min<size_t>(bytes, 1u << 30)), user_);
        if (got == static_cast<DWORD>(-1))
            return 0;
        got = std::min<DWORD>(got, static_cast<DWORD>(bytes));
        pos_ += got;
        return got;
    }
    bool seek(uint64_t offset) override {
        // A seek to the current place succeeds without the callback, even when there is no seek
        // callback.
        if (offset == pos_)
            return true;
        // An offset past a known size is refused before the callback is asked.
        if (!procs_.seek || (size_ >= 0 && offset > static_cast<uint64_t>(size_)) || !procs_.seek(offset, user_))
            return false;
        pos_ = offset;
        return true;
    }
    uint64_t tell() const override { return pos_; }
    int64_t size() const override { return size_; }
    bool seekable() const override { return procs_.seek && size_ >= 0; }
    // When true, Channel::start decodes this source ahead on a thread of its own.
    bool mayBlock() const override { return system_ != STREAMFILE_NOBUFFER || size_ < 0; }

private:
    DWORD system_;
    BASS_FILEPROCS procs_;
    void* user_;
    int64_t size_;
    uint64_t pos_ = 0;
};

std::string pathOf(const void* file, DWORD flags) {
    // With BASS_UNICODE the path is UTF-16 and is converted to UTF-8.
    if (flags & BASS_UNICODE)
        return utf16ToUtf8(static_cast<const char16_t*>(file));
    return static_cast<const char*>(file);
}

// The source for a file or memory block, or null with the error set.
std::unique_ptr<ByteSource> openSource(BOOL mem, const void* file, QWORD offset, QWORD length, DWORD flags,
                                       std::string* filename) {
    if (!file)
        return fail(BASS_ERROR_ILLPARAM, std::unique_ptr<ByteSource>());
    if (mem) {
        // An empty memory block is refused as a file format error. The offset is applied to the
        // pointer.
        if (length == 0)
            return fail(BASS_ERROR_FILEFORM, std::unique_ptr<ByteSource>());
        return openMemorySource(static_cast<const unsigned char*>(file) + offset, length);
    }
    *filename = pathOf(file, flags);
    std::unique_ptr<ByteSource> source = openFileSource(*filename);
    if (!source) {
        // Records the errno that openRegularFile set, for example EISDIR for a folder.
        noteCause(BASS_VP_CAUSE_SYSTEM, errno);
        return fail(BASS_ERROR_FILEOPEN, std::unique_ptr<ByteSource>());
    }
    // With no offset and no length, the whole file is used unwrapped.
    if (offset == 0 && length == 0)
        return source;
    const uint64_t size = static_cast<uint64_t>(source->size());
    if (offset > size)
        return fail(BASS_ERROR_ILLPARAM, std::unique_ptr<ByteSource>());
    // For a size of 1000 and an offset of 200: a length of 0 or 900 gives 800, and a length of 300
    // gives 300. An offset equal to the size gives an empty window.
    const uint64_t window = length == 0 || length > size - offset ? size - offset : length;
    return openRangeSource(std::move(source), offset, window);
}

DWORD create(BOOL mem, const void* file, QWORD offset, QWORD length, DWORD flags, bool module, int rate) {
    StreamSpec request;
    // The filename is set only for files, so memory streams report no filename.
    request.source = openSource(mem, file, offset, length, flags, &request.filename);
    if (!request.source)
        return 0;
    request.flags = flags;
    request.module = module;
    // 0 for plain streams; for modules it is the caller's freq.
    request.renderRate = rate;
    return createStream(std::move(request));
}

BOOL freeKind(DWORD handle, bool module) {
    std::shared_ptr<Channel> channel = findChannel(handle);
    // The handle must be a live channel of the matching kind, so a stream handle passed to
    // BASS_MusicFree fails with BASS_ERROR_HANDLE.
    if (!channel || channel->isModule() != module || !freeChannel(handle))
        return fail(BASS_ERROR_HANDLE, FALSE);
    return ok(TRUE);
}

} // namespace

extern "C" {

HSTREAM BASS_StreamCreateFile(BOOL mem, const void* file, QWORD offset, QWORD length, DWORD flags) {
    return guarded(HSTREAM{0}, [&] { return create(mem, file, offset, length, flags, false, 0); });
}

HSTREAM BASS_StreamCreateFileUser(DWORD system, DWORD flags, const BASS_FILEPROCS* procs, void* user) {
    return guarded(HSTREAM{0}, [&]() -> HSTREAM {
        // Read is the only callback required. A system value above STREAMFILE_BUFFERPUSH is
        // refused.
        if (!procs || !procs->read || system > STREAMFILE_BUFFERPUSH)
            return fail(BASS_ERROR_ILLPARAM, HSTREAM{0});
        StreamSpec request;
        // The constructor calls the length callback at once.
        request.source = std::make_unique<UserFileSource>(system, *procs, user);
        request.flags = flags;
        return createStream(std::move(request));
    });
}

BOOL BASS_StreamFree(HSTREAM handle) {
    return guarded(FALSE, [&] { return freeKind(handle, false); });
}

HMUSIC BASS_MusicLoad(BOOL mem, const void* file, QWORD offset, DWORD length, DWORD flags, DWORD freq) {
    // The DWORD length widens to QWORD, and freq becomes the render rate.
    return guarded(HMUSIC{0}, [&] { return create(mem, file, offset, length, flags, true, static_cast<int>(freq)); });
}

BOOL BASS_MusicFree(HMUSIC handle) {
    return guarded(FALSE, [&] { return freeKind(handle, true); });
}

} // extern "C"
