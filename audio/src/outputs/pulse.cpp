// PulseAudio output through the asynchronous API (a threaded main loop per output), so that the
// stream carries properties and they can change while it plays. libpulse is opened at the first
// use: a machine without it still loads this library and plays through ALSA.
#include "outputs/output.h"

#include "core/dynlib.h"

#include <pulse/context.h>
#include <pulse/error.h>
#include <pulse/proplist.h>
#include <pulse/stream.h>
#include <pulse/thread-mainloop.h>

#include <dlfcn.h>
#include <sys/time.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>

namespace vbass {

namespace {

// Every wait on the server is bounded: a server that hangs must not hang the caller.
constexpr int kConnectMs = 3000;
constexpr int kListConnectMs = 1000;
constexpr int kOperationMs = 2000;
// How far the estimate of what is heard may lag behind the sink.
constexpr size_t kTimingSlackMs = 15;

// The libpulse calls used, each named once (the member, the function): the table of pointers is
// declared and resolved from this list.
// clang-format off
#define VP_PULSE_ENTRY_POINTS(X) \
    X(mainloop_new, pa_threaded_mainloop_new) \
    X(mainloop_free, pa_threaded_mainloop_free) \
    X(mainloop_start, pa_threaded_mainloop_start) \
    X(mainloop_stop, pa_threaded_mainloop_stop) \
    X(mainloop_lock, pa_threaded_mainloop_lock) \
    X(mainloop_unlock, pa_threaded_mainloop_unlock) \
    X(mainloop_wait, pa_threaded_mainloop_wait) \
    X(mainloop_signal, pa_threaded_mainloop_signal) \
    X(mainloop_get_api, pa_threaded_mainloop_get_api) \
    X(proplist_new, pa_proplist_new) \
    X(proplist_free, pa_proplist_free) \
    X(proplist_sets, pa_proplist_sets) \
    X(context_new_with_proplist, pa_context_new_with_proplist) \
    X(context_set_state_callback, pa_context_set_state_callback) \
    X(context_connect, pa_context_connect) \
    X(context_disconnect, pa_context_disconnect) \
    X(context_get_state, pa_context_get_state) \
    X(context_unref, pa_context_unref) \
    X(stream_new_with_proplist, pa_stream_new_with_proplist) \
    X(stream_set_state_callback, pa_stream_set_state_callback) \
    X(stream_connect_playback, pa_stream_connect_playback) \
    X(stream_disconnect, pa_stream_disconnect) \
    X(stream_get_state, pa_stream_get_state) \
    X(stream_unref, pa_stream_unref) \
    X(stream_write, pa_stream_write) \
    X(stream_get_timing_info, pa_stream_get_timing_info) \
    X(stream_flush, pa_stream_flush) \
    X(stream_get_buffer_attr, pa_stream_get_buffer_attr) \
    X(stream_proplist_update, pa_stream_proplist_update) \
    X(stream_proplist_remove, pa_stream_proplist_remove) \
    X(operation_get_state, pa_operation_get_state) \
    X(operation_cancel, pa_operation_cancel) \
    X(operation_unref, pa_operation_unref)
// clang-format on

struct Pulse {
#define X(member, function) decltype(&::function) member;
    VP_PULSE_ENTRY_POINTS(X)
#undef X
};

// Null when libpulse cannot be loaded; then there is no PulseAudio device.
const Pulse* pulse() {
    static const Pulse* loaded = []() -> const Pulse* {
        void* library = dlopen("libpulse.so.0", RTLD_NOW | RTLD_LOCAL);
        if (!library)
            return nullptr;
        static Pulse p;
        bool ok = true;
#define X(member, function) ok = ok && resolve(library, #function, p.member);
        VP_PULSE_ENTRY_POINTS(X)
#undef X
        // Kept loaded for good: a closed library would leave the resolved pointers dangling.
        return ok ? &p : nullptr;
    }();
    return loaded;
}

struct Scoped {
    const Pulse* pa;
    pa_threaded_mainloop* loop;
    Scoped(const Pulse* p, pa_threaded_mainloop* l) : pa(p), loop(l) { pa->mainloop_lock(loop); }
    ~Scoped() { pa->mainloop_unlock(loop); }
};

// A main loop thread with a context on it: what both `open` and `list` need.
class Connection {
public:
    explicit Connection(const Pulse* pa) : pa_(pa) {}
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    ~Connection() {
        if (!loop_)
            return;
        if (context_) {
            Scoped lock(pa_, loop_);
            pa_->context_set_state_callback(context_, nullptr, nullptr);
            pa_->context_disconnect(context_);
            pa_->context_unref(context_);
        }
        pa_->mainloop_stop(loop_);
        pa_->mainloop_free(loop_);
    }

