#include "soundengine/vse_bass.h"

#include <QDir>

namespace {
const char* const kEntryNames[] = {
#define X(name) #name,
    VP_BASS_ENTRY_POINTS(X)
#undef X
};
static_assert(sizeof(kEntryNames) / sizeof(kEntryNames[0]) == VP_BASS_ENTRY_POINT_COUNT,
              "the entry-point list and its count disagree");
} // namespace

bool VSE_Bass::load(const QString& programFolder, QString* problem)
{
    unload();

    // Our own build of the library sits beside the program; prefer it over any system copy.
    bool loaded = false;
    if (!programFolder.isEmpty()) {
        m_library.setFileName(QDir(programFolder).filePath(QStringLiteral("bass")));
        loaded = m_library.load();
    }
    if (!loaded) {
        m_library.setFileName(QStringLiteral("bass"));
        loaded = m_library.load();
    }
    if (!loaded) {
        if (problem)
            *problem = m_library.errorString();
        return false;
    }

    for (int i = 0; i < EntryPointCount; ++i) {
        m_table[i] = m_library.resolve(kEntryNames[i]);
        if (!m_table[i]) {
            if (problem)
                *problem = QString::fromLatin1(kEntryNames[i]);
            return false;
        }
    }
    bindTyped();
    BASS_VP_ChannelSetNext =
        reinterpret_cast<decltype(BASS_VP_ChannelSetNext)>(m_library.resolve("BASS_VP_ChannelSetNext"));
    BASS_VP_SetOutputProperty = reinterpret_cast<decltype(BASS_VP_SetOutputProperty)>(
        m_library.resolve("BASS_VP_SetOutputProperty"));
    BASS_VP_CancelURLOpens =
        reinterpret_cast<decltype(BASS_VP_CancelURLOpens)>(m_library.resolve("BASS_VP_CancelURLOpens"));
    return true;
}

void VSE_Bass::unload()
{
    static_cast<VSE_BassCalls&>(*this) = VSE_BassCalls{};
    for (QFunctionPointer& entry : m_table)
        entry = nullptr;
    if (m_library.isLoaded())
        m_library.unload();
}

void VSE_Bass::bindTyped()
{
#define VSE_BIND(name) name = reinterpret_cast<decltype(name)>(m_table[Entry_##name]);
    VSE_BIND(BASS_SetConfig)
    VSE_BIND(BASS_GetConfig)
    VSE_BIND(BASS_GetVersion)
    VSE_BIND(BASS_ErrorGetCode)
    VSE_BIND(BASS_Init)
    VSE_BIND(BASS_Free)
    VSE_BIND(BASS_GetDeviceInfo)
    VSE_BIND(BASS_PluginLoad)
    VSE_BIND(BASS_PluginFree)
    VSE_BIND(BASS_PluginGetInfo)
    VSE_BIND(BASS_MusicLoad)
    VSE_BIND(BASS_MusicFree)
    VSE_BIND(BASS_StreamCreateFile)
    VSE_BIND(BASS_StreamCreateURL)
    VSE_BIND(BASS_StreamFree)
    VSE_BIND(BASS_ChannelSeconds2Bytes)
    VSE_BIND(BASS_ChannelBytes2Seconds)
    VSE_BIND(BASS_ChannelIsActive)
    VSE_BIND(BASS_ChannelGetTags)
    VSE_BIND(BASS_ChannelUpdate)
    VSE_BIND(BASS_ChannelPlay)
    VSE_BIND(BASS_ChannelStop)
    VSE_BIND(BASS_ChannelPause)
    VSE_BIND(BASS_ChannelSetAttribute)
    VSE_BIND(BASS_ChannelGetAttribute)
    VSE_BIND(BASS_ChannelGetLength)
    VSE_BIND(BASS_ChannelSetPosition)
    VSE_BIND(BASS_ChannelGetPosition)
    VSE_BIND(BASS_ChannelSetSync)
    VSE_BIND(BASS_ChannelRemoveSync)
#undef VSE_BIND
}
