// Placeholders for entry points that other parts of the library define (plugins, internet streams).
// They are weak, so the real definition replaces them at link time; each answers BASS_ERROR_NOTAVAIL
// until then. Delete a placeholder once its real definition has landed.
#include "bass.h"
#include "core/errors.h"

extern "C" {

__attribute__((weak)) HPLUGIN BASS_PluginLoad(const char* /*file*/, DWORD /*flags*/) {
    return vbass::fail(BASS_ERROR_NOTAVAIL, 0);
}

__attribute__((weak)) BOOL BASS_PluginFree(HPLUGIN /*handle*/) {
    return vbass::fail(BASS_ERROR_NOTAVAIL, FALSE);
}

__attribute__((weak)) const BASS_PLUGININFO* BASS_PluginGetInfo(HPLUGIN /*handle*/) {
    return vbass::fail(BASS_ERROR_NOTAVAIL, nullptr);
}

__attribute__((weak)) HSTREAM BASS_StreamCreateURL(const char* /*url*/, DWORD /*offset*/, DWORD /*flags*/, DOWNLOADPROC* /*proc*/, void* /*user*/) {
    return vbass::fail(BASS_ERROR_NOTAVAIL, 0);
}

} // extern "C"
