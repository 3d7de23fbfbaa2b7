/*
 * Decoder plugins for libbass.so. This interface is our own extension: it is not part of BASS 2.4,
 * whose BASS_PluginLoad / BASS_PluginGetInfo / BASS_PluginFree load libraries that follow it.
 *
 * Shape. A plugin is a shared library named libbass?*.so that exports one C function,
 * VBASS_PLUGIN_ENTRY_NAME, of type vbass_plugin_entry_fn. It answers a pointer to a static
 * vbass_plugin descriptor: the interface version it was built against, its own version, the formats
 * it plays and the decoder operations. The host reads `abi` before anything else and refuses the
 * plugin (BASS_ERROR_VERSION) when it differs from VBASS_PLUGIN_ABI; a library without the entry
 * symbol, or whose descriptor is incomplete (a null operation, no formats, a format without a name
 * or an extension pattern) is refused with BASS_ERROR_FILEFORM.
 *
 * Ownership. The descriptor, its format table and their strings are the plugin's and must stay valid
 * and unchanged while the library is loaded; the host copies what it reports. A decoder handle is
 * made by `open` and ended by `close`, exactly once. Tag blocks answered by `tags` belong to the
 * decoder and stay valid until `close`. Neither side frees memory the other allocated.
 *
 * Changing tags. Content whose comments change while it plays (a new link of a chained Ogg stream,
 * as internet radio starts one per song) answers its BASS_TAG_OGG block at a new address once a
 * `read` has passed into the new part; the host then fires the channel's BASS_SYNC_OGG_CHANGE and
 * BASS_SYNC_META syncs. The earlier blocks stay valid as well.
 *
 * Input. A decoder reads its bytes only through the vbass_plugin_io callbacks, so local files, the
 * caller's memory and internet streams take one path. `size` answers -1 for a source that cannot
 * seek (a live stream); `read` may then block until data arrives or the host's time-out passes. The
 * callbacks may be called only from inside a call of the decoder that was opened with them.
 *
 * Threads. `open` may run on any thread, also for several sources at once. Calls on one decoder
 * handle never overlap (the host serialises them), but different handles may be used on different
 * threads at the same time: a plugin keeps no shared mutable state without its own lock.
 *
 * Errors. Nothing crosses this boundary as an exception or a signal: the plugin catches everything.
 * `open` answers null when the content is not one of its formats or is broken; the host then tries
 * other decoders and finally reports BASS_ERROR_FILEFORM. `read` answering fewer frames than asked
 * means the end of the content (or a decoding failure, which ends the stream as well).
 *
 * Units. Frames are one sample for every channel; positions and lengths count frames at the
 * decoder's own rate. Samples are 32-bit floats, interleaved, nominal range -1..1. Strings are UTF-8.
 */
#ifndef VBASS_PLUGIN_H
#define VBASS_PLUGIN_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Raised on any change of the descriptor or of the meaning of an operation. */
#define VBASS_PLUGIN_ABI 1u
#define VBASS_PLUGIN_ENTRY_NAME "vbass_plugin_entry"

/* Content types of the formats plugins add, with the values BASS's add-ons publish for them. */
#ifndef BASS_CTYPE_STREAM_WMA
#define BASS_CTYPE_STREAM_WMA 0x10300
#define BASS_CTYPE_STREAM_WV 0x10500
#define BASS_CTYPE_STREAM_APE 0x10700
#define BASS_CTYPE_STREAM_FLAC 0x10900
#define BASS_CTYPE_STREAM_FLAC_OGG 0x10901
#define BASS_CTYPE_STREAM_MPC 0x10a00
#define BASS_CTYPE_STREAM_AAC 0x10b00
#define BASS_CTYPE_STREAM_MP4 0x10b01
#define BASS_CTYPE_STREAM_SPX 0x10c00
#define BASS_CTYPE_STREAM_ALAC 0x10e00
#define BASS_CTYPE_STREAM_TTA 0x10f00
#define BASS_CTYPE_STREAM_AC3 0x11000
#define BASS_CTYPE_STREAM_OPUS 0x11200
#endif

typedef struct vbass_plugin_io {
    void* user; /* handed back to every callback */
    /* Copies up to `bytes` bytes; answers how many, 0 at the end of the data or on failure. */
    size_t (*read)(void* user, void* buffer, size_t bytes);
    /* Moves to an absolute byte offset; non-zero on success. */
    int (*seek)(void* user, uint64_t offset);
    uint64_t (*tell)(void* user);
    /* Total bytes, or -1 when the source cannot seek (a live stream). */
    int64_t (*size)(void* user);
} vbass_plugin_io;

typedef struct vbass_plugin_format {
    uint32_t ctype;   /* BASS_CTYPE_* value its streams report */
    const char* name; /* shown to people, e.g. "FLAC" */
    const char* exts; /* file name patterns, e.g. "*.flac;*.fla" */
} vbass_plugin_format;

typedef struct vbass_plugin_stream {
    uint32_t rate;     /* Hz */
    uint32_t channels; /* 1 or more */
    uint32_t ctype;    /* BASS_CTYPE_* of this content */
} vbass_plugin_stream;

typedef struct vbass_plugin_decoder vbass_plugin_decoder; /* opaque, the plugin's */

typedef struct vbass_plugin {
    uint32_t abi;     /* VBASS_PLUGIN_ABI; the host reads this first */
    uint32_t version; /* the plugin's own, as BASS_PluginGetInfo reports it: 0xAABBCCDD = A.B.C.D */
    uint32_t format_count;
    const vbass_plugin_format* formats;

    /* Opens a decoder over `io`, which starts at the content's first byte and outlives the
     * decoder. `flags` are the BASS_SAMPLE_* / BASS_STREAM_* flags of the creating call (a plugin
     * may ignore them). Fills `stream` and answers a handle, or null when it does not claim the
     * content. */
    vbass_plugin_decoder* (*open)(const vbass_plugin_io* io, uint32_t flags, vbass_plugin_stream* stream);
    /* Decodes up to `frames` frames into `out` (frames * channels floats). */
    size_t (*read)(vbass_plugin_decoder* decoder, float* out, size_t frames);
    /* Length in frames, or -1 when unknown. */
    int64_t (*length)(vbass_plugin_decoder* decoder);
    /* Moves to the exact frame; non-zero on success, 0 when the source cannot seek or the frame is
     * past the end (the position is then unspecified until the next successful seek). */
    int (*seek)(vbass_plugin_decoder* decoder, int64_t frame);
    /* The tag block of BASS_TAG_* `type` in the layout BASS_ChannelGetTags documents, or null. */
    const char* (*tags)(vbass_plugin_decoder* decoder, uint32_t type);
    void (*close)(vbass_plugin_decoder* decoder);
} vbass_plugin;

typedef const vbass_plugin* (*vbass_plugin_entry_fn)(void);

#ifdef __cplusplus
}
#endif

#endif /* VBASS_PLUGIN_H */
