// Binding to the BASS 2.4 audio library, loaded at run time.
//
// Contract
// - The engine owns the one VSE_Bass; other engine objects reach it through VSE_Engine::bass().
// - load() resolves every name of the published 2.4 interface (the shared list in
//   bass_entrypoints.h) into one table; the typed pointers below are the calls this program makes.
// - The library's extensions (BASS_VP_...) are optional: load() resolves them where the library has
//   them and leaves them null otherwise; callers check them and do without.
//   The library's own header is deliberately not used: the engine speaks only the published
//   interface, so any 2.4 library can stand in. vse_bass_check.cpp compiles these declarations
//   against audio/include/bass.h, so a value or a signature that drifts from it stops the build.
// - The pointers may be called from any thread (the library allows it); load/unload only from the
//   engine's thread while nothing else uses the library.
// - Strings handed over carry BASS_UNICODE and are UTF-16; strings handed back are UTF-8 and stay
//   owned by the library.
#pragma once

#include "bass_entrypoints.h"

#include <QLibrary>
#include <QString>

#include <cstdint>

// Published values of the BASS 2.4 interface that the player uses; vse_bass_check.cpp compares each
// with the header.
namespace VSE_BassApi {
using DWORD = uint32_t;
using QWORD = uint64_t;
using BOOL = int;
using HPLUGIN = DWORD;
using HSYNC = DWORD;
using HCHANNEL = DWORD;

struct PluginForm {
    DWORD ctype;
    const char* name;
    const char* exts; // "*.ext1;*.ext2"
};
struct PluginInfo {
    DWORD version;
    DWORD formatc;
    const PluginForm* formats;
};
using SyncProc = void (*)(HSYNC handle, DWORD channel, DWORD data, void* user);
using DownloadProc = void (*)(const void* buffer, DWORD length, void* user);
struct DeviceInfo {
    const char* name;
    const char* driver;
    DWORD flags;
};

constexpr DWORD ERROR_FILEOPEN = 2;
constexpr DWORD ERROR_ALREADY = 14;
constexpr DWORD ERROR_TIMEOUT = 40;
constexpr DWORD ERROR_FILEFORM = 41;
constexpr DWORD ERROR_VERSION = 43;

constexpr DWORD CONFIG_NET_TIMEOUT = 11;
constexpr DWORD CONFIG_NET_READTIMEOUT = 37;
constexpr DWORD CONFIG_DEV_DEFAULT = 36;
constexpr DWORD CONFIG_DEV_BUFFER = 27;

constexpr DWORD DEVICE_8BITS = 1;
constexpr DWORD DEVICE_MONO = 2;
constexpr DWORD DEVICE_LATENCY = 0x100;
constexpr DWORD DEVICE_FREQ = 0x4000;
// BASS_DEVICEINFO flags
constexpr DWORD DEVICE_ENABLED = 1;
constexpr DWORD DEVICE_DEFAULT = 2;
constexpr DWORD DEVICE_INIT = 4;

constexpr DWORD SAMPLE_8BITS = 1;
constexpr DWORD SAMPLE_MONO = 2;
constexpr DWORD SAMPLE_SOFTWARE = 16;
constexpr DWORD SAMPLE_FLOAT = 256;
constexpr DWORD MUSIC_RAMP = 0x200;
constexpr DWORD MUSIC_RAMPS = 0x400;
constexpr DWORD MUSIC_SURROUND = 0x800;
constexpr DWORD MUSIC_SURROUND2 = 0x1000;
constexpr DWORD MUSIC_FT2MOD = 0x2000;
constexpr DWORD MUSIC_PT1MOD = 0x4000;
constexpr DWORD MUSIC_NONINTER = 0x10000;
constexpr DWORD MUSIC_SINCINTER = 0x800000;
constexpr DWORD UNICODE_STRINGS = 0x80000000; // BASS_UNICODE
constexpr DWORD DECODE_ONLY = 0x200000; // BASS_STREAM_DECODE, BASS_MUSIC_DECODE

constexpr DWORD SYNC_POS = 0;
constexpr DWORD SYNC_END = 2;
constexpr DWORD SYNC_META = 4;
constexpr DWORD SYNC_DEV_FAIL = 14;

constexpr DWORD ACTIVE_STOPPED = 0;

constexpr DWORD POS_BYTE = 0;
constexpr QWORD NO_BYTES = QWORD(-1); // a failed length or position

constexpr DWORD ATTRIB_VOL = 2;
constexpr DWORD ATTRIB_SRC = 8;
// The library's loudness correction in dB (an extension; another library refuses it).
constexpr DWORD ATTRIB_VP_GAIN = 0x5650;

constexpr DWORD TAG_ID3 = 0;
constexpr DWORD TAG_ID3V2 = 1;
constexpr DWORD TAG_OGG = 2;
constexpr DWORD TAG_META = 5;
constexpr DWORD TAG_HTTP = 3;
constexpr DWORD TAG_ICY = 4;
constexpr DWORD TAG_APE = 6;
constexpr DWORD TAG_MP4 = 7;
constexpr DWORD TAG_WMA = 8;
constexpr DWORD TAG_MUSIC_NAME = 0x10000;
// The library's extension: the embedded picture (other 2.4 libraries answer no block for it).
constexpr DWORD TAG_VP_PICTURE = 0x56500000;
struct VpPicture {
    const char* mime; // "" when the file does not say
    DWORD type;       // 3 = front cover
    DWORD length;
    const void* data;
};
// The library's extension: why the last call of this thread failed (BASS_VP_ErrorGetCause).
constexpr DWORD VP_CAUSE_NONE = 0;
constexpr DWORD VP_CAUSE_SYSTEM = 1;  // sysError is the errno
constexpr DWORD VP_CAUSE_UNKNOWN = 2; // no decoder recognised the content
constexpr DWORD VP_CAUSE_DAMAGED = 3; // it looks like audio that no decoder could read
struct VpErrorCause {
    DWORD cause;
    int sysError;
    char text[512]; // UTF-8 English: the device or outputs tried, an HTTP status; "" when none
};
} // namespace VSE_BassApi

