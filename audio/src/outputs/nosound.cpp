// Device 0, "No sound": an ideal device paced by the clock, with the test hooks of bass.h. Like
// mpv's null output it simulates a device buffer: `write` blocks while the buffer is full, and what
// leaves the buffer counts as heard. With a capture file, exactly the written frames go to a WAV.
#include "outputs/output.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <set>
#include <thread>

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
    static std::shared_ptr<WavCapture> open(const char* path, const OutputFormat& format) {
        FILE* f = std::fopen(path, "wb");
        if (!f)
            return nullptr;
        auto capture = std::shared_ptr<WavCapture>(new WavCapture(f, format));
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
    WavCapture(FILE* f, const OutputFormat& format) : file_(f), format_(format) {}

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
    OutputFormat format_;
    uint64_t dataBytes_ = 0;
};

class Nosound : public Output {
public:
    Nosound(const OutputFormat& format, int bufferMs, double speed, std::shared_ptr<WavCapture> capture)
        : format_(format), speed_(speed), capture_(std::move(capture)) {
        bufferFrames_ = std::max<size_t>(64, static_cast<size_t>(format.rate) * bufferMs / 1000);
        period_ = std::max<size_t>(32, bufferFrames_ / 4);
    }
    ~Nosound() override {
        if (capture_)
            capture_->finish();
    }

    bool write(const void* frames, size_t count) override {
        if (capture_)
            capture_->append(frames, count * format_.bytesPerFrame());
        if (speed_ <= 0)
            return true;  // as fast as it can: everything is heard at once
        size_t queued = delay();
        if (queued == 0) {
            // Empty (first write, or it ran dry while idle): the device clock starts again now.
            start_ = Clock::now();
            startFrames_ = written_;
        } else if (queued + count > bufferFrames_) {
            sleepFrames(queued + count - bufferFrames_);  // until the buffer has room
        }
        written_ += count;
        return true;
    }

    size_t delay() override {
        if (speed_ <= 0)
            return 0;
        uint64_t played = startFrames_ + elapsedFrames();
        return played >= written_ ? 0 : static_cast<size_t>(written_ - played);
    }

    void drain() override {
        size_t queued = delay();
        if (queued)
            sleepFrames(queued);
    }

    void drop() override {
        start_ = Clock::now();
        startFrames_ = written_;
    }

    size_t periodFrames() const override { return period_; }
    int latencyMs() const override { return static_cast<int>(bufferFrames_ * 1000 / format_.rate); }

private:
    uint64_t elapsedFrames() const {
        double seconds = std::chrono::duration<double>(Clock::now() - start_).count();
        return static_cast<uint64_t>(seconds * speed_ * format_.rate);
    }
    void sleepFrames(size_t frames) {
        std::this_thread::sleep_for(std::chrono::duration<double>(frames / (speed_ * format_.rate)));
    }

    OutputFormat format_;
    double speed_;
    std::shared_ptr<WavCapture> capture_;
    size_t bufferFrames_;
    size_t period_;
    uint64_t written_ = 0;
    uint64_t startFrames_ = 0;
    Clock::time_point start_ = Clock::now();
};

} // namespace

std::unique_ptr<Output> openNosound(const OutputFormat& format, int bufferMs, int* error) {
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
    return std::make_unique<Nosound>(format, bufferMs, speed, std::move(capture));
}

} // namespace vbass
