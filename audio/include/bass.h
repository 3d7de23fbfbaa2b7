/* Velmor audio library: the BASS 2.4 C interface.
 *
 * Names, signatures and values are those published for BASS 2.4, so a program written against that
 * interface runs on this library unchanged (and the other way round, where the original exists).
 * Everything that is this library's own is in the section "Extensions of this library" at the end and
 * carries the prefix VP_ or BASS_VP_.
 *
 * Contract of the whole interface:
 * - Every call answers failure with 0, FALSE or -1 (as its return type has it) and leaves the reason for
 *   BASS_ErrorGetCode, which is kept per calling thread. Success sets it to BASS_OK.
 * - Strings handed in are UTF-8, or UTF-16 where BASS_UNICODE is in the flags; they are copied.
 *   Strings and structures handed out stay owned by the library and are valid until the object they
 *   describe is freed.
 * - Every function may be called from any thread, also from within a SYNCPROC.
 * - No C++ exception ever leaves this library.
 * - Calls that this library does not implement answer failure with BASS_ERROR_NOTAVAIL.
 */
#ifndef VP_BASS_H
#define VP_BASS_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#if defined(VP_BASS_BUILDING)
#define VP_BASS_API __attribute__((visibility("default")))
#else
#define VP_BASS_API
#endif

#ifndef CALLBACK
#define CALLBACK
#endif

#define BASSVERSION 0x204 /* the API version; BASS_GetVersion's high word */
#define BASSVERSIONTEXT "2.4"

/* ---- Types ---- */

#ifndef VP_BASS_NO_WINTYPES
typedef uint8_t BYTE;
typedef uint16_t WORD;
typedef uint32_t DWORD;
typedef uint64_t QWORD;
typedef int BOOL;
#ifndef TRUE
#define TRUE 1
#define FALSE 0
#endif
#define LOBYTE(a) (BYTE)(a)
#define HIBYTE(a) (BYTE)((a) >> 8)
#define LOWORD(a) (WORD)(a)
#define HIWORD(a) (WORD)((a) >> 16)
#define MAKEWORD(a, b) (WORD)(((a) & 0xff) | ((b) << 8))
#define MAKELONG(a, b) (DWORD)(((a) & 0xffff) | ((b) << 16))
#endif

typedef DWORD HMUSIC;   /* MOD music handle */
typedef DWORD HSAMPLE;  /* sample handle */
typedef DWORD HCHANNEL; /* playing sample's channel handle */
typedef DWORD HSTREAM;  /* sample stream handle */
typedef DWORD HRECORD;  /* recording handle */
typedef DWORD HSYNC;    /* synchronizer handle */
typedef DWORD HDSP;     /* DSP handle */
typedef DWORD HFX;      /* effect handle */
typedef DWORD HPLUGIN;  /* plugin handle */

/* ---- Error codes (BASS_ErrorGetCode) ---- */

#define BASS_OK 0
#define BASS_ERROR_MEM 1
#define BASS_ERROR_FILEOPEN 2
#define BASS_ERROR_DRIVER 3
#define BASS_ERROR_BUFLOST 4
#define BASS_ERROR_HANDLE 5
#define BASS_ERROR_FORMAT 6
#define BASS_ERROR_POSITION 7
#define BASS_ERROR_INIT 8
#define BASS_ERROR_START 9
#define BASS_ERROR_SSL 10
#define BASS_ERROR_ALREADY 14
#define BASS_ERROR_NOCHAN 18
#define BASS_ERROR_ILLTYPE 19
#define BASS_ERROR_ILLPARAM 20
#define BASS_ERROR_NO3D 21
#define BASS_ERROR_NOEAX 22
#define BASS_ERROR_DEVICE 23
#define BASS_ERROR_NOPLAY 24
#define BASS_ERROR_FREQ 25
#define BASS_ERROR_NOTFILE 27
#define BASS_ERROR_NOHW 29
#define BASS_ERROR_EMPTY 31
#define BASS_ERROR_NONET 32
#define BASS_ERROR_CREATE 33
#define BASS_ERROR_NOFX 34
#define BASS_ERROR_NOTAVAIL 37
#define BASS_ERROR_DECODE 38
#define BASS_ERROR_DX 39
#define BASS_ERROR_TIMEOUT 40
#define BASS_ERROR_FILEFORM 41
#define BASS_ERROR_SPEAKER 42
#define BASS_ERROR_VERSION 43
#define BASS_ERROR_CODEC 44
#define BASS_ERROR_ENDED 45
#define BASS_ERROR_BUSY 46
#define BASS_ERROR_UNKNOWN -1

/* ---- Configuration options (BASS_SetConfig, BASS_GetConfig) ---- */

#define BASS_CONFIG_BUFFER 0
#define BASS_CONFIG_UPDATEPERIOD 1
#define BASS_CONFIG_GVOL_SAMPLE 4
#define BASS_CONFIG_GVOL_STREAM 5
#define BASS_CONFIG_GVOL_MUSIC 6
#define BASS_CONFIG_CURVE_VOL 7
#define BASS_CONFIG_CURVE_PAN 8
#define BASS_CONFIG_FLOATDSP 9
#define BASS_CONFIG_3DALGORITHM 10
#define BASS_CONFIG_NET_TIMEOUT 11
#define BASS_CONFIG_NET_BUFFER 12
#define BASS_CONFIG_PAUSE_NOPLAY 13
#define BASS_CONFIG_NET_PREBUF 15
#define BASS_CONFIG_NET_PASSIVE 18
#define BASS_CONFIG_REC_BUFFER 19
#define BASS_CONFIG_NET_PLAYLIST 21
#define BASS_CONFIG_MUSIC_VIRTUAL 22
#define BASS_CONFIG_VERIFY 23
#define BASS_CONFIG_UPDATETHREADS 24
#define BASS_CONFIG_DEV_BUFFER 27
#define BASS_CONFIG_VISTA_TRUEPOS 30
#define BASS_CONFIG_DEV_DEFAULT 36
#define BASS_CONFIG_NET_READTIMEOUT 37
#define BASS_CONFIG_HANDLES 41
#define BASS_CONFIG_UNICODE 42
#define BASS_CONFIG_SRC 43
#define BASS_CONFIG_SRC_SAMPLE 44
#define BASS_CONFIG_ASYNCFILE_BUFFER 45
#define BASS_CONFIG_OGG_PRESCAN 47
#define BASS_CONFIG_DEV_NONSTOP 50
#define BASS_CONFIG_VERIFY_NET 52
#define BASS_CONFIG_DEV_PERIOD 53
#define BASS_CONFIG_FLOAT 54
#define BASS_CONFIG_NET_SEEK 56
#define BASS_CONFIG_NET_PLAYLIST_DEPTH 59
#define BASS_CONFIG_NET_PREBUF_WAIT 60

/* Pointer options (BASS_SetConfigPtr, BASS_GetConfigPtr) */
#define BASS_CONFIG_NET_AGENT 16
#define BASS_CONFIG_NET_PROXY 17

/* ---- BASS_Init flags ---- */

#define BASS_DEVICE_8BITS 1        /* 8-bit output */
#define BASS_DEVICE_MONO 2         /* mono output */
#define BASS_DEVICE_3D 4
#define BASS_DEVICE_16BITS 8
#define BASS_DEVICE_REINIT 128
#define BASS_DEVICE_LATENCY 0x100  /* measure the output latency (BASS_INFO.latency) */
#define BASS_DEVICE_CPSPEAKERS 0x400
#define BASS_DEVICE_SPEAKERS 0x800
#define BASS_DEVICE_NOSPEAKER 0x1000
#define BASS_DEVICE_DMIX 0x2000
#define BASS_DEVICE_FREQ 0x4000    /* use the requested rate as the output rate */
#define BASS_DEVICE_STEREO 0x8000
#define BASS_DEVICE_HOG 0x10000
#define BASS_DEVICE_AUDIOTRACK 0x20000
#define BASS_DEVICE_DSOUND 0x40000