    // Connects to the server the environment names (PULSE_SERVER, the user's runtime folder),
    // never starting one. False when it does not answer within `timeoutMs`.
    bool connect(const OutputProperties& properties, int timeoutMs) {
        loop_ = pa_->mainloop_new();
        if (!loop_)
            return false;
        pa_proplist* list = pa_->proplist_new();
        for (const auto& p : properties)
            if (p.first.compare(0, 12, "application.") == 0)
                pa_->proplist_sets(list, p.first.c_str(), p.second.c_str());
        // Without an application name libpulse refuses the context.
        const char* name = properties.count("application.name") ? nullptr : program_invocation_short_name;
        context_ = pa_->context_new_with_proplist(pa_->mainloop_get_api(loop_), name, list);
        pa_->proplist_free(list);
        if (!context_)
            return false;
        pa_->context_set_state_callback(context_, &Connection::onContextState, this);
        if (pa_->context_connect(context_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0)
            return false;
        if (pa_->mainloop_start(loop_) < 0)
            return false;
        Scoped lock(pa_, loop_);
        waitFor([this] { return contextState() == PA_CONTEXT_READY || !PA_CONTEXT_IS_GOOD(contextState()); },
                timeoutMs);
        return contextState() == PA_CONTEXT_READY;
    }

    pa_context_state_t contextState() const { return pa_->context_get_state(context_); }

    // With the loop locked: waits until `done` or `timeoutMs` passed; the callbacks signal the loop.
    template <typename Done>
    bool waitFor(Done done, int timeoutMs) {
        if (done())
            return true;
        struct Timer {
            const Pulse* pa;
            pa_threaded_mainloop* loop;
            bool expired = false;
        } timer{pa_, loop_};
        timeval at;
        gettimeofday(&at, nullptr);
        long usec = at.tv_usec + static_cast<long>(timeoutMs % 1000) * 1000;
        at.tv_sec += timeoutMs / 1000 + usec / 1000000;
        at.tv_usec = usec % 1000000;
        pa_mainloop_api* api = pa_->mainloop_get_api(loop_);
        pa_time_event* event = api->time_new(
            api, &at,
            [](pa_mainloop_api*, pa_time_event*, const timeval*, void* data) {
                auto* t = static_cast<Timer*>(data);
                t->expired = true;
                t->pa->mainloop_signal(t->loop, 0);
            },
            &timer);
        while (!done() && !timer.expired)
            pa_->mainloop_wait(loop_);
        api->time_free(event);
        return done();
    }

    // With the loop locked: waits for an operation (bounded), then lets it go.
    void finish(pa_operation* op, int timeoutMs) {
        if (!op)
            return;
        if (!waitFor([&] { return pa_->operation_get_state(op) != PA_OPERATION_RUNNING; }, timeoutMs))
            pa_->operation_cancel(op);
        pa_->operation_unref(op);
    }

    const Pulse* pa() const { return pa_; }
    pa_threaded_mainloop* loop() const { return loop_; }
    pa_context* context() const { return context_; }

    static void signal(void* data) {
        auto* c = static_cast<Connection*>(data);
        c->pa_->mainloop_signal(c->loop_, 0);
    }

private:
    static void onContextState(pa_context*, void* data) { signal(data); }

    const Pulse* pa_;
    pa_threaded_mainloop* loop_ = nullptr;
    pa_context* context_ = nullptr;
};

class PulseOutput : public Output {
public:
    PulseOutput(std::unique_ptr<Connection> connection, const OutputFormat& format)
        : c_(std::move(connection)), pa_(c_->pa()), format_(format) {}

    ~PulseOutput() override {
        if (!stream_)
            return;
        Scoped lock(pa_, c_->loop());
        pa_->stream_set_state_callback(stream_, nullptr, nullptr);
        pa_->stream_disconnect(stream_);
        pa_->stream_unref(stream_);
    }

