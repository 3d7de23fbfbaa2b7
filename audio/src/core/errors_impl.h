// Template body of vbass::guarded (errors.h).
#pragma once

#include <new>

namespace vbass {

template <typename T, typename F>
T guarded(T failure, F&& body) noexcept {
    try {
        return body();
    } catch (const std::bad_alloc&) {
        return fail(BASS_ERROR_MEM, failure);
    } catch (...) {
        return fail(BASS_ERROR_UNKNOWN, failure);
    }
}

} // namespace vbass
