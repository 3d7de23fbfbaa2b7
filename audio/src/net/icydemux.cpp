/*
 * Cuts an ICY body into audio runs and metadata blocks with a three-state machine that survives
 * any chunk boundary: Audio counts down audioLeft_, Length reads one byte, Block gathers
 * blockLeft_ bytes into block_, and finishBlock() goes back to Audio for the next run.
 */
#include "net/icydemux.h"

#include <algorithm>
#include <cctype>
#include <utility>

namespace vbass {

IcyDemux::IcyDemux(uint64_t metaint, AudioSink audio, MetaSink meta)
    : metaint_(metaint), audio_(std::move(audio)), meta_(std::move(meta)), audioLeft_(metaint)
{
}

void IcyDemux::feed(const uint8_t* data, size_t bytes)
{
    // With no metaint the state machine is bypassed: audioLeft_ is 0 and never used, and every
    // byte goes straight to the audio sink.
    if (metaint_ == 0) {
        if (bytes > 0)
            audio_(data, bytes);
        return;
    }
    while (bytes > 0) {
        switch (state_) {
        case State::Audio: {
            size_t run = static_cast<size_t>(std::min<uint64_t>(audioLeft_, bytes));
            audio_(data, run);
            data += run;
            bytes -= run;
            audioLeft_ -= run;
            if (audioLeft_ == 0)
                state_ = State::Length;
            break;
        }
        case State::Length:
            // The length byte counts 16-byte units, so 3 means 48 bytes and 255 the 4080-byte
            // maximum; 0 means an empty block, finished at once, so no metadata call is made.
            blockLeft_ = size_t(*data) * 16;
            ++data;
            --bytes;
            block_.clear();
            if (blockLeft_ == 0)
                finishBlock();
            else
                state_ = State::Block;
            break;
        case State::Block: {
            size_t run = std::min(blockLeft_, bytes);
            block_.append(reinterpret_cast<const char*>(data), run);
            data += run;
            bytes -= run;
            blockLeft_ -= run;
            if (blockLeft_ == 0)
                finishBlock();
            break;
        }
        }
    }
}

void IcyDemux::finishBlock()
{
    state_ = State::Audio;
    audioLeft_ = metaint_;
    size_t end = block_.find('\0');
    if (end != std::string::npos)
        block_.resize(end);
    if (!block_.empty())
        meta_(block_);
}

uint64_t IcyDemux::parseMetaint(const std::string& value)
{
    size_t begin = value.find_first_not_of(" \t");
    size_t end = value.find_last_not_of(" \t");
    if (begin == std::string::npos)
        return 0;
    uint64_t result = 0;
    // The limit is checked after each digit, so the running value stays far below the uint64
    // range; "8192" gives 8192, while "8k" or "-1" gives 0.
    for (size_t i = begin; i <= end; ++i) {
        unsigned char c = static_cast<unsigned char>(value[i]);
        if (!std::isdigit(c))
            return 0;
        result = result * 10 + (c - '0');
        // Real servers use 8 KiB to 64 KiB; a huge value would only mean "no metadata in sight".
        if (result > (uint64_t(1) << 32))
            return 0;
    }
    return result;
}

} // namespace vbass
