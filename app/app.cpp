#include "app.h"

#include "app_cli.h"
#include "findindex.h"
#include "findpopup.h"

#include "iodevices.h"
#include "platform/hotkeys.h"
#include "platform/hotkeys_portal.h"
#include "platform/instancechannel.h"
#include "soundengine/vse_covers.h"
#include "soundengine/vse_engine.h"
#include "soundengine/vse_errorformatter.h"
#include "soundengine/vse_playlist.h"
#include "soundengine/vse_sound.h"
#include "traypresenter.h"
#include "utils.h"

#include <QDateTime>
#include <QGuiApplication>
#include <QDir>
#include <QLoggingCategory>
#include <QTimer>
#include <QtDebug>

#include <cstdio>

#include <sys/stat.h>

namespace {

App* g_app = nullptr;

constexpr int kSoundAttempts = 10;
constexpr int kAttemptPauseMs = 1000;

// The library's four version bytes, highest first: 0x02040F01 → "2.4.15.1".
QString versionText(quint32 version)
{
    return QStringLiteral("%1.%2.%3.%4")
        .arg(version >> 24)
        .arg((version >> 16) & 0xFF)
        .arg((version >> 8) & 0xFF)
        .arg(version & 0xFF);
}

QString quoted(const QString& text)
{
    return QLatin1Char('"') + text + QLatin1Char('"');
}

} // namespace

App::App(int& argc, char** argv, HandOver handOver)
    : CoreApp(argc, argv)
{
    m_dataFolder = userDataFolder();
    m_startStamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd-hh-mm-ss"));
    makeFolder(m_dataFolder);
    tightenDataFolder();

    m_channel = handOver.channel.release();
    if (handOver.sendFailed)
        REPORT_ERROR(ErrorSendToServer);
    exitAfterMain = false;
    g_app = this;
    m_programFolder = applicationDirPath() + QLatin1Char('/');
}

App::App(int& argc, char** argv)
    : App(argc, argv, HandOver())
{
}

App::~App()
{
    // onQuit has released all of it in a normal run; an App that never ran its event loop (an
    // in-process test) still gives back the channel and its start-up lock.
    destroySoundObjects();
    delete m_channel;
    delete m_logFile;
    if (g_app == this)
        g_app = nullptr;
}

PrivateFiles::PrivateFiles()
    : m_previous(::umask(077))
{
}

PrivateFiles::~PrivateFiles()
{
    ::umask(static_cast<mode_t>(m_previous));
}

bool App::makeFolder(const QString& path)
{
    const PrivateFiles privateFiles;
    if (QDir(path).exists() || QDir().mkdir(path))
        return true;
    return REPORT_ERROR(ErrorMakeDirectory, path);
}

void App::tightenDataFolder()
{
    // What the player writes: saved state, playlist and found tags (with scratch files a killed save left),
    // the channel's lock and runtime record, slots and logs. settings.ini and plugins/ are the
    // user's own.
    QStringList paths {m_dataFolder};
    const QStringList written {QStringLiteral("state.ini*"), QStringLiteral("playlist*"), QStringLiteral("findtags*"),
                               QStringLiteral("velmorplayer.lock*"), QStringLiteral("runtime-*"),
                               QStringLiteral("logs")};
    const QDir::Filters all = QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot;
    for (const QFileInfo& entry : QDir(m_dataFolder).entryInfoList(written, all)) {
        const QString path = m_dataFolder + entry.fileName();
        // Only the folders the player makes are its own to close, with what is in them.
        const bool ownFolder = entry.fileName() == QLatin1String("logs")
                               || entry.fileName() == QLatin1String("playlists")
                               || entry.fileName().startsWith(QLatin1String("runtime-"));
        if (entry.isDir() && !entry.isSymLink() && !ownFolder)
            continue;
        paths += path;
        if (entry.isDir() && !entry.isSymLink()) {
            for (const QString& name : QDir(path).entryList(all))
                paths += path + QLatin1Char('/') + name;
        }
    }
    const auto octal = [](mode_t mode) {
        return QStringLiteral("%1").arg(mode, 4, 8, QLatin1Char('0'));
    };
    QStringList tightened;
    for (const QString& path : qAsConst(paths)) {
        const QByteArray native = QFile::encodeName(path);
        struct stat info {};
        // A link is left alone: its target may be anything, even another user's file. So is a
        // pipe or a device under one of these names: the player did not make it.
        if (::lstat(native.constData(), &info) != 0 || S_ISLNK(info.st_mode) || S_ISFIFO(info.st_mode)
            || S_ISCHR(info.st_mode) || S_ISBLK(info.st_mode) || (info.st_mode & 077) == 0)
            continue;
        const mode_t mode = info.st_mode & 07777;
        const mode_t closed = mode & ~mode_t(077);
        const QString change = ::chmod(native.constData(), closed) == 0
                                   ? QStringLiteral(" -> ") + octal(closed)
                                   : QStringLiteral(": cannot change it");
        tightened += QStringLiteral("%1 (%2%3)").arg(path, octal(mode), change);
    }
    // A warning, not a debug line: it comes before the settings and changes the user's files.
    if (!tightened.isEmpty())
        qWarning().noquote() << "closed to other users:" << tightened.join(QLatin1String(", "));
}

