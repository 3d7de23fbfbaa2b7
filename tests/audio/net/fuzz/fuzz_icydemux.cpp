// libFuzzer target: the first byte picks icy-metaint (0..63), the second the chunk size; the rest
// is the body. Feeding it in chunks must give exactly what one whole feed gives, and never more
// audio than the input holds.
#include "net/icydemux.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

struct Output {
    std::string audio;
    std::vector<std::string> meta;
};

Output run(uint64_t metaint, const uint8_t* data, size_t size, size_t chunk)
{
    Output out;
    vbass::IcyDemux d(metaint, [&](const uint8_t* p, size_t n) { out.audio.append(reinterpret_cast<const char*>(p), n); },
                      [&](const std::string& t) { out.meta.push_back(t); });
    for (size_t at = 0; at < size; at += chunk)
        d.feed(data + at, std::min(chunk, size - at));
    return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2)
        return 0;
    uint64_t metaint = data[0] % 64;
    size_t chunk = data[1] % 32 + 1;
    data += 2;
    size -= 2;
    Output whole = run(metaint, data, size, size ? size : 1);
    Output split = run(metaint, data, size, chunk);
    if (whole.audio != split.audio || whole.meta != split.meta || whole.audio.size() > size)
        std::abort();
    for (const std::string& m : whole.meta)
        if (m.empty() || m.size() > 255 * 16 || m.find('\0') != std::string::npos)
            std::abort();
    return 0;
}
