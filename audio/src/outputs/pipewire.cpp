// PipeWire output: a playback pw_stream on a thread loop of its own. PipeWire pulls sound from its
// process callback, so `write` fills a ring buffer that the callback empties. libpipewire is opened
// at the first use: a machine without it still loads this library and plays through ALSA.
#include "outputs/output.h"

#include "core/dynlib.h"

#include <pipewire/pipewire.h>
#include <spa/param/audio/format-utils.h>

#include <dlfcn.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>

namespace vbass {

namespace {

// Every wait on the server is bounded: a server that hangs must not hang the caller.
constexpr int64_t kConnectNs = 3'000'000'000;

// The libpipewire calls used, each named once: the table of pointers is declared and resolved
// from this list.
// clang-format off
#define VP_PIPEWIRE_ENTRY_POINTS(X) \
    X(init) \
    X(thread_loop_new) \
    X(thread_loop_destroy) \
    X(thread_loop_start) \
    X(thread_loop_stop) \
    X(thread_loop_lock) \
    X(thread_loop_unlock) \
    X(thread_loop_signal) \
    X(thread_loop_get_time) \
    X(thread_loop_timed_wait_full) \
    X(thread_loop_get_loop) \
    X(context_new) \
    X(context_destroy) \
    X(context_connect) \
    X(core_disconnect) \
    X(properties_new) \
    X(properties_set) \
    X(stream_new) \
    X(stream_destroy) \
    X(stream_add_listener) \
    X(stream_connect) \
    X(stream_dequeue_buffer) \
    X(stream_queue_buffer) \
    X(stream_update_properties) \
    X(stream_flush) \
    X(stream_get_time_n) /* 0.3.50 and later */
// clang-format on

struct Pipewire {
#define X(name) decltype(&::pw_##name) name;
    VP_PIPEWIRE_ENTRY_POINTS(X)
#undef X
};

// Null when libpipewire cannot be loaded; then there is no PipeWire device.
const Pipewire* pipewire() {
    static const Pipewire* loaded = []() -> const Pipewire* {
        void* library = dlopen("libpipewire-0.3.so.0", RTLD_NOW | RTLD_LOCAL);
        if (!library)
            return nullptr;
        static Pipewire p;
        bool ok = true;
#define X(name) ok = ok && resolve(library, "pw_" #name, p.name);
        VP_PIPEWIRE_ENTRY_POINTS(X)
#undef X
        // Kept loaded for good: its global state lives until the process ends.
        if (!ok)
            return nullptr;
        p.init(nullptr, nullptr);
        return &p;
    }();
    return loaded;
}

// Where libpipewire connects (PIPEWIRE_REMOTE, else "pipewire-0" in the runtime folder), tried
// before libpipewire is even loaded: without a server `open` fails at once and prints nothing.
bool serverAnswers() {
    const char* remote = std::getenv("PIPEWIRE_REMOTE");
    std::string name = remote && *remote ? remote : "pipewire-0";
    if (name.find_first_of(",[") != std::string::npos)
        return true;  // a list of names: left to libpipewire
    std::string path = name;
    if (name[0] != '/') {
        const char* dir = nullptr;
        for (const char* var : {"PIPEWIRE_RUNTIME_DIR", "XDG_RUNTIME_DIR", "USERPROFILE"})
            if ((dir = std::getenv(var)) && *dir)
                break;
        if (!dir || !*dir)
            return false;
        path = std::string(dir) + "/" + name;
    }
    sockaddr_un addr{};
    if (path.size() >= sizeof addr.sun_path)
        return false;
    addr.sun_family = AF_UNIX;
    std::memcpy(addr.sun_path, path.c_str(), path.size());
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    close(fd);
    return ok;
}

class PipewireOutput : public Output {
public:
    PipewireOutput(const Pipewire* pw, const OutputFormat& format, size_t bufferFrames)
        : pw_(pw), format_(format), frameBytes_(static_cast<size_t>(format.bytesPerFrame())),
          ring_(bufferFrames * frameBytes_), buffer_(bufferFrames) {}