/* DirectSound objects (BASS_GetDSoundObject) */
#define BASS_OBJECT_DS 1
#define BASS_OBJECT_DS3DL 2

/* ---- Devices ---- */

typedef struct {
    const char* name;   /* description */
    const char* driver; /* driver (on this library: the ALSA PCM name) */
    DWORD flags;
} BASS_DEVICEINFO;

/* BASS_DEVICEINFO flags */
#define BASS_DEVICE_ENABLED 1
#define BASS_DEVICE_DEFAULT 2
#define BASS_DEVICE_INIT 4
#define BASS_DEVICE_LOOPBACK 8
#define BASS_DEVICE_TYPE_MASK 0xff000000
#define BASS_DEVICE_TYPE_NETWORK 0x01000000
#define BASS_DEVICE_TYPE_SPEAKERS 0x02000000
#define BASS_DEVICE_TYPE_LINE 0x03000000
#define BASS_DEVICE_TYPE_HEADPHONES 0x04000000
#define BASS_DEVICE_TYPE_MICROPHONE 0x05000000
#define BASS_DEVICE_TYPE_HEADSET 0x06000000
#define BASS_DEVICE_TYPE_HANDSET 0x07000000
#define BASS_DEVICE_TYPE_DIGITAL 0x08000000
#define BASS_DEVICE_TYPE_SPDIF 0x09000000
#define BASS_DEVICE_TYPE_HDMI 0x0a000000
#define BASS_DEVICE_TYPE_DISPLAYPORT 0x40000000

typedef struct {
    DWORD flags;     /* device capabilities (DSCAPS_xxx) */
    DWORD hwsize;    /* size of total device hardware memory */
    DWORD hwfree;    /* size of free device hardware memory */
    DWORD freesam;   /* number of free sample slots in the hardware */
    DWORD free3d;    /* number of free 3D sample slots in the hardware */
    DWORD minrate;   /* min sample rate supported by the hardware */
    DWORD maxrate;   /* max sample rate supported by the hardware */
    BOOL eax;        /* device supports EAX? */
    DWORD minbuf;    /* recommended minimum buffer length in ms */
    DWORD dsver;     /* DirectSound version */
    DWORD latency;   /* delay (ms) before the start of playback is heard */
    DWORD initflags; /* BASS_Init "flags" parameter */
    DWORD speakers;  /* number of speakers available */
    DWORD freq;      /* current output rate */
} BASS_INFO;

/* BASS_INFO flags */
#define DSCAPS_CONTINUOUSRATE 0x00000010
#define DSCAPS_EMULDRIVER 0x00000020
#define DSCAPS_CERTIFIED 0x00000040
#define DSCAPS_SECONDARYMONO 0x00000100
#define DSCAPS_SECONDARYSTEREO 0x00000200
#define DSCAPS_SECONDARY8BIT 0x00000400
#define DSCAPS_SECONDARY16BIT 0x00000800

typedef struct {
    DWORD flags;   /* device capabilities (DSCCAPS_xxx) */
    DWORD formats; /* supported standard formats (WAVE_FORMAT_xxx) */
    DWORD inputs;  /* number of inputs */
    BOOL singlein; /* only one input can be active at a time */
    DWORD freq;    /* current input rate */
} BASS_RECORDINFO;

/* BASS_RECORDINFO flags */
#define DSCCAPS_EMULDRIVER DSCAPS_EMULDRIVER
#define DSCCAPS_CERTIFIED DSCAPS_CERTIFIED

#ifndef WAVE_FORMAT_1M08
#define WAVE_FORMAT_1M08 0x00000001
#define WAVE_FORMAT_1S08 0x00000002
#define WAVE_FORMAT_1M16 0x00000004
#define WAVE_FORMAT_1S16 0x00000008
#define WAVE_FORMAT_2M08 0x00000010
#define WAVE_FORMAT_2S08 0x00000020
#define WAVE_FORMAT_2M16 0x00000040
#define WAVE_FORMAT_2S16 0x00000080
#define WAVE_FORMAT_4M08 0x00000100
#define WAVE_FORMAT_4S08 0x00000200
#define WAVE_FORMAT_4M16 0x00000400
#define WAVE_FORMAT_4S16 0x00000800
#endif

/* ---- Samples ---- */

typedef struct {
    DWORD freq;     /* default playback rate */
    float volume;   /* default volume (0-1) */
    float pan;      /* default pan (-1=left, 0=middle, 1=right) */
    DWORD flags;    /* BASS_SAMPLE_xxx flags */
    DWORD length;   /* length (in bytes) */
    DWORD max;      /* maximum simultaneous playbacks */
    DWORD origres;  /* original resolution */
    DWORD chans;    /* number of channels */
    DWORD mingap;   /* minimum gap (ms) between creating channels */
    DWORD mode3d;   /* BASS_3DMODE_xxx mode */
    float mindist;  /* minimum distance */
    float maxdist;  /* maximum distance */
    DWORD iangle;   /* angle of inside projection cone */
    DWORD oangle;   /* angle of outside projection cone */
    float outvol;   /* delta-volume outside the projection cone */
    DWORD vam;      /* voice allocation/management flags (BASS_VAM_xxx) */
    DWORD priority; /* priority (0=lowest, 0xffffffff=highest) */
} BASS_SAMPLE;

#define BASS_SAMPLE_8BITS 1       /* 8 bit */
#define BASS_SAMPLE_FLOAT 256     /* 32 bit floating-point */
#define BASS_SAMPLE_MONO 2        /* mono */
#define BASS_SAMPLE_LOOP 4        /* looped */
#define BASS_SAMPLE_3D 8          /* 3D functionality */
#define BASS_SAMPLE_SOFTWARE 16   /* not using hardware mixing */
#define BASS_SAMPLE_MUTEMAX 32    /* mute at max distance (3D only) */
#define BASS_SAMPLE_VAM 64        /* DX7 voice allocation & management */
#define BASS_SAMPLE_FX 128        /* old implementation of DX8 effects */
#define BASS_SAMPLE_OVER_VOL 0x10000  /* override lowest volume */
#define BASS_SAMPLE_OVER_POS 0x20000  /* override longest playing */
#define BASS_SAMPLE_OVER_DIST 0x30000 /* override furthest from listener (3D only) */

#define BASS_STREAM_PRESCAN 0x20000 /* scan file for accurate seeking and length */
#define BASS_MP3_SETPOS BASS_STREAM_PRESCAN
#define BASS_STREAM_AUTOFREE 0x40000 /* automatically free the stream when it stops/ends */
#define BASS_STREAM_RESTRATE 0x80000 /* restrict the download rate of internet file streams */
#define BASS_STREAM_BLOCK 0x100000   /* download/play internet file stream in small blocks */
#define BASS_STREAM_DECODE 0x200000  /* don't play the stream, only decode (BASS_ChannelGetData) */
#define BASS_STREAM_STATUS 0x800000  /* give server status info (HTTP/ICY tags) in DOWNLOADPROC */

