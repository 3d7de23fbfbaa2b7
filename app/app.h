// The player application: one App per process, derived from CoreApp.
//
// The constructor decides whether this process hands its command line to a running player or becomes
// the player; qMain() builds the player on the first turn of the event loop (settings, single-instance
// channel, sound objects, tray, saved state, hot keys); onQuit() saves and tears down in a fixed order.
// Every control path ends in one table of player actions (app_actions.h) carried out by perform():
// forwarded command lines (read into a CommandRequest first), hot keys, the application commands
// typed after "00", the tray menu and MPRIS.
//
// Everything runs on the GUI thread. Errors of the application object are reported through CoreApp's
// onError and end in onGetError → logLine; engine and sound errors reach onGetVSEError when the
// setting "log" is on.
//
// The implementation is split by concern: app.cpp (start-up, shutdown, error lines), app_actions.cpp
// (the action table and the reading of command lines, no App), app_cli.cpp (the usage page and the
// answers to command lines, no App), app_channel.cpp (single-instance channel), app_commands.cpp
// (the actions carried out, forwarded command lines), app_state.cpp (saved state and playlist),
// app_log.cpp (debug log), app_hotkeys.cpp, app_slots.cpp, app_tray.cpp (the tray's actions) and
// app_mpris.cpp (MPRIS2). What plays, its status, volume and modes are one model, PlayerState
// (playerstate.h), published once per turn of the event loop; the tray presenter (traypresenter.h),
// MPRIS, state.ini and the sound server's stream name follow it.
#pragma once

#include "app_actions.h"
#include "app_settings.h"
#include "coreapp.h"
#include "playerstate.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <functional>
#include <memory>

// While one lives, whatever this process creates is its user's only (umask 077), so the files of the
// data folder are private from the moment they exist, scratch files of a save included. Held only
// around the player's own writes: programs it starts (a file manager) keep the user's umask.
class PrivateFiles
{
public:
    PrivateFiles();
    ~PrivateFiles();
    PrivateFiles(const PrivateFiles&) = delete;
    PrivateFiles& operator=(const PrivateFiles&) = delete;

private:
    unsigned m_previous;
};

class GlobalHotKeys;
class InstanceChannel;
class PortalHotKeys;
class FindPopup;
class PlaylistFinder;
class Mpris;
class Scrobbler;
class TrayPresenter;
class QNetworkAccessManager;
class QNetworkReply;
class QTimer;
class QFileEx;
class VSE_Engine;
class VSE_Playlist;
class VSE_Sound;
struct VSE_UrlAnswer;

// A hot key as the player keeps it: a Qt key with Qt modifiers, as GlobalHotKeys takes them
// (Qt::KeypadModifier marks a keypad key: Qt::Key_3 with it is keypad 3), and what the key does.
struct HotKeyRecord {
    int id = 0;
    int key = 0; // Qt::Key
    Qt::KeyboardModifiers modifiers = Qt::NoModifier;
    bool registered = false;
    Action action = Action::None; // a command key's action
    int slotDigit = -1;           // a load or save key's digit; -1 for a command key
    bool saves = false;           // a save key (else a load key)
};
using HotKeyList = QList<HotKeyRecord>;

// The player's hot keys for these settings, in the order they are registered.
struct HotKeyLists {
    HotKeyList main;   // keypad command keys, save keys, and load keys without app-commands
    HotKeyList media;  // media keys
    HotKeyList always; // the load key 0 with app-commands: registered from start-up to quit
    HotKeyList load;   // the load keys 1 to 9 with app-commands
};
HotKeyLists hotKeyLists(const AppSettings& settings);

// The detail of a refused registration or release: "id=23, key=99, mod=2 (Ctrl+KP_3)", the key as
// the Windows virtual-key code and modifier flags the settings' documentation speaks of, then the
// key's X name with its modifiers.
QString hotKeyDetail(const HotKeyRecord& record);
// What the key does, in words for the desktop's shortcut settings (translated).
QString hotKeyDescription(const HotKeyRecord& record);

