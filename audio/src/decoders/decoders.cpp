// The built-in decoders, in the order they are tried: the formats with the surest signatures first,
// so content decides before a lenient decoder guesses.
#include "decoders/decoder.h"

namespace vbass {

std::unique_ptr<Decoder> openSndfile(ByteSource& source, const DecoderParams& params);

namespace {
const DecoderKind kTable[] = {
    {"sndfile", false, openSndfile},
};
} // namespace

const DecoderKind* decoderTable(size_t* count) {
    *count = sizeof(kTable) / sizeof(kTable[0]);
    return kTable;
}

} // namespace vbass
