// The sound engine: the one process-wide owner of the audio library.
//
// Contract
// - One instance per process, made by instance() and owned by whoever deletes it (the application,
//   after its VSE_Sound). Deleting it frees the plugins and the output device, unloads the library and
//   resets the instance, so a later instance() starts afresh.
// - Thread: everything runs on the thread that made the instance (the application's). The master
//   volume in particular is not safe to touch from the library's callback threads.
// - Failures are reported through onError with the engine's codes (VSE_Object::EngineError); the
//   detail, where given, is the path. Operations answer success; nothing throws.
// - Paths use "/" and are handed to the library as UTF-16.
#pragma once

#include "soundengine/vse_errorformatter.h"
#include "soundengine/vse_object.h"

#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <memory>

class VSE_Bass;
class MasterVolume;

// What an address names, and so how the player opens it.
enum VSE_SourceKind {
    SourceNone = 0,   // not playable
    SourceFile = 1,   // file stream (also the tracks of a CUE sheet)
    SourceModule = 2, // tracker module, plain or zipped
    SourceUrl = 3,    // internet stream
    SourceRecord = 4, // kept for saved data; nothing produces it
    SourcePlugin = 5, // file stream decoded by a loaded plugin
};

struct VSE_EngineOptions {
    int frequency = 44100;         // output sample rate, Hz
    bool use8Bits = false;         // 8-bit output
    bool useMono = false;          // mono output
    int device = -1;               // output device number; -1 = the system's default
    bool useDefaultDevice = true;  // follow the system's default device when it changes
};

struct VSE_DeviceInfo {
    int number = 0;
    QString name;
    QString driver;      // for device 1 while open: the output it opened ("pipewire", "pulse" ...)
    bool opened = false; // initialised by this process
};

struct VSE_PluginFormat {
    QString name;
    QStringList extensions; // lower case, without "*."
};

struct VSE_PluginInfo {
    QString path;     // canonical file path
    quint32 version = 0; // as the library reports it
    QList<VSE_PluginFormat> formats;
};

class VSE_Engine : public VSE_Object
{
    Q_OBJECT

public:
    // The process-wide engine, created (without parent) on first use.
    static VSE_Engine* instance();
    ~VSE_Engine() override;

    static void defaultOptions(VSE_EngineOptions* options);

    // Loads the library afresh (59), checks it is 2.4 (20), names the program to the sound servers
    // (kAppName, kAppIconName, role "music"; where the library can), opens the output device (3) and
    // sets up the master volume (its failures are reported but do not fail init). `options` null =
    // defaults.
    bool init(const VSE_EngineOptions* options = nullptr);
    bool isInitialized() const { return m_initialized; }
    // After an init that could not open the output device: NoSoundDevice with what was tried and
    // why it failed as the library tells it (else the device's number); null otherwise.
    const VSE_Failure& failure() const { return m_failure; }
    // The library's version as read by init, high word major.minor (0x0204...); 0 before.
    quint32 version() const { return m_version; }
    // The options init ran with; useDefaultDevice says whether the library follows the default.
    const VSE_EngineOptions& options() const { return m_options; }
    // The library's entry points; valid after a successful init, for the engine's own objects.
    const VSE_Bass& bass() const { return *m_bass; }

    // The name and the icon (as the desktop file has it) that the sound servers show for the player.
    static constexpr const char* kAppName = "Velmor Player";
    static constexpr const char* kAppIconName = VP_APP_ID;
    // Sets a property of the player's sound-server streams (see the library's BASS_VP_SetOutputProperty);
    // an empty value removes it. False, reporting nothing, when the library cannot.
    bool setOutputProperty(const char* key, const QString& value);
    // The library's output devices, 0 ("No sound") up to the last one it lists. Needs init.
    QList<VSE_DeviceInfo> devices() const;

    // Loads one plugin file, or every "libbass?*.so" in a folder (true when all of them loaded; a
    // bad file does not stop the others). Needs a successful init.
    bool loadPlugin(const QString& path);
    bool loadPlugins(const QString& folder);
    const QList<VSE_PluginInfo>& plugins() const { return m_plugins; }

    // The address trimmed, with the scheme of a leading "file:///" (exactly that case) removed and
    // its %XX escapes decoded, so "file:///home/My%20Song.mp3" becomes "/home/My Song.mp3". A "%"
    // without two hex digits after it stays as it is.
    static QString normalizePath(const QString& address);
    // What an address names: URL, a loaded plugin's extension (plugins win over the built-in
    // lists), a built-in stream or module extension, or a CUE track address.
    VSE_SourceKind sourceKind(const QString& address) const;
    // sourceKind as it is with no plugin loaded: for a playlist that has no engine to ask.
    static VSE_SourceKind builtInSourceKind(const QString& address);
    // What the library makes of a local file by its content, whatever its name: SourceFile when a
    // stream decoder (built in or a plugin's) takes it, SourceModule when the module loader does,
    // else SourceNone. Opens the file and lets go of it; needs a successful init.
    VSE_SourceKind probeKind(const QString& path) const;

    // What a local file's tags and length say, read as the player reads them when it plays the file
    // (VSE_Tags::readOpenedTags), without playing it: for indexes built ahead of playback.
    struct FileTags {
        bool opened = false; // false: the library did not take the file (nothing else is set)
        QString title;       // empty: none in the file
        QString artist;
        QString album;
        double seconds = -1; // -1: not known
    };
    // Opens `path` as a decoding channel of `kind` (SourceModule: a module, else a stream) and lets
    // go of it. Any thread, like the library's calls; needs a successful init and reports nothing.
    FileTags fileTags(const QString& path, VSE_SourceKind kind) const;
    // The file suffixes sourceKind takes for playable files: the built-in streams and modules and
    // the loaded plugins' extensions; lower case, without ".", each once.
    QStringList fileSuffixes() const;

    // The system's master volume of the default output, 0..1. Unavailable after a failed set-up (52).
    float masterVolume();                 // -1 on failure (50, 52)
    bool setMasterVolume(float volume);   // clamped to 0..1 (51, 52)
    bool changeMasterVolume(float delta); // current + delta, clamped (50, 51, 52)
    bool isMasterVolumeAvailable() const { return m_masterVolumeAvailable; }

private:
    explicit VSE_Engine(QObject* parent = nullptr);
    void shutDown();
    void setUpMasterVolume();
    bool freePlugin(int index);
    // The canonical form of an existing path; empty after reporting 9 (missing) or 10 (unresolvable).
    QString existingCanonicalPath(const QString& path);
    void updatePluginSuffixes();

    static VSE_Engine* s_instance;

    std::unique_ptr<VSE_Bass> m_bass;
    std::unique_ptr<MasterVolume> m_masterVolume;
    bool m_initialized = false;
    bool m_masterVolumeAvailable = false;
    quint32 m_version = 0;
    VSE_EngineOptions m_options;
    VSE_Failure m_failure;
    QList<VSE_PluginInfo> m_plugins;
    QList<quint32> m_pluginHandles; // index for index with m_plugins
    // Every extension of m_plugins' formats, for sourceKind's one lookup per address.
    QSet<QString> m_pluginSuffixes;
};