App* App::instance()
{
    return g_app;
}

QString App::userDataFolder()
{
    // filePath, not "+ /.": a home of "/" must not give "//.velmorplayer/".
    return QDir(QDir::homePath()).filePath(QStringLiteral(".velmorplayer")) + QLatin1Char('/');
}

QString App::errorText(int code)
{
    const QString framework = frameworkErrorText(code);
    if (!framework.isNull())
        return framework;
    switch (code) {
    case 1: return QStringLiteral("Unknown error");
    case ErrorReleaseServer: return QStringLiteral("Error while releasing the local server");
    case ErrorCreateServer: return QStringLiteral("Cannot create a local server");
    case ErrorSendToServer: return QStringLiteral("Cannot send data to a local server");
    case ErrorReadSocket: return QStringLiteral("Cannot read from local socket");
    case ErrorRegisterHotKey: return QStringLiteral("Cannot register hot key");
    case ErrorUnregisterHotKey: return QStringLiteral("Failed to unregister hot key");
    case ErrorIconNotFound: return QStringLiteral("Application icon file not found");
    case ErrorMakeDirectory: return QStringLiteral("Failed to make a directory");
    case ErrorOpenForWriting: return QStringLiteral("Failed to open the file for writing");
    case ErrorModifiersOverlap: return QStringLiteral("Key modifiers overlap");
    case ErrorShiftModifier: return QStringLiteral("SHIFT modifier is not supported");
    case ErrorNoTrayHost: return QStringLiteral("No tray host (no XEmbed system tray, no StatusNotifierItem watcher with a host): the tray icon cannot be shown");
    default: return QStringLiteral("Undefined error");
    }
}

bool App::readSettings(const QString& programFolder, const QString& dataFolder,
                       const QStringList& arguments)
{
    m_settings = AppSettings();
    m_settings.readFile(programFolder + QLatin1String("settings.ini"));
    m_settings.readFile(dataFolder + QLatin1String("settings.ini"));
    m_startRequest = m_settings.readCommandLine(arguments);
    m_settings.derive();
    m_addFlags = m_settings.addFlags();
    const int error = m_settings.modifierError();
    if (error != 0)
        return REPORT_ERROR(AppError(error));
    return true;
}

