/* Decodes files to their end through a decoder plugin of libbass.so: BASS_PluginLoad, then a
 * decoding float channel per file read with BASS_ChannelGetData, samples thrown away. Prints the
 * frames and the content type of each, so a file the plugin did not take shows at once.
 * Usage: plugin-decode PLUGIN FILE... */
#include "bass.h"

#include <stdio.h>

static int decode(const char* path) {
    HSTREAM channel = BASS_StreamCreateFile(FALSE, path, 0, 0, BASS_STREAM_DECODE | BASS_SAMPLE_FLOAT);
    if (!channel) {
        fprintf(stderr, "plugin-decode: cannot open %s (%d)\n", path, BASS_ErrorGetCode());
        return 1;
    }
    BASS_CHANNELINFO info;
    BASS_ChannelGetInfo(channel, &info);
    static float buffer[32768];
    unsigned long long bytes = 0;
    DWORD got;
    while ((got = BASS_ChannelGetData(channel, buffer, sizeof buffer)) != (DWORD)-1 && got)
        bytes += got;
    printf("%s: %llu frames, ctype 0x%x\n", path, bytes / (sizeof(float) * (info.chans ? info.chans : 1)),
           (unsigned)info.ctype);
    BASS_StreamFree(channel);
    return 0;
}

int main(int argc, char** argv) {
    if (argc < 3) {
        fprintf(stderr, "usage: plugin-decode PLUGIN FILE...\n");
        return 2;
    }
    if (!BASS_Init(0, 48000, 0, NULL, NULL)) {
        fprintf(stderr, "plugin-decode: BASS_Init failed (%d)\n", BASS_ErrorGetCode());
        return 1;
    }
    if (!BASS_PluginLoad(argv[1], 0)) {
        fprintf(stderr, "plugin-decode: cannot load %s (%d)\n", argv[1], BASS_ErrorGetCode());
        BASS_Free();
        return 1;
    }
    int failed = 0;
    for (int i = 2; i < argc; ++i) failed |= decode(argv[i]);
    BASS_PluginFree(0);
    BASS_Free();
    return failed;
}
