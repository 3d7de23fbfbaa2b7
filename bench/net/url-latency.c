/* Time from BASS_StreamCreateURL to the first decoded audio: a decoding channel on device 0, read
 * with BASS_ChannelGetData until the first bytes come. Prints the median and best of RUNS in ms.
 * RUNS 0 only starts and stops the library (the share of a whole process that is no streaming).
 * Usage: url-latency URL [RUNS] */
#include "bass.h"

#include <stdio.h>
#include <stdlib.h>
#include <time.h>

static double now_ms(void) {
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

static int by_value(const void* a, const void* b) {
    double x = *(const double*)a, y = *(const double*)b;
    return (x > y) - (x < y);
}

int main(int argc, char** argv) {
    if (argc < 2) {
        fprintf(stderr, "usage: url-latency URL [RUNS]\n");
        return 2;
    }
    int runs = argc > 2 ? atoi(argv[2]) : 20;
    if (runs < 0 || runs > 1000)
        runs = 20;
    if (!BASS_Init(0, 44100, 0, NULL, NULL)) {
        fprintf(stderr, "url-latency: BASS_Init failed (%d)\n", BASS_ErrorGetCode());
        return 1;
    }
    if (runs == 0) {
        BASS_Free();
        return 0;
    }
    double* times = calloc((size_t)runs, sizeof *times);
    static float buffer[4096];
    for (int i = 0; i < runs; ++i) {
        double start = now_ms();
        HSTREAM h = BASS_StreamCreateURL(argv[1], 0, BASS_STREAM_DECODE | BASS_SAMPLE_FLOAT, NULL, NULL);
        if (!h) {
            fprintf(stderr, "url-latency: cannot open %s (%d)\n", argv[1], BASS_ErrorGetCode());
            BASS_Free();
            return 1;
        }
        DWORD got = BASS_ChannelGetData(h, buffer, sizeof buffer);
        times[i] = now_ms() - start;
        BASS_StreamFree(h);
        if (got == (DWORD)-1 || got == 0) {
            fprintf(stderr, "url-latency: no audio from %s (%d)\n", argv[1], BASS_ErrorGetCode());
            BASS_Free();
            return 1;
        }
    }
    qsort(times, (size_t)runs, sizeof *times, by_value);
    printf("%.2f %.2f\n", times[runs / 2], times[0]);
    free(times);
    BASS_Free();
    return 0;
}