/* This library renders modules with libopenmpt, and maps the module flags so:
 *   BASS_MUSIC_NONINTER    interpolation filter length 1 (none)
 *   (neither flag)         length 2 (linear), the default
 *   BASS_MUSIC_SINCINTER   length 8 (windowed sinc)
 *   BASS_MUSIC_RAMP        volume ramping strength 1 (the shortest ramps, on every change)
 *   BASS_MUSIC_RAMPS       libopenmpt's default ramping (smooths where a click would be heard)
 *   (no ramping flag)      ramping off
 *   BASS_MUSIC_PT1MOD      libopenmpt's Amiga resampler (Amiga formats only; overrides the filter)
 *   BASS_MUSIC_SURROUND, BASS_MUSIC_SURROUND2, BASS_MUSIC_FT2MOD (= FT2PAN)
 *                          accepted without effect: libopenmpt has no counterpart. */
#define BASS_MUSIC_FLOAT BASS_SAMPLE_FLOAT
#define BASS_MUSIC_MONO BASS_SAMPLE_MONO
#define BASS_MUSIC_LOOP BASS_SAMPLE_LOOP
#define BASS_MUSIC_3D BASS_SAMPLE_3D
#define BASS_MUSIC_FX BASS_SAMPLE_FX
#define BASS_MUSIC_AUTOFREE BASS_STREAM_AUTOFREE
#define BASS_MUSIC_DECODE BASS_STREAM_DECODE
#define BASS_MUSIC_PRESCAN BASS_STREAM_PRESCAN /* calculate playback length */
#define BASS_MUSIC_CALCLEN BASS_MUSIC_PRESCAN
#define BASS_MUSIC_RAMP 0x200       /* normal ramping */
#define BASS_MUSIC_RAMPS 0x400      /* sensitive ramping */
#define BASS_MUSIC_SURROUND 0x800   /* surround sound */
#define BASS_MUSIC_SURROUND2 0x1000 /* surround sound (mode 2) */
#define BASS_MUSIC_FT2PAN 0x2000    /* apply FastTracker 2 panning to XM files */
#define BASS_MUSIC_FT2MOD 0x2000    /* play .MOD as FastTracker 2 does */
#define BASS_MUSIC_PT1MOD 0x4000    /* play .MOD as ProTracker 1 does */
#define BASS_MUSIC_NONINTER 0x10000 /* non-interpolated sample mixing */
#define BASS_MUSIC_SINCINTER 0x800000 /* sinc interpolated sample mixing */
#define BASS_MUSIC_POSRESET 0x8000  /* stop all notes when moving position */
#define BASS_MUSIC_POSRESETEX 0x400000 /* stop all notes and reset bpm/etc when moving position */
#define BASS_MUSIC_STOPBACK 0x80000 /* stop the music on a backwards jump effect */
#define BASS_MUSIC_NOSAMPLE 0x100000 /* don't load the samples */

/* Speaker assignment flags */
#define BASS_SPEAKER_FRONT 0x1000000
#define BASS_SPEAKER_REAR 0x2000000
#define BASS_SPEAKER_CENLFE 0x3000000
#define BASS_SPEAKER_REAR2 0x4000000
#define BASS_SPEAKER_N(n) ((n) << 24)
#define BASS_SPEAKER_LEFT 0x10000000
#define BASS_SPEAKER_RIGHT 0x20000000
#define BASS_SPEAKER_FRONTLEFT (BASS_SPEAKER_FRONT | BASS_SPEAKER_LEFT)
#define BASS_SPEAKER_FRONTRIGHT (BASS_SPEAKER_FRONT | BASS_SPEAKER_RIGHT)
#define BASS_SPEAKER_REARLEFT (BASS_SPEAKER_REAR | BASS_SPEAKER_LEFT)
#define BASS_SPEAKER_REARRIGHT (BASS_SPEAKER_REAR | BASS_SPEAKER_RIGHT)
#define BASS_SPEAKER_CENTER (BASS_SPEAKER_CENLFE | BASS_SPEAKER_LEFT)
#define BASS_SPEAKER_LFE (BASS_SPEAKER_CENLFE | BASS_SPEAKER_RIGHT)
#define BASS_SPEAKER_REAR2LEFT (BASS_SPEAKER_REAR2 | BASS_SPEAKER_LEFT)
#define BASS_SPEAKER_REAR2RIGHT (BASS_SPEAKER_REAR2 | BASS_SPEAKER_RIGHT)

#define BASS_ASYNCFILE 0x40000000
#define BASS_UNICODE 0x80000000 /* strings are UTF-16 */

#define BASS_RECORD_PAUSE 0x8000 /* start recording paused */

/* DX7 voice allocation & management flags */
#define BASS_VAM_HARDWARE 1
#define BASS_VAM_SOFTWARE 2
#define BASS_VAM_TERM_TIME 4
#define BASS_VAM_TERM_DIST 8
#define BASS_VAM_TERM_PRIO 16

/* ---- Channels ---- */

typedef struct {
    DWORD freq;    /* default playback rate */
    DWORD chans;   /* channels */
    DWORD flags;   /* BASS_SAMPLE/STREAM/MUSIC/SPEAKER flags */
    DWORD ctype;   /* type of channel */
    DWORD origres; /* original resolution */
    HPLUGIN plugin; /* plugin */
    HSAMPLE sample; /* sample */
    const char* filename; /* filename */
} BASS_CHANNELINFO;

#define BASS_ORIGRES_FLOAT 0x10000

/* BASS_CHANNELINFO types */
#define BASS_CTYPE_SAMPLE 1
#define BASS_CTYPE_RECORD 2
#define BASS_CTYPE_STREAM 0x10000
#define BASS_CTYPE_STREAM_OGG 0x10002
#define BASS_CTYPE_STREAM_MP1 0x10003
#define BASS_CTYPE_STREAM_MP2 0x10004
#define BASS_CTYPE_STREAM_MP3 0x10005
#define BASS_CTYPE_STREAM_AIFF 0x10006
#define BASS_CTYPE_STREAM_CA 0x10007
#define BASS_CTYPE_STREAM_MF 0x10008
#define BASS_CTYPE_STREAM_WAV 0x40000 /* WAVE flag, LOWORD = codec */
#define BASS_CTYPE_STREAM_WAV_PCM 0x50001
#define BASS_CTYPE_STREAM_WAV_FLOAT 0x50003
#define BASS_CTYPE_MUSIC_MOD 0x20000
#define BASS_CTYPE_MUSIC_MTM 0x20001
#define BASS_CTYPE_MUSIC_S3M 0x20002
#define BASS_CTYPE_MUSIC_XM 0x20003
#define BASS_CTYPE_MUSIC_IT 0x20004
#define BASS_CTYPE_MUSIC_MO3 0x00100 /* MO3 flag */

typedef struct {
    DWORD ctype;      /* channel type */
    const char* name; /* format description */
    const char* exts; /* file extension filter (*.ext1;*.ext2;etc...) */
} BASS_PLUGINFORM;

typedef struct {
    DWORD version;  /* version (same form as BASS_GetVersion) */
    DWORD formatc;  /* number of formats */
    const BASS_PLUGINFORM* formats; /* the array of formats */
} BASS_PLUGININFO;

/* ---- 3D and EAX ---- */

typedef struct {
    float x; /* +=right, -=left */
    float y; /* +=up, -=down */
    float z; /* +=front, -=behind */
} BASS_3DVECTOR;

#define BASS_3DMODE_NORMAL 0
#define BASS_3DMODE_RELATIVE 1
#define BASS_3DMODE_OFF 2

#define BASS_3DALG_DEFAULT 0
#define BASS_3DALG_OFF 1
#define BASS_3DALG_FULL 2
#define BASS_3DALG_LIGHT 3

