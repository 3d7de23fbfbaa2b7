#include "app_settings.h"

#include "app.h"
#include "app_actions.h"
#include "iodevices.h"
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
// on only by "1". Every text is a value of a switch.
enum CommandLineRule { OffOnlyBy0, OnOnlyBy1 };

// Each setter applies `text` and answers whether it was a value of the key; a text that is none
// leaves the default (the command line refuses it before anything starts).
template <bool AppSettings::*field, CommandLineRule rule>
bool setBool(AppSettings& s, const QString& text, Source source)
{
    if (source == Source::File)
        s.*field = QVariant(text).toBool();
    else
        s.*field = rule == OffOnlyBy0 ? text != QLatin1String("0") : text == QLatin1String("1");
    return true;
}

template <bool AppSettings::*field>
QString showBool(const AppSettings& s)
{
    return QString::number(int(s.*field));
}

template <typename Number, Number AppSettings::*field>
QString showNumber(const AppSettings& s)
{
    return QString::number(s.*field);
}

template <qint32 AppSettings::*field>
bool setInt(AppSettings& s, const QString& text, Source)
{
    bool ok = false;
    const qint32 value = text.toInt(&ok);
    s.*field = ok ? value : defaults().*field;
    return ok;
}

template <quint32 AppSettings::*field>
bool setUInt(AppSettings& s, const QString& text, Source)
{
    bool ok = false;
    const quint32 value = text.toUInt(&ok);
    s.*field = ok ? value : defaults().*field;
    return ok;
}

template <Qt::KeyboardModifiers AppSettings::*field>
bool setModifiers(AppSettings& s, const QString& text, Source)
{
    bool ok = false;
    s.*field = AppSettings::parseModifiers(text, &ok);
    return ok;
}

template <Qt::KeyboardModifiers AppSettings::*field>
QString showModifiers(const AppSettings& s)
{
    QStringList words;
    if (s.*field & Qt::ControlModifier)
        words << QStringLiteral("CTRL");
    if (s.*field & Qt::AltModifier)
        words << QStringLiteral("ALT");
    if (s.*field & Qt::ShiftModifier)
        words << QStringLiteral("SHIFT");
    return words.join(QLatin1Char('+'));
}

// An unsigned number stored narrower: the stored width keeps only the low bits of a larger one.
template <typename Narrow, Narrow AppSettings::*field>
bool setNarrowUInt(AppSettings& s, const QString& text, Source)
{
    bool ok = false;
    const quint32 value = text.toUInt(&ok);
    s.*field = ok ? static_cast<Narrow>(value) : defaults().*field;
    return ok;
}

// 0 would mean no limit to the library and an instant failure to the pre-fetch; ten minutes is
// already more than anyone waits for a station.
bool setNetTimeout(AppSettings& s, const QString& text, Source)
{
    bool ok = false;
    const quint32 value = text.toUInt(&ok);
    ok = ok && value > 0;
    s.netTimeout = ok ? qMin<quint32>(value, 600000) : defaults().netTimeout;
    return ok;
}

// A day is more than anyone leaves a silent player waiting for a station.
bool setReconnectMinutes(AppSettings& s, const QString& text, Source)
{
    bool ok = false;
    const quint32 value = text.toUInt(&ok);
    s.reconnectMinutes = ok ? qMin<quint32>(value, 24 * 60) : defaults().reconnectMinutes;
    return ok;
}

bool setShuffle(AppSettings& s, const QString& text, Source)
{
    bool ok = false;
    const qint32 value = text.toInt(&ok);
    ok = ok && value >= -1 && value <= 1;
    s.shuffle = ok ? value : defaults().shuffle;
    return ok;
}

// "nan" and "inf" parse as numbers but would poison every later master volume step.
bool setMvolStep(AppSettings& s, const QString& text, Source)
{
    bool ok = false;
    const float value = text.toFloat(&ok);
    ok = ok && std::isfinite(value);
    s.mvolStep = ok ? value : defaults().mvolStep;
    return ok;
}

// Past ±24 dB a preamp only clips or silences; NaN and infinities are no level at all.
bool setReplayGainPreamp(AppSettings& s, const QString& text, Source)
{
    bool ok = false;
    const float value = text.toFloat(&ok);
    ok = ok && std::isfinite(value);
    s.replayGainPreamp = ok ? std::clamp(value, -24.0f, 24.0f) : defaults().replayGainPreamp;
    return ok;
}

bool setPlaylistsType(AppSettings& s, const QString& text, Source)
{
    const PlaylistFormat format = VSE_Playlist::formatFromName(text);
    s.playlistsType = format == FormatNone ? defaults().playlistsType : format;
    return format != FormatNone;
}

QString showPlaylistsType(const AppSettings& s)
{
    return VSE_Playlist::formatName(s.playlistsType);
}

// An empty address would make every station slot a relative path.
bool setStationDirectory(AppSettings& s, const QString& text, Source)
{
    s.stationDirectory = text.isEmpty() ? defaults().stationDirectory : text;
    return !text.isEmpty();
}

