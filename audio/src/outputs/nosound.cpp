// Device 0, "No sound": an ideal device paced by the clock, with the test hooks of bass.h. Like
// mpv's null output it simulates a device buffer: what leaves the buffer by the clock counts as
// heard. With a capture file, exactly the heard frames go to a WAV.
#include "outputs/output.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include <unistd.h>

namespace vbass {

namespace {

using Clock = std::chrono::steady_clock;

void putLE(unsigned char* p, uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i)
        p[i] = static_cast<unsigned char>(v >> (8 * i));
}

// A WAV file whose header is brought up to date by `finish` (on close and at process exit).
class WavCapture {
public:
    // A capture of `path` that is still open (a device opened again after a failure) goes on.
    static std::shared_ptr<WavCapture> open(const char* path, const OutputFormat& format) {
        if (auto open = registry().find(path))
            return open;
        FILE* f = std::fopen(path, "wb");
        if (!f)
            return nullptr;
        auto capture = std::shared_ptr<WavCapture>(new WavCapture(f, path, format));
        capture->writeHeader();
        registry().add(capture);
        return capture;
    }

    ~WavCapture() { finish(); }

    void append(const void* data, size_t bytes) {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!file_)
            return;
        dataBytes_ += std::fwrite(data, 1, bytes, file_);
        std::fflush(file_);  // the file's size tells a test how much has been heard
    }

    void finish() {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!file_)
            return;
        writeHeaderLocked();
        std::fclose(file_);
        file_ = nullptr;
    }

private:
    WavCapture(FILE* f, std::string path, const OutputFormat& format)
        : file_(f), path_(std::move(path)), format_(format) {}

    void writeHeader() {
        std::lock_guard<std::mutex> lock(mutex_);
        writeHeaderLocked();
    }

    void writeHeaderLocked() {
        unsigned char h[44];
        uint32_t data = static_cast<uint32_t>(std::min<uint64_t>(dataBytes_, 0xFFFFFFFFu - 36));
        std::memcpy(h, "RIFF", 4);
        putLE(h + 4, 36 + data, 4);
        std::memcpy(h + 8, "WAVEfmt ", 8);
        putLE(h + 16, 16, 4);
        putLE(h + 20, 1, 2);  // PCM
        putLE(h + 22, static_cast<uint32_t>(format_.channels), 2);
        putLE(h + 24, static_cast<uint32_t>(format_.rate), 4);
        putLE(h + 28, static_cast<uint32_t>(format_.rate * format_.bytesPerFrame()), 4);
        putLE(h + 32, static_cast<uint32_t>(format_.bytesPerFrame()), 2);
        putLE(h + 34, static_cast<uint32_t>(format_.bits), 2);
        std::memcpy(h + 36, "data", 4);
        putLE(h + 40, data, 4);
        long at = std::ftell(file_);
        std::fseek(file_, 0, SEEK_SET);
        std::fwrite(h, 1, sizeof h, file_);
        if (at > static_cast<long>(sizeof h))
            std::fseek(file_, at, SEEK_SET);
        std::fflush(file_);
    }

    // Captures still open at process exit are finished by an atexit handler, so a test that
    // never calls BASS_Free still gets a valid file.
    struct Registry {
        std::mutex mutex;
        std::set<std::weak_ptr<WavCapture>, std::owner_less<std::weak_ptr<WavCapture>>> open;
        void add(const std::shared_ptr<WavCapture>& c) {
            std::lock_guard<std::mutex> lock(mutex);
            static bool registered = (std::atexit(&Registry::finishAll), true);
            (void)registered;
            open.insert(c);
        }
        std::shared_ptr<WavCapture> find(const std::string& path) {
            std::lock_guard<std::mutex> lock(mutex);
            for (auto& w : open)
                if (auto c = w.lock(); c && c->path_ == path)
                    return c;
            return nullptr;
        }
        static void finishAll() {
            Registry& r = registry();
            std::lock_guard<std::mutex> lock(r.mutex);
            for (auto& w : r.open)
                if (auto c = w.lock())
                    c->finish();
        }
    };
    static Registry& registry() {
        static Registry* r = new Registry;  // outlives every static destructor
        return *r;
    }

    std::mutex mutex_;
    FILE* file_;
    const std::string path_;
    OutputFormat format_;
    uint64_t dataBytes_ = 0;
};

// Device 0 keeps what it was given until its clock says it is heard: only heard frames reach the
// capture, and a drop discards the rest, as on a real device.
class Nosound : public Output {
public:
    Nosound(const OutputFormat& format, const OutputParams& params, double speed,
            std::shared_ptr<WavCapture> capture, std::string failFile)
        : format_(format), speed_(speed), capture_(std::move(capture)), failFile_(std::move(failFile)) {
        bufferFrames_ = std::max<size_t>(64, static_cast<size_t>(format.rate) * static_cast<size_t>(params.bufferMs) / 1000);
    }
    ~Nosound() override { settle(); }

    bool write(const void* frames, size_t count) override {
        if (lost())
            return false;
        const size_t bytes = count * static_cast<size_t>(format_.bytesPerFrame());
        if (speed_ <= 0) {
            if (capture_)
                capture_->append(frames, bytes);  // as fast as it can: heard at once
            return true;
        }
        if (queued() == 0) {
            // Empty (first write, or it ran dry while idle): the device clock starts again now.
            start_ = Clock::now();
            startFrames_ = written_;
        }
        if (capture_) {
            const auto* p = static_cast<const unsigned char*>(frames);
            pending_.insert(pending_.end(), p, p + bytes);
        }
        written_ += count;
        return true;
    }

