// The player's configuration: a fixed set of plain values with built-in defaults, overridden by the
// program folder's settings.ini, then the data folder's settings.ini, then the start-up command line.
//
// Reading has no side effects beyond the struct itself: nothing is created, logged or reported here
// (App::readSettings reports a failed modifier check). A file's values that do not convert fall back
// to their defaults; a missing settings file is no error. The command line's values are checked
// before anything starts (CommandRequest). GUI thread only, like everything of App.
#pragma once

#include "soundengine/vse_playlist.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <Qt>

// An entry of a command line waiting for the playlist: a file, folder, address or CUE track.
struct QueuedEntry {
    int addFlags = 0; // AddSubdirs | AddAutoloadPlaylists, as they stood where the entry was given
    QString path;
};

struct CommandRequest;

struct AppSettings {
    using AddFlag = ::AddFlag;  // the playlist's: AddSubdirs, AddAutoloadPlaylists

    // The values, keyed in the settings files as noted.
    bool appCommands = true;       // app-commands
    bool autoNumlock = true;       // auto-numlock
    bool autoResume = true;        // auto-resume
    bool balloons = true;          // balloons
    bool closeOnStop = true;       // close-on-stop
    qint32 device = -1;            // device; -1 = the default device
    quint32 frequency = 44100;     // frequency, Hz
    qint32 index = -1;             // index; playlist position to start at, -1 = none
    bool keysMm = true;            // keys-mm
    // lastfm-url, lastfm-api-key, lastfm-api-secret: a server of the Last.fm 2.0 protocol and the
    // player's API account there (the session key is kept in the data folder)
    QString lastfmUrl = QStringLiteral("https://ws.audioscrobbler.com/2.0/");
    QString lastfmApiKey;
    QString lastfmApiSecret;
    QString listenbrainzToken;     // listenbrainz-token: the user's token; empty = off
    QString listenbrainzUrl = QStringLiteral("https://api.listenbrainz.org"); // listenbrainz-url
    bool keysNum = true;           // keys-num
    bool log = false;              // log
    quint32 minFolderLength = 5;   // min-folder-length, characters
    Qt::KeyboardModifiers modsCmd = Qt::NoModifier;        // mods-cmd
    Qt::KeyboardModifiers modsMm = Qt::NoModifier;         // mods-mm
    Qt::KeyboardModifiers modsMm2 = Qt::ControlModifier;   // mods-mm2
    Qt::KeyboardModifiers modsLoad = Qt::ControlModifier;  // mods-load
    Qt::KeyboardModifiers modsSave = Qt::AltModifier;      // mods-save
    float mvolStep = 5;            // mvol-step, percent points
    bool autoloadPlaylists = false;              // autoload-playlists
    PlaylistFormat playlistsType = FormatM3U;    // playlists-type
    int replayGain = 1;            // replaygain: off 0, track 1, album 2
    float replayGainPreamp = 0;    // replaygain-preamp, dB added to the tags' gain (-24 to 24)
    quint32 reconnectMinutes = 10; // reconnect-minutes: how long a dropped station is retried, 0..1440
    int sampleInterpolation = 2;   // sample-interpolation: linear 0, none 1, sinc 2
    int sampleRamping = 2;         // sample-ramping: none 0, normal 1, sensitive 2
    int sampleType = 2;            // sample-type: normal 0, 8bits 1, float32 2
    bool scrobbleRadio = false;    // scrobble-radio: a station's titles count as listens
    bool shortCaptions = false;    // short-captions
    bool shoutcastPlaylists = true; // shoutcast-playlists
    qint32 shuffle = -1;           // shuffle: 0 off, 1 on, -1 = the saved state
    // station-directory: base address of the station directory's tune-in service (slots "0…")
    QString stationDirectory = QStringLiteral("http://yp.shoutcast.com");
    bool subdirs = true;           // subdirs
    int surroundMode = 0;          // surround-mode: none 0, mode1 1, mode2 2
    int trackerEmulation = 0;      // tracker-emulation: none 0, fastTracker2 1, proTracker1 2
    bool trayIcon = true;          // tray-icon
    quint16 typeTimeout = 1000;    // type-timeout, ms
    quint32 netTimeout = 5000;     // net-timeout, ms: each wait of a station's connection
    bool unlimitedPlaylists = true; // unlimited-playlists
    bool use8Bits = false;         // use-8bits
    bool useDefaultDevice = true;  // use-default-device
    bool useMono = false;          // use-mono
    bool useSoftware = false;      // use-software
    qint32 volume = -1;            // volume, percent; -1 = the saved volume
    int volumeCurve = 1;           // volume-curve: how the percent is heard, linear 0, cubic 1
    quint8 volumeStep = 5;         // volume-step, percent points

    // Derived by derive(), from the values above.
    float masterVolumeStepFraction = mvolStep / 100.0f;
    float volumeStepFraction = volumeStep / 100.0f;
    QString playlistExtension = VSE_Playlist::formatExtension(playlistsType); // with the dot

    // Applies the keys of the group "config" present in the INI file at `path`; no file, no change.
    void readFile(const QString& path);
    // Reads the start-up arguments (without the program name): applies their options to the
    // settings in order and answers the entries they name (or a lone "--cmd-" word).
    CommandRequest readCommandLine(const QStringList& arguments);
    void derive();

    // The AddFlag bits that entries given now are added with.
    int addFlags() const;
    // 0 when the hot-key modifiers fit together, else App's error code: 12 for a SHIFT in an enabled
    // key set, 11 for two equal modifier sets of one enabled key group.
    int modifierError() const;

    // "CTRL+ALT" → Control|Alt; words are trimmed and case-blind, unknown words are ignored and
    // clear `ok` (an empty text is no modifier, and fits).
    static Qt::KeyboardModifiers parseModifiers(const QString& text, bool* ok = nullptr);

    // Whether `name` is a key of the settings, and whether `value` is one of its values on the
    // command line (a settings file's value that is none falls back to the default instead).
    static bool isKey(const QString& name);
    static bool fitsKey(const QString& name, const QString& value);
    // Every key, in the file's order.
    static QStringList keys();
    // The values `name` offers to choose from ("off", "track", "album"; "0", "1" for a switch);
    // empty for a number, an address or an unknown key.
    static QStringList valueWords(const QString& name);
    // Every key with its value as the settings take it ("replaygain=track"), in the file's order.
    QStringList keyValues() const;
    // The built-in defaults: the member initialisers above.
    static const AppSettings& defaultSettings();
};