/* EAX environments */
enum {
    EAX_ENVIRONMENT_GENERIC,
    EAX_ENVIRONMENT_PADDEDCELL,
    EAX_ENVIRONMENT_ROOM,
    EAX_ENVIRONMENT_BATHROOM,
    EAX_ENVIRONMENT_LIVINGROOM,
    EAX_ENVIRONMENT_STONEROOM,
    EAX_ENVIRONMENT_AUDITORIUM,
    EAX_ENVIRONMENT_CONCERTHALL,
    EAX_ENVIRONMENT_CAVE,
    EAX_ENVIRONMENT_ARENA,
    EAX_ENVIRONMENT_HANGAR,
    EAX_ENVIRONMENT_CARPETEDHALLWAY,
    EAX_ENVIRONMENT_HALLWAY,
    EAX_ENVIRONMENT_STONECORRIDOR,
    EAX_ENVIRONMENT_ALLEY,
    EAX_ENVIRONMENT_FOREST,
    EAX_ENVIRONMENT_CITY,
    EAX_ENVIRONMENT_MOUNTAINS,
    EAX_ENVIRONMENT_QUARRY,
    EAX_ENVIRONMENT_PLAIN,
    EAX_ENVIRONMENT_PARKINGLOT,
    EAX_ENVIRONMENT_SEWERPIPE,
    EAX_ENVIRONMENT_UNDERWATER,
    EAX_ENVIRONMENT_DRUGGED,
    EAX_ENVIRONMENT_DIZZY,
    EAX_ENVIRONMENT_PSYCHOTIC,
    EAX_ENVIRONMENT_COUNT
};

/* ---- Streams ---- */

/* User stream callback: fills `buffer` with up to `length` bytes, answers how many
   (| BASS_STREAMPROC_END at the end). */
typedef DWORD(CALLBACK STREAMPROC)(HSTREAM handle, void* buffer, DWORD length, void* user);
#define BASS_STREAMPROC_END 0x80000000
#define STREAMPROC_DUMMY ((STREAMPROC*)0)  /* "dummy" stream */
#define STREAMPROC_PUSH ((STREAMPROC*)-1)  /* push stream */

/* BASS_StreamCreateFileUser file systems */
#define STREAMFILE_NOBUFFER 0
#define STREAMFILE_BUFFER 1
#define STREAMFILE_BUFFERPUSH 2

/* User file stream callbacks */
typedef void(CALLBACK FILECLOSEPROC)(void* user);
typedef QWORD(CALLBACK FILELENPROC)(void* user);
typedef DWORD(CALLBACK FILEREADPROC)(void* buffer, DWORD length, void* user);
typedef BOOL(CALLBACK FILESEEKPROC)(QWORD offset, void* user);

typedef struct {
    FILECLOSEPROC* close;
    FILELENPROC* length;
    FILEREADPROC* read;
    FILESEEKPROC* seek;
} BASS_FILEPROCS;

/* BASS_StreamPutFileData options */
#define BASS_FILEDATA_END 0 /* end and close the file */

/* BASS_StreamGetFilePosition modes */
#define BASS_FILEPOS_CURRENT 0
#define BASS_FILEPOS_DECODE BASS_FILEPOS_CURRENT
#define BASS_FILEPOS_DOWNLOAD 1
#define BASS_FILEPOS_END 2
#define BASS_FILEPOS_START 3
#define BASS_FILEPOS_CONNECTED 4
#define BASS_FILEPOS_BUFFER 5
#define BASS_FILEPOS_SOCKET 6

/* Internet stream download callback: `buffer` null at the end of the download. */
typedef void(CALLBACK DOWNLOADPROC)(const void* buffer, DWORD length, void* user);

/* ---- Syncs (BASS_ChannelSetSync types) ---- */

#define BASS_SYNC_POS 0
#define BASS_SYNC_END 2
#define BASS_SYNC_META 4
#define BASS_SYNC_SLIDE 5
#define BASS_SYNC_STALL 6
#define BASS_SYNC_DOWNLOAD 7
#define BASS_SYNC_FREE 8
#define BASS_SYNC_SETPOS 11
#define BASS_SYNC_MUSICPOS 10
#define BASS_SYNC_MUSICINST 1
#define BASS_SYNC_MUSICFX 3
#define BASS_SYNC_OGG_CHANGE 12
#define BASS_SYNC_DEV_FAIL 14 /* the output device failed */
#define BASS_SYNC_MIXTIME 0x40000000 /* flag: sync at mixtime, else at playtime */
#define BASS_SYNC_ONETIME 0x80000000 /* flag: sync only once, else continuously */

/* Sync callback. `data` depends on the sync type. */
typedef void(CALLBACK SYNCPROC)(HSYNC handle, DWORD channel, DWORD data, void* user);

/* DSP callback: may change the `length` bytes at `buffer` in the channel's sample format. */
typedef void(CALLBACK DSPPROC)(HDSP handle, DWORD channel, void* buffer, DWORD length, void* user);

/* Recording callback: answers FALSE to stop recording. */
typedef BOOL(CALLBACK RECORDPROC)(HRECORD handle, const void* buffer, DWORD length, void* user);

/* BASS_ChannelIsActive return values */
#define BASS_ACTIVE_STOPPED 0
#define BASS_ACTIVE_PLAYING 1
#define BASS_ACTIVE_STALLED 2
#define BASS_ACTIVE_PAUSED 3

/* Channel attributes */
#define BASS_ATTRIB_FREQ 1
#define BASS_ATTRIB_VOL 2
#define BASS_ATTRIB_PAN 3
#define BASS_ATTRIB_EAXMIX 4
#define BASS_ATTRIB_NOBUFFER 5
#define BASS_ATTRIB_VBR 6
#define BASS_ATTRIB_CPU 7
#define BASS_ATTRIB_SRC 8
#define BASS_ATTRIB_NET_RESUME 9
#define BASS_ATTRIB_SCANINFO 10
#define BASS_ATTRIB_MUSIC_AMPLIFY 0x100
#define BASS_ATTRIB_MUSIC_PANSEP 0x101
#define BASS_ATTRIB_MUSIC_PSCALER 0x102
#define BASS_ATTRIB_MUSIC_BPM 0x103
#define BASS_ATTRIB_MUSIC_SPEED 0x104
#define BASS_ATTRIB_MUSIC_VOL_GLOBAL 0x105
#define BASS_ATTRIB_MUSIC_ACTIVE 0x106
#define BASS_ATTRIB_MUSIC_VOL_CHAN 0x200 /* + channel # */
#define BASS_ATTRIB_MUSIC_VOL_INST 0x300 /* + instrument # */

/* BASS_ChannelSlideAttribute flags */
#define BASS_SLIDE_LOG 0x1000000

/* BASS_ChannelGetData flags */
#define BASS_DATA_AVAILABLE 0        /* query how much data is buffered */
#define BASS_DATA_FIXED 0x20000000   /* flag: return 8.24 fixed-point data */
#define BASS_DATA_FLOAT 0x40000000   /* flag: return floating-point sample data */
#define BASS_DATA_FFT256 0x80000000  /* 256 sample FFT */
#define BASS_DATA_FFT512 0x80000001
#define BASS_DATA_FFT1024 0x80000002
#define BASS_DATA_FFT2048 0x80000003
#define BASS_DATA_FFT4096 0x80000004
#define BASS_DATA_FFT8192 0x80000005
#define BASS_DATA_FFT16384 0x80000006
#define BASS_DATA_FFT_INDIVIDUAL 0x10 /* FFT flag: FFT for each channel, else all combined */
#define BASS_DATA_FFT_NOWINDOW 0x20   /* FFT flag: no Hanning window */
#define BASS_DATA_FFT_REMOVEDC 0x40   /* FFT flag: pre-remove DC bias */
#define BASS_DATA_FFT_COMPLEX 0x80    /* FFT flag: return complex data */

