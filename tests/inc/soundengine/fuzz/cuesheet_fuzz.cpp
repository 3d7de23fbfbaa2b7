// libFuzzer target: any bytes through the CUE sheet parser, checking the track bounds it builds.
#include "iodevices.h"
#include "soundengine/vse_cuesheet.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    QBufferEx buffer;
    buffer.setData(reinterpret_cast<const char*>(data), static_cast<int>(size));
    buffer.open(QIODevice::ReadOnly);
    VSE_CueSheet sheet;
    CueSheet::parse(buffer, sheet);
    if (sheet.tracks.size() > CueSheet::kMaxTracks)
        abort();
    for (int i = 0; i < sheet.tracks.size(); ++i) {
        const VSE_CueTrack* track = sheet.tracks.at(i);
        if (track->index != i || track->sheet != &sheet || track->start < 0 || track->end < 0)
            abort();
    }
    return 0;
}
