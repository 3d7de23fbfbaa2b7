// Libraries opened at first use (libcurl, libpulse, libpipewire): their entry points by name.
#pragma once

#include <dlfcn.h>

namespace vbass {

// Sets `fn` to the entry point `name` of `library`; false when it has none.
template <typename F>
bool resolve(void* library, const char* name, F& fn) {
    fn = reinterpret_cast<F>(dlsym(library, name));
    return fn != nullptr;
}

} // namespace vbass
