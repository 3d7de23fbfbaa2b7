/* Plugins that load but do not fit, for the loader's tests. One source, built three ways:
 * TEST_PLUGIN_FAKE        a complete plugin of one format that never claims any content;
 * TEST_PLUGIN_WRONGABI    the same with another interface version;
 * TEST_PLUGIN_INCOMPLETE  a descriptor without its decoder operations. */
#include "bass_plugin.h"

#include <stddef.h>

#if !defined(TEST_PLUGIN_INCOMPLETE)
static vbass_plugin_decoder* open_nothing(const vbass_plugin_io* io, uint32_t flags, vbass_plugin_stream* stream) {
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

#endif

static const vbass_plugin_format formats[] = {
    {0x1f000, "Test format", "*.tst;*.test"},
    {0x1f001, "Other test format", "*.tst2"},
};

#if defined(TEST_PLUGIN_WRONGABI)
#define ABI (VBASS_PLUGIN_ABI + 1)
#else
#define ABI VBASS_PLUGIN_ABI
#endif

static const vbass_plugin plugin = {
    ABI, 0x01020304, 2, formats,
#if defined(TEST_PLUGIN_INCOMPLETE)
    NULL, NULL, NULL, NULL, NULL, NULL,
#else
    open_nothing, read_nothing, no_length, no_seek, no_tags, close_nothing,
#endif
};

__attribute__((visibility("default"))) const vbass_plugin* vbass_plugin_entry(void) {
    return &plugin;
}
