/*
 * Wraps one audio library loaded at run time: the lazily created singleton loads it, checks its
 * version, opens an output device, loads plugin libraries and keeps the set of file suffixes they
 * add, and opens a master volume control. Addresses are classified without touching the disk, by
 * URL scheme, suffix or CUE track marker; probeKind and fileTags open a file as a decode-only
 * channel and free it before returning. init must succeed before plugins load or files are probed.
 * shutDown undoes it in order: plugins are freed first, the device closed before the library is
 * unloaded, and m_plugins and m_pluginHandles stay parallel by index.
 */
#include "soundengine/vse_engine.h"

#include "soundengine/vse_tags.h"

#include "platform/mastervolume.h"
#include "soundengine/vse_bass.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QUrl>

#include <algorithm>
#include <cctype>

using namespace VSE_BassApi;

namespace {
// The suffixes the library plays itself, lower case, streams before modules.
struct BuiltInSuffix
{
    QLatin1String text;
    VSE_SourceKind kind;
};
// Each suffix appears once, so the scan in kindOf matches at most one entry; a plugin suffix equal
// to one of these still wins, because kindOf checks the plugin set first.
constexpr BuiltInSuffix kBuiltInSuffixes[] = {
    {QLatin1String("mp3"), SourceFile}, {QLatin1String("mp2"), SourceFile},
    {QLatin1String("mp1"), SourceFile}, {QLatin1String("ogg"), SourceFile},
    {QLatin1String("wav"), SourceFile}, {QLatin1String("aiff"), SourceFile},
    {QLatin1String("mo3"), SourceModule}, {QLatin1String("it"), SourceModule},
    {QLatin1String("xm"), SourceModule}, {QLatin1String("s3m"), SourceModule},
    {QLatin1String("mtm"), SourceModule}, {QLatin1String("mod"), SourceModule},
    {QLatin1String("umx"), SourceModule}, {QLatin1String("mdz"), SourceModule},
    {QLatin1String("s3z"), SourceModule}, {QLatin1String("xmz"), SourceModule},
    {QLatin1String("itz"), SourceModule},
};

// Whether "://" occurs in the text. A search for the colon alone, then a look at its neighbours:
// QString::contains(QLatin1String) converts its needle on every call, and this runs for every entry
// of a playlist and every file of a folder.
bool containsSchemeMark(const QString& text)
{
    for (int colon = text.indexOf(QLatin1Char(':')); colon >= 0; colon = text.indexOf(QLatin1Char(':'), colon + 1)) {
        if (colon + 2 < text.size() && text.at(colon + 1) == QLatin1Char('/') && text.at(colon + 2) == QLatin1Char('/'))
            return true;
    }
    return false;
}
// A CUE track address: "<sheet>.cue:<track>", with something before the marker. Looked for from
// each colon, as a case-insensitive search for the whole marker is slow and every name without a
// known suffix of a folder walk comes here.
bool hasCueTrackMarker(const QString& address)
{
    // Walks the colons from the last one backwards; colon > 4 leaves at least one character before
    // ".cue". "a.cue:3": the colon at 5 has ".cue" at 1..4, so true. Unlike
    // CueSheet::splitTrackAddress, any colon may match and the text after it is not checked.
    for (int colon = address.lastIndexOf(QLatin1Char(':')); colon > 4; colon = address.lastIndexOf(QLatin1Char(':'), colon - 1)) {
        if (address.midRef(colon - 4, 4).compare(QLatin1String(".cue"), Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

} // namespace

VSE_Engine* VSE_Engine::s_instance = nullptr;

// Created on the first call; the destructor clears s_instance, so a call after deletion makes a
// new engine.
VSE_Engine* VSE_Engine::instance()
{
    if (!s_instance)
        s_instance = new VSE_Engine();
    return s_instance;
}

VSE_Engine::VSE_Engine(QObject* parent)
    : VSE_Object(parent)
    , m_bass(std::make_unique<VSE_Bass>())
{
}

VSE_Engine::~VSE_Engine()
{
    shutDown();
    if (s_instance == this)
        s_instance = nullptr;
}

// Plugins go in reverse so each removeAt leaves the lower indexes valid; a plugin whose free fails
// stays listed. Safe to call again: init calls it first.
void VSE_Engine::shutDown()
{
    for (int i = m_plugins.size() - 1; i >= 0; --i)
        freePlugin(i);
    m_masterVolume.reset();
    // The device's threads run the library's code: close it before that code goes away.
    if (m_initialized)
        m_bass->BASS_Free();
    m_initialized = false;
    m_masterVolumeAvailable = false;
    m_bass->unload();
}

void VSE_Engine::defaultOptions(VSE_EngineOptions* options)
{
    if (options)
        *options = VSE_EngineOptions();
}

bool VSE_Engine::init(const VSE_EngineOptions* options)
{
    shutDown();
    // A failure from an earlier init must not be reported for this one.
    m_failure = VSE_Failure();
    QString problem;
    const QString programFolder =
        QCoreApplication::instance() ? QCoreApplication::applicationDirPath() : QString();
    if (!m_bass->load(programFolder, &problem)) {
        // The report's code alone cannot say which file or symbol was missing.
        qWarning().noquote() << "audio library:" << problem;
        return REPORT_ERROR(ErrorLoadLibrary);
    }

    VSE_EngineOptions wanted;
    if (options)
        wanted = *options;

    m_version = m_bass->BASS_GetVersion();
    // Only the high 16 bits of the version word are compared, so any library whose high half is
    // 0x0204 passes.
    if ((m_version >> 16) != 0x0204)
        return REPORT_ERROR(ErrorLibraryVersion);

    if (wanted.useDefaultDevice)
        m_bass->BASS_SetConfig(CONFIG_DEV_DEFAULT, 1);

    // Set before the output opens, so the stream carries them from its start.
    setOutputProperty("application.name", QLatin1String(kAppName));
    setOutputProperty("application.icon_name", QLatin1String(kAppIconName));
    setOutputProperty("media.role", QStringLiteral("music"));

    DWORD flags = DEVICE_FREQ | DEVICE_LATENCY;
    if (wanted.use8Bits)
        flags |= DEVICE_8BITS;
    if (wanted.useMono)
        flags |= DEVICE_MONO;
    // wanted.device is a number from devices(). The cause text comes from an optional extension
    // function; without it the reason names only the device number.
    if (!m_bass->BASS_Init(wanted.device, DWORD(wanted.frequency), flags, nullptr, nullptr)) {
        VpErrorCause cause{};
        m_failure.cause = VSE_Failure::NoSoundDevice;
        if (m_bass->BASS_VP_ErrorGetCause && m_bass->BASS_VP_ErrorGetCause(&cause) && cause.text[0])
            m_failure.reason = QString::fromUtf8(cause.text);
        else
            m_failure.reason = QStringLiteral("device %1").arg(wanted.device);
        return REPORT_ERROR(ErrorInitialization, m_failure.reason);
    }
    m_initialized = true;

    m_options = wanted;
    // Read back from the library instead of copied from the request, so m_options records the
    // setting in force.
    m_options.useDefaultDevice = m_bass->BASS_GetConfig(CONFIG_DEV_DEFAULT) != 0;

    setUpMasterVolume();
    return true;
}

bool VSE_Engine::setOutputProperty(const char* key, const QString& value)
{
    if (!m_bass->BASS_VP_SetOutputProperty)
        return false;
    const QByteArray bytes = value.toUtf8();
    // bytes outlives the call; an empty value is passed as null instead of as an empty string.
    return m_bass->BASS_VP_SetOutputProperty(key, value.isEmpty() ? nullptr : bytes.constData()) != 0;
}

QList<VSE_DeviceInfo> VSE_Engine::devices() const
{
    QList<VSE_DeviceInfo> list;
    DeviceInfo info{};
    // Numbers are tried from 0 upwards until the library answers false; a library without the
    // function gives an empty list.
    for (DWORD number = 0; m_bass->BASS_GetDeviceInfo && m_bass->BASS_GetDeviceInfo(number, &info);
         ++number) {
        VSE_DeviceInfo device;
        device.number = int(number);
        device.name = QString::fromUtf8(info.name);
        device.driver = QString::fromUtf8(info.driver);
        device.opened = (info.flags & DEVICE_INIT) != 0;
        list << device;
    }
    return list;
}

// Answers an empty string both when the path does not exist and when it cannot be resolved, each
// case with its own error report.
QString VSE_Engine::existingCanonicalPath(const QString& path)
{
    const QFileInfo info(path);
    if (!info.exists()) {
        REPORT_ERROR(ErrorPathNotFound, path);
        return QString();
    }
    const QString canonical = info.canonicalFilePath();
    if (canonical.isEmpty())
        REPORT_ERROR(ErrorResolvePath, path);
    return canonical;
}

bool VSE_Engine::loadPlugin(const QString& path)
{
    // The path is checked before the initialised state, so a missing file reports
    // ErrorPathNotFound even when no library is loaded.
    const QString canonical = existingCanonicalPath(path);
    if (canonical.isEmpty())
        return false;
    // Without an initialised library there is nothing to load into.
    if (!m_initialized)
        return REPORT_ERROR(ErrorInitialization);

    // The path is handed over as UTF-16, which the UNICODE_STRINGS flag tells the library to
    // expect.
    const DWORD handle = m_bass->BASS_PluginLoad(reinterpret_cast<const char*>(canonical.utf16()),
                                                 UNICODE_STRINGS);
    if (!handle) {
        switch (DWORD(m_bass->BASS_ErrorGetCode())) {
        case ERROR_FILEFORM:
            return REPORT_ERROR(ErrorInvalidFormat, path);
        case ERROR_VERSION:
            return REPORT_ERROR(ErrorAlreadyDone, path);
        case ERROR_FILEOPEN:
            return REPORT_ERROR(ErrorOpen, path);
        default:
            return REPORT_ERROR(ErrorUnknown, path);
        }
    }

    const PluginInfo* pluginInfo = m_bass->BASS_PluginGetInfo(handle);
    // A plugin without format information is freed again, so no handle is kept without a matching
    // entry in m_plugins.
    if (!pluginInfo) {
        m_bass->BASS_PluginFree(handle);
        return REPORT_ERROR(ErrorPluginInfo, path);
    }

    VSE_PluginInfo plugin;
    plugin.path = canonical;
    plugin.version = pluginInfo->version;
    for (DWORD i = 0; pluginInfo->formats && i < pluginInfo->formatc; ++i) {
        const PluginForm& form = pluginInfo->formats[i];
        VSE_PluginFormat format;
        format.name = QString::fromUtf8(form.name);
        // A pattern list such as "*.flac;*.fla" becomes "flac" and "fla": mid(2) drops the first
        // two characters of each pattern.
        const QStringList patterns =
            QString::fromUtf8(form.exts).split(QLatin1Char(';'), Qt::SkipEmptyParts);
        for (const QString& pattern : patterns)
            format.extensions << pattern.mid(2).toLower(); // drop "*."
        plugin.formats << format;
    }
    // Both lists grow together; freePlugin relies on index i naming the same plugin in each.
    m_pluginHandles << handle;
    m_plugins << plugin;
    updatePluginSuffixes();
    return true;
}

bool VSE_Engine::loadPlugins(const QString& folder)
{
    const QString canonical = existingCanonicalPath(folder);
    if (canonical.isEmpty())
        return false;

    // Linux's counterpart of "bass?*.dll": the plugin libraries are named libbass<name>.so.
    const QStringList names =
        QDir(canonical).entryList({QStringLiteral("libbass?*.so")}, QDir::Files, QDir::Name);
    bool allLoaded = true;
    for (const QString& name : names)
        allLoaded = loadPlugin(canonical + QLatin1Char('/') + name) && allLoaded;
    return allLoaded;
}

bool VSE_Engine::freePlugin(int index)
{
    // index must be valid for at(); when the library refuses, both lists and the suffix set stay
    // as they were.
    if (!m_bass->BASS_PluginFree || !m_bass->BASS_PluginFree(m_pluginHandles.at(index)))
        return false;
    m_pluginHandles.removeAt(index);
    m_plugins.removeAt(index);
    updatePluginSuffixes();
    return true;
}

void VSE_Engine::updatePluginSuffixes()
{
    // Rebuilt from all loaded plugins after each load or free, so a suffix also claimed by a
    // plugin still loaded survives.
    m_pluginSuffixes.clear();
    for (const VSE_PluginInfo& plugin : qAsConst(m_plugins)) {
        for (const VSE_PluginFormat& format : plugin.formats) {
            for (const QString& extension : format.extensions)
                m_pluginSuffixes.insert(extension);
        }
    }
}

QString VSE_Engine::normalizePath(const QString& address)
{
    const QString path = address.trimmed();
    // The first character rules out most addresses before the comparison of eight.
    if (path.isEmpty() || path.at(0) != QLatin1Char('f') || !path.startsWith(QLatin1String("file:///")))
        return path;
    // Only "file://" goes: the third slash is the root of the POSIX path behind it. Other players
    // write file URLs with escapes (XSPF locations are URIs by definition); decoding only the
    // escapes keeps a "#" or "?" of an unescaped name in the path, where QUrl would cut it off.
    const QByteArray bytes = path.mid(7).toUtf8();
    QByteArray decoded;
    decoded.reserve(bytes.size());
    for (int i = 0; i < bytes.size(); ++i) {
        if (bytes[i] == '%' && i + 2 < bytes.size() && isxdigit(uchar(bytes[i + 1]))
            && isxdigit(uchar(bytes[i + 2]))) {
            decoded += char(bytes.mid(i + 1, 2).toInt(nullptr, 16));
            i += 2;
        } else {
            decoded += bytes[i];
        }
    }
    return QString::fromUtf8(decoded);
}

QStringList VSE_Engine::fileSuffixes() const
{
    QStringList suffixes;
    for (const BuiltInSuffix& builtIn : kBuiltInSuffixes)
        suffixes += builtIn.text;
    for (const VSE_PluginInfo& plugin : m_plugins) {
        for (const VSE_PluginFormat& format : plugin.formats)
            suffixes += format.extensions;
    }
    // Built-in suffixes come first, so removeDuplicates keeps their position for a suffix a plugin
    // repeats.
    suffixes.removeDuplicates();
    return suffixes;
}

namespace {

// What an address names, the plugins' suffixes taken before the built-in lists.
VSE_SourceKind kindOf(const QString& address, const QSet<QString>& pluginSuffixes)
{
    const QString path = VSE_Engine::normalizePath(address);
    // An address with "://" is decided here and never by its suffix; validity is judged on the
    // address as given, not on the normalised path.
    if (containsSchemeMark(path))
        return QUrl(address, QUrl::TolerantMode).isValid() ? SourceUrl : SourceNone;

    // What QFileInfo::suffix gives, the text after the last dot of the file name, lower case. It is
    // lowered into a buffer each thread keeps, so that classifying an entry allocates nothing; a
    // suffix with other than ASCII characters goes through QString::toLower.
    static thread_local QString suffix;
    // resize(0) empties the buffer but keeps its capacity for the next call.
    suffix.resize(0);
    const QChar* const begin = path.constData();
    const QChar* dot = begin + path.size();
    // Stops at the last dot or slash: "/m/Song.MP3" gives "mp3", while "/m/dir.x/file" reaches the
    // slash and has no suffix. "a." has a dot but an empty suffix, so it is treated like no
    // suffix.
    while (dot != begin && dot[-1] != QLatin1Char('.') && dot[-1] != QLatin1Char('/'))
        --dot;
    if (dot != begin && dot[-1] == QLatin1Char('.')) {
        const QChar* const end = begin + path.size();
        suffix.resize(int(end - dot));
        QChar* lower = suffix.data();
        for (const QChar* c = dot; c != end; ++c, ++lower) {
            const ushort code = c->unicode();
            if (code >= 0x80) {
                suffix = path.mid(int(dot - begin)).toLower();
                break;
            }
            *lower = QChar(code >= 'A' && code <= 'Z' ? ushort(code + ('a' - 'A')) : code);
        }
    }
    if (!suffix.isEmpty()) {
        if (!pluginSuffixes.isEmpty() && pluginSuffixes.contains(suffix))
            return SourcePlugin;
        for (const BuiltInSuffix& builtIn : kBuiltInSuffixes) {
            if (builtIn.text.size() == suffix.size()
                && std::equal(builtIn.text.begin(), builtIn.text.end(), suffix.constData(),
                              [](char a, QChar b) { return b.unicode() == uchar(a); }))
                return builtIn.kind;
        }
    }
    // The marker is looked for in the address as given, after no suffix matched, so "disc.cue:3"
    // counts as a file.
    if (hasCueTrackMarker(address))
        return SourceFile;
    return SourceNone;
}

} // namespace

VSE_SourceKind VSE_Engine::sourceKind(const QString& address) const
{
    return kindOf(address, m_pluginSuffixes);
}

VSE_SourceKind VSE_Engine::builtInSourceKind(const QString& address)
{
    // Uses no engine state, so it classifies with the built-in lists alone even before init.
    return kindOf(address, {});
}

VSE_SourceKind VSE_Engine::probeKind(const QString& path) const
{
    // Tries a stream first, then a module, both decode-only; each channel is freed at once, so
    // this only tells which loader accepts the file.
    if (!m_initialized || !m_bass)
        return SourceNone;
    const ushort* name = path.utf16();
    const DWORD flags = UNICODE_STRINGS | DECODE_ONLY;
    if (m_bass->BASS_StreamCreateFile) {
        if (const DWORD stream = m_bass->BASS_StreamCreateFile(0, name, 0, 0, flags)) {
            m_bass->BASS_StreamFree(stream);
            return SourceFile;
        }
    }
    if (m_bass->BASS_MusicLoad) {
        if (const DWORD music = m_bass->BASS_MusicLoad(0, name, 0, 0, flags, 0)) {
            m_bass->BASS_MusicFree(music);
            return SourceModule;
        }
    }
    return SourceNone;
}

VSE_Engine::FileTags VSE_Engine::fileTags(const QString& path, VSE_SourceKind kind) const
{
    FileTags tags;
    if (!m_initialized || !m_bass)
        return tags;
    const VSE_Bass& bass = *m_bass;
    const ushort* name = path.utf16();
    const bool module = kind == SourceModule;
    const DWORD flags = UNICODE_STRINGS | DECODE_ONLY;
    DWORD channel = 0;
    // kind chooses the loader: a module is loaded as music, every other kind as a stream. When the
    // loader fails, opened stays false and all fields are empty.
    if (module && bass.BASS_MusicLoad)
        channel = bass.BASS_MusicLoad(0, name, 0, 0, flags, 0);
    else if (!module && bass.BASS_StreamCreateFile)
        channel = bass.BASS_StreamCreateFile(0, name, 0, 0, flags);
    if (!channel)
        return tags;
    tags.opened = true;
    VSE_Tags::Details details;
    // The callback fetches one tag block by type from the open channel; the channel stays open
    // until after the length is read.
    VSE_Tags::readOpenedTags([&](quint32 type) { return bass.BASS_ChannelGetTags(channel, type); },
                             module, kind != SourceFile, &tags.title, &tags.artist, &details);
    tags.title = VSE_Tags::cleaned(tags.title);
    tags.artist = VSE_Tags::cleaned(tags.artist);
    tags.album = VSE_Tags::cleaned(details.album);
    const QWORD bytes = bass.BASS_ChannelGetLength(channel, POS_BYTE);
    // A length of QWORD(-1) means none is known; seconds then keeps its default.
    if (bytes != QWORD(-1))
        tags.seconds = bass.BASS_ChannelBytes2Seconds(channel, bytes);
    if (module)
        bass.BASS_MusicFree(channel);
    else
        bass.BASS_StreamFree(channel);
    return tags;
}

void VSE_Engine::setUpMasterVolume()
{
    m_masterVolumeAvailable = false;
    m_masterVolume = MasterVolume::create();
    // The codes of the set-up steps, in the order of MasterVolume::Setup.
    static const EngineError kSetupErrors[] = {EngineError(0), ErrorOpenMixer, ErrorAttachMixer,
                                               ErrorRegisterMixer, ErrorLoadMixer,
                                               ErrorNoMasterElement, ErrorMasterVolumeRange};
    const MasterVolume::Setup result = m_masterVolume->open();
    if (result == MasterVolume::Setup::Ok) {
        m_masterVolumeAvailable = true;
        return;
    }
    REPORT_ERROR(kSetupErrors[int(result)]);
    // The object is dropped on failure; the volume functions check m_masterVolumeAvailable before
    // using it.
    m_masterVolume.reset();
}

float VSE_Engine::masterVolume()
{
    if (!m_masterVolumeAvailable) {
        REPORT_ERROR(ErrorNoMasterVolume);
        // -1 marks a failure, as levels set here lie between 0 and 1.
        return -1.0f;
    }
    float volume = 0.0f;
    if (!m_masterVolume->level(&volume)) {
        REPORT_ERROR(ErrorGetMasterVolume);
        return -1.0f;
    }
    return volume;
}

bool VSE_Engine::setMasterVolume(float volume)
{
    if (!m_masterVolumeAvailable)
        return REPORT_ERROR(ErrorNoMasterVolume);
    if (!m_masterVolume->setLevel(std::clamp(volume, 0.0f, 1.0f)))
        return REPORT_ERROR(ErrorSetMasterVolume);
    return true;
}

bool VSE_Engine::changeMasterVolume(float delta)
{
    if (!m_masterVolumeAvailable)
        return REPORT_ERROR(ErrorNoMasterVolume);
    const float current = masterVolume();
    if (current < 0.0f)
        return false; // masterVolume() reported it
    // setMasterVolume clamps the sum: 0.95 + 0.1 is set as 1.0, and 0.05 - 0.1 as 0.
    return setMasterVolume(current + delta);
}
