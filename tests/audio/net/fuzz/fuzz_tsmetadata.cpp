// libFuzzer target: a segment as a station could send it. The transport stream reader must stay
// inside the input and never answer more than it holds.
#include "net/tsmetadata.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string tag = vbass::firstTimedMetadata(data, size);
    if (tag.size() > size)
        std::abort();
    return 0;
}
