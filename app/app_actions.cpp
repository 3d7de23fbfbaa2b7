#include "app_actions.h"

#include <QCoreApplication>
#include "soundengine/vse_engine.h"

namespace {

// The one table of the player's actions: each action once, with its name, its "--cmd-" word and its
// application command code (typed after "00"), where it has them, and its description. The hot
// keys, the tray menu and MPRIS name their actions directly (app_hotkeys.cpp, app_tray.cpp,
// app_mpris.cpp).
struct ActionRow {
    Action action;
    const char* name;
    const char* commandWord; // nullptr: no "--cmd-" word
    const char* appCode;     // nullptr: no application command
    const char* description; // for people (the desktop's shortcut settings), in the context "Action"
};

const ActionRow kActions[] = {
    {Action::Play, "play", "play", nullptr, QT_TRANSLATE_NOOP("Action", "Play")},
    {Action::Stop, "stop", "stop", nullptr, QT_TRANSLATE_NOOP("Action", "Stop")},
    {Action::TogglePlay, "toggle-play", "toggle-play", nullptr, QT_TRANSLATE_NOOP("Action", "Play or stop")},
    {Action::Pause, "pause", nullptr, nullptr, QT_TRANSLATE_NOOP("Action", "Pause")},
    {Action::TogglePause, "toggle-pause", nullptr, nullptr, QT_TRANSLATE_NOOP("Action", "Pause or play")},
    {Action::Next, "next", "next", nullptr, QT_TRANSLATE_NOOP("Action", "Next track")},
    {Action::Prev, "prev", "prev", nullptr, QT_TRANSLATE_NOOP("Action", "Previous track")},
    {Action::FolderForward, "folder-forward", "folder-forward", nullptr, QT_TRANSLATE_NOOP("Action", "Next folder")},
    {Action::FolderBack, "folder-back", "folder-back", nullptr, QT_TRANSLATE_NOOP("Action", "Previous folder")},
    {Action::VolumeUp, "volume-up", "volume-up", nullptr, QT_TRANSLATE_NOOP("Action", "Volume up")},
    {Action::VolumeDown, "volume-down", "volume-down", nullptr, QT_TRANSLATE_NOOP("Action", "Volume down")},
    {Action::MasterVolumeUp, "master-volume-up", nullptr, nullptr, QT_TRANSLATE_NOOP("Action", "System volume up")},
    {Action::MasterVolumeDown, "master-volume-down", nullptr, nullptr, QT_TRANSLATE_NOOP("Action", "System volume down")},
    {Action::Quit, "quit", "quit", nullptr, QT_TRANSLATE_NOOP("Action", "Quit")},
    {Action::StopAndQuit, "stop-and-quit", nullptr, "11", QT_TRANSLATE_NOOP("Action", "Stop and quit")},
    {Action::HotKeysOn, "hot-keys-on", nullptr, "22", QT_TRANSLATE_NOOP("Action", "Hot keys on")},
    {Action::HotKeysOff, "hot-keys-off", nullptr, "2", QT_TRANSLATE_NOOP("Action", "Hot keys off")},
    {Action::ShuffleOn, "shuffle-on", nullptr, "88", QT_TRANSLATE_NOOP("Action", "Shuffle on")},
    {Action::ShuffleOff, "shuffle-off", nullptr, "8", QT_TRANSLATE_NOOP("Action", "Shuffle off")},
    {Action::CloseFile, "close-file", nullptr, "5", QT_TRANSLATE_NOOP("Action", "Close the file")},
    {Action::ShowCurrentFile, "show-current-file", nullptr, "7", QT_TRANSLATE_NOOP("Action", "Show the current file")},
    {Action::OpenPlaylists, "open-playlists", nullptr, "77", QT_TRANSLATE_NOOP("Action", "Open the playlists folder")},
    {Action::ScrobbleOn, "scrobble-on", "scrobble-on", "33", QT_TRANSLATE_NOOP("Action", "Send listens")},
    {Action::ScrobbleOff, "scrobble-off", "scrobble-off", "3", QT_TRANSLATE_NOOP("Action", "Hold listens back")},
    {Action::Find, "find", "find", "4", QT_TRANSLATE_NOOP("Action", "Find in the playlist")},
    {Action::SetVolume, "set-volume", nullptr, nullptr, QT_TRANSLATE_NOOP("Action", "Set the volume")},
    {Action::Seek, "seek", nullptr, nullptr, QT_TRANSLATE_NOOP("Action", "Go to a place in the track")},
    {Action::PlayIndex, "play-index", nullptr, nullptr, QT_TRANSLATE_NOOP("Action", "Play an entry of the playlist")},
    {Action::EnqueueIndex, "enqueue-index", nullptr, nullptr, QT_TRANSLATE_NOOP("Action", "Play an entry of the playlist next")},
    {Action::Open, "open", nullptr, nullptr, QT_TRANSLATE_NOOP("Action", "Play an address")},
};

// A "--cmd-" word or application command code exactly as in the table's column; None when absent.
Action actionWith(const char* ActionRow::*column, const QString& text)
{
    for (const ActionRow& row : kActions) {
        if (row.*column && text == QLatin1String(row.*column))
            return row.action;
    }
    return Action::None;
}

// The word of a lone "--cmd-word" argument; false for any other command line.
bool commandWord(const QStringList& arguments, QString* word)
{
    static const QString commandPrefix = QStringLiteral("--cmd-");
    if (arguments.size() != 1 || !arguments.first().startsWith(commandPrefix)
        || arguments.first().size() == commandPrefix.size())
        return false;
    *word = arguments.first().mid(commandPrefix.size());
    return true;
}

// "--name=value" into name and value, "true"/"false" (any case) made "1"/"0"; false when the
// argument has no "=".
bool splitOption(const QString& argument, QString* name, QString* value)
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

// The value as a decimal number, -1 when it is not one.
int oneShot(const QString& value)
{
    bool ok = false;
    const int number = value.toInt(&ok);
    return ok ? number : -1;
}

// The settings a running player takes as well; the first two stay for the rest of its run.
const char* const kRunningOptions[] = {"volume", "index", "shuffle", "subdirs", "autoload-playlists"};

bool takenByRunningPlayer(const QString& name)
{
    for (const char* option : kRunningOptions) {
        if (name == QLatin1String(option))
            return true;
    }
    return false;
}

} // namespace