    ~PipewireOutput() override {
        if (!loop_)
            return;
        pw_->thread_loop_lock(loop_);
        if (stream_) {
            spa_hook_remove(&streamListener_);
            pw_->stream_destroy(stream_);
        }
        if (core_) {
            spa_hook_remove(&coreListener_);
            pw_->core_disconnect(core_);
        }
        pw_->thread_loop_unlock(loop_);
        pw_->thread_loop_stop(loop_);
        if (context_)
            pw_->context_destroy(context_);
        pw_->thread_loop_destroy(loop_);
    }

    // `*error` tells a refused format from a server that is not there.
    bool start(const OutputParams& params, int* error) {
        *error = BASS_ERROR_DRIVER;
        loop_ = pw_->thread_loop_new("vbass-pipewire", nullptr);
        if (!loop_)
            return false;
        // The configuration of PipeWire's real-time clients: its module gives the data thread, which
        // must answer every graph cycle in time, real-time scheduling where the system allows it.
        // Otherwise a busy machine delays it past a cycle, and the cycle's sound is lost.
        pw_properties* contextProps = pw_->properties_new(PW_KEY_CONFIG_NAME, "client-rt.conf", nullptr);
        context_ = pw_->context_new(pw_->thread_loop_get_loop(loop_), contextProps, 0);
        if (!context_ || pw_->thread_loop_start(loop_) < 0)
            return false;
        pw_->thread_loop_lock(loop_);
        bool ok = connect(params, error);
        pw_->thread_loop_unlock(loop_);
        return ok;
    }

    bool write(const void* frames, size_t count) override {
        if (failed_)
            return false;
        std::lock_guard<std::mutex> lock(ringMutex_);
        // The output thread writes no more than there is room for; more would be lost here.
        size_t bytes = std::min(count * frameBytes_, ring_.size() - fill_);
        const auto* p = static_cast<const unsigned char*>(frames);
        size_t tail = (head_ + fill_) % ring_.size();
        size_t first = std::min(bytes, ring_.size() - tail);
        std::memcpy(ring_.data() + tail, p, first);
        std::memcpy(ring_.data(), p + first, bytes - first);
        fill_ += bytes;
        return true;
    }

    long delay() override {
        if (failed_)
            return -1;
        size_t fill;
        {
            std::lock_guard<std::mutex> lock(ringMutex_);
            fill = fill_;
        }
        // The graph's own latency counts only while sound of ours is in it.
        if (fill == 0 && dryCycles_ >= kDryCycles)
            return 0;
        pw_time t{};
        int rc = pw_->stream_get_time_n(stream_, &t, sizeof t);
        double frames = static_cast<double>(fill / frameBytes_);
        if (rc == 0) {
            frames += static_cast<double>(t.queued / frameBytes_) + static_cast<double>(t.buffered);
            if (t.rate.denom > 0 && t.delay > 0)
                frames += static_cast<double>(t.delay) * t.rate.num * format_.rate / t.rate.denom;
        }
        return static_cast<long>(frames);
    }

    long drop() override {
        const long dropped = delay();
        if (dropped < 0)
            return -1;
        {
            std::lock_guard<std::mutex> lock(ringMutex_);
            head_ = fill_ = 0;
        }
        dryCycles_ = kDryCycles;
        pw_->thread_loop_lock(loop_);
        pw_->stream_flush(stream_, false);
        pw_->thread_loop_unlock(loop_);
        return dropped;
    }

    // Only the ring can be cut short: what the graph holds plays out. The ring keeps `keep` frames
    // beyond what the next cycle takes at once (a whole quantum): a cycle that found less would
    // play the rest as silence, a gap before the next write.
    long discard(size_t keep) override {
        if (failed_)
            return -1;
        keep += pulled_;
        std::lock_guard<std::mutex> lock(ringMutex_);
        const size_t ring = fill_ / frameBytes_;
        if (ring <= keep)
            return 0;
        fill_ = keep * frameBytes_;
        return static_cast<long>(ring - keep);
    }

    size_t bufferFrames() const override { return buffer_; }
    double framesPerSecond() const override { return format_.rate; }

