// The real player program (build/bin/velmorplayer) run by a test, in an environment of its own.
//
// Each PlayerProcess has a private HOME (so its own data folder ~/.velmorplayer) and a private
// XDG_RUNTIME_DIR of mode 0700 (so its own single-instance socket), both in a QTemporaryDir removed with
// the object. Every run gets "--device=0" in front of the given arguments (device 0 is the audio
// library's output without hardware), the platform "offscreen" unless a DISPLAY is given, and
// VP_NOSOUND_SPEED / VP_NOSOUND_CAPTURE when set. The player's debug output (stderr, with stdout merged
// in) is collected line by line.
//
// Contract:
// - Thread: the test's GUI thread. The waits run the caller's event loop (QTest::qWaitFor), so servers
//   the test itself runs (a loopback HTTP server) keep answering meanwhile.
// - Time-outs are generous and only bound a hang; nothing here measures time.
// - The destructor stops a player still running (--cmd-quit, then kill).
#pragma once

#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include "privatehome.h"

#include <QVariant>

#include <memory>

class PlayerProcess
{
public:
    static constexpr int kTimeoutMs = 30000;

    // `display` empty: QT_QPA_PLATFORM=offscreen and no DISPLAY; else the xcb platform on it.
    explicit PlayerProcess(const QString& display = QString());
    ~PlayerProcess();

    PlayerProcess(const PlayerProcess&) = delete;
    PlayerProcess& operator=(const PlayerProcess&) = delete;

    // False when the private folders could not be made; errorString() says why.
    bool isValid() const;
    QString errorString() const { return m_error; }

    // The build's program folder (build/bin/, ending in "/").
    static QString buildProgramFolder();
    // The program under test: velmorplayer in the build's program folder, or in the private one.
    QString programPath() const;
    QString programFolder() const; // ends in "/"
    // Runs a copy of the program from a private folder that links to the build's libbass.so,
    // plugins/, translations/ and icon.ico, so that a test may put its own settings.ini beside the
    // program (or take the icon away) without touching build/bin. False when the copy failed.
    bool usePrivateProgramFolder(const QStringList& without = {});
    QString homeFolder() const;    // ends in "/"
    QString dataFolder() const;    // ~/.velmorplayer/ of the private HOME
    QString runtimeFolder() const; // ends in "/"

    // VP_NOSOUND_SPEED: "0" as fast as possible, a factor for faster than real time; empty unsets.
    void setSpeed(const QString& speed);
    // VP_NOSOUND_CAPTURE: a WAV file that receives what would be heard; empty unsets.
    void setCapture(const QString& wavPath);
    // Any other variable for the next runs (an empty value unsets it).
    void setEnvironment(const QString& name, const QString& value);
    QProcessEnvironment environment() const { return m_environment; }
    // Whether "--device=0" is put in front of the arguments (on by default).
    void setDeviceArgument(bool on) { m_deviceArgument = on; }

    // Starts the player with `arguments`; false when it could not be started. Output of an earlier
    // run is forgotten.
    bool start(const QStringList& arguments = {});
    bool isRunning() const;
    qint64 pid() const;

    // Waits until a line of the output from line `fromLine` on contains `text`; answers that line's
    // index, or -1 on time-out or when the player ended first.
    int waitForLine(const QString& text, int fromLine = 0, int timeoutMs = kTimeoutMs);
    // Whether a line from `fromLine` on contains `text`, without waiting.
    int findLine(const QString& text, int fromLine = 0) const;
    QStringList lines() const { return m_lines; }
    // Everything the player printed, a line each: what a failed check shows.
    QString transcript() const { return m_lines.join(QLatin1Char('\n')); }
    // For failure messages, which QTest cuts short: the last lines, which say where the player
    // stopped, rather than a start's plugin and device lists.
    QString transcriptEnd() const;
    int lineCount() const { return m_lines.size(); }

    // Runs the program a second time with the same environment and `arguments` (after "--device=0",
    // except for a lone "--cmd-" word, which must stand alone),
    // waits for it to end and answers its exit code (-2 when it did not end in time, -3 when it did
    // not start or crashed). `output` receives its lines.
    int secondStart(const QStringList& arguments, QStringList* output = nullptr,
                    int timeoutMs = kTimeoutMs);

    // Waits for the running player to end; answers its exit code, -2 on time-out, -3 after a crash.
    int waitForExit(int timeoutMs = kTimeoutMs);
    // Sends --cmd-quit from a second start and waits for the end; kills the player when that does
    // not end it in time. Answers the player's exit code (-2 when it had to be killed).
    int quit(int timeoutMs = kTimeoutMs);
    // SIGKILL at once (a crash, a power cut) and wait for the end.
    void kill();

    // The saved state: a key of the group "state" of state.ini, or `fallback`.
    QVariant state(const QString& key, const QVariant& fallback = QVariant()) const;
    // The saved playlist's entries, as the player's own reader sees them (lines not starting with
    // "#"); empty when there is no saved playlist.
    QStringList savedPlaylist() const;
    // Writes the data folder's settings.ini with these keys in the group "config".
    bool writeSettings(const QVariantMap& config) const;

private:
    QStringList fullArguments(const QStringList& arguments) const;
    void collect();
    static void splitLines(QByteArray& pending, QStringList& lines, const QByteArray& bytes);

    std::unique_ptr<PrivateHome> m_dir;
    QString m_programFolder;
    std::unique_ptr<QProcess> m_process;
    QProcessEnvironment m_environment;
    bool m_deviceArgument = true;
    QString m_error;
    QByteArray m_pending; // an unfinished last line
    QStringList m_lines;
};
