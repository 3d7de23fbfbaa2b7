/*
 * Loads the library at run time, trying the program's folder before the system's search path, and
 * resolves every published entry point by name into a table. Typed pointers are then cast from
 * table slots, and the optional extensions are looked up one by one. unload() nulls both the
 * pointers and the table before releasing the library.
 */
#include "soundengine/vse_bass.h"

#include <QDir>

namespace {
// Built from the same list as the EntryPoint enum, so index i names entry Entry_i.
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
        // A single missing published name fails the whole load.
        m_table[i] = m_library.resolve(kEntryNames[i]);
        if (!m_table[i]) {
            if (problem)
                *problem = QString::fromLatin1(kEntryNames[i]);
            return false;
        }
    }
    bindTyped();
// An absent extension resolves to null, which callers test before use.
#define VSE_RESOLVE(name) name = reinterpret_cast<decltype(name)>(m_library.resolve(#name));
    VSE_BASS_EXTENSIONS(VSE_RESOLVE)
#undef VSE_RESOLVE
    return true;
}

void VSE_Bass::unload()
{
    // Assigning a default-constructed base nulls every typed call, extensions included.
    static_cast<VSE_BassCalls&>(*this) = VSE_BassCalls{};
    for (QFunctionPointer& entry : m_table)
        entry = nullptr;
    if (m_library.isLoaded())
        m_library.unload();
}

void VSE_Bass::bindTyped()
{
#define VSE_BIND(name) name = reinterpret_cast<decltype(name)>(m_table[Entry_##name]);
    VSE_BASS_CALLS(VSE_BIND)
#undef VSE_BIND
}