    void setProperty(const std::string& key, const char* value) override {
        if (key.empty() || failed_)
            return;
        // A null value in a dictionary update removes the key.
        spa_dict_item item{key.c_str(), value};
        spa_dict dict{0, 1, &item};
        pw_->thread_loop_lock(loop_);
        pw_->stream_update_properties(stream_, &dict);
        pw_->thread_loop_unlock(loop_);
    }

private:
    // With the loop locked.
    bool connect(const OutputParams& params, int* error) {
        core_ = pw_->context_connect(context_, nullptr, 0);
        if (!core_)
            return false;
        static const pw_core_events coreEvents = [] {
            pw_core_events e{};
            e.version = PW_VERSION_CORE_EVENTS;
            e.error = &PipewireOutput::onCoreError;
            return e;
        }();
        pw_core_add_listener(core_, &coreListener_, &coreEvents, this);

        pw_properties* props = pw_->properties_new(PW_KEY_MEDIA_TYPE, "Audio", PW_KEY_MEDIA_CATEGORY, "Playback",
                                                   nullptr);
        for (const auto& p : params.properties)
            pw_->properties_set(props, p.first.c_str(), p.second.c_str());
        // The graph's quantum near the period asked for (the server caps it at its maximum).
        const int period = std::max(1, format_.rate * std::max(params.periodMs, 1) / 1000);
        pw_->properties_set(props, PW_KEY_NODE_LATENCY,
                            (std::to_string(period) + "/" + std::to_string(format_.rate)).c_str());
        auto name = params.properties.find("media.name");
        stream_ = pw_->stream_new(core_, name != params.properties.end() ? name->second.c_str() : "Playback", props);
        if (!stream_)
            return false;
        static const pw_stream_events streamEvents = [] {
            pw_stream_events e{};
            e.version = PW_VERSION_STREAM_EVENTS;
            e.state_changed = &PipewireOutput::onStreamState;
            e.process = &PipewireOutput::onProcess;
            return e;
        }();
        pw_->stream_add_listener(stream_, &streamListener_, &streamEvents, this);

        spa_audio_info_raw info{};
        info.format = format_.bits == 8 ? SPA_AUDIO_FORMAT_U8 : SPA_AUDIO_FORMAT_S16_LE;
        info.rate = static_cast<uint32_t>(format_.rate);
        info.channels = static_cast<uint32_t>(format_.channels);
        if (format_.channels == 1) {
            info.position[0] = SPA_AUDIO_CHANNEL_MONO;
        } else {
            info.position[0] = SPA_AUDIO_CHANNEL_FL;
            info.position[1] = SPA_AUDIO_CHANNEL_FR;
        }
        uint8_t podBuffer[1024];
        spa_pod_builder builder{};
        builder.data = podBuffer;
        builder.size = sizeof podBuffer;
        const spa_pod* param = spa_format_audio_raw_build(&builder, SPA_PARAM_EnumFormat, &info);
        const auto flags = static_cast<pw_stream_flags>(PW_STREAM_FLAG_AUTOCONNECT | PW_STREAM_FLAG_MAP_BUFFERS
                                                        | PW_STREAM_FLAG_RT_PROCESS);
        if (pw_->stream_connect(stream_, PW_DIRECTION_OUTPUT, PW_ID_ANY, flags, &param, 1) < 0)
            return false;

        timespec deadline;
        pw_->thread_loop_get_time(loop_, &deadline, kConnectNs);
        while (!failed_ && state_ != PW_STREAM_STATE_PAUSED && state_ != PW_STREAM_STATE_STREAMING)
            if (pw_->thread_loop_timed_wait_full(loop_, &deadline) == -ETIMEDOUT)
                break;
        if (failed_ && formatRefused_)
            *error = BASS_ERROR_FORMAT;
        return !failed_ && (state_ == PW_STREAM_STATE_PAUSED || state_ == PW_STREAM_STATE_STREAMING);
    }

    static void onCoreError(void* data, uint32_t id, int, int res, const char*) {
        auto* self = static_cast<PipewireOutput*>(data);
        // Errors of the connection itself (the server went away) end the output.
        if (id == PW_ID_CORE || res == -EPIPE) {
            self->failed_ = true;
            self->pw_->thread_loop_signal(self->loop_, false);
        }
    }

    static void onStreamState(void* data, pw_stream_state, pw_stream_state state, const char* error) {
        auto* self = static_cast<PipewireOutput*>(data);
        self->state_ = state;
        if (state == PW_STREAM_STATE_ERROR || state == PW_STREAM_STATE_UNCONNECTED) {
            if (error && std::strstr(error, "format"))
                self->formatRefused_ = true;
            self->failed_ = true;
        }
        self->pw_->thread_loop_signal(self->loop_, false);
    }