// The calls the player makes, typed from the published interface; null while not loaded.
struct VSE_BassCalls {
    using DWORD = VSE_BassApi::DWORD;
    using QWORD = VSE_BassApi::QWORD;
    using BOOL = VSE_BassApi::BOOL;
    BOOL (*BASS_SetConfig)(DWORD option, DWORD value) = nullptr;
    DWORD (*BASS_GetConfig)(DWORD option) = nullptr;
    DWORD (*BASS_GetVersion)() = nullptr;
    int (*BASS_ErrorGetCode)() = nullptr;
    BOOL (*BASS_Init)(int device, DWORD freq, DWORD flags, void* win, const void* dsguid) = nullptr;
    BOOL (*BASS_Free)() = nullptr;
    BOOL (*BASS_GetDeviceInfo)(DWORD device, VSE_BassApi::DeviceInfo* info) = nullptr;
    // A UTF-16 name (UNICODE_STRINGS) goes in as the interface types it: a char pointer here and in
    // BASS_StreamCreateURL.
    DWORD (*BASS_PluginLoad)(const char* file, DWORD flags) = nullptr;
    BOOL (*BASS_PluginFree)(DWORD handle) = nullptr;
    const VSE_BassApi::PluginInfo* (*BASS_PluginGetInfo)(DWORD handle) = nullptr;
    DWORD (*BASS_MusicLoad)(BOOL mem, const void* file, QWORD offset, DWORD length, DWORD flags,
                            DWORD freq) = nullptr;
    BOOL (*BASS_MusicFree)(DWORD handle) = nullptr;
    DWORD (*BASS_StreamCreateFile)(BOOL mem, const void* file, QWORD offset, QWORD length,
                                   DWORD flags) = nullptr;
    DWORD (*BASS_StreamCreateURL)(const char* url, DWORD offset, DWORD flags,
                                  VSE_BassApi::DownloadProc proc, void* user) = nullptr;
    BOOL (*BASS_StreamFree)(DWORD handle) = nullptr;
    QWORD (*BASS_ChannelSeconds2Bytes)(DWORD handle, double pos) = nullptr;
    double (*BASS_ChannelBytes2Seconds)(DWORD handle, QWORD pos) = nullptr;
    DWORD (*BASS_ChannelIsActive)(DWORD handle) = nullptr;
    const char* (*BASS_ChannelGetTags)(DWORD handle, DWORD tags) = nullptr;
    BOOL (*BASS_ChannelUpdate)(DWORD handle, DWORD length) = nullptr;
    BOOL (*BASS_ChannelPlay)(DWORD handle, BOOL restart) = nullptr;
    BOOL (*BASS_ChannelStop)(DWORD handle) = nullptr;
    BOOL (*BASS_ChannelPause)(DWORD handle) = nullptr;
    BOOL (*BASS_ChannelSetAttribute)(DWORD handle, DWORD attrib, float value) = nullptr;
    BOOL (*BASS_ChannelGetAttribute)(DWORD handle, DWORD attrib, float* value) = nullptr;
    QWORD (*BASS_ChannelGetLength)(DWORD handle, DWORD mode) = nullptr;
    BOOL (*BASS_ChannelSetPosition)(DWORD handle, QWORD pos, DWORD mode) = nullptr;
    QWORD (*BASS_ChannelGetPosition)(DWORD handle, DWORD mode) = nullptr;
    DWORD (*BASS_ChannelSetSync)(DWORD handle, DWORD type, QWORD param, VSE_BassApi::SyncProc proc,
                                 void* user) = nullptr;
    BOOL (*BASS_ChannelRemoveSync)(DWORD handle, DWORD sync) = nullptr;