/* BASS_ChannelGetTags types: what is returned */
#define BASS_TAG_ID3 0      /* ID3v1 tags: TAG_ID3 structure */
#define BASS_TAG_ID3V2 1    /* ID3v2 tags: variable length block */
#define BASS_TAG_OGG 2      /* OGG comments: series of null-terminated UTF-8 strings */
#define BASS_TAG_HTTP 3     /* HTTP headers: series of null-terminated ANSI strings */
#define BASS_TAG_ICY 4      /* ICY headers: series of null-terminated ANSI strings */
#define BASS_TAG_META 5     /* ICY metadata: ANSI string */
#define BASS_TAG_APE 6      /* APE tags: series of null-terminated UTF-8 strings */
#define BASS_TAG_MP4 7      /* MP4/iTunes metadata: series of null-terminated UTF-8 strings */
#define BASS_TAG_WMA 8      /* WMA tags: series of null-terminated UTF-8 strings */
#define BASS_TAG_VENDOR 9   /* OGG encoder: UTF-8 string */
#define BASS_TAG_LYRICS3 10 /* Lyric3v2 tag: ASCII string */
#define BASS_TAG_CA_CODEC 11
#define BASS_TAG_MF 13
#define BASS_TAG_WAVEFORMAT 14
#define BASS_TAG_RIFF_INFO 0x100 /* RIFF "INFO" tags: series of null-terminated ANSI strings */
#define BASS_TAG_RIFF_BEXT 0x101
#define BASS_TAG_RIFF_CART 0x102
#define BASS_TAG_RIFF_DISP 0x103
#define BASS_TAG_APE_BINARY 0x1000 /* + index #: binary APE tag */
#define BASS_TAG_MUSIC_NAME 0x10000    /* MOD music name: ANSI string */
#define BASS_TAG_MUSIC_MESSAGE 0x10001 /* MOD message: ANSI string */
#define BASS_TAG_MUSIC_ORDERS 0x10002  /* MOD order list: BYTE array of pattern numbers */
#define BASS_TAG_MUSIC_INST 0x10100    /* + instrument #: MOD instrument name */
#define BASS_TAG_MUSIC_SAMPLE 0x10300  /* + sample #: MOD sample name */

/* ID3v1 tag structure (BASS_TAG_ID3) */
typedef struct {
    char id[3];
    char title[30];
    char artist[30];
    char album[30];
    char year[4];
    char comment[30];
    BYTE genre;
} TAG_ID3;

/* BASS_ChannelGetLength/GetPosition/SetPosition modes */
#define BASS_POS_BYTE 0        /* byte position */
#define BASS_POS_MUSIC_ORDER 1 /* order.row position, MAKELONG(order,row) */
#define BASS_POS_OGG 3         /* OGG bitstream number */
#define BASS_POS_INEXACT 0x8000000 /* flag: allow seeking to an inexact position */
#define BASS_POS_DECODE 0x10000000 /* flag: get the decoding (not playing) position */
#define BASS_POS_DECODETO 0x20000000 /* flag: decode to the position instead of seeking */
#define BASS_POS_SCAN 0x40000000   /* flag: scan to the position */

/* BASS_RecordSetInput flags */
#define BASS_INPUT_OFF 0x10000
#define BASS_INPUT_ON 0x20000

#define BASS_INPUT_TYPE_MASK 0xff000000
#define BASS_INPUT_TYPE_UNDEF 0x00000000
#define BASS_INPUT_TYPE_DIGITAL 0x01000000
#define BASS_INPUT_TYPE_LINE 0x02000000
#define BASS_INPUT_TYPE_MIC 0x03000000
#define BASS_INPUT_TYPE_SYNTH 0x04000000
#define BASS_INPUT_TYPE_CD 0x05000000
#define BASS_INPUT_TYPE_PHONE 0x06000000
#define BASS_INPUT_TYPE_SPEAKER 0x07000000
#define BASS_INPUT_TYPE_WAVE 0x08000000
#define BASS_INPUT_TYPE_AUX 0x09000000
#define BASS_INPUT_TYPE_ANALOG 0x0a000000

/* ---- Effects ---- */

/* DX8 effect types (BASS_ChannelSetFX) */
#define BASS_FX_DX8_CHORUS 0
#define BASS_FX_DX8_COMPRESSOR 1
#define BASS_FX_DX8_DISTORTION 2
#define BASS_FX_DX8_ECHO 3
#define BASS_FX_DX8_FLANGER 4
#define BASS_FX_DX8_GARGLE 5
#define BASS_FX_DX8_I3DL2REVERB 6
#define BASS_FX_DX8_PARAMEQ 7
#define BASS_FX_DX8_REVERB 8

typedef struct {
    float fWetDryMix;
    float fDepth;
    float fFeedback;
    float fFrequency;
    DWORD lWaveform; /* 0=triangle, 1=sine */
    float fDelay;
    DWORD lPhase;    /* BASS_DX8_PHASE_xxx */
} BASS_DX8_CHORUS;

typedef struct {
    float fGain;
    float fAttack;
    float fRelease;
    float fThreshold;
    float fRatio;
    float fPredelay;
} BASS_DX8_COMPRESSOR;

typedef struct {
    float fGain;
    float fEdge;
    float fPostEQCenterFrequency;
    float fPostEQBandwidth;
    float fPreLowpassCutoff;
} BASS_DX8_DISTORTION;

typedef struct {
    float fWetDryMix;
    float fFeedback;
    float fLeftDelay;
    float fRightDelay;
    BOOL lPanDelay;
} BASS_DX8_ECHO;

typedef struct {
    float fWetDryMix;
    float fDepth;
    float fFeedback;
    float fFrequency;
    DWORD lWaveform; /* 0=triangle, 1=sine */
    float fDelay;
    DWORD lPhase;    /* BASS_DX8_PHASE_xxx */
} BASS_DX8_FLANGER;

typedef struct {
    DWORD dwRateHz;    /* rate of modulation in hz */
    DWORD dwWaveShape; /* 0=triangle, 1=square */
} BASS_DX8_GARGLE;

typedef struct {
    int lRoom;
    int lRoomHF;
    float flRoomRolloffFactor;
    float flDecayTime;
    float flDecayHFRatio;
    int lReflections;
    float flReflectionsDelay;
    int lReverb;
    float flReverbDelay;
    float flDiffusion;
    float flDensity;
    float flHFReference;
} BASS_DX8_I3DL2REVERB;

typedef struct {
    float fCenter;
    float fBandwidth;
    float fGain;
} BASS_DX8_PARAMEQ;

typedef struct {
    float fInGain;
    float fReverbMix;
    float fReverbTime;
    float fHighFreqRTRatio;
} BASS_DX8_REVERB;

#define BASS_DX8_PHASE_NEG_180 0
#define BASS_DX8_PHASE_NEG_90 1
#define BASS_DX8_PHASE_ZERO 2
#define BASS_DX8_PHASE_90 3
#define BASS_DX8_PHASE_180 4

/* ---- Entry points, in the published group order (see bass_entrypoints.h) ---- */

