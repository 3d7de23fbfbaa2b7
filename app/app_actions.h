// The player's actions, and the command lines that ask for them.
//
// One table names every action the player carries out on request (app_actions.cpp). Each way of
// asking maps to it: the words of "--cmd-WORD", the application commands typed after "00" with the
// load keys, the hot keys (each record carries its action, app_hotkeys.cpp), the tray menu, MPRIS and
// the one-shot options of a forwarded command line; App::perform carries an action out, each in
// exactly one place (app_commands.cpp).
//
// A command line, at start-up or forwarded to a running player, is read into a CommandRequest: plain
// values, nothing carried out and nothing changed while reading. Pure functions; any thread.
#pragma once

#include "app_settings.h"

#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

enum class Action {
    None,
    Play,             // resume a pause, else play the current entry from its start
    Stop,             // close (close-on-stop) or stop, then save the state
    TogglePlay,       // Stop while playing, else Play
    Pause,            // pause while playing
    TogglePause,      // Pause while playing, else Play
    Next,
    Prev,
    FolderForward,
    FolderBack,
    VolumeUp,
    VolumeDown,
    MasterVolumeUp,
    MasterVolumeDown,
    Quit,             // the normal quit path (it saves the state)
    StopAndQuit,      // Stop, then Quit
    HotKeysOn,        // when off
    HotKeysOff,       // when on
    ShuffleOn,        // when off
    ShuffleOff,       // when on
    CloseFile,        // Stop, then close the file
    ShowCurrentFile,  // in the file manager
    OpenPlaylists,    // the playlists folder, in the file manager
    ScrobbleOn,       // send listens to the listening services again
    ScrobbleOff,      // hold listens back (they are still kept)
    Find,             // the find popup: type words, choose an entry of the playlist
    // Actions that take a value (App::perform's argument).
    SetVolume,        // the volume in percent, 0 to 100
    Seek,             // seconds from the entry's start
    PlayIndex,        // the playlist's entry at this index, from 0
    EnqueueIndex,     // the playlist's entry at this index to play after the current one
    Open,             // an address in place of the playlist
};

// The action's name in the table, for debug lines and tests ("toggle-play"); "none" for None.
const char* actionName(Action action);
// The action in words for people, translated ("Next track"); empty for None.
QString actionDescription(Action action);
// The action of "--cmd-WORD"; None for a word the player does not know. Words are compared exactly.
Action commandWordAction(const QString& word);
// The action of the application command typed as "00" followed by `code`; None for other codes.
Action appCommandAction(const QString& code);

// A command line, read. Either a lone "--cmd-WORD" (nothing else is read) or entries and options.
struct CommandRequest {
    bool commandForm = false;      // a lone "--cmd-" followed by a non-empty word
    Action action = Action::None;  // of that word; None for a word the player does not know
    QString command;               // the argument, as written

    // The files, folders, addresses and CUE tracks named, in order, each with the add flags as they
    // stood at its place in the line (one trailing '"' dropped, empty arguments left out, a
    // "file:///" address made its path). After "--" every argument is an entry.
    QList<QueuedEntry> entries;
    // The add flags after the whole line: "--subdirs=" and "--autoload-playlists=" change them for
    // the entries that follow and, on a running player, for the rest of the run.
    int addFlags = 0;
    // Every "--NAME=VALUE" in order, "true"/"false" (any case) made "1"/"0". At start-up these are
    // settings (AppSettings::readCommandLine).
    QList<QPair<QString, QString>> options;
    bool enqueue = false;  // "--enqueue" or "-e": the entries go after the playlist's
    // "--find": the other plain arguments, wherever they stand, are the words of a search of the
    // playlist (findWords), not entries: the first entry matching them all plays. With "--list"
    // (which means nothing without "--find") the matches are listed to the sender instead.
    bool find = false;
    bool list = false;
    QStringList findWords;
    bool help = false;     // "--help" or "-h"
    bool version = false;  // "--version"

    // What a running player takes of the options, one-shot; -1 = not given.
    int volume = -1;   // percent
    int index = -1;    // playlist position, from 0
    int shuffle = -1;  // 1 on, 0 off

    // What makes the line wrong, each argument as written, in order: arguments that are no option
    // of the player (a "--cmd-" word beside other arguments among them, "--list" without "--find"),
    // and options whose value is none of the key's. "--find" without words is wrong too.
    QStringList unknownOptions;
    QStringList badValues;
    // Settings that only a start reads: a running player passes them over.
    QStringList startOnlyOptions;

    // An unknown command word, an unknown option or a bad value: nothing of the line is done.
    bool isWrong() const;

    // Reads `arguments` (without the program name); entries get `addFlags` (AddFlag
    // bits) until an option changes them.
    static CommandRequest read(const QStringList& arguments, int addFlags);
};

// The "--cmd-" words of the action table, in its order.
QStringList commandWords();
// The options a running player takes (the rest are settings read at start-up), in the order the
// usage names them.
QStringList runningPlayerOptions();