const char* actionName(Action action)
{
    for (const ActionRow& row : kActions) {
        if (row.action == action)
            return row.name;
    }
    return "none";
}

QString actionDescription(Action action)
{
    for (const ActionRow& row : kActions) {
        if (row.action == action)
            return QCoreApplication::translate("Action", row.description);
    }
    return QString();
}

Action commandWordAction(const QString& word)
{
    return actionWith(&ActionRow::commandWord, word);
}

Action appCommandAction(const QString& code)
{
    return actionWith(&ActionRow::appCode, code);
}

QStringList commandWords()
{
    QStringList words;
    for (const ActionRow& row : kActions) {
        if (row.commandWord)
            words << QLatin1String(row.commandWord);
    }
    return words;
}

QStringList runningPlayerOptions()
{
    QStringList names;
    for (const char* option : kRunningOptions)
        names << QLatin1String(option);
    return names;
}

bool CommandRequest::isWrong() const
{
    return (commandForm && action == Action::None) || !unknownOptions.isEmpty() || !badValues.isEmpty()
           || (find && findWords.isEmpty());
}

CommandRequest CommandRequest::read(const QStringList& arguments, int addFlags)
{
    CommandRequest request;
    request.addFlags = addFlags;
    QString word;
    if (commandWord(arguments, &word)) {
        request.commandForm = true;
        request.action = commandWordAction(word);
        request.command = arguments.first();
        return request;
    }
    bool optionsEnd = false;
    for (const QString& argument : arguments) {
        const bool option = !optionsEnd && argument.size() > 1 && argument.startsWith(QLatin1Char('-'));
        if (!option) {
            QString path = argument;
            // A quoted Windows path that ends in a backslash arrives with the closing quote kept.
            if (path.endsWith(QLatin1Char('"')))
                path.chop(1);
            // Desktops hand files over as URLs ("Exec=... %U"); the playlist and the saved files
            // keep the path.
            if (path.startsWith(QLatin1String("file://")))
                path = VSE_Engine::normalizePath(path);
            // An empty argument names nothing; adding it would only fail later.
            if (!path.isEmpty())
                request.entries.append({request.addFlags, path});
            continue;
        }
        if (argument == QLatin1String("--")) {
            optionsEnd = true;
            continue;
        }
        if (argument == QLatin1String("--enqueue") || argument == QLatin1String("-e")) {
            request.enqueue = true;
            continue;
        }
        if (argument == QLatin1String("--help") || argument == QLatin1String("-h")) {
            request.help = true;
            continue;
        }
        if (argument == QLatin1String("--version")) {
            request.version = true;
            continue;
        }
        if (argument == QLatin1String("--find")) {
            request.find = true;
            continue;
        }
        if (argument == QLatin1String("--list")) {
            request.list = true;
            continue;
        }
        QString name, value;
        if (!splitOption(argument, &name, &value) || !AppSettings::isKey(name)) {
            request.unknownOptions.append(argument);
            continue;
        }
        if (!AppSettings::fitsKey(name, value)) {
            request.badValues.append(argument);
            continue;
        }
        request.options.append({name, value});
        if (!takenByRunningPlayer(name))
            request.startOnlyOptions.append(argument);
        // The same rules as the settings of these names on the command line.
        if (name == QLatin1String("autoload-playlists")) {
            request.addFlags = value == QLatin1String("1")
                                   ? request.addFlags | AddAutoloadPlaylists
                                   : request.addFlags & ~AddAutoloadPlaylists;
        } else if (name == QLatin1String("subdirs")) {
            request.addFlags = value != QLatin1String("0") ? request.addFlags | AddSubdirs
                                                           : request.addFlags & ~AddSubdirs;
        } else if (name == QLatin1String("volume")) {
            request.volume = oneShot(value);
        } else if (name == QLatin1String("index")) {
            request.index = oneShot(value);
        } else if (name == QLatin1String("shuffle")) {
            const int number = oneShot(value);
            request.shuffle = number == 0 || number == 1 ? number : -1;
        }
    }
    if (request.find) {
        for (const QueuedEntry& entry : qAsConst(request.entries))
            request.findWords.append(entry.path);
        request.entries.clear();
    } else if (request.list) {
        request.unknownOptions.append(QStringLiteral("--list"));
    }
    return request;
}