    // With the loop locked. `*error` tells a refused format from a server that is not there.
    bool start(const OutputParams& params, int* error) {
        const pa_sample_spec sampleFormat{format_.bits == 8 ? PA_SAMPLE_U8 : PA_SAMPLE_S16LE,
                                  static_cast<uint32_t>(format_.rate), static_cast<uint8_t>(format_.channels)};
        pa_proplist* list = pa_->proplist_new();
        for (const auto& p : params.properties)
            pa_->proplist_sets(list, p.first.c_str(), p.second.c_str());
        auto name = params.properties.find("media.name");
        stream_ = pa_->stream_new_with_proplist(c_->context(),
                                                name != params.properties.end() ? name->second.c_str() : "Playback",
                                                &sampleFormat, nullptr, list);
        pa_->proplist_free(list);
        if (!stream_) {
            *error = c_->contextState() == PA_CONTEXT_READY ? BASS_ERROR_FORMAT : BASS_ERROR_DRIVER;
            return false;
        }
        pa_->stream_set_state_callback(stream_, &PulseOutput::onStreamState, c_.get());

        const uint32_t frame = static_cast<uint32_t>(format_.bytesPerFrame());
        auto bytes = [&](int ms) {
            uint64_t frames = static_cast<uint64_t>(format_.rate) * static_cast<uint64_t>(ms > 0 ? ms : 1) / 1000;
            return static_cast<uint32_t>((frames ? frames : 1) * frame);
        };
        pa_buffer_attr attr;
        attr.maxlength = static_cast<uint32_t>(-1);
        attr.tlength = bytes(params.bufferMs);
        // The server splits tlength into the sink's own buffer, (tlength - 2 minreq) / 2, and the
        // stream's queue, and asks for more (waking our client thread) every minreq played: a
        // quarter of tlength makes the sink wake, and the server ask, every quarter of it, the
        // fewest wake-ups of the two together. We top up on our own clock, in large writes
        // (periodFrames), not on the server's requests. A change does not wait for the sink's
        // buffer: a write over queued sound makes the server rewind the sink.
        attr.minreq = std::max(frame, attr.tlength / 4 / frame * frame);
        // Playback starts again as soon as a little is there: after a drop the next write is heard
        // at once.
        attr.prebuf = attr.minreq;
        attr.fragsize = static_cast<uint32_t>(-1);
        // Latency as the total of the stream and the sink, so that what is queued is the buffer
        // asked for; timing kept current by the server so that `delay` needs no round trip.
        const auto flags = static_cast<pa_stream_flags_t>(PA_STREAM_ADJUST_LATENCY
                                                          | PA_STREAM_AUTO_TIMING_UPDATE);
        if (pa_->stream_connect_playback(stream_, nullptr, &attr, flags, nullptr, nullptr) < 0) {
            *error = BASS_ERROR_DRIVER;
            return false;
        }
        c_->waitFor([this] { return pa_->stream_get_state(stream_) != PA_STREAM_CREATING; }, kConnectMs);
        if (pa_->stream_get_state(stream_) != PA_STREAM_READY) {
            *error = c_->contextState() == PA_CONTEXT_READY ? BASS_ERROR_FORMAT : BASS_ERROR_DRIVER;
            return false;
        }
        const pa_buffer_attr* granted = pa_->stream_get_buffer_attr(stream_);
        buffer_ = (granted && granted->tlength ? granted->tlength : attr.tlength) / frame;
        return true;
    }

    bool write(const void* frames, size_t count) override {
        Scoped lock(pa_, c_->loop());
        if (!alive())
            return false;
        if (count == 0)
            return true;
        const int64_t back = seekBack_ ? -static_cast<int64_t>(overwrite_) * format_.bytesPerFrame() : 0;
        if (pa_->stream_write(stream_, frames, count * static_cast<size_t>(format_.bytesPerFrame()), nullptr, back,
                              PA_SEEK_RELATIVE)
            < 0)
            return false;
        const size_t over = std::min(count, overwrite_);
        written_ += count - over;
        overwrite_ -= over;
        seekBack_ = false;
        return true;
    }

    long delay() override {
        Scoped lock(pa_, c_->loop());
        if (!alive())
            return -1;
        // From the last timing report (the server sends them by itself): what lies between the
        // write and the read index, and while it plays, what is in the sink, less what played
        // since the report.
        const pa_timing_info* t = pa_->stream_get_timing_info(stream_);
        if (!t || t->write_index_corrupt || t->read_index_corrupt) {
            // No timing yet (just opened or flushed): count what was written since, so that the
            // output thread does not fill the buffer twice.
            return static_cast<long>(std::min(written_, buffer_));
        }
        double frames = static_cast<double>(t->write_index - t->read_index) / format_.bytesPerFrame();
        if (t->playing) {
            timeval now;
            gettimeofday(&now, nullptr);
            double elapsed = static_cast<double>(now.tv_sec - t->timestamp.tv_sec)
                             + static_cast<double>(now.tv_usec - t->timestamp.tv_usec) / 1e6;
            frames += (static_cast<double>(t->sink_usec) / 1e6 - std::max(0.0, elapsed)) * format_.rate;
        }
        return frames > 0 ? static_cast<long>(frames) : 0;
    }