QString showStationDirectory(const AppSettings& s)
{
    return s.stationDirectory;
}

// A free text; empty gives the default (an address) or nothing (a key).
template <QString AppSettings::*field>
bool setText(AppSettings& s, const QString& text, Source)
{
    s.*field = text.isEmpty() ? defaults().*field : text;
    return true;
}

template <QString AppSettings::*field>
QString showText(const AppSettings& s)
{
    return s.*field;
}

// Tokens, keys and secrets are never shown, not even as the usage page's defaults.
QString showNothing(const AppSettings&)
{
    return QString();
}

// The engine's option words; a word it does not know leaves the default.
template <int AppSettings::*field, int (*fromWord)(const QString&, bool*)>
bool setWord(AppSettings& s, const QString& text, Source)
{
    bool matched = false;
    const int value = fromWord(text, &matched);
    s.*field = matched ? value : defaults().*field;
    return matched;
}

template <int AppSettings::*field, int (*fromWord)(const QString&, bool*)>
QString showWord(const AppSettings& s)
{
    return VSE_Sound::settingWordOf(fromWord, s.*field);
}

// The values a key offers to choose from, for the shells' completions; numbers and addresses offer
// none.
QStringList noWords()
{
    return {};
}

QStringList boolWords()
{
    return {QStringLiteral("0"), QStringLiteral("1")};
}

QStringList modifierWords()
{
    return {QStringLiteral("CTRL"), QStringLiteral("ALT"), QStringLiteral("CTRL+ALT")};
}

QStringList playlistsTypeWords()
{
    // The formats a slot can be saved in.
    QStringList words;
    for (int format = FormatASX; format <= FormatWPL; ++format)
        words << VSE_Playlist::formatName(PlaylistFormat(format));
    return words;
}

template <int (*fromWord)(const QString&, bool*)>
QStringList engineWords()
{
    return VSE_Sound::settingWordsOf(fromWord);
}

struct SettingKey {
    const char* name;
    bool (*apply)(AppSettings&, const QString& text, Source source);
    QString (*show)(const AppSettings&); // the value as the key takes it
    QStringList (*words)();              // the values to choose from; none for a free value
};

#define VP_BOOL(field, rule) setBool<&AppSettings::field, rule>, showBool<&AppSettings::field>, boolWords
#define VP_NUMBER(setter, type, field) setter<&AppSettings::field>, showNumber<type, &AppSettings::field>, noWords
#define VP_MODS(field) setModifiers<&AppSettings::field>, showModifiers<&AppSettings::field>, modifierWords
#define VP_WORD(field, fromWord) \
    setWord<&AppSettings::field, fromWord>, showWord<&AppSettings::field, fromWord>, engineWords<fromWord>

