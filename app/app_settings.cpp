#include "app_settings.h"

#include "app.h"

#include <QFileInfo>
#include <QSettings>
#include <QVariant>

#include <cmath>

namespace {

enum class Source { File, CommandLine };

// A settings file says false with "", "0" or "false"; on the command line a default-on switch is
// turned off only by "0", a default-off one on only by "1" ("true"/"false" are already 1/0 there).
template <bool AppSettings::*field, bool offOnlyByZero>
void setBool(AppSettings& s, const QString& text, Source source)
{
    if (source == Source::File)
        s.*field = QVariant(text).toBool();
    else
        s.*field = offOnlyByZero ? text != QLatin1String("0") : text == QLatin1String("1");
}

template <qint32 AppSettings::*field, qint32 fallback>
void setInt(AppSettings& s, const QString& text, Source)
{
    bool ok = false;
    const qint32 value = text.toInt(&ok);
    s.*field = ok ? value : fallback;
}

template <quint32 AppSettings::*field, quint32 fallback>
void setUInt(AppSettings& s, const QString& text, Source)
{
    bool ok = false;
    const quint32 value = text.toUInt(&ok);
    s.*field = ok ? value : fallback;
}

template <Qt::KeyboardModifiers AppSettings::*field>
void setModifiers(AppSettings& s, const QString& text, Source)
{
    s.*field = AppSettings::parseModifiers(text);
}

// The stored width keeps only the low bits of a larger number.
void setTypeTimeout(AppSettings& s, const QString& text, Source)
{
    bool ok = false;
    const quint32 value = text.toUInt(&ok);
    s.typeTimeout = ok ? static_cast<quint16>(value) : quint16(1000);
}

// 0 would mean no limit to the library and an instant failure to the pre-fetch; ten minutes is
// already more than anyone waits for a station.
void setNetTimeout(AppSettings& s, const QString& text, Source)
{
    bool ok = false;
    const quint32 value = text.toUInt(&ok);
    s.netTimeout = ok && value > 0 ? qMin<quint32>(value, 600000) : 5000;
}

void setVolumeStep(AppSettings& s, const QString& text, Source)
{
    bool ok = false;
    const quint32 value = text.toUInt(&ok);
    s.volumeStep = ok ? static_cast<quint8>(value) : quint8(5);
}

void setShuffle(AppSettings& s, const QString& text, Source)
{
    bool ok = false;
    const qint32 value = text.toInt(&ok);
    s.shuffle = ok && (value == 0 || value == 1) ? value : -1;
}

// "nan" and "inf" parse as numbers but would poison every later master volume step.
void setMvolStep(AppSettings& s, const QString& text, Source)
{
    bool ok = false;
    const float value = text.toFloat(&ok);
    s.mvolStep = ok && std::isfinite(value) ? value : 5.0f;
}

void setPlaylistsType(AppSettings& s, const QString& text, Source)
{
    const PlaylistFormat format = VSE_Playlist::formatFromName(text);
    s.playlistsType = format == FormatNone ? FormatM3U : format;
}

// An empty address would make every station slot a relative path.
void setStationDirectory(AppSettings& s, const QString& text, Source)
{
    s.stationDirectory = text.isEmpty() ? AppSettings().stationDirectory : text;
}

const char* const kInterpolationWords[3] = {"linear", "none", "sinc"};
const char* const kRampingWords[3] = {"none", "normal", "sensitive"};
const char* const kSampleTypeWords[3] = {"normal", "8bits", "float32"};
const char* const kSurroundWords[3] = {"none", "mode1", "mode2"};
const char* const kTrackerWords[3] = {"none", "fastTracker2", "proTracker1"};

// The engine's option words, compared exactly; their position in the list is the value.
template <int AppSettings::*field, const char* const (&words)[3], int fallback>
void setWord(AppSettings& s, const QString& text, Source)
{
    for (int i = 0; i < 3; ++i) {
        if (text == QLatin1String(words[i])) {
            s.*field = i;
            return;
        }
    }
    s.*field = fallback;
}

struct SettingKey {
    const char* name;
    void (*apply)(AppSettings&, const QString& text, Source source);
};

// In the order the settings file is read.
const SettingKey kKeys[] = {
    {"app-commands", setBool<&AppSettings::appCommands, true>},
    {"auto-numlock", setBool<&AppSettings::autoNumlock, true>},
    {"auto-resume", setBool<&AppSettings::autoResume, true>},
    {"balloons", setBool<&AppSettings::balloons, true>},
    {"close-on-stop", setBool<&AppSettings::closeOnStop, true>},
    {"device", setInt<&AppSettings::device, -1>},
    {"frequency", setUInt<&AppSettings::frequency, 44100>},
    {"index", setInt<&AppSettings::index, -1>},
    {"keys-mm", setBool<&AppSettings::keysMm, true>},
    {"keys-num", setBool<&AppSettings::keysNum, true>},
    {"log", setBool<&AppSettings::log, false>},
    {"min-folder-length", setUInt<&AppSettings::minFolderLength, 5>},
    {"mods-cmd", setModifiers<&AppSettings::modsCmd>},
    {"mods-mm", setModifiers<&AppSettings::modsMm>},
    {"mods-mm2", setModifiers<&AppSettings::modsMm2>},
    {"mods-load", setModifiers<&AppSettings::modsLoad>},
    {"mods-save", setModifiers<&AppSettings::modsSave>},
    {"mvol-step", setMvolStep},
    {"net-timeout", setNetTimeout},
    {"autoload-playlists", setBool<&AppSettings::autoloadPlaylists, false>},
    {"playlists-type", setPlaylistsType},
    {"sample-interpolation", setWord<&AppSettings::sampleInterpolation, kInterpolationWords, 2>},
    {"sample-ramping", setWord<&AppSettings::sampleRamping, kRampingWords, 2>},
    {"sample-type", setWord<&AppSettings::sampleType, kSampleTypeWords, 2>},
    {"short-captions", setBool<&AppSettings::shortCaptions, false>},
    {"shoutcast-playlists", setBool<&AppSettings::shoutcastPlaylists, true>},
    {"shuffle", setShuffle},
    {"station-directory", setStationDirectory},
    {"subdirs", setBool<&AppSettings::subdirs, true>},
    {"surround-mode", setWord<&AppSettings::surroundMode, kSurroundWords, 0>},
    {"tracker-emulation", setWord<&AppSettings::trackerEmulation, kTrackerWords, 0>},
    {"tray-icon", setBool<&AppSettings::trayIcon, true>},
    {"type-timeout", setTypeTimeout},
    {"unlimited-playlists", setBool<&AppSettings::unlimitedPlaylists, false>},
    {"use-8bits", setBool<&AppSettings::use8Bits, false>},
    {"use-default-device", setBool<&AppSettings::useDefaultDevice, true>},
    {"use-mono", setBool<&AppSettings::useMono, false>},
    {"use-software", setBool<&AppSettings::useSoftware, false>},
    {"volume", setInt<&AppSettings::volume, -1>},
    {"volume-step", setVolumeStep},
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

bool AppSettings::commandWord(const QStringList& arguments, QString* word)
{
    static const QString commandPrefix = QStringLiteral("--cmd-");
    if (arguments.size() != 1 || !arguments.first().startsWith(commandPrefix)
        || arguments.first().size() == commandPrefix.size())
        return false;
    *word = arguments.first().mid(commandPrefix.size());
    return true;
}

bool AppSettings::splitOption(const QString& argument, QString* name, QString* value)
{
    const int equals = argument.indexOf(QLatin1Char('='));
    if (!argument.startsWith(QLatin1String("--")) || equals < 0)
        return false;
    *name = argument.mid(2, equals - 2);
    *value = argument.mid(equals + 1);
    if (value->compare(QLatin1String("true"), Qt::CaseInsensitive) == 0)
        *value = QStringLiteral("1");
    else if (value->compare(QLatin1String("false"), Qt::CaseInsensitive) == 0)
        *value = QStringLiteral("0");
    return true;
}

int AppSettings::addFlags() const
{
    return (subdirs ? AddSubdirs : 0) | (autoloadPlaylists ? AddAutoloadPlaylists : 0);
}

void AppSettings::queueEntry(const QString& argument)
{
    QString path = argument;
    // A quoted Windows path that ends in a backslash arrives with the closing quote kept.
    if (path.endsWith(QLatin1Char('"')))
        path.chop(1);
    // An empty argument names nothing; adding it would only fail later.
    if (path.isEmpty())
        return;
    queuedEntries.append({addFlags(), path});
}

void AppSettings::readCommandLine(const QStringList& arguments)
{
    QString word;
    if (commandWord(arguments, &word)) {
        // A lone command acts on a running player; at start-up only "quit" means anything.
        quitAtOnce = word == QLatin1String("quit");
        return;
    }
    for (const QString& argument : arguments) {
        if (!argument.startsWith(QLatin1String("--"))) {
            queueEntry(argument);
            continue;
        }
        QString name, value;
        if (!splitOption(argument, &name, &value))
            continue;
        if (const SettingKey* key = keyNamed(name))
            key->apply(*this, value, Source::CommandLine);
    }
}

void AppSettings::derive()
{
    masterVolumeStepFraction = mvolStep / 100.0f;
    volumeStepFraction = volumeStep / 100.0f;
    playlistExtension = VSE_Playlist::formatExtension(playlistsType);
    commandLineEntries = !queuedEntries.isEmpty();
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