int App::qMain()
{
    // First: what a start says on the terminal is in the user's language too.
    loadSystemTranslation();
    // No named mutex: Linux has no counterpart, and the single-instance lock already guards the start.
    const bool settingsFit = readSettings(m_programFolder, m_dataFolder, arguments().mid(1));
    // A line that is not understood starts nothing: no socket, no sound, no tray.
    if (m_startRequest.isWrong()) {
        const QStringList answer = commandLineAnswer(m_startRequest, false);
        tellTerminal(answer);
        m_handedOver = true; // nothing was read or created, so nothing may be saved
        quit();
        return commandLineAnswerCode(answer);
    }
    if (!settingsFit)
        return -1;
    if (m_settings.log)
        QLoggingCategory::setFilterRules(QString()); // main() held the debug lines back
    qDebug().noquote() << "Velmor Player" << applicationVersion();
    if (m_startRequest.action == Action::Quit) {
        m_handedOver = true; // nothing was read or created, so nothing may be saved
        quit();
        return 0;
    }
    if (!createLocalServer())
        return -1;
    seedRandom();
    m_state = new PlayerState(int(m_settings.minFolderLength), this);
    m_tray = new TrayPresenter(m_settings, *m_state, this);
    connect(m_tray, &TrayPresenter::actionRequested, this, [this](Action action) { perform(action); });
    connect(m_state, &PlayerState::changed, this, &App::onStateChanged);
    startScrobbler();

    // A sound server may still be starting with the session: the device is tried again a few
    // times. Each failed try is one log line with log=1 (the engine's error); the terminal hears
    // once, at the end, what was tried and why it failed.
    qDebug() << "initializing sound engine";
    bool created = false;
    QString soundFailure;
    for (int attempt = 1; attempt <= kSoundAttempts; ++attempt) {
        created = createSoundObject();
        if (created)
            break;
        const int engineError = m_engine ? m_engine->lastError() : -1;
        if (m_engine && !m_engine->failure().isNull())
            soundFailure = VSE_ErrorFormatter::userText(m_engine->failure());
        else if (m_engine)
            soundFailure = VSE_ErrorFormatter::codeToString(engineError);
        destroySoundObjects();
        // A library of another major version: retrying cannot help.
        if (engineError == VSE_Object::ErrorLibraryVersion || attempt == kSoundAttempts)
            break;
        waitWithEvents(kAttemptPauseMs);
        if (m_quitRequested)
            return 0;
    }
    if (!created) {
        qWarning().noquote() << tr("Velmor Player cannot start: %1").arg(soundFailure);
        return -1;
    }

    // One line for all a display would give: the tray icon and the hot keys.
    const QString platform = QGuiApplication::platformName();
    m_headless = platform == QLatin1String("offscreen") || platform == QLatin1String("minimal");
    if (m_headless)
        qInfo("No display (neither DISPLAY nor WAYLAND_DISPLAY is set): running without tray icon "
              "and hot keys; commands, MPRIS, sound and saving work");
    else if (m_settings.trayIcon && !createTrayIcon())
        return -1;
    loadState();
    applyStartOptions();
    addStartEntries();
    if (!m_nothingToPlay.isEmpty())
        tellNothingToPlay(m_nothingToPlay);
    loadSavedPlaylist();
    applyStartState();
    // A quit during the start (its opens wait for the network) ends it here; what was loaded is
    // not saved back, so the next start finds the files as this one did.
    if (m_quitRequested)
        return 0;
    // Entries to enqueue go after the saved playlist, now restored, as a forwarded line's would.
    if (m_startRequest.enqueue && !m_startRequest.entries.isEmpty())
        appendEntries(m_startRequest.entries, m_settings.index);
    // From here on the files hold what this run loaded, so saving cannot lose the last run's.
    m_startStateLoaded = true;
    // The place saved while this run plays belongs to its playlist: after a crash the next start
    // must find that list, not the one this command line replaced.
    if (!m_startRequest.entries.isEmpty())
        saveStateList();
    startFinder();
    if (m_startRequest.find)
        findAtStart(m_startRequest);
    // Creates the window-system side too; without an X11 connection every registration fails.
    buildHotKeyLists();
    tellHotKeysUnavailable();
    if (m_hotKeysEnabled)
        enableHotKeys();
    registerHotKeys(m_alwaysKeys);
    m_state->touch();
    if (m_settings.autoNumlock && m_hotKeys)
        m_hotKeys->switchNumLockOn();
    startMpris();
    // What the start loaded is shown before it says it is done.
    m_state->publishNow();
    qDebug() << "initialization done";
    if (!m_heldBackMessages.isEmpty())
        QTimer::singleShot(0, this, &App::carryOutHeldBackMessages);
    return 0;
}

void App::requestQuit(int code)
{
    m_quitRequested = true;
    // An open waiting for a server would hold the quit until its time-out.
    if (m_sound)
        m_sound->cancelPendingOpens();
    CoreApp::requestQuit(code);
}

