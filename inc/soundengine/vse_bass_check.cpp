// Holds the binding (vse_bass.h) to our library's header at build time: the types, every value the
// player uses, every call's signature and the layout of the structures it reads. The binding does
// not include the header (see vse_bass.h), so without this unit a slip in it would only show as a
// wrong call at run time. Nothing here ends up in the program.
#include "soundengine/vse_bass.h"

#include "bass.h"

#include <cstddef>
#include <type_traits>

namespace {

// The header's type for one of the binding's: the same type, but for the binding's own copies of the
// header's structures, wherever they stand in it (behind pointers, in a signature).
template<class T>
struct InHeader {
    using type = T;
};
template<class T>
using InHeaderT = typename InHeader<T>::type;
template<class T>
struct InHeader<const T> {
    using type = const InHeaderT<T>;
};
template<class T>
struct InHeader<T*> {
    using type = InHeaderT<T>*;
};
template<class R, class... A>
struct InHeader<R(A...)> {
    using type = InHeaderT<R>(InHeaderT<A>...);
};
template<>
struct InHeader<VSE_BassApi::DeviceInfo> {
    using type = BASS_DEVICEINFO;
};
template<>
struct InHeader<VSE_BassApi::PluginInfo> {
    using type = BASS_PLUGININFO;
};
template<>
struct InHeader<VSE_BassApi::PluginForm> {
    using type = BASS_PLUGINFORM;
};
template<>
struct InHeader<VSE_BassApi::VpErrorCause> {
    using type = BASS_VP_ERRORCAUSE;
};

static_assert(std::is_same_v<VSE_BassApi::DWORD, ::DWORD> && std::is_same_v<VSE_BassApi::QWORD, ::QWORD>
              && std::is_same_v<VSE_BassApi::BOOL, ::BOOL> && std::is_same_v<VSE_BassApi::HPLUGIN, ::HPLUGIN>
              && std::is_same_v<VSE_BassApi::HSYNC, ::HSYNC>
              && std::is_same_v<VSE_BassApi::HCHANNEL, ::HCHANNEL>);

#define VSE_SAME_LAYOUT(ours, theirs) \
    static_assert(sizeof(VSE_BassApi::ours) == sizeof(theirs), #ours " and " #theirs " differ in size");
#define VSE_SAME_FIELD(ours, theirs, field) \
    static_assert(offsetof(VSE_BassApi::ours, field) == offsetof(theirs, field) \
                      && std::is_same_v<InHeaderT<decltype(VSE_BassApi::ours::field)>, decltype(theirs::field)>, \
                  #ours "::" #field " differs from " #theirs);
VSE_SAME_LAYOUT(DeviceInfo, BASS_DEVICEINFO)
VSE_SAME_FIELD(DeviceInfo, BASS_DEVICEINFO, name)
VSE_SAME_FIELD(DeviceInfo, BASS_DEVICEINFO, driver)
VSE_SAME_FIELD(DeviceInfo, BASS_DEVICEINFO, flags)
VSE_SAME_LAYOUT(PluginForm, BASS_PLUGINFORM)
VSE_SAME_FIELD(PluginForm, BASS_PLUGINFORM, ctype)
VSE_SAME_FIELD(PluginForm, BASS_PLUGINFORM, name)
VSE_SAME_FIELD(PluginForm, BASS_PLUGINFORM, exts)
VSE_SAME_LAYOUT(PluginInfo, BASS_PLUGININFO)
VSE_SAME_FIELD(PluginInfo, BASS_PLUGININFO, version)
VSE_SAME_FIELD(PluginInfo, BASS_PLUGININFO, formatc)
VSE_SAME_FIELD(PluginInfo, BASS_PLUGININFO, formats)
VSE_SAME_LAYOUT(VpPicture, TAG_VP_PICTURE)
VSE_SAME_FIELD(VpPicture, TAG_VP_PICTURE, mime)
VSE_SAME_FIELD(VpPicture, TAG_VP_PICTURE, type)
VSE_SAME_FIELD(VpPicture, TAG_VP_PICTURE, length)
VSE_SAME_FIELD(VpPicture, TAG_VP_PICTURE, data)
VSE_SAME_LAYOUT(VpErrorCause, BASS_VP_ERRORCAUSE)
VSE_SAME_FIELD(VpErrorCause, BASS_VP_ERRORCAUSE, cause)
static_assert(offsetof(VSE_BassApi::VpErrorCause, sysError) == offsetof(BASS_VP_ERRORCAUSE, sys_error),
              "VpErrorCause.sysError is not where BASS_VP_ERRORCAUSE.sys_error is");
VSE_SAME_FIELD(VpErrorCause, BASS_VP_ERRORCAUSE, text)
#undef VSE_SAME_FIELD
#undef VSE_SAME_LAYOUT

#define VSE_SAME_CALL(name) \
    static_assert(std::is_same_v<decltype(&::name), InHeaderT<decltype(VSE_BassCalls::name)>>, \
                  #name " is typed otherwise in bass.h");
VSE_BASS_CALLS(VSE_SAME_CALL)
VSE_BASS_EXTENSIONS(VSE_SAME_CALL)
#undef VSE_SAME_CALL

// VSE_BassCalls holds nothing but calls, so a call missing from the lists above changes its size.
#define VSE_ONE(name) +1
static_assert(sizeof(VSE_BassCalls)
                  == (0 VSE_BASS_CALLS(VSE_ONE) VSE_BASS_EXTENSIONS(VSE_ONE)) * sizeof(void (*)()),
              "a call of VSE_BassCalls is missing from VSE_BASS_CALLS or VSE_BASS_EXTENSIONS");
#undef VSE_ONE

// NO_BYTES has no name in the header: a QWORD call that fails answers -1.
#define VSE_SAME_VALUE(ours, theirs) static_assert(VSE_BassApi::ours == (theirs), #ours " is not " #theirs);
#define VSE_SAME_NAMED(name) VSE_SAME_VALUE(name, BASS_##name)
VSE_SAME_NAMED(ERROR_FILEOPEN)
VSE_SAME_NAMED(ERROR_ALREADY)
VSE_SAME_NAMED(ERROR_FILEFORM)
VSE_SAME_NAMED(ERROR_TIMEOUT)
VSE_SAME_NAMED(VP_CAUSE_NONE)
VSE_SAME_NAMED(VP_CAUSE_SYSTEM)
VSE_SAME_NAMED(VP_CAUSE_UNKNOWN)
VSE_SAME_NAMED(VP_CAUSE_DAMAGED)
VSE_SAME_NAMED(ERROR_VERSION)
VSE_SAME_NAMED(CONFIG_NET_TIMEOUT)
VSE_SAME_NAMED(CONFIG_DEV_DEFAULT)
VSE_SAME_NAMED(DEVICE_8BITS)
VSE_SAME_NAMED(DEVICE_MONO)
VSE_SAME_NAMED(DEVICE_LATENCY)
VSE_SAME_NAMED(DEVICE_FREQ)
VSE_SAME_NAMED(DEVICE_ENABLED)
VSE_SAME_NAMED(DEVICE_DEFAULT)
VSE_SAME_NAMED(DEVICE_INIT)
VSE_SAME_NAMED(SAMPLE_8BITS)
VSE_SAME_NAMED(SAMPLE_MONO)
VSE_SAME_NAMED(SAMPLE_SOFTWARE)
VSE_SAME_NAMED(SAMPLE_FLOAT)
VSE_SAME_NAMED(MUSIC_RAMP)
VSE_SAME_NAMED(MUSIC_RAMPS)
VSE_SAME_NAMED(MUSIC_SURROUND)
VSE_SAME_NAMED(MUSIC_SURROUND2)
VSE_SAME_NAMED(MUSIC_FT2MOD)
VSE_SAME_NAMED(MUSIC_PT1MOD)
VSE_SAME_NAMED(MUSIC_NONINTER)
VSE_SAME_NAMED(MUSIC_SINCINTER)
VSE_SAME_VALUE(UNICODE_STRINGS, BASS_UNICODE)
VSE_SAME_NAMED(SYNC_POS)
VSE_SAME_NAMED(SYNC_END)
VSE_SAME_NAMED(SYNC_META)
VSE_SAME_NAMED(SYNC_DEV_FAIL)
VSE_SAME_NAMED(ACTIVE_STOPPED)
VSE_SAME_NAMED(POS_BYTE)
VSE_SAME_NAMED(ATTRIB_VOL)
VSE_SAME_NAMED(ATTRIB_SRC)
VSE_SAME_NAMED(ATTRIB_VP_GAIN)
VSE_SAME_NAMED(TAG_ID3)
VSE_SAME_NAMED(TAG_ID3V2)
VSE_SAME_NAMED(TAG_OGG)
VSE_SAME_NAMED(TAG_META)
VSE_SAME_NAMED(TAG_ICY)
VSE_SAME_NAMED(TAG_APE)
VSE_SAME_NAMED(TAG_MP4)
VSE_SAME_NAMED(TAG_WMA)
VSE_SAME_NAMED(TAG_MUSIC_NAME)
VSE_SAME_NAMED(TAG_VP_PICTURE)
#undef VSE_SAME_NAMED
#undef VSE_SAME_VALUE

} // namespace
