/*
 * Runs the built player as a child process, in an environment assembled once in the constructor
 * around a PrivateHome, and gathers its merged output into lines. start() makes a fresh QProcess
 * for each run. Its readyReadStandardOutput signal and every wait call collect(), which splits the
 * bytes into m_lines and carries an unfinished last line in m_pending. The waits spin the caller's
 * event loop through QTest::qWaitFor. quit() ends the player with a second start of --cmd-quit,
 * and the state, playlist and settings helpers work on files in the private data folder.
 */
#include "playerprocess.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QtTest>

PlayerProcess::PlayerProcess(const QString& display)
    : m_dir(std::make_unique<PrivateHome>())
    , m_environment(QProcessEnvironment::systemEnvironment())
{
    // On failure the environment stays the system's and isValid() answers false; the constructor
    // does not throw.
    if (!m_dir->isValid()) {
        m_error = m_dir->errorString();
        return;
    }
    const QString home = homeFolder();
    const QString runtime = runtimeFolder();
    m_environment.insert(QStringLiteral("HOME"), home);
    m_environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
    // Nothing of the test machine's desktop: its own configuration, no session bus, no tray host.
    m_environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QLatin1String(".config"));
    m_environment.insert(QStringLiteral("XDG_DATA_HOME"), home + QLatin1String(".local/share"));
    m_environment.insert(QStringLiteral("XDG_CACHE_HOME"), home + QLatin1String(".cache"));
    // The two sound variables are removed so that only setSpeed() and setCapture() decide them for
    // the player.
    m_environment.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
    m_environment.remove(QStringLiteral("VP_NOSOUND_SPEED"));
    m_environment.remove(QStringLiteral("VP_NOSOUND_CAPTURE"));
    // Debug output even where a system-wide rule would switch it off.
    m_environment.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("default.debug=true"));
    // A message pattern inherited from the test's environment is dropped, so the player prints in
    // Qt's default format.
    m_environment.remove(QStringLiteral("QT_MESSAGE_PATTERN"));
    if (display.isEmpty()) {
        m_environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        // Keeps hot keys and NumLock away from whatever X server the test itself may see.
        m_environment.remove(QStringLiteral("DISPLAY"));
    } else {
        m_environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        m_environment.insert(QStringLiteral("DISPLAY"), display);
    }
}

PlayerProcess::~PlayerProcess()
{
    // Five seconds are allowed for --cmd-quit; quit() kills the player when that runs out.
    if (isRunning())
        quit(5000);
}

bool PlayerProcess::isValid() const
{
    return m_error.isEmpty();
}

QString PlayerProcess::buildProgramFolder()
{
    // VP_PROGRAM_DIR must be a string literal given at build time; the "/" is joined to it by
    // literal concatenation.
    return QStringLiteral(VP_PROGRAM_DIR "/");
}

QString PlayerProcess::programPath() const
{
    return programFolder() + QLatin1String("velmorplayer");
}

QString PlayerProcess::programFolder() const
{
    // m_programFolder stays empty until usePrivateProgramFolder() succeeds.
    return m_programFolder.isEmpty() ? buildProgramFolder() : m_programFolder;
}

bool PlayerProcess::usePrivateProgramFolder(const QStringList& without)
{
    const QString folder = m_dir->root() + QLatin1String("program/");
    if (!QDir().mkpath(folder))
        return false;
    // The program itself is copied: it finds its folder through /proc/self/exe, which a symbolic
    // link would lead back to build/bin.
    const QString program = folder + QLatin1String("velmorplayer");
    // An existing copy is kept, so a repeated call does not overwrite the program.
    if (!QFile::exists(program) && !QFile::copy(buildProgramFolder() + QLatin1String("velmorplayer"), program))
        return false;
    // An entry is linked only when it exists in the build folder, is not in `without` and is not
    // already present. A build entry that is missing is skipped, not treated as an error. Links
    // from an earlier call stay, so a later call with a longer `without` does not remove them.
    for (const char* name : {"libbass.so", "plugins", "translations", "icon.ico"}) {
        const QString entry = QString::fromLatin1(name);
        if (without.contains(entry) || QFileInfo::exists(folder + entry))
            continue;
        if (QFileInfo::exists(buildProgramFolder() + entry)
            && !QFile::link(buildProgramFolder() + entry, folder + entry))
            return false;
    }
    // Set only after every step succeeded, so a failure leaves programPath() pointing into the
    // build folder.
    m_programFolder = folder;
    return true;
}

QString PlayerProcess::homeFolder() const
{
    return m_dir->home();
}

QString PlayerProcess::dataFolder() const
{
    return homeFolder() + QLatin1String(".velmorplayer/");
}