class App : public CoreApp
{
    Q_OBJECT

public:
    // What a start's attempt to hand its command line to a running player left for the player.
    struct HandOver {
        // The channel of a start that found no player: it holds the start-up lock until the player
        // listens, so that starts at the same moment end with one player. Null: the player makes it.
        std::unique_ptr<InstanceChannel> channel;
        bool sendFailed = false; // a player answered but took no message: reported as error 4
    };
    // Before any application object but a QCoreApplication (main.cpp): hands `arguments` to a
    // running player and answers true with its `answer`; false when this start becomes the player,
    // `handOver` then holding what it needs.
    static bool handOverToRunningPlayer(const QStringList& arguments, HandOver* handOver,
                                        QStringList* answer);
    // The per-user data folder, "~/.velmorplayer/".
    static QString userDataFolder();
    // "--login=lastfm" with settings options: connects the player to a Last.fm-protocol service
    // (scrobbleservices.h) and answers the exit code; nothing else starts.
    static int runLogin(const QStringList& arguments);
    // Writes the lines of a command line's answer (app_cli.h) to stderr.
    static void tellTerminal(const QStringList& answer);

    App(int& argc, char** argv, HandOver handOver);
    // A player that makes its own channel when it listens (in-process tests).
    App(int& argc, char** argv);
    ~App() override;

    // The one player of this process; null in a process that handed its command line over.
    static App* instance();

    // The player's codes, reported on the application object beside the framework's (from 1000 on).
    enum AppError {
        ErrorReleaseServer = 2,
        ErrorCreateServer = 3,
        ErrorSendToServer = 4,
        ErrorReadSocket = 5,
        ErrorRegisterHotKey = 6,
        ErrorUnregisterHotKey = 7,
        ErrorIconNotFound = 8,
        ErrorMakeDirectory = 9,
        ErrorOpenForWriting = 10,
        ErrorModifiersOverlap = 11,
        ErrorShiftModifier = 12,
        ErrorNoTrayHost = 13,
    };
    using ErrorCode = AppError;

    // Resets the settings to their defaults, then applies programFolder's and dataFolder's
    // "settings.ini" (folders end in "/") and the start-up arguments (without the program name).
    // False after reporting 11 or 12 when the hot-key modifiers do not fit together.
    bool readSettings(const QString& programFolder, const QString& dataFolder,
                      const QStringList& arguments);
    const AppSettings& settings() const { return m_settings; }
    // The start-up arguments as readSettings read them: the entries they name (emptied when these
    // give the playlist nothing) or a lone "--cmd-" word.
    const CommandRequest& startRequest() const { return m_startRequest; }

    // Folders, each ending in "/".
    QString programFolder() const { return m_programFolder; }
    QString dataFolder() const { return m_dataFolder; }

    // Debug log: stamps `text` with the local time, writes it to the terminal (qInfo: shown whatever
    // "log" says) and, with the setting "log" on, to this run's log file. Plain qDebug lines reach
    // the terminal only with "log" on (main.cpp).
    void logLine(const QString& text);

    // What the player is doing, as every surface shows it; null in a process that handed its
    // command line over.
    const PlayerState* state() const { return m_state; }

    // Carries out `action` (app_actions.h), whoever asked for it, with its `argument` where it takes
    // one. Actions on the player do nothing while there are no sound objects (before they exist, and
    // after quit).
    void perform(Action action, const QVariant& argument = QVariant());

public slots:
    void onGetVSEError(const QObject* realSender, const char* sourceFile, int sourceLine,
                       int errorCode, const QString& detail);
    void requestQuit(int code) override;

protected:
    int qMain() override;
    void onQuit() override;
    void timerEvent(QTimerEvent* event) override;

protected slots:
    void onGetError(const QObject* realSender, const char* sourceFile, int sourceLine,
                    int errorCode, const QString& detail) override;
    void onNativeEvent(void* event, bool& stopPropagation) override;

private:
    // The text for a code reported on the application object, the framework's or the player's;
    // "Undefined error" for codes neither knows.
    static QString errorText(int code);

    // Null until the sound objects exist (and again after quit).
    VSE_Engine* engine() const { return m_engine; }
    VSE_Sound* sound() const { return m_sound; }
    VSE_Playlist* playlist() const { return m_playlist; }

    // The find popup (app_find.cpp): made at its first use, on the screen under the pointer.
    void showFindPopup();

    // The actions that take more than a line (app_commands.cpp, app_tray.cpp).
    void cmdPlay();
    void cmdStop();
    void cmdFolderBack();
    void changeVolume(float step);
    void setVolumePercent(double percent);
    void seekTo(double seconds);
    void playIndex(int index);
    // Plays `address` in place of the playlist, as a command line naming it alone would.
    void openAddress(const QString& address);
    void changeMasterVolume(float step);
    void closeFile();
    // The file that plays when it is a local file that exists, else empty.
    QString currentLocalFile() const;
    void showCurrentFile();
    void openPlaylistsFolder();
    // The balloon "System Audio Volume: N.N%" after a master volume change.
    void showMasterVolume();

