// Entry points of the channel group: each finds the channel by handle and lets it answer.
#include "bass.h"
#include "core/channel.h"
#include "core/device.h"
#include "core/errors.h"
#include "core/library.h"

using namespace vbass;

namespace {

// T is deduced from `failure`, so each caller casts that value to fix the return type, such as
// `DWORD{...}`, `static_cast<const char*>(nullptr)` or `HSYNC{0}`. An unknown handle reports
// BASS_ERROR_HANDLE and returns `failure`. The shared_ptr keeps the channel alive until `body`
// returns.
template <typename T, typename F>
T withChannel(DWORD handle, T failure, F&& body) {
    return guarded(failure, [&]() -> T {
        std::shared_ptr<Channel> channel = findChannel(handle);
        if (!channel)
            return fail(BASS_ERROR_HANDLE, failure);
        return body(*channel);
    });
}

// All bits set, the error value for QWORD and DWORD results.
constexpr QWORD kNoBytes = static_cast<QWORD>(-1);
constexpr DWORD kNoDword = static_cast<DWORD>(-1);

} // namespace

extern "C" {

// This plain value is passed through ok(), while most calls below return the Channel method's
// result as it is.
double BASS_ChannelBytes2Seconds(DWORD handle, QWORD pos) {
    return withChannel(handle, -1.0, [&](Channel& c) { return ok(c.bytesToSeconds(pos)); });
}

QWORD BASS_ChannelSeconds2Bytes(DWORD handle, double pos) {
    return withChannel(handle, kNoBytes, [&](Channel& c) { return ok(c.secondsToBytes(pos)); });
}

DWORD BASS_ChannelGetDevice(DWORD handle) {
    return withChannel(handle, kNoDword, [&](Channel& c) { return ok(static_cast<DWORD>(c.device()->number())); });
}

DWORD BASS_ChannelIsActive(DWORD handle) {
    // An unknown handle reads as stopped, though the handle error is still reported.
    return withChannel(handle, DWORD{BASS_ACTIVE_STOPPED}, [&](Channel& c) { return c.isActive(); });
}

BOOL BASS_ChannelGetInfo(DWORD handle, BASS_CHANNELINFO* info) {
    return withChannel(handle, FALSE, [&](Channel& c) { return c.getInfo(info); });
}

const char* BASS_ChannelGetTags(DWORD handle, DWORD tags) {
    return withChannel(handle, static_cast<const char*>(nullptr), [&](Channel& c) { return c.getTags(tags); });
}

// The requested length is ignored; the channel decides how much to update.
BOOL BASS_ChannelUpdate(DWORD handle, DWORD /*length*/) {
    return withChannel(handle, FALSE, [&](Channel& c) { return c.update(); });
}

// A `next` of 0 leaves `following` empty, so setNext receives null. A nonzero handle that is
// unknown fails before setNext is called, so `c` is left unchanged.
BOOL BASS_VP_ChannelSetNext(DWORD handle, DWORD next) {
    return withChannel(handle, FALSE, [&](Channel& c) -> BOOL {
        std::shared_ptr<Channel> following;
        if (next) {
            following = findChannel(next);
            if (!following)
                return fail(BASS_ERROR_HANDLE, FALSE);
        }
        return c.setNext(following);
    });
}

BOOL BASS_ChannelPlay(DWORD handle, BOOL restart) {
    // Any nonzero BOOL counts as a restart.
    return withChannel(handle, FALSE, [&](Channel& c) { return c.play(restart != FALSE); });
}

BOOL BASS_ChannelStop(DWORD handle) {
    return withChannel(handle, FALSE, [&](Channel& c) { return c.stop(); });
}

BOOL BASS_ChannelPause(DWORD handle) {
    return withChannel(handle, FALSE, [&](Channel& c) { return c.pause(); });
}

BOOL BASS_ChannelSetAttribute(DWORD handle, DWORD attrib, float value) {
    return withChannel(handle, FALSE, [&](Channel& c) { return c.setAttribute(attrib, value); });
}

BOOL BASS_ChannelGetAttribute(DWORD handle, DWORD attrib, float* value) {
    return withChannel(handle, FALSE, [&](Channel& c) { return c.getAttribute(attrib, value); });
}

QWORD BASS_ChannelGetLength(DWORD handle, DWORD mode) {
    return withChannel(handle, kNoBytes, [&](Channel& c) { return c.getLength(mode); });
}

BOOL BASS_ChannelSetPosition(DWORD handle, QWORD pos, DWORD mode) {
    return withChannel(handle, FALSE, [&](Channel& c) { return c.setPosition(pos, mode); });
}

QWORD BASS_ChannelGetPosition(DWORD handle, DWORD mode) {
    return withChannel(handle, kNoBytes, [&](Channel& c) { return c.getPosition(mode); });
}

DWORD BASS_ChannelGetData(DWORD handle, void* buffer, DWORD length) {
    return withChannel(handle, kNoDword, [&](Channel& c) { return c.getData(buffer, length); });
}

HSYNC BASS_ChannelSetSync(DWORD handle, DWORD type, QWORD param, SYNCPROC* proc, void* user) {
    // A sync handle of 0 is the failure value.
    return withChannel(handle, HSYNC{0}, [&](Channel& c) { return c.setSync(type, param, proc, user); });
}

BOOL BASS_ChannelRemoveSync(DWORD handle, HSYNC sync) {
    return withChannel(handle, FALSE, [&](Channel& c) { return c.removeSync(sync); });
}

} // extern "C"