QString PlayerProcess::runtimeFolder() const
{
    return m_dir->runtime();
}

void PlayerProcess::setSpeed(const QString& speed)
{
    setEnvironment(QStringLiteral("VP_NOSOUND_SPEED"), speed);
}

void PlayerProcess::setCapture(const QString& wavPath)
{
    setEnvironment(QStringLiteral("VP_NOSOUND_CAPTURE"), wavPath);
}

void PlayerProcess::setEnvironment(const QString& name, const QString& value)
{
    // Only m_environment changes; start() and secondStart() apply it to new processes, so a player
    // already running is unaffected.
    if (value.isEmpty())
        m_environment.remove(name);
    else
        m_environment.insert(name, value);
}

QStringList PlayerProcess::fullArguments(const QStringList& arguments) const
{
    // Example: {"a.mp3"} becomes {"--device=0", "a.mp3"} unless setDeviceArgument(false) was
    // called.
    return m_deviceArgument ? QStringList{QStringLiteral("--device=0")} + arguments : arguments;
}

bool PlayerProcess::start(const QStringList& arguments)
{
    // Refused while a player runs, because replacing m_process would discard the running one.
    if (isRunning())
        return false;
    // Output of the previous run is dropped before the new process exists, so line indices restart
    // at 0.
    m_lines.clear();
    m_pending.clear();
    m_process = std::make_unique<QProcess>();
    m_process->setProcessEnvironment(m_environment);
    m_process->setProcessChannelMode(QProcess::MergedChannels);
    m_process->setWorkingDirectory(homeFolder());
    QObject::connect(m_process.get(), &QProcess::readyReadStandardOutput, [this] { collect(); });
    m_process->start(programPath(), fullArguments(arguments));
    // On failure m_error takes the QProcess message, which also makes isValid() false from then
    // on.
    if (!m_process->waitForStarted(kTimeoutMs)) {
        m_error = m_process->errorString();
        return false;
    }
    return true;
}

QString PlayerProcess::transcriptEnd() const
{
    // QTest cuts a failure message at about 1,000 bytes.
    constexpr int kKeptChars = 900;
    // Lines are taken from the end while the text stays under 900 characters, each with its
    // newline. With 50 lines of 30 characters, 29 lines fit (899 characters), and "(21 lines
    // before)" is put in front.
    QString end;
    int line = m_lines.size();
    while (line > 0 && end.size() + m_lines[line - 1].size() < kKeptChars)
        end.prepend(m_lines[--line] + QLatin1Char('\n'));
    if (line > 0)
        end.prepend(QStringLiteral("(%1 lines before)\n").arg(line));
    // A start that stopped early may have crashed rather than hung.
    if (m_process && !isRunning())
        end += m_process->exitStatus() == QProcess::CrashExit
                   ? QStringLiteral("(the player crashed)")
                   : QStringLiteral("(the player exited with %1)").arg(m_process->exitCode());
    return end;
}

bool PlayerProcess::isRunning() const
{
    // False before the first start and after the process has ended.
    return m_process && m_process->state() != QProcess::NotRunning;
}

qint64 PlayerProcess::pid() const
{
    // 0 before the first start; QProcess also answers 0 when the process is not running.
    return m_process ? m_process->processId() : 0;
}

void PlayerProcess::splitLines(QByteArray& pending, QStringList& lines, const QByteArray& bytes)
{
    // Bytes are appended to the carry-over, each complete line becomes an entry without its
    // newline, and the unfinished tail stays in pending. Example: pending "ab" plus "c\nde" adds
    // "abc" and leaves "de".
    pending += bytes;
    int start = 0;
    for (int end = pending.indexOf('\n'); end >= 0; end = pending.indexOf('\n', start)) {
        lines += QString::fromLocal8Bit(pending.mid(start, end - start));
        start = end + 1;
    }
    pending.remove(0, start);
}

void PlayerProcess::collect()
{
    // Does nothing before the first start. It is called from the signal and from each wait, so
    // output is read even before the signal is delivered.
    if (m_process)
        splitLines(m_pending, m_lines, m_process->readAllStandardOutput());
}

int PlayerProcess::findLine(const QString& text, int fromLine) const
{
    // A negative fromLine is treated as 0.
    for (int i = qMax(0, fromLine); i < m_lines.size(); ++i) {
        if (m_lines.at(i).contains(text))
            return i;
    }
    return -1;
}