    long drop() override {
        const long dropped = delay();
        Scoped lock(pa_, c_->loop());
        if (dropped < 0 || !alive())
            return -1;
        c_->finish(pa_->stream_flush(stream_, &PulseOutput::onSuccess, c_.get()), kOperationMs);
        written_ = 0;
        overwrite_ = 0;
        seekBack_ = false;
        return dropped;
    }

    // The server cannot cut its queue short, but it takes a write over queued sound (even sound
    // its sink has read ahead: it rewinds the sink): the next write goes that far back. What is
    // heard is known from the last timing report only, which may be off by some milliseconds: the
    // output keeps that much more, so that the write never lands on sound already played.
    long discard(size_t keep) override {
        const long queued = delay();
        Scoped lock(pa_, c_->loop());
        if (queued < 0 || !alive())
            return -1;
        keep += static_cast<size_t>(format_.rate) * kTimingSlackMs / 1000;
        const size_t beyond = static_cast<size_t>(queued) > keep ? static_cast<size_t>(queued) - keep : 0;
        overwrite_ = std::min(beyond, written_);
        seekBack_ = overwrite_ > 0;
        return static_cast<long>(overwrite_);
    }
    bool refillsDiscarded() const override { return true; }

    size_t bufferFrames() const override { return buffer_; }
    // Every write wakes the client thread and the server: half the buffer at a time.
    size_t periodFrames(size_t asked) const override { return std::max(asked, buffer_ / 2); }
    double framesPerSecond() const override { return format_.rate; }

    void setProperty(const std::string& key, const char* value) override {
        if (key.empty())
            return;
        Scoped lock(pa_, c_->loop());
        if (!alive())
            return;
        pa_operation* op = nullptr;
        if (value) {
            pa_proplist* list = pa_->proplist_new();
            pa_->proplist_sets(list, key.c_str(), value);
            op = pa_->stream_proplist_update(stream_, PA_UPDATE_REPLACE, list, nullptr, nullptr);
            pa_->proplist_free(list);
        } else {
            const char* keys[] = {key.c_str(), nullptr};
            op = pa_->stream_proplist_remove(stream_, keys, nullptr, nullptr);
        }
        // Not waited for: the caller may be any thread, and the server applies it in order.
        if (op)
            pa_->operation_unref(op);
    }

private:
    static void onSuccess(pa_stream*, int, void* data) { Connection::signal(data); }
    static void onStreamState(pa_stream*, void* data) { Connection::signal(data); }

    // With the loop locked. A killed or restarted server leaves the context failed for good.
    bool alive() const {
        return c_->contextState() == PA_CONTEXT_READY && pa_->stream_get_state(stream_) == PA_STREAM_READY;
    }

    std::unique_ptr<Connection> c_;
    const Pulse* pa_;
    OutputFormat format_;
    pa_stream* stream_ = nullptr;
    size_t buffer_ = 0;
    size_t written_ = 0;
    size_t overwrite_ = 0;   // frames of old sound ahead of the write index (discard) ...
    bool seekBack_ = false;  // ... which the next write goes back over
};

std::unique_ptr<Output> openPulse(const std::string& device, OutputFormat& format, const OutputParams& params,
                                  int* error) {
    const Pulse* pa = pulse();
    if (!pa || (!device.empty() && device != "default")) {
        *error = BASS_ERROR_DRIVER;
        return nullptr;
    }
    if ((format.bits != 8 && format.bits != 16) || format.channels < 1 || format.channels > 2 || format.rate <= 0
        || format.rate > static_cast<int>(PA_RATE_MAX)) {
        *error = BASS_ERROR_FORMAT;
        return nullptr;
    }
    auto connection = std::make_unique<Connection>(pa);
    if (!connection->connect(params.properties, kConnectMs)) {
        *error = BASS_ERROR_DRIVER;
        return nullptr;
    }
    pa_threaded_mainloop* loop = connection->loop();
    auto output = std::make_unique<PulseOutput>(std::move(connection), format);
    bool ok;
    {
        Scoped lock(pa, loop);
        ok = output->start(params, error);
    }
    if (!ok)
        return nullptr;
    return output;
}

std::vector<OutputDevice> listPulse() {
    const Pulse* pa = pulse();
    if (!pa)
        return {};
    Connection connection(pa);
    if (!connection.connect({}, kListConnectMs))
        return {};
    return {{"PulseAudio sound server", ""}};
}

} // namespace

const OutputDriver kPulseDriver{"pulse", &listPulse, &openPulse};

} // namespace vbass
