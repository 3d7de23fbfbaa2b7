// Prints what the decoder table makes of a file: the row that takes it, its format, length, the
// frames it decodes to and its tags. A manual tool beside the tests.
// Usage: dump_decoder FILE [DEVICE_RATE]
#include "decoders/decoder.h"

#include "bass.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

using namespace vbass;

// Tries each row of the decoder table in order and reports only the first that opens the file. The
// exit code is 2 for bad usage, 1 when the file cannot be opened or no row takes it, and 0
// otherwise.
int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: dump_decoder FILE [DEVICE_RATE]\n");
        return 2;
    }
    auto source = openFileSource(argv[1]);
    if (!source) {
        std::fprintf(stderr, "dump_decoder: cannot open %s\n", argv[1]);
        return 1;
    }
    DecoderParams params;
    if (argc > 2)
        params.deviceRate = std::atoi(argv[2]);
    size_t count = 0;
    const DecoderKind* table = decoderTable(&count);
    for (size_t i = 0; i < count; ++i) {
        // All rows share one source, and a row that rejects the file may already have read some of
        // it, so the source is rewound before each attempt.
        source->seek(0);
        auto decoder = table[i].open(*source, params);
        if (!decoder)
            continue;
        std::printf("row %s%s: ctype 0x%x, %d Hz, %d channels, length %lld frames\n", table[i].name,
                    table[i].module ? " (module)" : "", decoder->ctype(), decoder->rate(), decoder->channels(),
                    static_cast<long long>(decoder->length()));
        // The buffer holds 4096 interleaved frames, so it scales with the channel count: stereo
        // gives 8192 floats.
        std::vector<float> buffer(4096 * static_cast<size_t>(decoder->channels()));
        long long frames = 0;
        // read counts frames, not samples, and the loop stops at the first read that returns 0.
        while (size_t got = decoder->read(buffer.data(), 4096))
            frames += static_cast<long long>(got);
        std::printf("decoded %lld frames\n", frames);
        static const struct { uint32_t type; const char* name; bool text; } kTags[] = {
            {BASS_TAG_ID3, "ID3v1", false}, {BASS_TAG_ID3V2, "ID3v2", false}, {BASS_TAG_OGG, "OGG", true},
            {BASS_TAG_VENDOR, "vendor", true}, {BASS_TAG_MUSIC_NAME, "module name", true},
        };
        for (const auto& tag : kTags) {
            const char* block = decoder->tags(tag.type);
            if (!block)
                continue;
            std::printf("tag %s:", tag.name);
            // An OGG comment block is a run of NUL-terminated strings ended by an empty one, so
            // each step skips a string and its terminator. Blocks not flagged as text, the ID3
            // ones, are only reported as present.
            if (tag.type == BASS_TAG_OGG)
                for (const char* p = block; *p; p += std::strlen(p) + 1)
                    std::printf(" [%s]", p);
            else if (tag.text)
                std::printf(" %s", block);
            else
                std::printf(" present");
            std::printf("\n");
        }
        return 0;
    }
    std::printf("no row takes it\n");
    return 1;
}
