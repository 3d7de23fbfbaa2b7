#include "core/errors.h"

#include <algorithm>
#include <cstring>

namespace vbass {

namespace {
thread_local int t_error = BASS_OK;
// The note for the failure to come, and the cause kept with the last error.
thread_local bool t_noted = false;
thread_local BASS_VP_ERRORCAUSE t_noteCause{};
thread_local BASS_VP_ERRORCAUSE t_lastCause{};
}

void setError(int code) {
    t_error = code;
    t_lastCause = code != BASS_OK && t_noted ? t_noteCause : BASS_VP_ERRORCAUSE{};
    t_noted = false;
}

int lastError() { return t_error; }

void noteCause(DWORD cause, int sysError, const std::string& text) {
    t_noteCause = BASS_VP_ERRORCAUSE{};
    t_noteCause.cause = cause;
    t_noteCause.sys_error = sysError;
    // Cut at a character boundary of the UTF-8 text, so the copy stays valid UTF-8.
    size_t length = std::min(text.size(), sizeof t_noteCause.text - 1);
    while (length > 0 && length < text.size() && (static_cast<unsigned char>(text[length]) & 0xC0) == 0x80)
        --length;
    std::memcpy(t_noteCause.text, text.data(), length);
    t_noted = true;
}

BASS_VP_ERRORCAUSE lastCause() { return t_lastCause; }

} // namespace vbass
