// libFuzzer target: every row of the decoder table opens the input from memory, as stream
// creation and module loading do, and decodes it to the end, seeking once on the way.
#include "core/pictures.h"
#include "decoders/decoder.h"

#include "bass.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

using namespace vbass;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // A fuzzed module may last for hours; this much is plenty to reach the decoders' corners.
    constexpr size_t kMaxFrames = 1 << 20;
    static const uint32_t kTagTypes[] = {BASS_TAG_ID3, BASS_TAG_ID3V2, BASS_TAG_OGG, BASS_TAG_APE, BASS_TAG_VENDOR,
                                         BASS_TAG_MUSIC_NAME, BASS_TAG_MUSIC_MESSAGE};
    size_t count = 0;
    const DecoderKind* table = decoderTable(&count);
    std::vector<float> buffer;
    for (size_t i = 0; i < count; ++i) {
        auto source = openMemorySource(data, size);
        DecoderParams params;
        params.deviceRate = 8000;  // modules render at this rate: cheap, and still every code path
        auto decoder = table[i].open(*source, params);
        if (!decoder)
            continue;
        for (uint32_t type : kTagTypes)
            decoder->tags(type);
        Picture picture;
        pictureFromId3v2(decoder->tags(BASS_TAG_ID3V2), &picture);
        pictureFromComments(decoder->tags(BASS_TAG_OGG), &picture);
        // A comment list must end where it says, with an empty string.
        for (const char* p = decoder->tags(BASS_TAG_APE); p && *p; p += std::strlen(p) + 1) {
        }
        buffer.resize(1024 * static_cast<size_t>(decoder->channels()));
        size_t frames = 0;
        bool sought = false;
        while (frames < kMaxFrames) {
            const size_t got = decoder->read(buffer.data(), 1024);
            if (got == 0)
                break;
            frames += got;
            if (!sought && frames > 4096) {
                sought = true;
                decoder->seek(decoder->length() > 0 ? decoder->length() / 2 : 0);
            }
        }
    }
    return 0;
}