/* Configuration */
VP_BASS_API BOOL BASS_SetConfig(DWORD option, DWORD value);
VP_BASS_API DWORD BASS_GetConfig(DWORD option);
VP_BASS_API BOOL BASS_SetConfigPtr(DWORD option, const void* value);
VP_BASS_API void* BASS_GetConfigPtr(DWORD option);
VP_BASS_API DWORD BASS_GetVersion(void);
VP_BASS_API int BASS_ErrorGetCode(void);

/* Device and output. `win` and `dsguid` are Windows' window and DirectSound class id: ignored here. */
VP_BASS_API BOOL BASS_GetDeviceInfo(DWORD device, BASS_DEVICEINFO* info);
VP_BASS_API BOOL BASS_Init(int device, DWORD freq, DWORD flags, void* win, const void* dsguid);
VP_BASS_API BOOL BASS_SetDevice(DWORD device);
VP_BASS_API DWORD BASS_GetDevice(void);
VP_BASS_API BOOL BASS_Free(void);
VP_BASS_API void* BASS_GetDSoundObject(DWORD object);
VP_BASS_API BOOL BASS_GetInfo(BASS_INFO* info);
VP_BASS_API BOOL BASS_Update(DWORD length);
VP_BASS_API float BASS_GetCPU(void);
VP_BASS_API BOOL BASS_Start(void);
VP_BASS_API BOOL BASS_Stop(void);
VP_BASS_API BOOL BASS_Pause(void);
VP_BASS_API BOOL BASS_SetVolume(float volume);
VP_BASS_API float BASS_GetVolume(void);

/* Plugins */
VP_BASS_API HPLUGIN BASS_PluginLoad(const char* file, DWORD flags);
VP_BASS_API BOOL BASS_PluginFree(HPLUGIN handle);
VP_BASS_API const BASS_PLUGININFO* BASS_PluginGetInfo(HPLUGIN handle);

/* 3D and EAX */
VP_BASS_API BOOL BASS_Set3DFactors(float distf, float rollf, float doppf);
VP_BASS_API BOOL BASS_Get3DFactors(float* distf, float* rollf, float* doppf);
VP_BASS_API BOOL BASS_Set3DPosition(const BASS_3DVECTOR* pos, const BASS_3DVECTOR* vel,
                                    const BASS_3DVECTOR* front, const BASS_3DVECTOR* top);
VP_BASS_API BOOL BASS_Get3DPosition(BASS_3DVECTOR* pos, BASS_3DVECTOR* vel, BASS_3DVECTOR* front,
                                    BASS_3DVECTOR* top);
VP_BASS_API void BASS_Apply3D(void);
VP_BASS_API BOOL BASS_SetEAXParameters(int env, float vol, float decay, float damp);
VP_BASS_API BOOL BASS_GetEAXParameters(DWORD* env, float* vol, float* decay, float* damp);

/* Music */
VP_BASS_API HMUSIC BASS_MusicLoad(BOOL mem, const void* file, QWORD offset, DWORD length, DWORD flags,
                                  DWORD freq);
VP_BASS_API BOOL BASS_MusicFree(HMUSIC handle);

/* Samples */
VP_BASS_API HSAMPLE BASS_SampleLoad(BOOL mem, const void* file, QWORD offset, DWORD length, DWORD max,
                                    DWORD flags);
VP_BASS_API HSAMPLE BASS_SampleCreate(DWORD length, DWORD freq, DWORD chans, DWORD max, DWORD flags);
VP_BASS_API BOOL BASS_SampleFree(HSAMPLE handle);
VP_BASS_API BOOL BASS_SampleSetData(HSAMPLE handle, const void* buffer);
VP_BASS_API BOOL BASS_SampleGetData(HSAMPLE handle, void* buffer);
VP_BASS_API BOOL BASS_SampleGetInfo(HSAMPLE handle, BASS_SAMPLE* info);
VP_BASS_API BOOL BASS_SampleSetInfo(HSAMPLE handle, const BASS_SAMPLE* info);
VP_BASS_API HCHANNEL BASS_SampleGetChannel(HSAMPLE handle, BOOL onlynew);
VP_BASS_API DWORD BASS_SampleGetChannels(HSAMPLE handle, HCHANNEL* channels);
VP_BASS_API BOOL BASS_SampleStop(HSAMPLE handle);

/* Streams */
VP_BASS_API HSTREAM BASS_StreamCreate(DWORD freq, DWORD chans, DWORD flags, STREAMPROC* proc, void* user);
VP_BASS_API HSTREAM BASS_StreamCreateFile(BOOL mem, const void* file, QWORD offset, QWORD length,
                                          DWORD flags);
VP_BASS_API HSTREAM BASS_StreamCreateURL(const char* url, DWORD offset, DWORD flags, DOWNLOADPROC* proc,
                                         void* user);
VP_BASS_API HSTREAM BASS_StreamCreateFileUser(DWORD system, DWORD flags, const BASS_FILEPROCS* proc,
                                              void* user);
VP_BASS_API BOOL BASS_StreamFree(HSTREAM handle);
VP_BASS_API QWORD BASS_StreamGetFilePosition(HSTREAM handle, DWORD mode);
VP_BASS_API DWORD BASS_StreamPutData(HSTREAM handle, const void* buffer, DWORD length);
VP_BASS_API DWORD BASS_StreamPutFileData(HSTREAM handle, const void* buffer, DWORD length);

/* Recording */
VP_BASS_API BOOL BASS_RecordGetDeviceInfo(DWORD device, BASS_DEVICEINFO* info);
VP_BASS_API BOOL BASS_RecordInit(int device);
VP_BASS_API BOOL BASS_RecordSetDevice(DWORD device);
VP_BASS_API DWORD BASS_RecordGetDevice(void);
VP_BASS_API BOOL BASS_RecordFree(void);
VP_BASS_API BOOL BASS_RecordGetInfo(BASS_RECORDINFO* info);
VP_BASS_API const char* BASS_RecordGetInputName(int input);
VP_BASS_API BOOL BASS_RecordSetInput(int input, DWORD flags, float volume);
VP_BASS_API DWORD BASS_RecordGetInput(int input, float* volume);
VP_BASS_API HRECORD BASS_RecordStart(DWORD freq, DWORD chans, DWORD flags, RECORDPROC* proc, void* user);

/* Channels */
VP_BASS_API double BASS_ChannelBytes2Seconds(DWORD handle, QWORD pos);
VP_BASS_API QWORD BASS_ChannelSeconds2Bytes(DWORD handle, double pos);
VP_BASS_API DWORD BASS_ChannelGetDevice(DWORD handle);
VP_BASS_API BOOL BASS_ChannelSetDevice(DWORD handle, DWORD device);
VP_BASS_API DWORD BASS_ChannelIsActive(DWORD handle);
VP_BASS_API BOOL BASS_ChannelGetInfo(DWORD handle, BASS_CHANNELINFO* info);
VP_BASS_API const char* BASS_ChannelGetTags(DWORD handle, DWORD tags);
VP_BASS_API DWORD BASS_ChannelFlags(DWORD handle, DWORD flags, DWORD mask);
VP_BASS_API BOOL BASS_ChannelUpdate(DWORD handle, DWORD length);
VP_BASS_API BOOL BASS_ChannelLock(DWORD handle, BOOL lock);
VP_BASS_API BOOL BASS_ChannelPlay(DWORD handle, BOOL restart);
VP_BASS_API BOOL BASS_ChannelStop(DWORD handle);
VP_BASS_API BOOL BASS_ChannelPause(DWORD handle);
VP_BASS_API BOOL BASS_ChannelSetAttribute(DWORD handle, DWORD attrib, float value);
VP_BASS_API BOOL BASS_ChannelGetAttribute(DWORD handle, DWORD attrib, float* value);
VP_BASS_API BOOL BASS_ChannelSlideAttribute(DWORD handle, DWORD attrib, float value, DWORD time);
VP_BASS_API BOOL BASS_ChannelIsSliding(DWORD handle, DWORD attrib);
VP_BASS_API BOOL BASS_ChannelSet3DAttributes(DWORD handle, int mode, float min, float max, int iangle,
                                             int oangle, float outvol);