    // Extensions of our library; null when the loaded library lacks them.
    // Links `next` to start in the same mix period as `handle` plays out its last frame; 0 unlinks.
    BOOL (*BASS_VP_ChannelSetNext)(DWORD handle, DWORD next) = nullptr;
    // Sets a property of the sound-server streams ("media.name" ...); a null value removes it.
    BOOL (*BASS_VP_SetOutputProperty)(const char* key, const char* value) = nullptr;
    // TRUE: every BASS_StreamCreateURL still connecting gives up at once, and new ones fail, until
    // called with FALSE.
    BOOL (*BASS_VP_CancelURLOpens)(BOOL cancel) = nullptr;
    // Fills `cause` with why the calling thread's last call failed; changes no error.
    BOOL (*BASS_VP_ErrorGetCause)(VSE_BassApi::VpErrorCause* cause) = nullptr;
};

// Every member of VSE_BassCalls by name: the published calls, bound from the entry-point table, and
// the extensions, looked up one by one. Use: #define X(name) ...  VSE_BASS_CALLS(X)  #undef X
// clang-format off
#define VSE_BASS_CALLS(X) \
    X(BASS_SetConfig) \
    X(BASS_GetConfig) \
    X(BASS_GetVersion) \
    X(BASS_ErrorGetCode) \
    X(BASS_Init) \
    X(BASS_Free) \
    X(BASS_GetDeviceInfo) \
    X(BASS_PluginLoad) \
    X(BASS_PluginFree) \
    X(BASS_PluginGetInfo) \
    X(BASS_MusicLoad) \
    X(BASS_MusicFree) \
    X(BASS_StreamCreateFile) \
    X(BASS_StreamCreateURL) \
    X(BASS_StreamFree) \
    X(BASS_ChannelSeconds2Bytes) \
    X(BASS_ChannelBytes2Seconds) \
    X(BASS_ChannelIsActive) \
    X(BASS_ChannelGetTags) \
    X(BASS_ChannelUpdate) \
    X(BASS_ChannelPlay) \
    X(BASS_ChannelStop) \
    X(BASS_ChannelPause) \
    X(BASS_ChannelSetAttribute) \
    X(BASS_ChannelGetAttribute) \
    X(BASS_ChannelGetLength) \
    X(BASS_ChannelSetPosition) \
    X(BASS_ChannelGetPosition) \
    X(BASS_ChannelSetSync) \
    X(BASS_ChannelRemoveSync)
#define VSE_BASS_EXTENSIONS(X) \
    X(BASS_VP_ChannelSetNext) \
    X(BASS_VP_SetOutputProperty) \
    X(BASS_VP_CancelURLOpens) \
    X(BASS_VP_ErrorGetCause)
// clang-format on

class VSE_Bass : public VSE_BassCalls
{
public:
    enum EntryPoint {
#define X(name) Entry_##name,
        VP_BASS_ENTRY_POINTS(X)
#undef X
        EntryPointCount
    };

    VSE_Bass() = default;
    ~VSE_Bass() { unload(); }
    VSE_Bass(const VSE_Bass&) = delete;
    VSE_Bass& operator=(const VSE_Bass&) = delete;

    // Unloads first if loaded, then loads "bass" from `programFolder` (when given) or else where the
    // system looks, and resolves the whole table and the extensions it finds. On failure `problem` names the file or the first
    // entry point that did not resolve, and the library stays loaded as far as it got.
    bool load(const QString& programFolder, QString* problem = nullptr);
    // Nulls every pointer and unloads.
    void unload();
    bool isLoaded() const { return m_library.isLoaded(); }
    QString fileName() const { return m_library.fileName(); }

private:
    void bindTyped();

    QLibrary m_library;
    QFunctionPointer m_table[EntryPointCount] = {};
};
