// The built-in decoders, in the order they are tried: the formats with the surest signatures first,
// so content decides before a lenient decoder guesses.
#include "decoders/decoder.h"

namespace vbass {

std::unique_ptr<Decoder> openSndfile(ByteSource& source, const DecoderParams& params);
std::unique_ptr<Decoder> openVorbis(ByteSource& source, const DecoderParams& params);
std::unique_ptr<Decoder> openMpg123(ByteSource& source, const DecoderParams& params);
std::unique_ptr<Decoder> openOpenmpt(ByteSource& source, const DecoderParams& params);

namespace {
const DecoderKind kTable[] = {
    {"sndfile", false, openSndfile},
    {"vorbis", false, openVorbis},
    // MPEG audio has no magic: it goes last among the streams, after every format that has one.
    {"mpg123", false, openMpg123},
    {"openmpt", true, openOpenmpt},
};
} // namespace

const DecoderKind* decoderTable(size_t* count) {
    *count = sizeof(kTable) / sizeof(kTable[0]);
    return kTable;
}

} // namespace vbass