    // Carries out a forwarded command line: one "--cmd-" word, or options and entries.
    void carryOut(const CommandRequest& request);
    // Puts what `add` appends to the playlist in place of it, saves it and plays from `index` (-1:
    // the first entry that opens). When `add` yields nothing, the playlist, the current entry and
    // what plays stay, nothing is saved, the user is told what `named` gave nothing, and the answer
    // is false. `answer`: what the first entry's address answered a look-up just made, so that its
    // open does not ask again.
    bool replacePlaylist(const QStringList& named, const std::function<void()>& add, int index = -1,
                         const VSE_UrlAnswer* answer = nullptr);
    // Appends the entries to the playlist and saves it; playback starts at the `index`-th of them
    // (-1: the first that opens) only when the player is stopped. When they yield nothing, nothing
    // changes, the user is told, and the answer is false.
    bool appendEntries(const QList<QueuedEntry>& entries, int index = -1);

    // Saved state and the start: the last run's state, then the command line's volume and shuffle
    // over it, the command line's entries (whose first may start playing while the rest is added),
    // the saved playlist when they do not replace it, and what plays.
    void loadState();
    void applyStartOptions();
    void addStartEntries();
    void loadSavedPlaylist();
    void applyStartState();
    void saveState();
    void saveStateList();
    // What follows a published change of the player's state: state.ini (its "play" true to what
    // plays, its place kept while a seekable entry plays) and the sound server's stream name.
    void onStateChanged(PlayerState::Changes what);
    // Plays the opened last entry of the previous run from its saved place, paused when it was.
    void resumeLastEntry();

    // Hot keys.
    // Builds the key lists and, on a Wayland session, binds them through the desktop portal.
    void buildHotKeyLists();
    void startPortalHotKeys();
    // Whether keys can be taken at all (X11 grabs or the desktop portal); when not, one line says
    // so at start-up and registering them is passed over quietly.
    bool hotKeysAvailable() const;
    void tellHotKeysUnavailable();
    bool registerHotKeys(HotKeyList& list);
    bool unregisterHotKeys(HotKeyList& list);
    void enableHotKeys();
    void disableHotKeys();
    // Registers or releases every key of `list` that is not so already; false after reporting any
    // the system refused.
    bool setRegistered(HotKeyList& list, bool registered);
    void setHotKeysEnabled(bool enabled);
    void dispatchHotKey(int id);
    void onLoadSaveKey(int digit, bool save);
    void runAppCommand(const QString& code);

    // Playlist slots: the file of the typed number, and loading or saving it.
    QString playlistsFolder() const { return m_dataFolder + QLatin1String("playlists/"); }
    QString slotPath() const;
    void saveSlot();
    void loadSlot();
    // Asks the station directory at `address` for the station before the playlist is replaced by
    // it; a failed lookup (HTTP error, time-out, empty or unreadable reply) changes nothing and
    // says so. A newer lookup or replacement of the playlist cancels it.
    void lookUpStation(const QString& stationId, const QString& address);
    // Why the finished lookup names no stream, in words; empty when it names one, and `answer` then
    // holds what the directory answered, for the station's open to go on from.
    static QString stationLookupFailure(QNetworkReply* reply, VSE_UrlAnswer* answer);
    void cancelStationLookup();

    // Tray, captions and balloons (traypresenter.h).
    bool createTrayIcon();
    void showBalloon(const QString& text, const QString& imagePath = QString(), int msecs = 10000);
    void showFeedback(const QString& text);
    void setShuffle(bool on);
    // An entry did not open, for a cause the user can act on: it is told in a balloon.
    void onOpenFailed();

    // Finding entries (app_find.cpp): the match index over the playlist, made once the start has
    // loaded it and again whenever entries come or go; gone with the sound objects.
    void startFinder();
    void scheduleFindIndex();
    // The index true to the playlist now (a rebuild still pending is done at once).
    const PlaylistFinder* currentFinder();
    // Plays the first entry that matches all `words`; false, with a log line, when none does.
    bool findAndPlay(const QStringList& words);
    // A start's "--find": once the tags are read (the cache's, at least), as a running player would.
    void findAtStart(const CommandRequest& request);
    // The channel's answer to a "--find" line (app_cli.h's withFindAnswer) on top of `answer`;
    // `answer` alone while the start-up has not loaded the playlist (the line waits for it).
    QStringList findAnswer(const CommandRequest& request, const QStringList& answer);
    // "index<TAB>caption<TAB>address" of a listing.
    QString findListingLine(int index) const;