VP_BASS_API BOOL BASS_ChannelGet3DAttributes(DWORD handle, DWORD* mode, float* min, float* max,
                                             DWORD* iangle, DWORD* oangle, float* outvol);
VP_BASS_API BOOL BASS_ChannelSet3DPosition(DWORD handle, const BASS_3DVECTOR* pos,
                                           const BASS_3DVECTOR* orient, const BASS_3DVECTOR* vel);
VP_BASS_API BOOL BASS_ChannelGet3DPosition(DWORD handle, BASS_3DVECTOR* pos, BASS_3DVECTOR* orient,
                                           BASS_3DVECTOR* vel);
VP_BASS_API QWORD BASS_ChannelGetLength(DWORD handle, DWORD mode);
VP_BASS_API BOOL BASS_ChannelSetPosition(DWORD handle, QWORD pos, DWORD mode);
VP_BASS_API QWORD BASS_ChannelGetPosition(DWORD handle, DWORD mode);
VP_BASS_API DWORD BASS_ChannelGetLevel(DWORD handle);
VP_BASS_API DWORD BASS_ChannelGetData(DWORD handle, void* buffer, DWORD length);
VP_BASS_API HSYNC BASS_ChannelSetSync(DWORD handle, DWORD type, QWORD param, SYNCPROC* proc, void* user);
VP_BASS_API BOOL BASS_ChannelRemoveSync(DWORD handle, HSYNC sync);
VP_BASS_API HDSP BASS_ChannelSetDSP(DWORD handle, DSPPROC* proc, void* user, int priority);
VP_BASS_API BOOL BASS_ChannelRemoveDSP(DWORD handle, HDSP dsp);
VP_BASS_API BOOL BASS_ChannelSetLink(DWORD handle, DWORD chan);
VP_BASS_API BOOL BASS_ChannelRemoveLink(DWORD handle, DWORD chan);
VP_BASS_API HFX BASS_ChannelSetFX(DWORD handle, DWORD type, int priority);
VP_BASS_API BOOL BASS_ChannelRemoveFX(DWORD handle, HFX fx);

/* Effects */
VP_BASS_API BOOL BASS_FXSetParameters(HFX handle, const void* params);
VP_BASS_API BOOL BASS_FXGetParameters(HFX handle, void* params);
VP_BASS_API BOOL BASS_FXReset(HFX handle);