bool App::createSoundObject()
{
    m_engine = VSE_Engine::instance();
    if (m_settings.log)
        connect(m_engine, &VSE_Engine::onError, this, &App::onGetVSEError, Qt::DirectConnection);
    VSE_EngineOptions engineOptions;
    VSE_Engine::defaultOptions(&engineOptions);
    engineOptions.frequency = int(m_settings.frequency);
    engineOptions.use8Bits = m_settings.use8Bits;
    engineOptions.useMono = m_settings.useMono;
    engineOptions.device = m_settings.device;
    engineOptions.useDefaultDevice = m_settings.useDefaultDevice;
    if (!m_engine->init(&engineOptions))
        return false;
    qDebug().noquote() << "BASS library version:" << versionText(m_engine->version());
    if (m_settings.log)
        listSoundDevices();

    const QString userPlugins = m_dataFolder + QLatin1String("plugins");
    const QString appPlugins = m_programFolder + QLatin1String("plugins");
    if (QDir(userPlugins).exists())
        m_engine->loadPlugins(userPlugins);
    else
        qDebug().noquote() << "User plugins directory not found:" << userPlugins;
    if (QDir(appPlugins).exists())
        m_engine->loadPlugins(appPlugins);
    else
        qDebug().noquote() << "Application plugins directory not found:" << appPlugins;
    if (!m_engine->plugins().isEmpty()) {
        qDebug() << "Loaded plugins:";
        for (const VSE_PluginInfo& plugin : m_engine->plugins()) {
            qDebug().noquote() << " " << quoted(plugin.path) << quoted(versionText(plugin.version));
            for (const VSE_PluginFormat& format : plugin.formats) {
                qDebug().noquote() << "   " << quoted(format.name);
                for (const QString& extension : format.extensions)
                    qDebug().noquote() << "     " << quoted(QLatin1Char('.') + extension);
            }
        }
    }

    m_sound = new VSE_Sound;
    if (m_settings.log)
        connect(m_sound, &VSE_Sound::onError, this, &App::onGetVSEError, Qt::DirectConnection);
    VSE_SoundOptions soundOptions;
    m_sound->defaultOptions(&soundOptions);
    soundOptions.sampleType = m_settings.sampleType;
    soundOptions.useSoftware = m_settings.useSoftware;
    soundOptions.interpolation = m_settings.sampleInterpolation;
    soundOptions.ramping = m_settings.sampleRamping;
    soundOptions.surround = m_settings.surroundMode;
    soundOptions.trackerEmulation = m_settings.trackerEmulation;
    soundOptions.replayGain = m_settings.replayGain;
    soundOptions.replayGainPreamp = m_settings.replayGainPreamp;
    // The pre-fetch spans a redirect or a playlist and the first bytes: three such waits.
    soundOptions.connectTimeout = int(m_settings.netTimeout);
    soundOptions.urlTimeout = int(3 * m_settings.netTimeout);
    soundOptions.coverFolder = VSE_Covers::defaultCacheFolder();
    soundOptions.reconnectMinutes = int(m_settings.reconnectMinutes);
    soundOptions.volumeCurve = m_settings.volumeCurve;
    if (!m_sound->init(&soundOptions))
        return false;
    connect(m_sound, &VSE_Sound::onOpenFailed, this, &App::onOpenFailed);
    m_state->attach(m_sound);
    m_playlist = m_sound->playlist();
    m_playlist->setPlayMode(PlayModeLoop);
    return true;
}

void App::addStartEntries()
{
    // Entries to enqueue wait for the saved playlist (applyStartState).
    if (m_startRequest.enqueue || m_startRequest.entries.isEmpty())
        return;
    // A large folder or list plays its first entry as soon as it is found, while the rest is added:
    // in list order without --index the first entry is the one to play, whatever follows. Not an
    // internet address: its open waits for the network in an event loop, not inside an add.
    QMetaObject::Connection early;
    if (m_settings.index < 0 && !m_shuffle) {
        early = connect(m_playlist, &VSE_Playlist::firstEntryAdded, this, [this] {
            if (m_playlist->item(0)->kind == SourceUrl)
                return;
            m_startEntryTried = true;
            if (m_sound->openIndex(0))
                m_sound->playFromStart();
        });
    }
    for (const QueuedEntry& entry : qAsConst(m_startRequest.entries))
        m_playlist->addPath(entry.path, entry.addFlags);
    disconnect(early);
    // Each entry is tried once, as when the whole list is there first.
    if (m_startEntryTried && m_sound->channel() == 0)
        m_sound->playNextValidAfterFailure();
    if (m_playlist->count() == 0) {
        // A command line that yields nothing is no reason to lose the saved playlist: the start
        // goes on as one without entries, and the user is told.
        for (const QueuedEntry& entry : qAsConst(m_startRequest.entries))
            m_nothingToPlay.append(entry.path);
        m_startRequest.entries.clear();
    }
}

void App::tellTerminal(const QStringList& answer)
{
    // A listing is the line's output, for pipes; remarks go where errors go.
    for (const QString& line : commandLineListing(answer))
        std::fprintf(stdout, "%s\n", line.toLocal8Bit().constData());
    std::fflush(stdout);
    for (const QString& line : commandLineAnswerLines(answer))
        std::fprintf(stderr, "%s\n", line.toLocal8Bit().constData());
    std::fflush(stderr);
}

