// Entry points of the configuration group.
#include "bass.h"
#include "core/config.h"
#include "core/errors.h"

using namespace vbass;

namespace {
// 2.4.x: the high word is the interface version the player checks; the low word is ours.
constexpr DWORD kVersion = 0x02040000 | 0x0100;
} // namespace

extern "C" {

BOOL BASS_SetConfig(DWORD option, DWORD value) {
    if (!knownOption(option))
        return fail(BASS_ERROR_ILLTYPE, FALSE);
    if (!setConfigValue(option, value))
        return fail(BASS_ERROR_ILLPARAM, FALSE);
    return ok(TRUE);
}

DWORD BASS_GetConfig(DWORD option) {
    if (!knownOption(option))
        return fail(BASS_ERROR_ILLTYPE, static_cast<DWORD>(-1));
    return ok(configValue(option));
}

BOOL BASS_SetConfigPtr(DWORD option, const void* value) {
    if (!knownStringOption(option))
        return fail(BASS_ERROR_ILLTYPE, FALSE);
    return guarded(FALSE, [&] {
        setConfigString(option, static_cast<const char*>(value));
        return ok(TRUE);
    });
}

void* BASS_GetConfigPtr(DWORD option) {
    if (!knownStringOption(option))
        return fail(BASS_ERROR_ILLTYPE, static_cast<void*>(nullptr));
    return ok(const_cast<char*>(configStringPtr(option)));
}

DWORD BASS_GetVersion(void) { return ok(kVersion); }

int BASS_ErrorGetCode(void) { return lastError(); }

// A question about the last error: it sets no error of its own.
BOOL BASS_VP_ErrorGetCause(BASS_VP_ERRORCAUSE* cause) {
    if (!cause)
        return FALSE;
    *cause = lastCause();
    return TRUE;
}

} // extern "C"
