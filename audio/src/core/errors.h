// The error code of BASS_ErrorGetCode, kept per thread. Every entry point sets it exactly once:
// BASS_OK on success, the reason on failure. Internal code reports through `fail`, which also gives
// the entry point's failure value, so a failing path reads `return fail(BASS_ERROR_HANDLE, FALSE);`.
//
// Beside the code, the cause that BASS_VP_ErrorGetCause answers: code that knows why it fails (the
// errno of a system call, content that no decoder recognised, the outputs a device tried) notes it
// with `noteCause` before it fails; the next setError keeps it with the code (and drops it with
// BASS_OK), so a cause never outlives the failure it explains.
#pragma once

#include "bass.h"

#include <string>

namespace vbass {

void setError(int code);
int lastError();

// The cause of the failure about to be set on this thread (BASS_VP_CAUSE_...), the errno behind it
// (0: none) and a text in English ("" : none). A later note replaces an earlier one.
void noteCause(DWORD cause, int sysError, const std::string& text = std::string());
// The cause kept with the last error of this thread.
BASS_VP_ERRORCAUSE lastCause();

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