void App::listSoundDevices() const
{
    const QList<VSE_DeviceInfo> devices = m_engine->devices();
    // What a person would choose: no sound, the default, the sound servers, ALSA's default and its
    // cards. ALSA also names each plugin (rate converters, upmix, jack, oss, null) a PCM; those keep
    // their numbers for --device=N but are no device to offer.
    const auto isDevice = [](const QString& driver) {
        return driver.isEmpty() || driver == QLatin1String("pipewire") || driver == QLatin1String("pulse")
               || driver == QLatin1String("default")
               || driver.startsWith(QLatin1String("sysdefault:")) || driver.startsWith(QLatin1String("hw:"))
               || driver.startsWith(QLatin1String("plughw:"));
    };
    qDebug() << "Sound devices (--device=N):";
    for (const VSE_DeviceInfo& device : devices) {
        if (device.number <= 1 || isDevice(device.driver))
            qDebug().noquote() << " " << device.number << quoted(device.name) << quoted(device.driver);
    }
    for (const VSE_DeviceInfo& device : devices) {
        if (device.opened)
            qDebug().noquote() << "Sound device opened:" << device.number << quoted(device.name)
                               << quoted(device.driver);
    }
}

void App::destroySoundObjects()
{
    // The popup reads the finder, whose reader uses the engine: they end first.
    delete m_findPopup;
    m_findPopup = nullptr;
    delete m_finder;
    m_finder = nullptr;
    m_findIndexTimer = nullptr; // the finder's
    m_playlist = nullptr;
    if (m_state)
        m_state->attach(nullptr);
    if (m_sound) {
        m_sound->disconnect(this);
        delete m_sound; // closes its channel, so playback stops before the engine goes
        m_sound = nullptr;
    }
    if (m_engine) {
        m_engine->disconnect(this);
        delete m_engine;
        m_engine = nullptr;
    }
}

void App::onQuit()
{
    if (m_handedOver) {
        // Nothing was loaded, so nothing is saved; the channel goes at once, and with it a start-up
        // lock held since this start found no player (a lone --cmd-quit).
        delete m_channel;
        m_channel = nullptr;
        return;
    }
    stopMpris();
    stopScrobbler();
    cancelStationLookup();
    saveState();
    saveStateList();
    if (m_typingTimer != 0) {
        killTimer(m_typingTimer);
        m_typingTimer = 0;
    }
    if (m_hotKeysEnabled)
        disableHotKeys();
    unregisterHotKeys(m_alwaysKeys);
    m_hotKeys.reset();
    delete m_portalKeys; // closes the portal session
    m_portalKeys = nullptr;
    if (m_channel) {
        m_channel->disconnect(this);
        delete m_channel; // closes the server and every connection
        m_channel = nullptr;
    }
    if (m_tray)
        m_tray->removeIcon();
    destroySoundObjects();
    delete m_logFile;
    m_logFile = nullptr;
}

void App::onGetError(const QObject* realSender, const char* sourceFile, int sourceLine,
                     int errorCode, const QString& detail)
{
    QString text = errorText(errorCode);
    // The hot-key record or the path; the other codes have nothing to add.
    const bool showsDetail =
        errorCode == ErrorRegisterHotKey || errorCode == ErrorUnregisterHotKey
        || (errorCode >= ErrorIconNotFound && errorCode <= ErrorOpenForWriting);
    if (showsDetail && !detail.isEmpty())
        text += QStringLiteral(": ") + detail;
    errorLine(realSender, sourceFile, sourceLine, errorCode, text);
}

void App::onGetVSEError(const QObject* realSender, const char* sourceFile, int sourceLine,
                        int errorCode, const QString& detail)
{
    errorLine(realSender, sourceFile, sourceLine, errorCode,
              VSE_ErrorFormatter::errorToString(errorCode, detail));
}

void App::errorLine(const QObject* realSender, const char* sourceFile, int sourceLine,
                    int errorCode, const QString& text)
{
    // Concatenated, not arg()-ed: a path in the text may contain "%1".
    logLine(QLatin1Char('[') + QLatin1String(realSender->metaObject()->className())
            + QLatin1Char(':') + QString::number(errorCode) + QStringLiteral("] ") + text
            + QStringLiteral(" [") + QLatin1String(sourceFile) + QLatin1Char(':')
            + QString::number(sourceLine) + QLatin1Char(']'));
}
