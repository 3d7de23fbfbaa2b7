// The error code of BASS_ErrorGetCode, kept per thread. Every entry point sets it exactly once:
// BASS_OK on success, the reason on failure. Internal code reports through `fail`, which also gives
// the entry point's failure value, so a failing path reads `return fail(BASS_ERROR_HANDLE, FALSE);`.
#pragma once

#include "bass.h"

namespace vbass {

void setError(int code);
int lastError();

// Sets `code` and answers `failure`.
template <typename T>
inline T fail(int code, T failure) {
    setError(code);
    return failure;
}

// Sets BASS_OK and answers `value`.
template <typename T>
inline T ok(T value) {
    setError(BASS_OK);
    return value;
}

// Runs `body` (a callable answering T) and turns any C++ exception into `failure` with
// BASS_ERROR_MEM (std::bad_alloc) or BASS_ERROR_UNKNOWN, so none crosses the C boundary.
template <typename T, typename F>
T guarded(T failure, F&& body) noexcept;

} // namespace vbass

#include "core/errors_impl.h"
