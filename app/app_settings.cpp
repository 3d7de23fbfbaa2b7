#include "app_settings.h"

#include "app.h"
#include "app_actions.h"
#include "soundengine/vse_sound.h"

#include <QFileInfo>
#include <QSettings>
#include <QVariant>

#include <algorithm>
#include <cmath>

namespace {

enum class Source { File, CommandLine };

// Every fallback of a value that does not convert is its default: the member initialisers of
// app_settings.h, read from here.
const AppSettings& defaults()
{
    static const AppSettings settings;
    return settings;
}

// A settings file says false with "", "0" or "false". On the command line a switch has one of two
// rules, named per key below: turned off only by "0", or turned on only by "1" ("true"/"false" are
// already 1/0 there). The rule is not the default: unlimited-playlists is on by default yet turned
// on only by "1".
enum CommandLineRule { OffOnlyBy0, OnOnlyBy1 };

template <bool AppSettings::*field, CommandLineRule rule>
void setBool(AppSettings& s, const QString& text, Source source)
{
    if (source == Source::File)
        s.*field = QVariant(text).toBool();
    else
        s.*field = rule == OffOnlyBy0 ? text != QLatin1String("0") : text == QLatin1String("1");
}

template <qint32 AppSettings::*field>
void setInt(AppSettings& s, const QString& text, Source)
{
    bool ok = false;
    const qint32 value = text.toInt(&ok);
    s.*field = ok ? value : defaults().*field;
}

template <quint32 AppSettings::*field>
void setUInt(AppSettings& s, const QString& text, Source)
{
    bool ok = false;
    const quint32 value = text.toUInt(&ok);
    s.*field = ok ? value : defaults().*field;
}

template <Qt::KeyboardModifiers AppSettings::*field>
void setModifiers(AppSettings& s, const QString& text, Source)
{
    s.*field = AppSettings::parseModifiers(text);
}

// An unsigned number stored narrower: the stored width keeps only the low bits of a larger one.
template <typename Narrow, Narrow AppSettings::*field>
void setNarrowUInt(AppSettings& s, const QString& text, Source)
{
    bool ok = false;
    const quint32 value = text.toUInt(&ok);
    s.*field = ok ? static_cast<Narrow>(value) : defaults().*field;
}

// 0 would mean no limit to the library and an instant failure to the pre-fetch; ten minutes is
// already more than anyone waits for a station.
void setNetTimeout(AppSettings& s, const QString& text, Source)
{
    bool ok = false;
    const quint32 value = text.toUInt(&ok);
    s.netTimeout = ok && value > 0 ? qMin<quint32>(value, 600000) : defaults().netTimeout;
}

// A day is more than anyone leaves a silent player waiting for a station.
void setReconnectMinutes(AppSettings& s, const QString& text, Source)
{
    bool ok = false;
    const quint32 value = text.toUInt(&ok);
    s.reconnectMinutes = ok ? qMin<quint32>(value, 24 * 60) : defaults().reconnectMinutes;
}

void setShuffle(AppSettings& s, const QString& text, Source)
{
    bool ok = false;
    const qint32 value = text.toInt(&ok);
    s.shuffle = ok && (value == 0 || value == 1) ? value : defaults().shuffle;
}

// "nan" and "inf" parse as numbers but would poison every later master volume step.
void setMvolStep(AppSettings& s, const QString& text, Source)
{
    bool ok = false;
    const float value = text.toFloat(&ok);
    s.mvolStep = ok && std::isfinite(value) ? value : defaults().mvolStep;
}

// Past ±24 dB a preamp only clips or silences; NaN and infinities are no level at all.
void setReplayGainPreamp(AppSettings& s, const QString& text, Source)
{
    bool ok = false;
    const float value = text.toFloat(&ok);
    s.replayGainPreamp = ok && std::isfinite(value) ? std::clamp(value, -24.0f, 24.0f)
                                                    : defaults().replayGainPreamp;
}

void setPlaylistsType(AppSettings& s, const QString& text, Source)
{
    const PlaylistFormat format = VSE_Playlist::formatFromName(text);
    s.playlistsType = format == FormatNone ? defaults().playlistsType : format;
}

// An empty address would make every station slot a relative path.
void setStationDirectory(AppSettings& s, const QString& text, Source)
{
    s.stationDirectory = text.isEmpty() ? defaults().stationDirectory : text;
}

// The engine's option words; a word it does not know leaves the default.
template <int AppSettings::*field, int (*fromWord)(const QString&, bool*)>
void setWord(AppSettings& s, const QString& text, Source)
{
    bool matched = false;
    const int value = fromWord(text, &matched);
    s.*field = matched ? value : defaults().*field;
}

struct SettingKey {
    const char* name;
    void (*apply)(AppSettings&, const QString& text, Source source);
};

// In the order the settings file is read.
const SettingKey kKeys[] = {
    {"app-commands", setBool<&AppSettings::appCommands, OffOnlyBy0>},
    {"auto-numlock", setBool<&AppSettings::autoNumlock, OffOnlyBy0>},
    {"auto-resume", setBool<&AppSettings::autoResume, OffOnlyBy0>},
    {"balloons", setBool<&AppSettings::balloons, OffOnlyBy0>},
    {"close-on-stop", setBool<&AppSettings::closeOnStop, OffOnlyBy0>},
    {"device", setInt<&AppSettings::device>},
    {"frequency", setUInt<&AppSettings::frequency>},
    {"index", setInt<&AppSettings::index>},
    {"keys-mm", setBool<&AppSettings::keysMm, OffOnlyBy0>},
    {"keys-num", setBool<&AppSettings::keysNum, OffOnlyBy0>},
    {"log", setBool<&AppSettings::log, OnOnlyBy1>},
    {"min-folder-length", setUInt<&AppSettings::minFolderLength>},
    {"mods-cmd", setModifiers<&AppSettings::modsCmd>},
    {"mods-mm", setModifiers<&AppSettings::modsMm>},
    {"mods-mm2", setModifiers<&AppSettings::modsMm2>},
    {"mods-load", setModifiers<&AppSettings::modsLoad>},
    {"mods-save", setModifiers<&AppSettings::modsSave>},
    {"mvol-step", setMvolStep},
    {"net-timeout", setNetTimeout},
    {"autoload-playlists", setBool<&AppSettings::autoloadPlaylists, OnOnlyBy1>},
    {"playlists-type", setPlaylistsType},
    {"reconnect-minutes", setReconnectMinutes},
    {"replaygain", setWord<&AppSettings::replayGain, &VSE_Sound::replayGainFromWord>},
    {"replaygain-preamp", setReplayGainPreamp},
    {"sample-interpolation", setWord<&AppSettings::sampleInterpolation, &VSE_Sound::interpolationFromWord>},
    {"sample-ramping", setWord<&AppSettings::sampleRamping, &VSE_Sound::rampingFromWord>},
    {"sample-type", setWord<&AppSettings::sampleType, &VSE_Sound::sampleTypeFromWord>},
    {"short-captions", setBool<&AppSettings::shortCaptions, OnOnlyBy1>},
    {"shoutcast-playlists", setBool<&AppSettings::shoutcastPlaylists, OffOnlyBy0>},
    {"shuffle", setShuffle},
    {"station-directory", setStationDirectory},
    {"subdirs", setBool<&AppSettings::subdirs, OffOnlyBy0>},
    {"surround-mode", setWord<&AppSettings::surroundMode, &VSE_Sound::surroundFromWord>},
    {"tracker-emulation", setWord<&AppSettings::trackerEmulation, &VSE_Sound::trackerEmulationFromWord>},
    {"tray-icon", setBool<&AppSettings::trayIcon, OffOnlyBy0>},
    {"type-timeout", setNarrowUInt<quint16, &AppSettings::typeTimeout>},
    {"unlimited-playlists", setBool<&AppSettings::unlimitedPlaylists, OnOnlyBy1>},
    {"use-8bits", setBool<&AppSettings::use8Bits, OnOnlyBy1>},
    {"use-default-device", setBool<&AppSettings::useDefaultDevice, OffOnlyBy0>},
    {"use-mono", setBool<&AppSettings::useMono, OnOnlyBy1>},
    {"use-software", setBool<&AppSettings::useSoftware, OnOnlyBy1>},
    {"volume", setInt<&AppSettings::volume>},
    {"volume-step", setNarrowUInt<quint8, &AppSettings::volumeStep>},
};

const SettingKey* keyNamed(const QString& name)
{
    for (const SettingKey& key : kKeys) {
        if (name == QLatin1String(key.name))
            return &key;
    }
    return nullptr;
}

} // namespace

