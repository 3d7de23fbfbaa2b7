// libFuzzer target: any bytes through format detection and the matching playlist reader.
#include "iodevices.h"
#include "soundengine/vse_playlist_formats.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Once by content alone, once as a file named .m3u would be read (plain lines as well).
    for (const PlaylistFormat plainFormat : {FormatNone, FormatM3U}) {
        QBufferEx buffer;
        buffer.setData(reinterpret_cast<const char*>(data), static_cast<int>(size));
        buffer.open(QIODevice::ReadOnly);
        QStringList entries;
        playlistformat::readPlaylist(buffer, entries, plainFormat);
    }
    return 0;
}
