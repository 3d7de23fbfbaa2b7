// Text conversions at the C boundary.
#pragma once

#include <string>

namespace vbass {

// A NUL-terminated UTF-16 (host byte order) string as UTF-8. Unpaired surrogates become U+FFFD.
std::string utf16ToUtf8(const char16_t* text);

} // namespace vbass