    long delay() override {
        if (lost())
            return -1;
        return static_cast<long>(queued());
    }

    long drop() override {
        if (lost())
            return -1;
        const long dropped = static_cast<long>(queued());
        pending_.clear();
        pendingAt_ = 0;
        pendingFrom_ = written_;
        start_ = Clock::now();
        startFrames_ = written_;
        return dropped;
    }

    long discard(size_t keep) override {
        if (lost())
            return -1;
        if (speed_ <= 0)
            return 0;  // heard as soon as written: nothing waits
        const size_t q = queued();
        if (q <= keep)
            return 0;
        const size_t dropped = q - keep;
        written_ -= dropped;
        if (capture_) {
            const size_t bytes = std::min(dropped * static_cast<size_t>(format_.bytesPerFrame()), pending_.size() - pendingAt_);
            pending_.resize(pending_.size() - bytes);
        }
        return static_cast<long>(dropped);
    }

    size_t bufferFrames() const override { return bufferFrames_; }
    double framesPerSecond() const override { return speed_ <= 0 ? 0.0 : speed_ * format_.rate; }
    bool closesWhenIdle() const override { return false; }  // costs nothing while idle

    // Opened again after a failure: same hooks, same capture file, which goes on.
    std::unique_ptr<Output> again(const OutputFormat& format, const OutputParams& params, int* error) const {
        if (!failFile_.empty() && ::access(failFile_.c_str(), F_OK) == 0) {
            *error = BASS_ERROR_DEVICE;
            return nullptr;
        }
        return std::make_unique<Nosound>(format, params, speed_, capture_, failFile_);
    }

private:
    bool lost() {
        if (!failed_ && !failFile_.empty() && ::access(failFile_.c_str(), F_OK) == 0) {
            settle();  // heard up to now
            failed_ = true;
            pending_.clear();  // a lost device never plays what it had queued
            pendingAt_ = 0;
            pendingFrom_ = written_;
        }
        return failed_;
    }

    uint64_t played() const {
        if (speed_ <= 0)
            return written_;
        double seconds = std::chrono::duration<double>(Clock::now() - start_).count();
        return std::min(written_, startFrames_ + static_cast<uint64_t>(seconds * speed_ * format_.rate));
    }

    // Frames queued and not heard yet; what has been heard goes to the capture. One look at the
    // clock for both, so that a drop takes back exactly what the capture did not get.
    size_t queued() {
        const uint64_t heard = played();
        settle(heard);
        return static_cast<size_t>(written_ - heard);
    }

    void settle() { settle(played()); }
    void settle(uint64_t heard) {
        if (!capture_ || failed_ || heard <= pendingFrom_)
            return;
        const size_t bytes = static_cast<size_t>(heard - pendingFrom_) * static_cast<size_t>(format_.bytesPerFrame());
        const size_t n = std::min(bytes, pending_.size() - pendingAt_);
        capture_->append(pending_.data() + pendingAt_, n);
        pendingAt_ += n;
        // What was heard is skipped, and moved over only once it is the larger part, so that a look
        // at the clock does not move the whole queue.
        if (pendingAt_ == pending_.size()) {
            pending_.clear();
            pendingAt_ = 0;
        } else if (pendingAt_ > pending_.size() / 2) {
            pending_.erase(pending_.begin(), pending_.begin() + static_cast<ptrdiff_t>(pendingAt_));
            pendingAt_ = 0;
        }
        pendingFrom_ = heard;
    }

    OutputFormat format_;
    double speed_;
    std::shared_ptr<WavCapture> capture_;
    std::string failFile_;
    bool failed_ = false;
    size_t bufferFrames_;
    uint64_t written_ = 0;
    uint64_t startFrames_ = 0;
    Clock::time_point start_ = Clock::now();
    // Written, not heard yet (kept only with a capture): the bytes from pendingAt_ on; those before
    // it were heard and wait to be moved over.
    std::vector<unsigned char> pending_;
    size_t pendingAt_ = 0;
    uint64_t pendingFrom_ = 0;  // the frame at pendingAt_
};

} // namespace

std::unique_ptr<Output> openNosound(const OutputFormat& format, const OutputParams& params, int* error) {
    if (const auto* previous = dynamic_cast<const Nosound*>(params.previous))
        return previous->again(format, params, error);
    std::string failFile;
    if (const char* f = std::getenv(VP_NOSOUND_FAIL_ENV); f && *f) {
        failFile = f;
        if (::access(f, F_OK) == 0) {
            *error = BASS_ERROR_DEVICE;  // lost: cannot be opened now
            return nullptr;
        }
    }
    double speed = 1;
    if (const char* s = std::getenv(VP_NOSOUND_SPEED_ENV)) {
        char* end = nullptr;
        double v = std::strtod(s, &end);
        if (end != s && v >= 0)
            speed = v;
    }
    std::shared_ptr<WavCapture> capture;
    if (const char* path = std::getenv(VP_NOSOUND_CAPTURE_ENV); path && *path) {
        capture = WavCapture::open(path, format);
        if (!capture) {
            *error = BASS_ERROR_CREATE;
            return nullptr;
        }
    }
    return std::make_unique<Nosound>(format, params, speed, std::move(capture), std::move(failFile));
}

} // namespace vbass
