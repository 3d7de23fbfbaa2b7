// Splits a SHOUTcast/Icecast body into audio and metadata. With "icy-metaint: N" the server sends
// N audio bytes, then one length byte L, then 16*L bytes of metadata text (usually
// "StreamTitle='...';" padded with NULs), then N audio bytes again, and so on.
//
// Contract: feed() takes the body in chunks split anywhere; audio runs go to the audio callback in
// order, each non-empty metadata block (its text up to the first NUL) to the metadata callback.
// A metaint of 0 means there is no metadata: everything is audio. A block cut short by the end of
// the body is dropped, never handed on as audio or as a title. Single-threaded; no allocation per
// audio byte, at most one 4080-byte block held.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace vbass {

class IcyDemux {
public:
    using AudioSink = std::function<void(const uint8_t* data, size_t bytes)>;
    using MetaSink = std::function<void(const std::string& text)>;

    IcyDemux(uint64_t metaint, AudioSink audio, MetaSink meta);

    void feed(const uint8_t* data, size_t bytes);
    // True while a metadata block is partly read (what the end of the body would drop).
    bool inMetadata() const { return state_ == State::Block; }

    // Parses an icy-metaint header value; 0 (no metadata) for anything but a positive decimal.
    static uint64_t parseMetaint(const std::string& value);

private:
    enum class State { Audio, Length, Block };

    void finishBlock();

    uint64_t metaint_;
    AudioSink audio_;
    MetaSink meta_;
    State state_ = State::Audio;
    uint64_t audioLeft_;   // audio bytes before the next length byte
    size_t blockLeft_ = 0; // metadata bytes still to come
    std::string block_;
};

} // namespace vbass