int PlayerProcess::waitForLine(const QString& text, int fromLine, int timeoutMs)
{
    int found = -1;
    (void)QTest::qWaitFor(
        [&] {
            collect();
            found = findLine(text, fromLine);
            // The wait also ends as soon as the player has exited, so a player that dies does not
            // cost the whole time-out.
            return found >= 0 || !isRunning();
        },
        timeoutMs);
    // A last collect and search catch a line printed just before the player ended, after the
    // predicate last ran.
    collect();
    if (found < 0)
        found = findLine(text, fromLine);
    return found;
}

int PlayerProcess::secondStart(const QStringList& arguments, QStringList* output, int timeoutMs)
{
    QProcess second;
    second.setProcessEnvironment(m_environment);
    second.setProcessChannelMode(QProcess::MergedChannels);
    second.setWorkingDirectory(homeFolder());
    // A command word must stand alone to be one; "--device=0" would make it an unknown option.
    const bool command = arguments.size() == 1 && arguments.first().startsWith(QLatin1String("--cmd-"));
    second.start(programPath(), command ? arguments : fullArguments(arguments));
    // -3 covers both a failed start and, further down, a crash.
    if (!second.waitForStarted(timeoutMs))
        return -3;
    // Runs the event loop meanwhile, so the first player's output keeps being collected.
    const bool ended = QTest::qWaitFor([&] { return second.state() == QProcess::NotRunning; },
                                       timeoutMs);
    if (!ended) {
        // A second start that hangs is killed and reaped, so it does not outlive the call; its
        // output is still read below.
        second.kill();
        second.waitForFinished(kTimeoutMs);
    }
    if (output) {
        QByteArray pending;
        output->clear();
        // The added newline turns an unterminated last line into an entry, because the local
        // pending buffer is thrown away.
        splitLines(pending, *output, second.readAll() + '\n');
    }
    if (!ended)
        return -2;
    return second.exitStatus() == QProcess::NormalExit ? second.exitCode() : -3;
}

int PlayerProcess::waitForExit(int timeoutMs)
{
    if (!m_process)
        return -3;
    const bool ended = QTest::qWaitFor([&] { return !isRunning(); }, timeoutMs);
    collect();
    if (!ended)
        return -2;
    // After the end no more output can come, so an unterminated last line is kept as a line; on
    // time-out it stays pending in case more bytes follow.
    if (!m_pending.isEmpty()) {
        m_lines += QString::fromLocal8Bit(m_pending);
        m_pending.clear();
    }
    return m_process->exitStatus() == QProcess::NormalExit ? m_process->exitCode() : -3;
}

int PlayerProcess::quit(int timeoutMs)
{
    // When the player has already ended, waitForExit(0) just reports its code, or -3 when it was
    // never started.
    if (!isRunning())
        return waitForExit(0);
    // The exit code of the second start is ignored; only the end of the first player counts.
    secondStart({QStringLiteral("--cmd-quit")}, nullptr, timeoutMs);
    const int code = waitForExit(timeoutMs);
    // Only a time-out leads to the kill, and the answer stays -2.
    if (code == -2)
        kill();
    return code;
}

void PlayerProcess::kill()
{
    if (!isRunning())
        return;
    m_process->kill();
    // The wait and the collect that follow the kill put what the player printed before dying into
    // m_lines.
    m_process->waitForFinished(kTimeoutMs);
    collect();
}

QVariant PlayerProcess::state(const QString& key, const QVariant& fallback) const
{
    // state.ini is read afresh on each call; a missing file or key gives `fallback`.
    QSettings settings(dataFolder() + QLatin1String("state.ini"), QSettings::IniFormat);
    return settings.value(QLatin1String("state/") + key, fallback);
}

QStringList PlayerProcess::savedPlaylist() const
{
    QFile file(dataFolder() + QLatin1String("playlist"));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QStringList entries;
    const QList<QByteArray> rows = file.readAll().split('\n');
    // Lines are trimmed, so CRLF endings and indented "#" lines are handled like the others; blank
    // lines are skipped.
    for (QByteArray row : rows) {
        row = row.trimmed();
        if (!row.isEmpty() && !row.startsWith('#'))
            entries += QString::fromUtf8(row);
    }
    return entries;
}

bool PlayerProcess::writeSettings(const QVariantMap& config) const
{
    // The data folder does not exist before the player's first run, so it is created here.
    if (!QDir().mkpath(dataFolder()))
        return false;
    QSettings settings(dataFolder() + QLatin1String("settings.ini"), QSettings::IniFormat);
    settings.beginGroup(QStringLiteral("config"));
    // Keys merge into whatever settings.ini already holds; keys missing from `config` are kept.
    for (auto it = config.cbegin(); it != config.cend(); ++it)
        settings.setValue(it.key(), it.value());
    settings.endGroup();
    // sync() writes the file now, so status() reports the result of this write.
    settings.sync();
    return settings.status() == QSettings::NoError;
}