/* ---- Extensions of this library (not part of BASS 2.4) ----
 *
 * A program that wants to run on any 2.4 library resolves these at run time and does without them
 * where they are missing.
 *
 * Gapless continuation:
 *   BASS_VP_ChannelSetNext(handle, next) links `next` to follow `handle`. When `handle` plays out its
 *   last frame, `next` starts in the same mix period, its first frame (from its current position)
 *   directly after the last frame of `handle`: no gap, no overlap, resampled to the device like any
 *   channel, so a change of rate or channel count needs no extra silence. `handle`'s END syncs fire
 *   when its last frame is heard, which is the moment the first frame of `next` is heard; from then
 *   on `next` is playing (BASS_ChannelIsActive) and `handle` has stopped. The link is taken once.
 *   Both must be streams or musics of one device and not decoding channels; `next` must not be
 *   playing. It keeps the volume, position and syncs the caller gave it. `next` = 0 removes the link;
 *   freeing either channel removes it too. A channel has at most one link (a new call replaces it).
 *   Errors: BASS_ERROR_HANDLE (either handle unknown), BASS_ERROR_DECODE (a decoding channel),
 *   BASS_ERROR_ILLPARAM (`next` is `handle`), BASS_ERROR_DEVICE (not the same device),
 *   BASS_ERROR_ALREADY (`next` is playing).
 *
 * Properties of the streams opened on a sound server (PulseAudio, PipeWire):
 *   BASS_VP_SetOutputProperty(key, value) sets a property by the sound servers' names, UTF-8, e.g.
 *   "application.name", "application.icon_name", "media.role", "media.name". Properties set before
 *   BASS_Init go with the stream when it is opened; any set later changes the streams of every
 *   initialised device at once (desktop mixers show "media.name" as what plays). A NULL value removes
 *   the property. Outputs without properties (ALSA, device 0) keep them for a later output.
 *   Errors: BASS_ERROR_ILLPARAM (NULL or empty key).
 *
 * Giving up internet stream openings (a program that quits while BASS_StreamCreateURL waits on
 * another thread):
 *   BASS_VP_CancelURLOpens(cancel) with cancel = TRUE makes every BASS_StreamCreateURL of the process
 *   that has not yet made its stream (connecting, waiting for the response, pre-buffering, or its
 *   decoder still looking at the first data; on any thread) end at once with failure and
 *   BASS_VP_ERROR_CANCELLED, and every call made while it stays set fail at once with that code,
 *   without network traffic (a bad address or a missing BASS_Init is still reported as such). A
 *   call that starts at the same moment as the cancel is one or the other: it never goes on waiting
 *   for BASS_CONFIG_NET_TIMEOUT. With FALSE, calls made from then on work as before. Streams
 *   already created are not affected: they keep playing and downloading. Always answers TRUE.
 *
 * Titles of chained Ogg streams (what behaves beyond the published meaning, not a new call):
 *   An Ogg stream of several links (as Icecast serves an Ogg mount: a new link per song) changes
 *   its BASS_TAG_OGG comments to the new link's when decoding passes into it, and then fires the
 *   channel's BASS_SYNC_OGG_CHANGE and BASS_SYNC_META syncs once each, as a network stream fires
 *   BASS_SYNC_META for new ICY metadata; so a player that follows ICY titles by its META sync
 *   follows these too. They fire when the link is decoded, which for a playing network stream is
 *   up to BASS_CONFIG_BUFFER ahead of what is heard. A seek into another link of a file fires
 *   them as well. The BASS_TAG_OGG blocks of the first 255 links stay valid while the channel lives.
 *
 * Embedded pictures (cover art):
 *   BASS_ChannelGetTags(handle, BASS_TAG_VP_PICTURE) answers a TAG_VP_PICTURE (cast to const char*)
 *   for the picture the content carries: an ID3v2 APIC/PIC frame, a FLAC PICTURE block, a Vorbis
 *   comment METADATA_BLOCK_PICTURE, an MP4 "covr" atom, or whatever a plugin's container holds. Of
 *   several, the front cover (type 3) wins, else the first. `mime` is never NULL: the type the file
 *   declares ("image/jpeg"), an ID3v2.2 format turned into one ("JPG" as "image/jpeg"), or "" when
 *   nothing says; `type` is the ID3v2/FLAC picture type (0 other, 3 front cover, 4 back cover...).
 *   `data` holds `length` bytes, owned by the channel and valid until it is freed. Pictures over
 *   BASS_VP_PICTURE_MAX bytes, and frames that are cut short, compressed or encrypted, are passed
 *   over, so a hostile file costs no more memory than that.
 *   Errors: BASS_ERROR_HANDLE, BASS_ERROR_NOTAVAIL (no picture).
 *
 * Loudness correction (ReplayGain and the like):
 *   BASS_ChannelSetAttribute(handle, BASS_ATTRIB_VP_GAIN, dB) scales what the channel makes heard by
 *   10^(dB/20), on top of BASS_ATTRIB_VOL and separate from it: the volume reads back as set, so a
 *   player's volume control stays the user's. 0 (the default) leaves the sound as decoded; values
 *   are clamped to VP_GAIN_MIN_DB..VP_GAIN_MAX_DB; NaN fails with BASS_ERROR_ILLPARAM. Applied where
 *   the volume is (mixing to the device; not to BASS_ChannelGetData of a decoding channel), heard at
 *   once like a volume change. Each channel has its own, so a channel linked by
 *   BASS_VP_ChannelSetNext plays with the gain it was given. A sum above full scale is clipped by
 *   the output; callers keep peak x gain within 1 where they know the peak.
 *
 * Outputs and devices:
 *   Device 0 is "No sound". Device 1 ("Default", also -1) opens the first output that works, in
 *   this order: PipeWire, PulseAudio, ALSA "default". The devices after it are those of each output
 *   in the same order (a sound server's default sink, then the ALSA PCMs). While device 1 is
 *   initialised, BASS_GetDeviceInfo(1).driver names the output it opened ("pipewire", "pulse" or
 *   the ALSA PCM name).
 *   The output keeps about BASS_CONFIG_DEV_BUFFER ms of sound queued (default 1000) and tops it up
 *   every BASS_CONFIG_UPDATEPERIOD ms (default 250, at most half the buffer; PulseAudio every half
 *   buffer, since each write wakes the server). What changes the sound (stop, pause, play, seek,
 *   volume and pan) is heard soon whatever the buffer: the output keeps the next 20 ms it holds
 *   (PulseAudio 35 ms, for the error of its clock; PipeWire 20 ms beyond the graph's quantum, which
 *   it hands over a whole cycle at a time) and the rest is mixed again (everything is dropped for
 *   BASS_Stop, and on ALSA); the channels go on from where they were heard. A level set at once (BASS_ATTRIB_VOL,
 *   PAN, VP_GAIN, the GVOL configs) ramps there over 5 ms; a channel paused or stopped while it
 *   plays ramps down over 5 ms of its sound (its position ends after them), and one played again
 *   ramps up from silence, so no change clicks. A channel's first sound and a gapless link start
 *   at full level.
 *   When the output fails (the sound server went away, the device was unplugged), the channels
 *   with a BASS_SYNC_DEV_FAIL sync get it once, and the library opens the output again every
 *   VP_REOPEN_INTERVAL_MS until it works; playback then goes on from where it stopped being heard.
 *
 * Test hooks of device 0 ("No sound"), read from the environment at BASS_Init:
 *   VP_NOSOUND_CAPTURE=FILE.wav  device 0 writes exactly what is heard, in the output format (rate,
 *                                8/16 bits, mono/stereo as initialised), to FILE.wav: what is queued
 *                                and then dropped is not heard. The file is finished by BASS_Free and
 *                                at process exit; reopening after a failure goes on in the same file.
 *   VP_NOSOUND_SPEED=N           device 0 runs N times faster than real time (a decimal number;
 *                                0 = as fast as the channels can be decoded). Default 1.
 *   VP_NOSOUND_FAIL=FILE         while FILE exists, device 0 behaves as a lost device: it cannot be
 *                                opened and an open one fails (what it had queued is lost).
 *
 * Causes of errors (what a program tells its user):
 *   BASS_VP_ErrorGetCause(cause) fills `cause` with what is known about the last error of the
 *   calling thread, the one BASS_ErrorGetCode answers, and changes neither. `cause->cause` is one of
 *     BASS_VP_CAUSE_NONE     no cause beyond the code (also after a success); `text` may still
 *                            say more
 *     BASS_VP_CAUSE_SYSTEM   a system call or a system library failed: `sys_error` is its errno
 *                            (ENOENT, EACCES, EISDIR, ECONNREFUSED, ETIMEDOUT, EHOSTUNREACH...)
 *     BASS_VP_CAUSE_UNKNOWN  BASS_ERROR_FILEFORM: no decoder recognised the content (not audio, or
 *                            a format this library does not play)
 *     BASS_VP_CAUSE_DAMAGED  BASS_ERROR_FILEFORM: the content begins as a format this library
 *                            plays (a RIFF/WAVE, FORM/AIFF, fLaC, OggS or ID3 header, an MPEG
 *                            audio frame), but no decoder could read it: cut short or corrupt
 *   `text` is UTF-8 English for a person, "" when there is nothing to add: for BASS_Init the
 *   device or the outputs tried and why each failed ('PipeWire: no server answers; PulseAudio: no
 *   server answers; ALSA "default": cannot be opened'), for BASS_StreamCreateURL an HTTP status
 *   the server answered ("HTTP status 404"). The causes are given by
 *   BASS_StreamCreateFile, BASS_MusicLoad, BASS_StreamCreateURL, BASS_PluginLoad and BASS_Init;
 *   other calls answer BASS_VP_CAUSE_NONE. Answers FALSE (and sets no error) when `cause` is NULL.
 *
 * Plugin interface of this library: see bass_plugin.h where present.
 */
#define VP_NOSOUND_CAPTURE_ENV "VP_NOSOUND_CAPTURE"
#define VP_NOSOUND_SPEED_ENV "VP_NOSOUND_SPEED"
#define VP_NOSOUND_FAIL_ENV "VP_NOSOUND_FAIL"
#define VP_REOPEN_INTERVAL_MS 250

/* Tag type of the embedded picture and its block (see "Embedded pictures" above). */
#define BASS_TAG_VP_PICTURE 0x56500000 /* "VP" in the high word: clear of BASS's and its add-ons' types */
#define BASS_VP_PICTURE_MAX (16u * 1024 * 1024)
typedef struct {
    const char* mime;
    DWORD type;
    DWORD length;
    const void* data;
} TAG_VP_PICTURE;

/* Channel attribute of the extensions: loudness correction in dB (see above). */
#define BASS_ATTRIB_VP_GAIN 0x5650
#define VP_GAIN_MIN_DB (-60.0f)
#define VP_GAIN_MAX_DB 24.0f

/* Error code of the extensions: a BASS_StreamCreateURL given up by BASS_VP_CancelURLOpens. */
#define BASS_VP_ERROR_CANCELLED 1000

/* The cause of the calling thread's last error (see "Causes of errors" above). */
#define BASS_VP_CAUSE_NONE 0
#define BASS_VP_CAUSE_SYSTEM 1
#define BASS_VP_CAUSE_UNKNOWN 2
#define BASS_VP_CAUSE_DAMAGED 3
typedef struct {
    DWORD cause;    /* BASS_VP_CAUSE_... */
    int sys_error;  /* errno with BASS_VP_CAUSE_SYSTEM, else 0 */
    char text[512]; /* UTF-8, "" when nothing more is known */
} BASS_VP_ERRORCAUSE;

VP_BASS_API BOOL BASS_VP_ChannelSetNext(DWORD handle, DWORD next);
VP_BASS_API BOOL BASS_VP_SetOutputProperty(const char* key, const char* value);
VP_BASS_API BOOL BASS_VP_CancelURLOpens(BOOL cancel);
VP_BASS_API BOOL BASS_VP_ErrorGetCause(BASS_VP_ERRORCAUSE* cause);

#ifdef __cplusplus
}
#endif

#endif /* VP_BASS_H */
