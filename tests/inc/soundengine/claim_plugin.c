/* A plugin that claims MPEG extensions (and one of its own) but never takes any content, so the
 * engine's source kinds can be tested against a plugin that overrides built-in extensions. */
#include "bass_plugin.h"

#include <stddef.h>

static vbass_plugin_decoder* open_nothing(const vbass_plugin_io* io, uint32_t flags,
                                          vbass_plugin_stream* stream) {
    (void)io;
    (void)flags;
    (void)stream;
    return NULL;
}

static size_t read_nothing(vbass_plugin_decoder* decoder, float* out, size_t frames) {
    (void)decoder;
    (void)out;
    (void)frames;
    return 0;
}

static int64_t no_length(vbass_plugin_decoder* decoder) {
    (void)decoder;
    return -1;
}

static int no_seek(vbass_plugin_decoder* decoder, int64_t frame) {
    (void)decoder;
    (void)frame;
    return 0;
}

static const char* no_tags(vbass_plugin_decoder* decoder, uint32_t type) {
    (void)decoder;
    (void)type;
    return NULL;
}

static void close_nothing(vbass_plugin_decoder* decoder) {
    (void)decoder;
}

static const vbass_plugin_format formats[] = {
    {0x1f100, "Claimed MPEG", "*.MP3;;*.mp2"},
    {0x1f101, "Own format", "*.vpx"},
};

static const vbass_plugin plugin = {
    VBASS_PLUGIN_ABI, 0x00010203, 2, formats,
    open_nothing, read_nothing, no_length, no_seek, no_tags, close_nothing,
};

__attribute__((visibility("default"))) const vbass_plugin* vbass_plugin_entry(void) {
    return &plugin;
}