void AppSettings::readFile(const QString& path)
{
    if (!QFileInfo(path).isFile())
        return;
    QSettings file(path, QSettings::IniFormat);
    file.setIniCodec("UTF-8");
    file.beginGroup(QStringLiteral("config"));
    for (const SettingKey& key : kKeys) {
        const QString name = QLatin1String(key.name);
        if (!file.contains(name))
            continue;
        // An unquoted comma makes QSettings split the value; the setting wants the text as written.
        const QVariant value = file.value(name);
        const QString text = value.type() == QVariant::StringList
                                 ? value.toStringList().join(QLatin1Char(','))
                                 : value.toString();
        key.apply(*this, text, Source::File);
    }
}

int AppSettings::addFlags() const
{
    return (subdirs ? AddSubdirs : 0) | (autoloadPlaylists ? AddAutoloadPlaylists : 0);
}

CommandRequest AppSettings::readCommandLine(const QStringList& arguments)
{
    // A lone command acts on a running player; at start-up only "quit" means anything, and nothing
    // else is read then. Entries get the add flags as they stand at their place in the line, by the
    // same rules as subdirs and autoload-playlists below.
    const CommandRequest request = CommandRequest::read(arguments, addFlags());
    for (const auto& option : request.options) {
        if (const SettingKey* key = keyNamed(option.first))
            key->apply(*this, option.second, Source::CommandLine);
    }
    return request;
}