    // MPRIS2 on the session bus (app_mpris.cpp): started once the player runs, stopped at quit
    // before the sound objects go. Without a session bus the player runs on without it.
    void startMpris();
    void stopMpris();

    // Listening services (app_scrobble.cpp): started with the player state, stopped at quit after
    // at most a second for the listen queues' files.
    void startScrobbler();
    void stopScrobbler();
    void setScrobbling(bool on);

    bool createLocalServer();
    void onChannelMessage(const QStringList& arguments);
    void carryOutHeldBackMessages();
    bool createSoundObject();
    // With log=1: the library's output devices and the one opened, for choosing with --device=N.
    void listSoundDevices() const;
    void destroySoundObjects();
    // The log line and balloon of a replacement that yielded nothing.
    void tellNothingToPlay(const QStringList& paths);
    // Creates the folder `path` (one level, user-only) when it does not exist; false after reporting 9.
    bool makeFolder(const QString& path);
    // Takes group and other access from the data folder and the files the player writes there, as
    // older versions (or a user's copy) left them open; says in one debug line what it changed.
    void tightenDataFolder();
    void errorLine(const QObject* realSender, const char* sourceFile, int sourceLine,
                   int errorCode, const QString& text);

    AppSettings m_settings;
    CommandRequest m_startRequest; // its entries, when any, replace the saved playlist (or, with
                                   // enqueue, are appended to it)
    int m_addFlags = 0;            // of entries given from now on; forwarded lines may change them
    QString m_startStamp;          // "yyyy-MM-dd-hh-mm-ss" of the constructor
    bool m_handedOver = false;     // nothing was read or created, so nothing may be saved
    bool m_headless = false;       // no display: no tray icon from Qt's own tray, no hot keys
    QString m_programFolder;
    QString m_dataFolder;

    // Single-instance channel; commands that arrive before the sound objects exist wait here.
    InstanceChannel* m_channel = nullptr;
    QList<QStringList> m_heldBackMessages;
    bool m_quitRequested = false; // a quit asked for during the waits of the start-up

    VSE_Engine* m_engine = nullptr;
    VSE_Sound* m_sound = nullptr;
    VSE_Playlist* m_playlist = nullptr;  // the sound object's, not owned

    // Saved state.
    bool m_shuffle = false;
    bool m_resume = false;
    QString m_lastEntry;
    QStringList m_savedEntries;
    bool m_startStateLoaded = false;  // only a start-up that got this far may save over the files
    QStringList m_nothingToPlay;      // the start-up's entries when they yielded nothing
    bool m_startEntryTried = false;   // the start's first entry was opened while the rest was added
    bool m_savedPlaying = false;      // "play" as state.ini last got it
    QString m_mediaName;              // the caption last handed to the sound server
    QTimer* m_placeTimer = nullptr;   // saves the place while a seekable entry plays
    // The place in the last entry that state.ini kept, and the file it was kept for.
    double m_resumePosition = 0;
    bool m_resumePaused = false;
    qint64 m_resumeFileSize = -1;
    qint64 m_resumeFileModified = 0;

    // Hot keys.
    std::unique_ptr<GlobalHotKeys> m_hotKeys;
    PortalHotKeys* m_portalKeys = nullptr; // instead of X11 grabs, on a Wayland session that has it
    HotKeyList m_mainKeys;
    HotKeyList m_mediaKeys;
    HotKeyList m_alwaysKeys;
    HotKeyList m_loadKeys;
    bool m_hotKeysEnabled = true;
    bool m_loadKeysRegistered = false;
    bool m_commandMode = false;
    QString m_typedNumber;
    bool m_saveMode = false;
    int m_typingTimer = 0;
    QNetworkAccessManager* m_network = nullptr;  // made at the first station lookup
    QNetworkReply* m_stationReply = nullptr;     // the station lookup under way
    quint64 m_stationLookupSerial = 0;           // a found station plays only if still the newest

    PlayerState* m_state = nullptr;
    TrayPresenter* m_tray = nullptr;

    // Debug log.
    QFileEx* m_logFile = nullptr;

    Mpris* m_mpris = nullptr;
    Scrobbler* m_scrobbler = nullptr;

    PlaylistFinder* m_finder = nullptr;
    FindPopup* m_findPopup = nullptr;
    QTimer* m_findIndexTimer = nullptr; // a rebuild of the index, once the adds of a turn are done
    bool m_findEntriesWent = false;     // the playlist was replaced since the last rebuild
};