// In the order the settings file is read.
const SettingKey kKeys[] = {
    {"app-commands", VP_BOOL(appCommands, OffOnlyBy0)},
    {"auto-numlock", VP_BOOL(autoNumlock, OffOnlyBy0)},
    {"auto-resume", VP_BOOL(autoResume, OffOnlyBy0)},
    {"balloons", VP_BOOL(balloons, OffOnlyBy0)},
    {"close-on-stop", VP_BOOL(closeOnStop, OffOnlyBy0)},
    {"device", VP_NUMBER(setInt, qint32, device)},
    {"frequency", VP_NUMBER(setUInt, quint32, frequency)},
    {"index", VP_NUMBER(setInt, qint32, index)},
    {"keys-mm", VP_BOOL(keysMm, OffOnlyBy0)},
    {"keys-num", VP_BOOL(keysNum, OffOnlyBy0)},
    {"lastfm-api-key", setText<&AppSettings::lastfmApiKey>, showNothing, noWords},
    {"lastfm-api-secret", setText<&AppSettings::lastfmApiSecret>, showNothing, noWords},
    {"lastfm-url", setText<&AppSettings::lastfmUrl>, showText<&AppSettings::lastfmUrl>, noWords},
    {"listenbrainz-token", setText<&AppSettings::listenbrainzToken>, showNothing, noWords},
    {"listenbrainz-url", setText<&AppSettings::listenbrainzUrl>, showText<&AppSettings::listenbrainzUrl>, noWords},
    {"log", VP_BOOL(log, OnOnlyBy1)},
    {"min-folder-length", VP_NUMBER(setUInt, quint32, minFolderLength)},
    {"mods-cmd", VP_MODS(modsCmd)},
    {"mods-mm", VP_MODS(modsMm)},
    {"mods-mm2", VP_MODS(modsMm2)},
    {"mods-load", VP_MODS(modsLoad)},
    {"mods-save", VP_MODS(modsSave)},
    {"mvol-step", setMvolStep, showNumber<float, &AppSettings::mvolStep>, noWords},
    {"net-timeout", setNetTimeout, showNumber<quint32, &AppSettings::netTimeout>, noWords},
    {"autoload-playlists", VP_BOOL(autoloadPlaylists, OnOnlyBy1)},
    {"playlists-type", setPlaylistsType, showPlaylistsType, playlistsTypeWords},
    {"reconnect-minutes", setReconnectMinutes, showNumber<quint32, &AppSettings::reconnectMinutes>, noWords},
    {"replaygain", VP_WORD(replayGain, &VSE_Sound::replayGainFromWord)},
    {"replaygain-preamp", setReplayGainPreamp, showNumber<float, &AppSettings::replayGainPreamp>, noWords},
    {"sample-interpolation", VP_WORD(sampleInterpolation, &VSE_Sound::interpolationFromWord)},
    {"sample-ramping", VP_WORD(sampleRamping, &VSE_Sound::rampingFromWord)},
    {"sample-type", VP_WORD(sampleType, &VSE_Sound::sampleTypeFromWord)},
    {"scrobble-radio", VP_BOOL(scrobbleRadio, OnOnlyBy1)},
    {"short-captions", VP_BOOL(shortCaptions, OnOnlyBy1)},
    {"shoutcast-playlists", VP_BOOL(shoutcastPlaylists, OffOnlyBy0)},
    {"shuffle", setShuffle, showNumber<qint32, &AppSettings::shuffle>, [] { return QStringList{QStringLiteral("-1"), QStringLiteral("0"), QStringLiteral("1")}; }},
    {"station-directory", setStationDirectory, showStationDirectory, noWords},
    {"subdirs", VP_BOOL(subdirs, OffOnlyBy0)},
    {"surround-mode", VP_WORD(surroundMode, &VSE_Sound::surroundFromWord)},
    {"tracker-emulation", VP_WORD(trackerEmulation, &VSE_Sound::trackerEmulationFromWord)},
    {"tray-icon", VP_BOOL(trayIcon, OffOnlyBy0)},
    {"type-timeout", setNarrowUInt<quint16, &AppSettings::typeTimeout>, showNumber<quint16, &AppSettings::typeTimeout>, noWords},
    {"unlimited-playlists", VP_BOOL(unlimitedPlaylists, OnOnlyBy1)},
    {"use-8bits", VP_BOOL(use8Bits, OnOnlyBy1)},
    {"use-default-device", VP_BOOL(useDefaultDevice, OffOnlyBy0)},
    {"use-mono", VP_BOOL(useMono, OnOnlyBy1)},
    {"use-software", VP_BOOL(useSoftware, OnOnlyBy1)},
    {"volume", VP_NUMBER(setInt, qint32, volume)},
    {"volume-curve", VP_WORD(volumeCurve, &VSE_Sound::volumeCurveFromWord)},
    {"volume-step", setNarrowUInt<quint8, &AppSettings::volumeStep>, showNumber<quint8, &AppSettings::volumeStep>, noWords},
};

#undef VP_BOOL
#undef VP_NUMBER
#undef VP_MODS
#undef VP_WORD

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
    DataFile::IniSnapshot snapshot(path);
    QSettings& file = snapshot.settings();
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

Qt::KeyboardModifiers AppSettings::parseModifiers(const QString& text, bool* ok)
{
    Qt::KeyboardModifiers modifiers = Qt::NoModifier;
    bool allKnown = true;
    const QStringList words = text.split(QLatin1Char('+'));
    for (const QString& word : words) {
        const QString name = word.trimmed();
        if (name.compare(QLatin1String("CTRL"), Qt::CaseInsensitive) == 0)
            modifiers |= Qt::ControlModifier;
        else if (name.compare(QLatin1String("ALT"), Qt::CaseInsensitive) == 0)
            modifiers |= Qt::AltModifier;
        else if (name.compare(QLatin1String("SHIFT"), Qt::CaseInsensitive) == 0)
            modifiers |= Qt::ShiftModifier;
        else if (!name.isEmpty() || words.size() > 1)
            allKnown = false;
    }
    if (ok)
        *ok = allKnown;
    return modifiers;
}

bool AppSettings::isKey(const QString& name)
{
    return keyNamed(name) != nullptr;
}

bool AppSettings::fitsKey(const QString& name, const QString& value)
{
    const SettingKey* key = keyNamed(name);
    AppSettings scratch;
    return key && key->apply(scratch, value, Source::CommandLine);
}

QStringList AppSettings::keys()
{
    QStringList names;
    for (const SettingKey& key : kKeys)
        names << QLatin1String(key.name);
    return names;
}

QStringList AppSettings::valueWords(const QString& name)
{
    const SettingKey* key = keyNamed(name);
    return key ? key->words() : QStringList();
}

QStringList AppSettings::keyValues() const
{
    QStringList values;
    for (const SettingKey& key : kKeys)
        values << QLatin1String(key.name) + QLatin1Char('=') + key.show(*this);
    return values;
}

const AppSettings& AppSettings::defaultSettings()
{
    return defaults();
}