void AppSettings::derive()
{
    masterVolumeStepFraction = mvolStep / 100.0f;
    volumeStepFraction = volumeStep / 100.0f;
    playlistExtension = VSE_Playlist::formatExtension(playlistsType);
}

int AppSettings::modifierError() const
{
    if (keysNum && ((modsCmd | modsLoad | modsSave) & Qt::ShiftModifier))
        return App::ErrorShiftModifier;
    if (keysMm && ((modsMm | modsMm2) & Qt::ShiftModifier))
        return App::ErrorShiftModifier;
    if (keysNum && (modsCmd == modsLoad || modsCmd == modsSave || modsLoad == modsSave))
        return App::ErrorModifiersOverlap;
    if (keysMm && modsMm == modsMm2)
        return App::ErrorModifiersOverlap;
    return 0;
}

Qt::KeyboardModifiers AppSettings::parseModifiers(const QString& text)
{
    Qt::KeyboardModifiers modifiers = Qt::NoModifier;
    const QStringList words = text.split(QLatin1Char('+'));
    for (const QString& word : words) {
        const QString name = word.trimmed();
        if (name.compare(QLatin1String("CTRL"), Qt::CaseInsensitive) == 0)
            modifiers |= Qt::ControlModifier;
        else if (name.compare(QLatin1String("ALT"), Qt::CaseInsensitive) == 0)
            modifiers |= Qt::AltModifier;
        else if (name.compare(QLatin1String("SHIFT"), Qt::CaseInsensitive) == 0)
            modifiers |= Qt::ShiftModifier;
    }
    return modifiers;
}
