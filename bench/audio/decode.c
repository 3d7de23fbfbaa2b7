/* Decodes one file to its end as fast as libbass.so can: a decoding channel read with
 * BASS_ChannelGetData until it ends, float samples thrown away. Prints the frames decoded.
 * Usage: decode FILE   (streams first, then tracker modules, rendered at 48 kHz) */
#include "bass.h"

#include <stdio.h>

int main(int argc, char** argv) {
    if (argc != 2) {
        fprintf(stderr, "usage: decode FILE\n");
        return 2;
    }
    if (!BASS_Init(0, 48000, 0, NULL, NULL)) {
        fprintf(stderr, "decode: BASS_Init failed (%d)\n", BASS_ErrorGetCode());
        return 1;
    }
    DWORD channel = BASS_StreamCreateFile(FALSE, argv[1], 0, 0, BASS_STREAM_DECODE | BASS_SAMPLE_FLOAT);
    if (!channel)  /* the player's default module flags */
        channel = BASS_MusicLoad(FALSE, argv[1], 0, 0,
                                 BASS_MUSIC_DECODE | BASS_SAMPLE_FLOAT | BASS_MUSIC_SINCINTER | BASS_MUSIC_RAMPS, 48000);
    if (!channel) {
        fprintf(stderr, "decode: cannot open %s (%d)\n", argv[1], BASS_ErrorGetCode());
        BASS_Free();
        return 1;
    }
    BASS_CHANNELINFO info;
    BASS_ChannelGetInfo(channel, &info);
    static float buffer[32768];
    unsigned long long bytes = 0;
    for (;;) {
        DWORD got = BASS_ChannelGetData(channel, buffer, sizeof buffer);
        if (got == (DWORD)-1 || got == 0)
            break;
        bytes += got;
    }
    printf("%llu frames\n", bytes / (sizeof(float) * (info.chans ? info.chans : 1)));
    BASS_Free();
    return 0;
}
