// The player application: one App per process, derived from CoreApp.
//
// The constructor decides whether this process hands its command line to a running player or becomes
// the player; qMain() builds the player on the first turn of the event loop (settings, single-instance
// channel, sound objects, tray, saved state, hot keys); onQuit() saves and tears down in a fixed order.
// Three control paths end in the same player actions (cmd...): forwarded command lines, hot keys and
// the tray menu.
//
// Everything runs on the GUI thread. Errors of the application object are reported through CoreApp's
// onError and end in onGetError → logLine; engine and sound errors reach onGetVSEError when the
// setting "log" is on.
//
// The implementation is split by concern: app.cpp (start-up, shutdown, error lines), app_channel.cpp
// (single-instance channel), app_commands.cpp (commands and forwarded command lines), app_state.cpp
// (saved state and playlist), app_log.cpp (debug log), app_hotkeys.cpp, app_slots.cpp and
// app_tray.cpp (tray menu, captions and balloons).
#pragma once

#include "app_settings.h"
#include "coreapp.h"

#include <QList>
#include <QString>
#include <QStringList>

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
class Mpris;
class QAction;
class QFileEx;
class SysTrayIcon;
class VSE_Engine;
class VSE_Playlist;
class VSE_Sound;

// A hot key as the player keeps it. `key` is a Windows virtual-key code and `modifiers` Windows
// modifier flags (GlobalHotKeys names both); they appear as such in error lines.
struct HotKeyRecord {
    int id = 0;
    int key = 0;
    int modifiers = 0;
    bool registered = false;
};
using HotKeyList = QList<HotKeyRecord>;

// The hot key as its error lines name it: "id=3, key=99, mod=0".
QString hotKeyDetail(const HotKeyRecord& record);

class App : public CoreApp
{
    Q_OBJECT

public:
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
    };
    using ErrorCode = AppError;
    // The text for a code reported on the application object, the framework's or the player's;
    // "Undefined error" for codes neither knows.
    static QString errorText(int code);

    // Resets the settings to their defaults, then applies programFolder's and dataFolder's
    // "settings.ini" (folders end in "/") and the start-up arguments (without the program name).
    // False after reporting 11 or 12 when the hot-key modifiers do not fit together.
    bool readSettings(const QString& programFolder, const QString& dataFolder,
                      const QStringList& arguments);
    const AppSettings& settings() const { return m_settings; }

    // Folders, each ending in "/".
    QString programFolder() const { return m_programFolder; }
    QString dataFolder() const { return m_dataFolder; }

    // Null until the sound objects exist (and again after quit).
    VSE_Engine* engine() const { return m_engine; }
    VSE_Sound* sound() const { return m_sound; }
    VSE_Playlist* playlist() const { return m_playlist; }
    bool isShuffle() const { return m_shuffle; }
    bool hotKeysEnabled() const { return m_hotKeysEnabled; }

    // Player actions shared by forwarded command lines, hot keys and the tray menu.
    void cmdPlay();
    void cmdStop();
    void cmdTogglePlay();
    void cmdTogglePause();
    void cmdNext();
    void cmdPrev();
    void cmdFolderForward();
    void cmdFolderBack();
    void cmdVolumeUp();
    void cmdVolumeDown();
    void cmdMasterVolumeUp();
    void cmdMasterVolumeDown();
    // The balloon "System Audio Volume: N.N%" after a master volume change.
    void showMasterVolume();

    // Carries out a forwarded command line: one "--cmd-" word, or options and entries.
    void parseSockCommandLine(const QStringList& arguments);
    // Puts what `add` appends to the playlist in place of it, saves it and plays from `index` (-1:
    // the first entry that opens). When `add` yields nothing, the playlist, the current entry and
    // what plays stay, nothing is saved, the user is told what `named` gave nothing, and the answer
    // is false.
    bool replacePlaylist(const QStringList& named, const std::function<void()>& add, int index = -1);

    // Debug log: stamps `text` with the local time, writes it to the debug stream and, with the
    // setting "log" on, to this run's log file.
    void logLine(const QString& text);

    // Saved state.
    void loadState();
    void applyStartState();

    // Hot keys.
    void buildHotKeyLists();
    bool registerHotKeys(HotKeyList& list);
    bool unregisterHotKeys(HotKeyList& list);
    void enableHotKeys();
    void disableHotKeys();
    void dispatchHotKey(int id);
    void runAppCommand(const QString& code);

    // Playlist slots: the file of the typed number, and loading or saving it.
    QString playlistsFolder() const { return m_dataFolder + QLatin1String("playlists/"); }
    QString slotPath() const;
    void saveSlot();
    void loadSlot();

    // Tray, captions and balloons.
    bool createTrayIcon();
    void updateVolumeText();
    void updateCaptions(bool showBalloon);
    void showBalloon(const QString& text);
    // Switches shuffle through the tray menu's entry when there is one, else onActionShuffle.
    void switchShuffle(bool on);
    QString toolTipText() const { return m_toolTipText; }

    // MPRIS2 on the session bus (app_mpris.cpp): started once the player runs, stopped at quit
    // before the sound objects go. Without a session bus the player runs on without it.
    void startMpris();
    void stopMpris();

