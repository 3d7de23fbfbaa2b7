// The loader itself names the functions, not the pointers.
#define VBASSFF_LOADER
#include "ffload.h"

#include <dlfcn.h>

namespace vbassff {

FfFunctions ff;

namespace {

// The sonames of the versions compiled against: struct layouts differ between major versions.
const char* const kLibraries[] = {
    "libavutil.so." AV_STRINGIFY(LIBAVUTIL_VERSION_MAJOR),
    "libavcodec.so." AV_STRINGIFY(LIBAVCODEC_VERSION_MAJOR),
    "libavformat.so." AV_STRINGIFY(LIBAVFORMAT_VERSION_MAJOR),
    "libswresample.so." AV_STRINGIFY(LIBSWRESAMPLE_VERSION_MAJOR),
};

bool load() {
    void* handles[4] = {};
    for (int i = 0; i < 4; ++i) {
        // Never closed: decoders of any later stream use them until the process ends.
        handles[i] = dlopen(kLibraries[i], RTLD_NOW | RTLD_LOCAL);
        if (!handles[i]) return false;
    }
    FfFunctions found;
#define VBASSFF_RESOLVE(library, name)                                                       \
    found.name = reinterpret_cast<decltype(found.name)>(dlsym(handles[library], #name)); \
    if (!found.name) return false;
    VBASSFF_FUNCTIONS(VBASSFF_RESOLVE)
#undef VBASSFF_RESOLVE
    ff = found;
    // FFmpeg's console chatter about damaged input would reach the player's terminal; the host
    // reports failures through its error codes instead.
    if (ff.av_log_get_level() == AV_LOG_INFO) ff.av_log_set_level(AV_LOG_FATAL);
    return true;
}

} // namespace

bool ffmpegLoaded() {
    static const bool loaded = load();
    return loaded;
}

} // namespace vbassff