    // On PipeWire's data thread: hands over what the ring holds, silence when it is empty (the
    // graph keeps running and the stream is not reported as late).
    static void onProcess(void* data) {
        auto* self = static_cast<PipewireOutput*>(data);
        pw_buffer* b = self->pw_->stream_dequeue_buffer(self->stream_);
        if (!b)
            return;
        spa_data& d = b->buffer->datas[0];
        if (!d.data || !d.chunk) {
            self->pw_->stream_queue_buffer(self->stream_, b);
            return;
        }
        const size_t frameBytes = self->frameBytes_;
        size_t room = d.maxsize / frameBytes * frameBytes;
        if (b->requested > 0)
            room = std::min(room, static_cast<size_t>(b->requested) * frameBytes);
        self->pulled_ = room / frameBytes;
        auto* out = static_cast<unsigned char*>(d.data);
        size_t bytes;
        {
            std::lock_guard<std::mutex> lock(self->ringMutex_);
            bytes = std::min(room, self->fill_ / frameBytes * frameBytes);
            const size_t size = self->ring_.size();
            size_t first = std::min(bytes, size - self->head_);
            std::memcpy(out, self->ring_.data() + self->head_, first);
            std::memcpy(out + first, self->ring_.data(), bytes - first);
            self->head_ = (self->head_ + bytes) % size;
            self->fill_ -= bytes;
        }
        if (bytes == 0) {
            bytes = std::min(room, frameBytes * 256);
            std::memset(out, self->format_.bits == 8 ? 0x80 : 0, bytes);
            if (self->dryCycles_ < kDryCycles)
                ++self->dryCycles_;
        } else {
            self->dryCycles_ = 0;
        }
        d.chunk->offset = 0;
        d.chunk->stride = static_cast<int32_t>(frameBytes);
        d.chunk->size = static_cast<uint32_t>(bytes);
        self->pw_->stream_queue_buffer(self->stream_, b);
    }

    const Pipewire* pw_;
    OutputFormat format_;
    size_t frameBytes_;
    pw_thread_loop* loop_ = nullptr;
    pw_context* context_ = nullptr;
    pw_core* core_ = nullptr;
    pw_stream* stream_ = nullptr;
    spa_hook coreListener_{};
    spa_hook streamListener_{};
    std::atomic<bool> failed_{false};
    // Cycles in a row that found the ring empty: after a few, what was written has left the graph.
    static constexpr int kDryCycles = 3;
    std::atomic<int> dryCycles_{kDryCycles};
    std::atomic<size_t> pulled_{0};  // frames the last cycle asked for
    bool formatRefused_ = false;
    pw_stream_state state_ = PW_STREAM_STATE_CONNECTING;

    std::mutex ringMutex_;  // the ring, between `write` and the data thread
    std::vector<unsigned char> ring_;
    size_t head_ = 0;
    size_t fill_ = 0;
    size_t buffer_;
};

std::unique_ptr<Output> openPipewire(const std::string& device, OutputFormat& format, const OutputParams& params,
                                     int* error) {
    if ((!device.empty() && device != "default") || !serverAnswers()) {
        *error = BASS_ERROR_DRIVER;
        return nullptr;
    }
    if ((format.bits != 8 && format.bits != 16) || format.channels < 1 || format.channels > 2 || format.rate <= 0
        || format.rate > 768000) {
        *error = BASS_ERROR_FORMAT;
        return nullptr;
    }
    const Pipewire* pw = pipewire();
    if (!pw) {
        *error = BASS_ERROR_DRIVER;
        return nullptr;
    }
    const size_t frames = std::max<size_t>(1, static_cast<size_t>(format.rate) * static_cast<size_t>(std::max(params.bufferMs, 1)) / 1000);
    auto output = std::make_unique<PipewireOutput>(pw, format, frames);
    if (!output->start(params, error))
        return nullptr;
    return output;
}

std::vector<OutputDevice> listPipewire() {
    if (!serverAnswers())
        return {};
    return {{"PipeWire sound server", ""}};
}

} // namespace

const OutputDriver kPipewireDriver{"pipewire", &listPipewire, &openPipewire};

} // namespace vbass