signals:
    // What the desktop's media controls show may have changed: caption, entry, volume or shuffle.
    void playerChanged();

public slots:
    void saveState();
    void saveStateList();
    // Keeps state.ini's "play" true to what plays.
    void onPlayStateChange();

    void onGetVSEError(const QObject* realSender, const char* sourceFile, int sourceLine,
                       int errorCode, const QString& detail);
    void onInfoChange();

    void onActionShuffle(bool checked);
    void onActionPlaylists();
    void onActionHotkeys(bool checked);
    void onActionCurrentFile();
    void onActionCloseFile();
    void onActionExit();

public slots:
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
    bool shiftOntoServer();
    bool createLocalServer();
    void onChannelMessage(const QStringList& arguments);
    void carryOutHeldBackMessages();
    bool createSoundObject();
    // With log=1: the library's output devices and the one opened, for choosing with --device=N.
    void listSoundDevices() const;
    void destroySoundObjects();
    void onLoadSaveKey(int digit, bool save);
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
    QString m_startStamp;          // "yyyy-MM-dd-hh-mm-ss" of the constructor
    bool m_handedOver = false;
    QString m_programFolder;
    QString m_dataFolder;

    // Single-instance channel; commands that arrive before the sound objects exist wait here.
    InstanceChannel* m_channel = nullptr;
    QList<QStringList> m_heldBackMessages;
    bool m_quitRequested = false; // a quit asked for during the waits of the start-up

    VSE_Engine* m_engine = nullptr;
    VSE_Sound* m_sound = nullptr;
    VSE_Playlist* m_playlist = nullptr;  // the sound object's, not owned

    // One-shot values of a command line; -1 = not given.
    int m_oneShotVolume = -1;
    int m_oneShotIndex = -1;
    int m_oneShotShuffle = -1;

    // Saved state.
    bool m_shuffle = false;
    bool m_resume = false;
    QString m_lastEntry;
    QStringList m_savedEntries;
    bool m_startStateLoaded = false;  // only a start-up that got this far may save over the files
    QStringList m_nothingToPlay;      // the start-up's entries when they yielded nothing
    bool m_savedPlaying = false;      // "play" as state.ini last got it
    bool m_playStateCheckQueued = false;

    // Hot keys.
    std::unique_ptr<GlobalHotKeys> m_hotKeys;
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

    // Tray.
    SysTrayIcon* m_trayIcon = nullptr;
    QAction* m_actionShuffle = nullptr;
    QAction* m_actionPlaylists = nullptr;
    QAction* m_actionHotkeys = nullptr;
    QAction* m_actionCurrentFile = nullptr;
    QAction* m_actionCloseFile = nullptr;
    QAction* m_actionExit = nullptr;
    QString m_volumeText;
    QString m_folderLabel;
    QString m_toolTipText;

    // Debug log.
    QFileEx* m_logFile = nullptr;

    Mpris* m_mpris = nullptr;
};
