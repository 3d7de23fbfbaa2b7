// The player program end to end: build/bin/velmorplayer started in an environment of its own
// (PlayerProcess), driven by its command line and by second starts, observed through its debug
// output (the tool tip line "[folder] - 40% | 2. beta" of every caption update), its saved state and
// what device 0 would have played.
#include "filesizelimit.h"
#include "httptestserver.h"
#include "playerprocess.h"
#include "testfiles.h"

#include <QDir>
#include <QFile>
#include <QLocalSocket>
#include <QRegularExpression>
#include <QSettings>
#include <QThread>
#include <QTimer>
#include <QtTest>

#include <algorithm>
#include <memory>

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A sine tone as a small WAV (8 kHz mono), made by sox.
bool makeTone(const QString& path, double seconds, int frequency = 440)
{
    QDir().mkpath(QFileInfo(path).path());
    return run(QStringLiteral("sox"), {QStringLiteral("-n"), QStringLiteral("-r"), QStringLiteral("8000"),
                                       QStringLiteral("-c"), QStringLiteral("1"), path,
                                       QStringLiteral("synth"), QString::number(seconds),
                                       QStringLiteral("sine"), QString::number(frequency)});
}

// Whether a captured WAV holds a sample that is not silence (from byte `from` of the file on).
bool hasSound(const QString& wavPath, qint64 from = 44)
{
    const QByteArray bytes = readFile(wavPath);
    for (qint64 i = qMax<qint64>(from, 44); i < bytes.size(); ++i) {
        if (bytes.at(i) != 0)
            return true;
    }
    return false;
}

// Resident memory of a process in KiB, from /proc.
qint64 residentKiB(qint64 pid)
{
    const QByteArray status = readFile(QStringLiteral("/proc/%1/status").arg(pid));
    const QRegularExpression rss(QStringLiteral("VmRSS:\\s+(\\d+)"));
    const QRegularExpressionMatch match = rss.match(QString::fromLatin1(status));
    return match.hasMatch() ? match.captured(1).toLongLong() : -1;
}

// What every message on the player's socket begins with: magic and version.
const QByteArray kHeader("VPLY\x01", 5);

mode_t modeOf(const QString& path)
{
    struct stat info {};
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0 ? info.st_mode & 07777 : 0;
}

// What stands at `path`, as lstat sees it: type, size, modification time. (Not the mode: what has
// the name of a file the player writes is closed to other users at start-up.)
QByteArray fingerprint(const QString& path)
{
    struct stat info {};
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0)
        return "absent";
    return QByteArray::number(info.st_mode & S_IFMT, 8) + ' ' + QByteArray::number(qint64(info.st_size)) + ' '
           + QByteArray::number(qint64(info.st_mtim.tv_sec)) + '.' + QByteArray::number(qint64(info.st_mtim.tv_nsec));
}

} // namespace

class TestPlayer : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();

    void startsAndQuits();
    void quitAtOnce();
    void dataFolderCannotBeMade();
    void firstStartPlaysFiles();
    void startPlaysTheRightEntry_data();
    void startPlaysTheRightEntry();
    void secondStartHandsOver();
    void runsWithoutDisplay();
    void forwardedCommandLine_data();
    void forwardedCommandLine();
    void quitPathsSave_data();
    void quitPathsSave();
    void restartResumes_data();
    void restartResumes();
    void damagedSavedFiles_data();
    void damagedSavedFiles();
    void settingsPrecedence_data();
    void settingsPrecedence();
    void modifierCheck_data();
    void modifierCheck();
    void debugLog_data();
    void debugLog();
    void simultaneousStarts();
    void messagesWaitForStartUp();
    void soundDeviceRetries_data();
    void soundDeviceRetries();
    void germanTexts();
    void commandLineAnswers_data();
    void commandLineAnswers();
    void enqueueForwarded_data();
    void enqueueForwarded();
    void enqueueAtStart();
    void fileUrlsPlay_data();
    void fileUrlsPlay();
    void socketAbuse_data();
    void socketAbuse();
    void drippingSendersAreClosed();
    void dataFilesThatAreNotFiles_data();
    void dataFilesThatAreNotFiles();
    void killDuringSave();
    void leftoversOfAKilledSave_data();
    void leftoversOfAKilledSave();
    void fullDiskKeepsTheSavedFiles();
    void dataFolderIsPrivate();
    void openDataFolderIsClosed();
    void fallbackFolderTakenByAnotherUser();
    void bytesWithoutHeaderChangeNothing_data();
    void bytesWithoutHeaderChangeNothing();
    void namedPipesAreSkipped_data();
    void namedPipesAreSkipped();
    void refusedCueSheetSaysWhere();
    void cueRipsPlay_data();
    void cueRipsPlay();
    void emptyReplacementKeepsPlaylist_data();
    void emptyReplacementKeepsPlaylist();
    void stalledOpenGivesWay_data();
    void stalledOpenGivesWay();
    void playReconnectsDroppedStream();
    void failedOpenClearsCaption_data();
    void failedOpenClearsCaption();
    void droppedStreamComesBack_data();
    void droppedStreamComesBack();
    void hlsRadioPlays_data();
    void hlsRadioPlays();
    void hostileHlsGivesWay_data();
    void hostileHlsGivesWay();

private:
    // "@name" is the fixture of that name; other text stays as it is.
    QString fixture(const QString& token) const;
    QStringList fixtures(const QStringList& tokens) const;
    QVariantMap fixtures(const QVariantMap& values) const;
    void startPlaying(PlayerProcess& player, const QStringList& arguments, const QString& line);

    QTemporaryDir m_fixtures;
};

QString TestPlayer::fixture(const QString& token) const
{
    if (!token.startsWith(QLatin1Char('@')))
        return token;
    static const QMap<QString, QString> files = {
        {QStringLiteral("alpha"), QStringLiteral("alpha.wav")},
        {QStringLiteral("beta"), QStringLiteral("beta.wav")},
        {QStringLiteral("gamma"), QStringLiteral("gamma.wav")},
        {QStringLiteral("one"), QStringLiteral("short/one.wav")},
        {QStringLiteral("two"), QStringLiteral("short/two.wav")},
        {QStringLiteral("bad"), QStringLiteral("bad.mp3")},
        {QStringLiteral("tree"), QStringLiteral("tree")},
        {QStringLiteral("tree/x"), QStringLiteral("tree/sub/x.wav")},
        {QStringLiteral("tree/y"), QStringLiteral("tree/y.wav")},
        {QStringLiteral("cue"), QStringLiteral("album/album.cue")},
        {QStringLiteral("plainlist"), QStringLiteral("plain.m3u")},
        {QStringLiteral("odd"), QStringLiteral("odd")},
        {QStringLiteral("odd/song"), QStringLiteral("odd/song.dat")},
        {QStringLiteral("odd/w"), QStringLiteral("odd/w.wav")},
        {QStringLiteral("spaced"), QStringLiteral("my music/my song #1.wav")},
    };
    QString name = token.mid(1);
    QString suffix;
    const int colon = name.indexOf(QLatin1Char(':'));
    if (colon >= 0) { // a CUE track address
        suffix = name.mid(colon);
        name.truncate(colon);
    }
    return m_fixtures.filePath(files.value(name, name)) + suffix;
}

QStringList TestPlayer::fixtures(const QStringList& tokens) const
{
    QStringList paths;
    for (const QString& token : tokens)
        paths << fixture(token);
    return paths;
}

QVariantMap TestPlayer::fixtures(const QVariantMap& values) const
{
    QVariantMap result;
    for (auto it = values.cbegin(); it != values.cend(); ++it)
        result.insert(it.key(), it.value().type() == QVariant::String ? QVariant(fixture(it.value().toString()))
                                                                      : it.value());
    return result;
}

void TestPlayer::initTestCase()
{
    QVERIFY(m_fixtures.isValid());
    // Long enough to be still playing whenever a test looks; device 0 plays in real time.
    QVERIFY(makeTone(fixture("@alpha"), 60, 440));
    QVERIFY(makeTone(fixture("@beta"), 60, 550));
    QVERIFY(makeTone(fixture("@gamma"), 60, 660));
    QVERIFY(makeTone(fixture("@one"), 0.3, 440));
    QVERIFY(makeTone(fixture("@two"), 0.3, 880));
    QVERIFY(makeTone(fixture("@tree/x"), 60, 440));
    QVERIFY(makeTone(fixture("@tree/y"), 60, 440));
    QVERIFY(makeTone(m_fixtures.filePath("album/album.wav"), 60, 330));
    QVERIFY(writeFile(fixture("@cue"), "FILE \"album.wav\" WAVE\n"
                                       "  TRACK 01 AUDIO\n    TITLE \"First\"\n    INDEX 01 00:00:00\n"
                                       "  TRACK 02 AUDIO\n    TITLE \"Second\"\n    INDEX 01 00:20:00\n"
                                       "  TRACK 03 AUDIO\n    TITLE \"Third\"\n    INDEX 01 00:40:00\n"));
    // A sheet numbered wrong, beside its audio file: refused, saying where.
    QVERIFY(makeTone(m_fixtures.filePath("misnumbered/misnumbered.wav"), 1, 330));
    QVERIFY(writeFile(m_fixtures.filePath("misnumbered/misnumbered.cue"),
                      "FILE \"misnumbered.wav\" WAVE\n  TRACK 01 AUDIO\n  TRACK 03 AUDIO\n"));
    // Not audio at all, though its name says so.
    QVERIFY(writeFile(fixture("@bad"), QByteArray(4096, 'x')));
    // An M3U list as other programs write it: no header, comments, blank lines, CR LF, a relative
    // and an absolute entry.
    QVERIFY(writeFile(fixture("@plainlist"), "# made by hand\r\n\r\nbeta.wav\r\n  " + fixture("@gamma").toUtf8()
                                                 + "  \r\n#EXTINF:60,not an entry\r\n\r\n"));
    // An MP3 under a name no decoder claims, beside a WAV.
    QVERIFY(makeTone(fixture("@odd/w"), 60, 440));
    QVERIFY(makeTone(fixture("@spaced"), 60, 440));
    QVERIFY(run(QStringLiteral("lame"), {QStringLiteral("--quiet"), fixture("@alpha"), fixture("@odd/song")}));
}

// Starts the player with `arguments` and waits until the tool tip shows `line`.
void TestPlayer::startPlaying(PlayerProcess& player, const QStringList& arguments, const QString& line)
{
    QVERIFY2(player.isValid(), qPrintable(player.errorString()));
    QVERIFY(player.start(arguments));
    QVERIFY2(player.waitForLine(line) >= 0, qPrintable(player.transcriptEnd()));
}

void TestPlayer::startsAndQuits()
{
    PlayerProcess player;
    startPlaying(player, {}, QStringLiteral("initialization done"));
    QCOMPARE(player.quit(), 0);
    // A first run saves what it had: full volume, nothing played, hot keys on, an empty playlist.
    QCOMPARE(player.state("volume").toInt(), 100);
    QCOMPARE(player.state("play").toBool(), false);
    QCOMPARE(player.state("hotkeys").toBool(), true);
    QVERIFY(QFile::exists(player.dataFolder() + "playlist"));
    QCOMPARE(player.savedPlaylist(), QStringList());
    // Off screen there is no tray and no key to grab: one line says so for both, and the player runs
    // without them.
    const QString noDisplay = QStringLiteral("No display");
    const QStringList lines = player.lines();
    QCOMPARE(std::count_if(lines.begin(), lines.end(), [&](const QString& line) { return line.contains(noDisplay); }), 1);
    QCOMPARE(player.findLine(QStringLiteral("[App:13]")), -1);
    QCOMPARE(player.findLine(QStringLiteral("[App:6]")), -1);
    // Nor when the icon was not wanted.
    PlayerProcess trayless;
    startPlaying(trayless, {QStringLiteral("--tray-icon=0")}, QStringLiteral("initialization done"));
    QCOMPARE(trayless.quit(), 0);
    QCOMPARE(trayless.findLine(QStringLiteral("[App:13]")), -1);
}

void TestPlayer::quitAtOnce()
{
    // A lone --cmd-quit with no player running: nothing to quit, so this start ends at once.
    PlayerProcess player;
    player.setDeviceArgument(false);
    QVERIFY(player.start({"--cmd-quit"}));
    QCOMPARE(player.waitForExit(), 0);
    QCOMPARE(player.findLine("initializing sound engine"), -1);
    QVERIFY(!QFile::exists(player.dataFolder() + "state.ini"));
    QVERIFY(!QFile::exists(player.dataFolder() + "playlist"));
    // And the next start is not kept waiting by anything it left behind.
    player.setDeviceArgument(true);
    startPlaying(player, {}, QStringLiteral("initialization done"));
    QCOMPARE(player.quit(), 0);
}

void TestPlayer::dataFolderCannotBeMade()
{
    // No folder can be made in /proc, not even by root: the player says so and plays all the same.
    PlayerProcess player;
    player.setEnvironment("HOME", "/proc");
    startPlaying(player, fixtures({"@alpha"}), QStringLiteral("1. alpha"));
    QVERIFY2(player.findLine("[App:9] Failed to make a directory: /proc/.velmorplayer/ [") >= 0,
             qPrintable(player.transcriptEnd()));
    QCOMPARE(player.quit(), 0);
    QVERIFY(player.findLine("cannot write /proc/.velmorplayer/state.ini") >= 0);
}

void TestPlayer::firstStartPlaysFiles()
{
    PlayerProcess player;
    const QString capture = player.homeFolder() + "capture.wav";
    player.setCapture(capture);
    startPlaying(player, fixtures({"@one", "@two"}), QStringLiteral("1. one"));
    // The end of the first file moves on to the second by itself.
    QVERIFY2(player.waitForLine(QStringLiteral("2. two")) >= 0, qPrintable(player.transcriptEnd()));
    QCOMPARE(player.quit(), 0);
    QVERIFY(hasSound(capture));
    QCOMPARE(player.savedPlaylist(), fixtures({"@one", "@two"}));
}

void TestPlayer::startPlaysTheRightEntry_data()
{
    QTest::addColumn<QByteArray>("state"); // state.ini of the last run
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("caption");  // the first entry that plays, with the volume it plays at
    QTest::addColumn<QString>("failure");  // a line that must come exactly once, if any

    // The first entry of a folder or list starts while the rest is added: the last run's volume
    // must already be set, and a first entry that cannot play must give way to the next as before.
    QTest::newRow("folder, at the last run's volume")
        << QByteArray("[state]\nvolume=30\n") << QStringList{"@tree"} << "- 30% | 1. x" << QString();
    QTest::newRow("list, at the last run's volume")
        << QByteArray("[state]\nvolume=30\n") << QStringList{"@plainlist"} << "- 30% | 1. beta" << QString();
    QTest::newRow("damaged first entry") << QByteArray() << QStringList{"@bad", "@one"} << "- 100% | 2. one"
                                         << "bad.mp3: Not a supported audio format";
    QTest::newRow("--index") << QByteArray() << QStringList{"--index=1", "@alpha", "@beta"} << "- 100% | 2. beta"
                             << QString();
}

void TestPlayer::startPlaysTheRightEntry()
{
    QFETCH(QByteArray, state);
    QFETCH(QStringList, arguments);
    QFETCH(QString, caption);
    QFETCH(QString, failure);

    PlayerProcess player;
    if (!state.isEmpty())
        QVERIFY(writeFile(player.dataFolder() + "state.ini", state));
    startPlaying(player, fixtures(arguments), caption);
    // Shown so from the start, not set right a moment later.
    const int first = player.findLine(caption.section(QStringLiteral("| "), 1));
    QVERIFY2(player.lines().value(first).contains(caption), qPrintable(player.transcriptEnd()));
    if (!failure.isEmpty()) {
        // Counted once the start is through, so that a second try would be among the lines.
        QVERIFY2(player.waitForLine(QStringLiteral("initialization done")) >= 0, qPrintable(player.transcriptEnd()));
        const QStringList lines = player.lines();
        QCOMPARE(std::count_if(lines.begin(), lines.end(), [&](const QString& line) { return line.contains(failure); }), 1);
    }
    QCOMPARE(player.quit(), 0);
}

void TestPlayer::secondStartHandsOver()
{
    PlayerProcess player;
    startPlaying(player, fixtures({"@alpha"}), QStringLiteral("1. alpha"));

    // A second start with another HOME still finds the player (the socket is in the runtime
    // folder), so its own data folder shows whether it read or wrote anything.
    QTemporaryDir otherHome;
    QVERIFY(otherHome.isValid());
    const QString home = player.environment().value("HOME");
    player.setEnvironment("HOME", otherHome.path());
    QStringList output;
    const int code = player.secondStart(fixtures({"@beta", "@gamma"}), &output);
    player.setEnvironment("HOME", home);
    QCOMPARE(code, 0);
    QVERIFY2(output.join('\n').contains("passing parameters to the running application"),
             qPrintable(output.join('\n')));
    QVERIFY(!output.join('\n').contains("initialization done"));
    const QString otherData = otherHome.path() + "/.velmorplayer/";
    QVERIFY(!QFile::exists(otherData + "state.ini"));
    QVERIFY(!QFile::exists(otherData + "playlist"));

    QVERIFY2(player.waitForLine(QStringLiteral("1. beta")) >= 0, qPrintable(player.transcriptEnd()));
    // The forwarded list is saved at once, before any quit.
    QCOMPARE(player.savedPlaylist(), fixtures({"@beta", "@gamma"}));
    QCOMPARE(player.quit(), 0);
}

void TestPlayer::runsWithoutDisplay()
{
    // As from ssh, a tty or cron: no display, and no platform chosen for the player.
    PlayerProcess player;
    player.setEnvironment(QStringLiteral("QT_QPA_PLATFORM"), QString());
    player.setEnvironment(QStringLiteral("WAYLAND_DISPLAY"), QString());
    QStringList output;
    // A line that is not understood is refused as such, player or not.
    QCOMPARE(player.secondStart({QStringLiteral("--bogus")}, &output), 2);
    QVERIFY2(output.join('\n').contains(QStringLiteral("unknown option \"--bogus\"")), qPrintable(output.join('\n')));

    startPlaying(player, fixtures({"@alpha", "@beta"}), QStringLiteral("1. alpha"));
    QVERIFY2(player.waitForLine(QStringLiteral("initialization done")) >= 0, qPrintable(player.transcriptEnd()));
    // One line says what is missing; not a line per hot key or for the tray.
    const QStringList lines = player.lines();
    QCOMPARE(std::count_if(lines.begin(), lines.end(),
                           [](const QString& line) { return line.contains(QStringLiteral("No display")); }),
             1);
    QCOMPARE(player.findLine(QStringLiteral("[App:6]")), -1);
    QCOMPARE(player.findLine(QStringLiteral("[App:13]")), -1);

    // A start that only forwards makes no GUI object: even a window-system platform that cannot
    // work here does not stop it.
    for (const QString& platform : {QString(), QStringLiteral("xcb")}) {
        player.setEnvironment(QStringLiteral("QT_QPA_PLATFORM"), platform);
        const int from = player.lineCount();
        QCOMPARE(player.secondStart({QStringLiteral("--cmd-next")}, &output), 0);
        const QString playing = platform.isEmpty() ? QStringLiteral("2. beta") : QStringLiteral("1. alpha");
        QVERIFY2(player.waitForLine(playing, from) >= 0, qPrintable(player.transcriptEnd()));
        QCOMPARE(player.secondStart({QStringLiteral("--bogus")}, &output), 2);
    }
    QCOMPARE(player.quit(), 0);
    QCOMPARE(player.state("last").toString(), fixture("@alpha"));
}

void TestPlayer::forwardedCommandLine_data()
{
    QTest::addColumn<QStringList>("forwarded");
    QTest::addColumn<QStringList>("expectedLines"); // in this order, after the hand-over
    QTest::addColumn<QStringList>("expectedPlaylist"); // saved at once; empty: the old one stays
    QTest::addColumn<QVariantMap>("expectedState");  // after quit

    const QStringList threeFiles = {"@alpha", "@beta", "@gamma"};
    QTest::newRow("next") << QStringList{"--cmd-next"} << QStringList{"2. beta"} << QStringList()
                          << QVariantMap{{"last", "@beta"}, {"play", true}};
    QTest::newRow("prev wraps to the end")
        << QStringList{"--cmd-prev"} << QStringList{"3. gamma"} << QStringList()
        << QVariantMap{{"last", "@gamma"}};
    QTest::newRow("volume alone leaves playback alone")
        << QStringList{"--volume=40"} << QStringList() << QStringList()
        << QVariantMap{{"volume", 40}, {"last", "@alpha"}, {"play", true}};
    QTest::newRow("volume over 100 is full volume")
        << QStringList{"--volume=250"} << QStringList() << QStringList() << QVariantMap{{"volume", 100}};
    QTest::newRow("volume-down") << QStringList{"--cmd-volume-down"} << QStringList{"95% | 1. alpha"}
                                 << QStringList() << QVariantMap{{"volume", 95}};
    QTest::newRow("index alone plays that entry")
        << QStringList{"--index=2"} << QStringList{"3. gamma"} << QStringList()
        << QVariantMap{{"last", "@gamma"}, {"play", true}};
    QTest::newRow("index of the new list")
        << QStringList{"@beta", "@alpha", "--index=1"} << QStringList{"2. alpha"}
        << QStringList{"@beta", "@alpha"} << QVariantMap{{"last", "@alpha"}};
    QTest::newRow("folder and file")
        << QStringList{"@tree", "@gamma"} << QStringList{"1. x"}
        << QStringList{"@tree/x", "@tree/y", "@gamma"} << QVariantMap{{"last", "@tree/x"}};
    QTest::newRow("subdirs off: the folder's own files")
        << QStringList{"--subdirs=0", "@tree"} << QStringList{"1. y"}
        << QStringList{"@tree/y"} << QVariantMap{{"last", "@tree/y"}};
    QTest::newRow("shuffle on") << QStringList{"--shuffle=1"} << QStringList() << QStringList()
                                << QVariantMap{{"random", true}, {"last", "@alpha"}};
    QTest::newRow("start-up settings are passed over")
        << QStringList{"--log=1", "@beta"} << QStringList{"Read at start-up only, passed over: \"--log=1\"", "1. beta"}
        << QStringList{"@beta"} << QVariantMap{{"last", "@beta"}};
    QTest::newRow("stop closes the file")
        << QStringList{"--cmd-stop"} << QStringList() << QStringList() << QVariantMap{{"play", false}};
    QTest::newRow("M3U list without header")
        << QStringList{"@plainlist"} << QStringList{"1. beta"} << QStringList{"@beta", "@gamma"}
        << QVariantMap{{"last", "@beta"}, {"play", true}};
    QTest::newRow("MP3 named .dat plays, told by its content")
        << QStringList{"@odd/song"} << QStringList{"1. song"} << QStringList{"@odd/song"}
        << QVariantMap{{"last", "@odd/song"}, {"play", true}};
    QTest::newRow("a folder walk passes the .dat file over")
        << QStringList{"@odd"} << QStringList{"1. w"} << QStringList{"@odd/w"} << QVariantMap{{"last", "@odd/w"}};
    QTest::newRow("nothing playable keeps the list")
        << QStringList{"/nonexistent/notes.txt"}
        << QStringList{"Nothing to play in /nonexistent/notes.txt; the playlist is kept"}
        << QStringList() << QVariantMap{{"play", true}, {"last", "@alpha"}};
}

void TestPlayer::forwardedCommandLine()
{
    QFETCH(QStringList, forwarded);
    QFETCH(QStringList, expectedLines);
    QFETCH(QStringList, expectedPlaylist);
    QFETCH(QVariantMap, expectedState);

    PlayerProcess player;
    startPlaying(player, fixtures({"@alpha", "@beta", "@gamma"}), QStringLiteral("1. alpha"));
    int from = player.lineCount();
    QCOMPARE(player.secondStart(fixtures(forwarded)), 0);
    for (const QString& line : expectedLines) {
        from = player.waitForLine(line, from);
        QVERIFY2(from >= 0, qPrintable(line + " not in:\n" + player.transcriptEnd()));
    }
    if (expectedPlaylist == QStringList{"#empty"})
        QCOMPARE(player.savedPlaylist(), QStringList());
    else if (!expectedPlaylist.isEmpty())
        QCOMPARE(player.savedPlaylist(), fixtures(expectedPlaylist));
    // The quit is a later message, so it is carried out after the one under test.
    QCOMPARE(player.quit(), 0);
    const QVariantMap state = fixtures(expectedState);
    for (auto it = state.cbegin(); it != state.cend(); ++it)
        QCOMPARE(player.state(it.key()).toString(), it.value().toString());
}

void TestPlayer::quitPathsSave_data()
{
    QTest::addColumn<int>("signalNumber"); // 0: the command --cmd-quit
    QTest::newRow("--cmd-quit") << 0;
    QTest::newRow("SIGTERM") << int(SIGTERM);
    QTest::newRow("SIGINT") << int(SIGINT);
}

void TestPlayer::quitPathsSave()
{
    QFETCH(int, signalNumber);
    PlayerProcess player;
    startPlaying(player, fixtures({"@alpha", "@beta", "--volume=30", "--index=1"}),
                 QStringLiteral("30% | 2. beta"));
    if (signalNumber == 0) {
        QCOMPARE(player.quit(), 0);
    } else {
        QCOMPARE(::kill(pid_t(player.pid()), signalNumber), 0);
        QCOMPARE(player.waitForExit(), 0);
    }
    QCOMPARE(player.state("volume").toInt(), 30);
    QCOMPARE(player.state("play").toBool(), true);
    QCOMPARE(player.state("last").toString(), fixture("@beta"));
    QCOMPARE(player.savedPlaylist(), fixtures({"@alpha", "@beta"}));
}

void TestPlayer::restartResumes_data()
{
    QTest::addColumn<QStringList>("firstRun");
    QTest::addColumn<QVariantMap>("settings"); // the data folder's settings.ini for the second run
    QTest::addColumn<QStringList>("secondRun");
    QTest::addColumn<QString>("expectedLine"); // the second run's tool tip
    QTest::addColumn<QVariantMap>("expectedState"); // after the second run

    const QStringList three = {"@alpha", "@beta", "@gamma"};
    QTest::newRow("entry and volume")
        << three + QStringList{"--volume=40", "--index=1"} << QVariantMap() << QStringList()
        << "40% | 2. beta" << QVariantMap{{"play", true}, {"last", "@beta"}, {"volume", 40}};
    QTest::newRow("auto-resume off opens without playing")
        << three + QStringList{"--index=1"} << QVariantMap{{"auto-resume", false}} << QStringList()
        << "2. beta" << QVariantMap{{"play", false}, {"last", "@beta"}};
    QTest::newRow("volume setting wins over the saved one")
        << three + QStringList{"--volume=40", "--index=1"} << QVariantMap{{"volume", 100}}
        << QStringList() << "100% | 2. beta" << QVariantMap{{"volume", 100}};
    QTest::newRow("shuffle")
        << three + QStringList{"--shuffle=1"} << QVariantMap() << QStringList()
        << "initialization done" << QVariantMap{{"random", true}, {"play", true}};
    QTest::newRow("shuffle setting 0 wins")
        << three + QStringList{"--shuffle=1"} << QVariantMap{{"shuffle", 0}} << QStringList()
        << "initialization done" << QVariantMap{{"random", false}};
    QTest::newRow("CUE track as last entry")
        << QStringList{"@cue", "--index=1"} << QVariantMap() << QStringList() << "2. Second"
        << QVariantMap{{"last", "@cue:1"}, {"play", true}};
    QTest::newRow("files on the command line replace the saved list")
        << three + QStringList{"--index=1"} << QVariantMap() << QStringList{"@tree/y"} << "1. y"
        << QVariantMap{{"last", "@tree/y"}};
}

void TestPlayer::restartResumes()
{
    QFETCH(QStringList, firstRun);
    QFETCH(QVariantMap, settings);
    QFETCH(QStringList, secondRun);
    QFETCH(QString, expectedLine);
    QFETCH(QVariantMap, expectedState);

    PlayerProcess player;
    startPlaying(player, fixtures(firstRun), QStringLiteral("initialization done"));
    QCOMPARE(player.quit(), 0);
    if (!settings.isEmpty())
        QVERIFY(player.writeSettings(settings));
    startPlaying(player, fixtures(secondRun), expectedLine);
    QCOMPARE(player.quit(), 0);
    const QVariantMap state = fixtures(expectedState);
    for (auto it = state.cbegin(); it != state.cend(); ++it)
        QCOMPARE(player.state(it.key()).toString(), it.value().toString());
    if (!secondRun.isEmpty())
        QCOMPARE(player.savedPlaylist(), fixtures(secondRun));
}

void TestPlayer::damagedSavedFiles_data()
{
    QTest::addColumn<QByteArray>("state");
    QTest::addColumn<QByteArray>("playlist");
    QTest::addColumn<int>("expectedVolume");

    QByteArray noise(8192, '\0');
    for (int i = 0; i < noise.size(); ++i)
        noise[i] = char((i * 7919) % 251);
    QTest::newRow("noise in both") << noise << noise << 100;
    QTest::newRow("volume not a number") << QByteArray("[state]\nvolume=loud\nplay=true\n") << QByteArray() << 100;
    QTest::newRow("negative volume") << QByteArray("[state]\nvolume=-40\n") << QByteArray() << 100;
    QTest::newRow("volume past 100") << QByteArray("[state]\nvolume=4000000000\n") << QByteArray() << 100;
    QTest::newRow("last entry no longer listed")
        << QByteArray("[state]\nvolume=60\nplay=true\nlast=/gone/away.wav\n") << QByteArray("#EXTM3U\n") << 60;
}

void TestPlayer::damagedSavedFiles()
{
    QFETCH(QByteArray, state);
    QFETCH(QByteArray, playlist);
    QFETCH(int, expectedVolume);

    PlayerProcess player;
    QVERIFY(writeFile(player.dataFolder() + "state.ini", state));
    if (!playlist.isEmpty())
        QVERIFY(writeFile(player.dataFolder() + "playlist", playlist));
    startPlaying(player, {}, QStringLiteral("initialization done"));
    QCOMPARE(player.quit(), 0);
    QCOMPARE(player.state("volume").toInt(), expectedVolume);
}

void TestPlayer::settingsPrecedence_data()
{
    QTest::addColumn<QByteArray>("programIni"); // settings.ini beside the program
    QTest::addColumn<QByteArray>("dataIni");    // settings.ini in the data folder
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("expectedVolume");    // as saved at quit
    QTest::addColumn<bool>("expectedShuffle");

    QTest::newRow("defaults") << QByteArray() << QByteArray() << QStringList() << 100 << false;
    QTest::newRow("program folder") << QByteArray("[config]\nvolume=30\n") << QByteArray()
                                    << QStringList() << 30 << false;
    QTest::newRow("data folder overrides key by key")
        << QByteArray("[config]\nvolume=30\nshuffle=1\n") << QByteArray("[config]\nvolume=50\n")
        << QStringList() << 50 << true;
    QTest::newRow("command line overrides both")
        << QByteArray("[config]\nvolume=30\n") << QByteArray("[config]\nvolume=50\n")
        << QStringList{"--volume=70"} << 70 << false;
    QTest::newRow("--volume=TRUE is 1 percent") << QByteArray() << QByteArray()
                                                 << QStringList{"--volume=TRUE"} << 1 << false;
    QTest::newRow("not a number falls back") << QByteArray() << QByteArray("[config]\nvolume=loud\n")
                                             << QStringList() << 100 << false;
    QTest::newRow("--shuffle=true") << QByteArray() << QByteArray() << QStringList{"--shuffle=true"}
                                    << 100 << true;
    QTest::newRow("shuffle=2 in a file keeps the saved state")
        << QByteArray() << QByteArray("[config]\nshuffle=2\n") << QStringList() << 100 << false;
}

void TestPlayer::settingsPrecedence()
{
    QFETCH(QByteArray, programIni);
    QFETCH(QByteArray, dataIni);
    QFETCH(QStringList, arguments);
    QFETCH(int, expectedVolume);
    QFETCH(bool, expectedShuffle);

    PlayerProcess player;
    QVERIFY(player.usePrivateProgramFolder());
    if (!programIni.isEmpty())
        QVERIFY(writeFile(player.programFolder() + "settings.ini", programIni));
    if (!dataIni.isEmpty())
        QVERIFY(writeFile(player.dataFolder() + "settings.ini", dataIni));
    startPlaying(player, arguments, QStringLiteral("initialization done"));
    QCOMPARE(player.quit(), 0);
    QCOMPARE(player.state("volume").toInt(), expectedVolume);
    QCOMPARE(player.state("random").toBool(), expectedShuffle);
}

void TestPlayer::modifierCheck_data()
{
    QTest::addColumn<QByteArray>("dataIni");
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("expectedError"); // empty: the player starts

    QTest::newRow("load and save overlap") << QByteArray("[config]\nmods-load=CTRL\nmods-save=ctrl\n")
                                           << QStringList() << "[App:11] Key modifiers overlap";
    QTest::newRow("overlap without keypad keys")
        << QByteArray("[config]\nmods-load=CTRL\nmods-save=ctrl\nkeys-num=0\n") << QStringList()
        << QString();
    QTest::newRow("SHIFT in a media key set") << QByteArray("[config]\nmods-mm2=SHIFT+CTRL\n")
                                              << QStringList() << "[App:12] SHIFT modifier is not supported";
    QTest::newRow("SHIFT on the command line") << QByteArray() << QStringList{"--mods-cmd=shift"}
                                               << "[App:12] SHIFT modifier is not supported";
    QTest::newRow("media sets overlap") << QByteArray("[config]\nmods-mm=ALT\nmods-mm2=alt\n")
                                        << QStringList() << "[App:11] Key modifiers overlap";
}

void TestPlayer::modifierCheck()
{
    QFETCH(QByteArray, dataIni);
    QFETCH(QStringList, arguments);
    QFETCH(QString, expectedError);

    PlayerProcess player;
    if (!dataIni.isEmpty())
        QVERIFY(writeFile(player.dataFolder() + "settings.ini", dataIni));
    QVERIFY(player.start(arguments));
    if (expectedError.isEmpty()) {
        QVERIFY2(player.waitForLine("initialization done") >= 0, qPrintable(player.transcriptEnd()));
        QCOMPARE(player.quit(), 0);
        return;
    }
    QCOMPARE(player.waitForExit(), 255); // -1
    QVERIFY2(player.findLine(expectedError) >= 0, qPrintable(player.transcriptEnd()));
    QVERIFY(player.findLine("exited with code -1") >= 0);
    // A start-up that failed leaves no state behind.
    QVERIFY(!QFile::exists(player.dataFolder() + "state.ini"));
    QVERIFY(!QFile::exists(player.dataFolder() + "playlist"));
}

void TestPlayer::debugLog_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<bool>("expectFile");

    QTest::newRow("log on, an error") << QStringList{"--log=1", "@bad"} << true;
    QTest::newRow("log off, an error") << QStringList{"@bad"} << false;
    QTest::newRow("log=yes is off") << QStringList{"--log=yes", "@bad"} << false;
}

void TestPlayer::debugLog()
{
    QFETCH(QStringList, arguments);
    QFETCH(bool, expectFile);

    PlayerProcess player;
    startPlaying(player, fixtures(arguments), QStringLiteral("initialization done"));
    QCOMPARE(player.quit(), 0);
    // The devices to choose from: no sound, the default, sound servers, ALSA's default and its
    // cards; not the plugins ALSA names as PCMs (alsa-lib always has "null").
    const int devices = player.findLine(QStringLiteral("Sound devices (--device=N):"));
    QCOMPARE(devices >= 0, expectFile);
    if (devices >= 0) {
        const QRegularExpression device(QStringLiteral(
            "^  \\d+ \"[^\"]+\" \"(|default|(sysdefault|hw|plughw):[^\"]*|pipewire|pulse)\"$"));
        int listed = 0;
        for (int i = devices + 1; i < player.lineCount() && player.lines().at(i).startsWith(QLatin1String("  ")); ++i, ++listed)
            QVERIFY2(device.match(player.lines().at(i)).hasMatch(), qPrintable(player.lines().at(i)));
        QVERIFY2(listed >= 3, qPrintable(player.transcriptEnd()));
        QVERIFY2(player.findLine(QStringLiteral("\"default\""), devices) > devices, qPrintable(player.transcriptEnd()));
    }
    const QDir logs(player.dataFolder() + "logs");
    if (!expectFile) {
        QVERIFY(!logs.exists());
        return;
    }
    const QStringList files = logs.entryList(QDir::Files);
    QCOMPARE(files.size(), 1);
    const QString stamp = QFileInfo(files.first()).completeBaseName();
    QVERIFY2(QRegularExpression("^\\d{4}-\\d\\d-\\d\\d-\\d\\d-\\d\\d-\\d\\d$").match(stamp).hasMatch(),
             qPrintable(stamp));
    const QStringList lines = QString::fromUtf8(readFile(logs.filePath(files.first())))
                                  .split('\n', Qt::SkipEmptyParts);
    QVERIFY2(lines.size() >= 2, qPrintable(lines.join('\n')));
    const QString time = "^\\[\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d\\] ";
    QVERIFY2(QRegularExpression(time + "System info\\. OS: linux; app version: 0\\.4; started at: "
                                + stamp + "$")
                 .match(lines.at(0))
                 .hasMatch(),
             qPrintable(lines.at(0)));
    // Then error lines: class and code, the text, the report site. The bad file's is among them
    // (a machine without a sound card adds the mixer's, a player without an X server the refused
    // hot keys').
    const QRegularExpression errorLine(time + "\\[(VSE_\\w+|App):\\d+\\] .+ \\[\\S+:\\d+\\]$");
    for (int i = 1; i < lines.size(); ++i)
        QVERIFY2(errorLine.match(lines.at(i)).hasMatch(), qPrintable(lines.at(i)));
    QVERIFY2(lines.filter(fixture("@bad")).size() >= 1, qPrintable(lines.join('\n')));
}

void TestPlayer::simultaneousStarts()
{
    // The way a file manager starts the program once per selected file.
    constexpr int kStarts = 10;
    PlayerProcess environment;
    QVERIFY(environment.isValid());
    QStringList names;
    for (int i = 0; i < kStarts; ++i) {
        names << QStringLiteral("file%1").arg(i);
        QVERIFY(makeTone(environment.homeFolder() + "music/" + names.last() + ".wav", 60));
    }
    std::vector<std::unique_ptr<QProcess>> processes;
    for (int i = 0; i < kStarts; ++i) {
        auto process = std::make_unique<QProcess>();
        process->setProcessEnvironment(environment.environment());
        process->setProcessChannelMode(QProcess::MergedChannels);
        process->start(environment.programPath(),
                       {"--device=0", environment.homeFolder() + "music/" + names.at(i) + ".wav"});
        processes.push_back(std::move(process));
    }
    for (auto& process : processes)
        QVERIFY(process->waitForStarted());

    // All but one hand over and end; the one left is the player.
    QVERIFY(QTest::qWaitFor(
        [&] {
            return std::count_if(processes.begin(), processes.end(), [](const auto& p) {
                       return p->state() == QProcess::NotRunning;
                   }) == kStarts - 1;
        },
        60000));
    QProcess* player = nullptr;
    for (auto& process : processes) {
        if (process->state() != QProcess::NotRunning)
            player = process.get();
        else
            QCOMPARE(process->exitCode(), 0);
    }
    QVERIFY(player);
    // Every file was carried out as a message of its own (or was the player's own command line).
    QString output;
    const bool all = QTest::qWaitFor(
        [&] {
            output += QString::fromLocal8Bit(player->readAll());
            for (const QString& name : names) {
                if (!output.contains("1. " + name))
                    return false;
            }
            return true;
        },
        60000);
    QVERIFY2(all, qPrintable(output));
    QCOMPARE(environment.secondStart({"--cmd-quit"}), 0);
    // It may be gone already: waitForFinished answers false for a process that has finished.
    QVERIFY(player->state() == QProcess::NotRunning || player->waitForFinished(30000));
    QCOMPARE(player->exitCode(), 0);
}

void TestPlayer::messagesWaitForStartUp()
{
    // The saved playlist resumes at a radio station that does not answer yet: the start-up waits
    // for it (serving events meanwhile), and a second start's files must wait for the start-up.
    HttpTestServer server;
    QVERIFY(server.start());
    server.setSilent("/radio");
    const QByteArray radio = server.url("/radio").toUtf8();
    PlayerProcess player;
    QVERIFY(writeFile(player.dataFolder() + "playlist", "#EXTM3U\n" + radio + "\n" + fixture("@alpha").toUtf8() + "\n"));
    QVERIFY(writeFile(player.dataFolder() + "state.ini", "[state]\nlast=" + radio + "\nplay=true\n"));
    // The station keeps the start-up waiting until the test lets it go, however slow the machine.
    QVERIFY(player.start({"--net-timeout=600000"}));
    QVERIFY(QTest::qWaitFor([&] { return !server.requests().isEmpty(); }, PlayerProcess::kTimeoutMs));

    QCOMPARE(player.secondStart(fixtures({"@beta"})), 0);
    QCOMPARE(player.findLine("initialization done"), -1);
    QCOMPARE(player.findLine("1. beta"), -1);
    server.answerSilent("/radio", HttpTestServer::response(404, "gone"));
    const int done = player.waitForLine("initialization done");
    QVERIFY2(done >= 0, qPrintable(player.transcriptEnd()));
    QVERIFY2(player.waitForLine("1. beta", done) >= 0, qPrintable(player.transcriptEnd()));
    QCOMPARE(player.quit(), 0);
    QCOMPARE(player.savedPlaylist(), fixtures({"@beta"}));
}

void TestPlayer::soundDeviceRetries_data()
{
    QTest::addColumn<QString>("device");  // the --device argument
    QTest::addColumn<bool>("lost");       // device 0 made to fail by VP_NOSOUND_FAIL
    QTest::addColumn<bool>("terminate");  // SIGTERM during the waits between attempts
    QTest::addColumn<QString>("reason");  // what the terminal is told at the end
    QTest::newRow("no such device: ten attempts, then -1")
        << "--device=99" << false << false << "No sound device: there is no device 99";
    QTest::newRow("device that cannot open: ten attempts, then -1")
        << "--device=0" << true << false << "No sound device: device 0 (\"No sound\"): not available";
    QTest::newRow("SIGTERM during the waits ends the run") << "--device=99" << false << true << QString();
}

void TestPlayer::soundDeviceRetries()
{
    QFETCH(QString, device);
    QFETCH(bool, lost);
    QFETCH(bool, terminate);
    QFETCH(QString, reason);
    PlayerProcess player;
    player.setDeviceArgument(false);
    if (lost) {
        const QString failFile = player.homeFolder() + "device-lost";
        QVERIFY(writeFile(failFile, QByteArray()));
        player.setEnvironment("VP_NOSOUND_FAIL", failFile);
    }
    // With log=1 each attempt is one log line, the engine's error.
    const QString attemptLine = "[VSE_Engine:3] Initialization failed";
    QVERIFY(player.start({"--log=1", device, fixture("@alpha")}));
    QVERIFY2(player.waitForLine(attemptLine) >= 0, qPrintable(player.transcriptEnd()));
    // A second start meanwhile is taken (and held back), so it does not become a player itself.
    QCOMPARE(player.secondStart({"--device=0", fixture("@beta")}), 0);
    if (terminate) {
        // Exit code 0 shows the signal ended the run: the last try would have ended it with -1.
        QCOMPARE(::kill(pid_t(player.pid()), SIGTERM), 0);
        QCOMPARE(player.waitForExit(), 0);
    } else {
        // Ten tries a second apart, each slower on a loaded machine.
        QCOMPARE(player.waitForExit(120000), 255);
        QCOMPARE(player.lines().filter(attemptLine).size(), 10);
        // The terminal hears once what was tried and why it failed, and nothing per attempt but
        // the log's line.
        QCOMPARE(player.lines().filter("Velmor Player cannot start: " + reason).size(), 1);
        QCOMPARE(player.lines().filter("initializing sound engine").size(), 1);
    }
    QCOMPARE(player.findLine("initialization done"), -1);
    // Nothing was loaded, so nothing may be saved over the last run's files.
    QVERIFY(!QFile::exists(player.dataFolder() + "state.ini"));
    QVERIFY(!QFile::exists(player.dataFolder() + "playlist"));
}

void TestPlayer::germanTexts()
{
    PlayerProcess player;
    player.setEnvironment("LC_ALL", "de_DE.UTF-8");
    player.setEnvironment("LANGUAGE", "de");
    startPlaying(player, {}, QStringLiteral("keine Datei geladen"));
    QCOMPARE(player.quit(), 0);
}

void TestPlayer::commandLineAnswers_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<bool>("running");       // a second start, answered by the running player
    QTest::addColumn<bool>("german");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QStringList>("output"); // texts of the sender's lines, in this order

    const QString tryHelp = QStringLiteral("Try \"velmorplayer --help\" for the usage.");
    const QString commands = QStringLiteral("the commands are --cmd-play, --cmd-stop, --cmd-toggle-play, "
                                            "--cmd-next, --cmd-prev, --cmd-folder-forward, --cmd-folder-back, "
                                            "--cmd-volume-up, --cmd-volume-down, --cmd-quit");
    const QString deviceNote = QStringLiteral(
        "velmorplayer: \"--device=0\" is read at start-up only; the running player passes it over");
    const QString usage = QStringLiteral("Usage: velmorplayer [OPTION | ENTRY]...");
    for (const bool running : {false, true}) {
        const char* const when = running ? "second start: " : "first start: ";
        const auto row = [&](const char* name) -> QTestData& {
            return QTest::newRow(qPrintable(QLatin1String(when) + QLatin1String(name)));
        };
        row("unknown option") << QStringList{"--bogus=3"} << running << false << 2
                              << QStringList{"velmorplayer: unknown option \"--bogus=3\"", tryHelp};
        row("unknown command") << QStringList{"--cmd-nonsense"} << running << false << 2
                               << QStringList{"velmorplayer: unknown command \"--cmd-nonsense\"; " + commands, tryHelp};
        row("value that does not parse") << QStringList{"--volume=abc", "@gamma"} << running << false << 2
                                         << QStringList{"velmorplayer: \"abc\" is no value of --volume", tryHelp};
        row("command beside an entry") << QStringList{"@gamma", "--cmd-next"} << running << false << 2
                                       << QStringList{"velmorplayer: \"--cmd-next\" must be the only argument", tryHelp};
        row("every fault named") << QStringList{"-x", "@gamma", "--shuffle=2", "--replaygain=loud", "--Volume=5"}
                                 << running << false << 2
                                 << QStringList{"velmorplayer: unknown option \"-x\"",
                                                "velmorplayer: unknown option \"--Volume=5\"",
                                                "velmorplayer: \"2\" is no value of --shuffle",
                                                "velmorplayer: \"loud\" is no value of --replaygain", tryHelp};
        row("German") << QStringList{"--bogus=3"} << running << true << 2
                      << QStringList{"velmorplayer: unbekannte Option \"--bogus=3\"",
                                     "\"velmorplayer --help\" zeigt die Verwendung."};
        // Help and version never reach a player.
        row("help") << QStringList{"--help", "@gamma"} << running << false << 0
                    << QStringList{usage, "-e, --enqueue", "mods-load=CTRL", "replaygain=track",
                                   "--cmd-play --cmd-stop --cmd-toggle-play", "~/.velmorplayer/state.ini"};
        row("-h in German") << QStringList{"-h"} << running << true << 0
                            << QStringList{"Aufruf: velmorplayer [OPTION | EINTRAG]...", "Optionen:"};
        row("version") << QStringList{"--version"} << running << false << 0
                       << QStringList{QStringLiteral("velmorplayer " VP_VERSION)};
    }
    QTest::newRow("second start: start-up settings are passed over")
        << QStringList{"--log=1", "@gamma"} << true << false << 0
        << QStringList{deviceNote,
                       "velmorplayer: \"--log=1\" is read at start-up only; the running player passes it over"};
    QTest::newRow("second start: a line that is understood")
        << QStringList{"--volume=40", "@gamma"} << true << false << 0 << QStringList{deviceNote};
}

void TestPlayer::commandLineAnswers()
{
    QFETCH(QStringList, arguments);
    QFETCH(bool, running);
    QFETCH(bool, german);
    QFETCH(int, exitCode);
    QFETCH(QStringList, output);

    PlayerProcess player;
    QVERIFY2(player.isValid(), qPrintable(player.errorString()));
    if (german) {
        player.setEnvironment("LC_ALL", "de_DE.UTF-8");
        player.setEnvironment("LANGUAGE", "de");
    }
    const bool wrong = exitCode == 2;
    const bool help = arguments.contains("--help") || arguments.contains("-h") || arguments.contains("--version");
    QStringList lines;
    int code = -1;
    if (running) {
        startPlaying(player, fixtures({"@alpha", "@beta"}), QStringLiteral("1. alpha"));
        const int from = player.lineCount();
        code = player.secondStart(fixtures(arguments), &lines);
        if (wrong)
            QVERIFY2(player.waitForLine("command line refused", from) >= 0, qPrintable(player.transcriptEnd()));
        else if (!help)
            QVERIFY2(player.waitForLine("1. gamma", from) >= 0, qPrintable(player.transcriptEnd()));
        QCOMPARE(player.quit(), 0);
        // Nothing of a line that is not understood is done, and help reaches no player.
        if (wrong || help) {
            QCOMPARE(player.savedPlaylist(), fixtures({"@alpha", "@beta"}));
            QCOMPARE(player.state("last").toString(), fixture("@alpha"));
            QCOMPARE(player.state("volume").toInt(), 100);
        }
        QCOMPARE(lines.join('\n').contains("passing parameters"), !help);
    } else {
        // Without "--device=0" in front: a lone command word stays one.
        player.setDeviceArgument(false);
        QVERIFY(player.start(fixtures(arguments)));
        code = player.waitForExit();
        lines = player.lines();
        // Nothing starts: no sound, no socket, nothing read or saved.
        QCOMPARE(player.findLine("initializing sound engine"), -1);
        QVERIFY(!QFile::exists(player.runtimeFolder() + "velmorplayer"));
        QVERIFY(!QFile::exists(player.dataFolder() + "state.ini"));
        QVERIFY(!QFile::exists(player.dataFolder() + "playlist"));
    }
    QCOMPARE(code, exitCode);
    int at = 0;
    for (const QString& text : output) {
        while (at < lines.size() && !lines.at(at).contains(text))
            ++at;
        QVERIFY2(at < lines.size(), qPrintable(text + "\nnot in (order counts):\n" + lines.join('\n')));
        ++at;
    }
    // No remark beyond those expected.
    int remarks = 0;
    for (const QString& line : qAsConst(lines))
        remarks += line.startsWith("velmorplayer: ") ? 1 : 0;
    int expectedRemarks = 0;
    for (const QString& text : output)
        expectedRemarks += text.startsWith("velmorplayer: ") ? 1 : 0;
    QCOMPARE(remarks, expectedRemarks);
}

void TestPlayer::enqueueForwarded_data()
{
    QTest::addColumn<bool>("stopFirst");
    QTest::addColumn<QStringList>("forwarded");
    QTest::addColumn<QString>("line");           // the tool tip or log line that follows; empty: none
    QTest::addColumn<QStringList>("playlist");   // saved at once
    QTest::addColumn<QString>("last");           // the current entry at quit
    QTest::addColumn<bool>("playing");           // at quit

    QTest::newRow("appended while playing: what plays goes on")
        << false << QStringList{"--enqueue", "@gamma"} << QString() << QStringList{"@alpha", "@beta", "@gamma"}
        << "@alpha" << true;
    QTest::newRow("-e with a folder")
        << false << QStringList{"-e", "@gamma", "@tree"} << QString()
        << QStringList{"@alpha", "@beta", "@gamma", "@tree/x", "@tree/y"} << "@alpha" << true;
    QTest::newRow("stopped: the first new entry plays")
        << true << QStringList{"--enqueue", "@gamma"} << "3. gamma" << QStringList{"@alpha", "@beta", "@gamma"}
        << "@gamma" << true;
    QTest::newRow("stopped: --index counts among the new entries")
        << true << QStringList{"-e", "@gamma", "@tree", "--index=1"} << "4. x"
        << QStringList{"@alpha", "@beta", "@gamma", "@tree/x", "@tree/y"} << "@tree/x" << true;
    QTest::newRow("nothing playable: the playlist stays")
        << false << QStringList{"-e", "/nonexistent/notes.txt"}
        << "Nothing to play in /nonexistent/notes.txt; the playlist is kept" << QStringList{"@alpha", "@beta"}
        << "@alpha" << true;
}

void TestPlayer::enqueueForwarded()
{
    QFETCH(bool, stopFirst);
    QFETCH(QStringList, forwarded);
    QFETCH(QString, line);
    QFETCH(QStringList, playlist);
    QFETCH(QString, last);
    QFETCH(bool, playing);

    PlayerProcess player;
    startPlaying(player, fixtures({"@alpha", "@beta"}), QStringLiteral("1. alpha"));
    QVERIFY(player.waitForLine("initialization done") >= 0);
    if (stopFirst)
        QCOMPARE(player.secondStart({"--cmd-stop"}), 0);
    const int from = player.lineCount();
    QCOMPARE(player.secondStart(fixtures(forwarded)), 0);
    if (!line.isEmpty())
        QVERIFY2(player.waitForLine(line, from) >= 0, qPrintable(player.transcriptEnd()));
    QTRY_COMPARE(player.savedPlaylist(), fixtures(playlist));
    // What played was not opened again: no new caption.
    if (!stopFirst)
        QCOMPARE(player.findLine("1. alpha", from), -1);
    QCOMPARE(player.quit(), 0);
    QCOMPARE(player.state("last").toString(), fixture(last));
    QCOMPARE(player.state("play").toBool(), playing);
}

void TestPlayer::enqueueAtStart()
{
    PlayerProcess player;
    // Nothing saved: like a normal start with these entries.
    startPlaying(player, fixtures({"--enqueue", "@alpha", "@beta"}), QStringLiteral("1. alpha"));
    QCOMPARE(player.quit(), 0);
    QCOMPARE(player.savedPlaylist(), fixtures({"@alpha", "@beta"}));

    // The saved playlist comes back and resumes where it was; the new entries go after it.
    startPlaying(player, fixtures({"-e", "@gamma"}), QStringLiteral("1. alpha"));
    QTRY_COMPARE(player.savedPlaylist(), fixtures({"@alpha", "@beta", "@gamma"}));
    QCOMPARE(player.secondStart({"--cmd-stop"}), 0);
    QCOMPARE(player.quit(), 0);

    // Stopped last time, so nothing resumes: the first new entry plays.
    startPlaying(player, fixtures({"-e", "@tree"}), QStringLiteral("4. x"));
    QCOMPARE(player.quit(), 0);
    QCOMPARE(player.savedPlaylist(), fixtures({"@alpha", "@beta", "@gamma", "@tree/x", "@tree/y"}));
}

void TestPlayer::fileUrlsPlay_data()
{
    QTest::addColumn<bool>("forwarded");
    QTest::newRow("first start") << false;
    QTest::newRow("second start") << true;
}

// What a file manager hands over for "Exec=velmorplayer %U": a file:// URL, percent-encoded.
void TestPlayer::fileUrlsPlay()
{
    QFETCH(bool, forwarded);
    const QString path = fixture("@spaced");
    const QString url = QStringLiteral("file://") + QString::fromLatin1(QUrl::toPercentEncoding(path, "/"));
    QVERIFY(url.contains("my%20music/my%20song%20%231.wav"));

    PlayerProcess player;
    if (forwarded) {
        startPlaying(player, fixtures({"@alpha"}), QStringLiteral("1. alpha"));
        const int from = player.lineCount();
        QCOMPARE(player.secondStart({url}), 0);
        QVERIFY2(player.waitForLine("1. my song #1", from) >= 0, qPrintable(player.transcriptEnd()));
    } else {
        startPlaying(player, {url}, QStringLiteral("1. my song #1"));
    }
    QCOMPARE(player.savedPlaylist(), QStringList{path});
    QCOMPARE(player.quit(), 0);
}

void TestPlayer::socketAbuse_data()
{
    QTest::addColumn<QByteArray>("chunk");
    QTest::addColumn<int>("repeat");
    QTest::addColumn<bool>("framed"); // sent after the message header

    QTest::newRow("garbage with zeros") << QByteArray("\xff\xfe\x00garbage\x00\x00\x80\x81", 13) << 1 << true;
    QTest::newRow("invalid UTF-8 message") << QByteArray("\xc3\x28\xa0\xa1\x00\x00", 6) << 1 << true;
    QTest::newRow("endless argument") << QByteArray(1 << 20, 'A') << 96 << true;
}

void TestPlayer::socketAbuse()
{
    QFETCH(QByteArray, chunk);
    QFETCH(int, repeat);
    QFETCH(bool, framed);

    PlayerProcess player;
    startPlaying(player, fixtures({"@alpha", "@beta", "@gamma"}), QStringLiteral("1. alpha"));
    const qint64 before = residentKiB(player.pid());

    QLocalSocket socket;
    socket.connectToServer(player.runtimeFolder() + "velmorplayer");
    QVERIFY(socket.waitForConnected());
    if (framed)
        socket.write(kHeader);
    qint64 peakKiB = before;
    for (int i = 0; i < repeat && socket.state() == QLocalSocket::ConnectedState; ++i) {
        socket.write(chunk);
        // Everything goes to the player unless it hangs up; a player that stops reading without
        // hanging up stalls the stream, which is no harm either.
        while (socket.bytesToWrite() > 0 && socket.waitForBytesWritten(5000)) {
        }
        peakKiB = qMax(peakKiB, residentKiB(player.pid()));
    }
    socket.abort();

    // The player still runs and still obeys (garbage with an end mark was a message of entries
    // that name nothing, so the playlist may be empty now).
    const int from = player.lineCount();
    QCOMPARE(player.secondStart(fixtures({"@beta"})), 0);
    QVERIFY2(player.waitForLine("1. beta", from) >= 0, qPrintable(player.transcriptEnd()));
    // Bounded: far less than what was sent.
    const qint64 sentKiB = qint64(chunk.size()) * repeat / 1024;
    if (sentKiB > 32768)
        QVERIFY2(peakKiB - before < sentKiB / 4,
                 qPrintable(QStringLiteral("grew by %1 KiB for %2 KiB sent").arg(peakKiB - before).arg(sentKiB)));
    QCOMPARE(player.quit(), 0);
}

// Senders that drip their messages a byte a second take every slot of the channel, yet each is
// closed once its message is 10 s late, and a real command gets through meanwhile.
void TestPlayer::drippingSendersAreClosed()
{
    PlayerProcess player;
    startPlaying(player, fixtures({"@alpha", "@beta"}), QStringLiteral("1. alpha"));
    std::vector<std::unique_ptr<QLocalSocket>> drippers;
    for (int i = 0; i < 70; ++i) {
        drippers.push_back(std::make_unique<QLocalSocket>());
        drippers.back()->connectToServer(player.runtimeFolder() + "velmorplayer");
        QVERIFY(drippers.back()->waitForConnected());
        drippers.back()->write(kHeader);
    }
    // 60 bytes each, a byte a second: a minute to send them whole.
    int sent = 0;
    QTimer drip;
    drip.setInterval(1000);
    connect(&drip, &QTimer::timeout, [&] {
        ++sent;
        for (const auto& socket : drippers) {
            if (socket->state() == QLocalSocket::ConnectedState)
                socket->write(sent < 60 ? "x" : QByteArray("\0\0", 2));
        }
    });
    drip.start();
    const int from = player.lineCount();
    QCOMPARE(player.secondStart({"--cmd-next"}), 0);
    QVERIFY2(player.waitForLine("2. beta", from) >= 0, qPrintable(player.transcriptEnd()));
    QTRY_VERIFY_WITH_TIMEOUT(std::all_of(drippers.begin(), drippers.end(),
                                         [](const auto& socket) { return socket->state() == QLocalSocket::UnconnectedState; }),
                             60000);
    QVERIFY2(sent < 60, qPrintable(QString::number(sent)));
    QCOMPARE(player.quit(), 0);
}

void TestPlayer::dataFilesThatAreNotFiles_data()
{
    QTest::addColumn<QString>("name");     // in the data folder
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("warning");  // the line that tells it; empty: none (read as a file)

    for (const char* name : {"state.ini", "playlist", "settings.ini"}) {
        QTest::newRow(qPrintable(QStringLiteral("%1, named pipe").arg(name)))
            << name << "fifo" << "is a named pipe, not a regular file";
        QTest::newRow(qPrintable(QStringLiteral("%1, folder").arg(name))) << name << "folder" << "is a folder, not a regular file";
        QTest::newRow(qPrintable(QStringLiteral("%1, link to /dev/zero").arg(name)))
            << name << "zero" << "is a device, not a regular file";
    }
    QTest::newRow("state.ini, 50 MB") << "state.ini" << "large" << "is larger than 1048576 bytes";
    QTest::newRow("settings.ini, 50 MB") << "settings.ini" << "large" << "is larger than 1048576 bytes";
    // Within the playlist's own bound: read (it names nothing) without a wait.
    QTest::newRow("playlist, 50 MB") << "playlist" << "large" << "";
}

// Whatever stands in the place of a data file, the start completes, says what it found in one line,
// and leaves it as it was.
void TestPlayer::dataFilesThatAreNotFiles()
{
    QFETCH(QString, name);
    QFETCH(QString, kind);
    QFETCH(QString, warning);

    PlayerProcess player;
    QVERIFY(player.isValid());
    const QString path = player.dataFolder() + name;
    const QByteArray native = QFile::encodeName(path);
    QVERIFY(QDir().mkpath(player.dataFolder()));
    if (kind == "fifo")
        QCOMPARE(::mkfifo(native.constData(), 0600), 0);
    else if (kind == "folder")
        QVERIFY(QDir().mkpath(path));
    else if (kind == "zero")
        QCOMPARE(::symlink("/dev/zero", native.constData()), 0);
    else
        QVERIFY(writeFile(path, QByteArray(50 * 1024 * 1024, '\0')));
    const QByteArray before = fingerprint(path);

    startPlaying(player, {fixture("@alpha")}, QStringLiteral("initialization done"));
    QVERIFY2(player.waitForLine("1. alpha") >= 0, qPrintable(player.transcriptEnd()));
    if (!warning.isEmpty()) {
        const QString line = path + " " + warning;
        QVERIFY2(player.findLine(line) >= 0, qPrintable(player.transcriptEnd()));
    }
    // The running player still answers at once.
    QCOMPARE(player.secondStart({"--cmd-stop"}), 0);
    QCOMPARE(player.quit(), 0);
    if (!warning.isEmpty()) {
        QCOMPARE(player.lines().filter(warning).size(), 1);
        QCOMPARE(fingerprint(path), before);
    }
}

void TestPlayer::killDuringSave()
{
    // Two big playlists of one size, told apart by their entries; the player saves the list of each
    // message.
    constexpr int kEntries = 100000;
    PlayerProcess player;
    QVERIFY(player.isValid());
    QByteArray listA = "#EXTM3U\n", listB = "#EXTM3U\n";
    for (int i = 0; i < kEntries; ++i) {
        listA += fixture("@alpha").toUtf8() + '\n';
        listB += fixture("@gamma").toUtf8() + '\n';
    }
    const QString pathA = player.homeFolder() + "a.m3u", pathB = player.homeFolder() + "b.m3u";
    QVERIFY(writeFile(pathA, listA));
    QVERIFY(writeFile(pathB, listB));

    // The old files: list A, saved by a clean quit.
    startPlaying(player, {pathA}, QStringLiteral("initialization done"));
    QCOMPARE(player.quit(), 0);
    QCOMPARE(player.savedPlaylist().size(), kEntries);

    // A save is under way while the player holds a file of its data folder open (at start-up it
    // has read them and closed them again). Files written by rename may have no name until they are
    // complete (O_TMPFILE), so the open descriptors are watched, not the folder. Each round aims at
    // one of the two files.
    const auto writing = [&](bool playlist) {
        const QDir fds(QStringLiteral("/proc/%1/fd").arg(player.pid()));
        const QStringList links = fds.entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot);
        return std::any_of(links.cbegin(), links.cend(), [&](const QString& fd) {
            const QString target = QFile::symLinkTarget(fds.filePath(fd));
            return target.startsWith(player.dataFolder()) && target.contains("state.ini") != playlist;
        });
    };
    int caught = 0;
    for (int round = 0; round < 4; ++round) {
        const bool playlist = round % 2;
        startPlaying(player, {}, QStringLiteral("initialization done"));
        // A save replaces its file by rename: a new inode is a save done.
        const QString target = player.dataFolder() + (playlist ? "playlist" : "state.ini");
        const auto inode = [&] {
            struct stat info {};
            return ::stat(QFile::encodeName(target).constData(), &info) == 0 ? info.st_ino : ino_t(0);
        };
        const ino_t before = inode();
        QCOMPARE(player.secondStart({round % 2 ? pathA : pathB}), 0);
        // Kill -9 the moment the save is under way (polled without the event loop, to be quick);
        // a save already done ends the wait too.
        QElapsedTimer timer;
        timer.start();
        bool hit = false;
        while (!(hit = writing(playlist)) && inode() == before && timer.elapsed() < PlayerProcess::kTimeoutMs)
            QThread::usleep(50);
        player.kill();
        caught += hit ? 1 : 0;

        const QStringList saved = player.savedPlaylist();
        QCOMPARE(saved.size(), kEntries);
        QVERIFY(saved.first() == fixture("@alpha") || saved.first() == fixture("@gamma"));
        QCOMPARE(saved.count(saved.first()), kEntries);
        QSettings state(player.dataFolder() + "state.ini", QSettings::IniFormat);
        QCOMPARE(state.status(), QSettings::NoError);
        QVERIFY(state.contains("state/volume"));
    }
    // How many kills came while a file was open for the save; timing decides, so this is only told.
    qDebug() << "kills during a save:" << caught << "of 4";
}

void TestPlayer::leftoversOfAKilledSave_data()
{
    QTest::addColumn<QString>("name"); // in the data folder
    QTest::addColumn<QByteArray>("bytes");
    // A kill between making the lock file and writing its owner into it: such a lock counts as
    // taken for 30 s.
    QTest::newRow("empty lock of the state's scratch file") << "state.ini.new.lock" << QByteArray();
    QTest::newRow("lock of a process that is gone") << "state.ini.new.lock" << QByteArray("999999999\nvelmorplayer\n\n");
    QTest::newRow("half-written scratch file") << "state.ini.new" << QByteArray("[state]\nvolu");
}

// What a kill during a save leaves beside the files neither stalls the next start nor its saves.
void TestPlayer::leftoversOfAKilledSave()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, bytes);
    PlayerProcess player;
    QVERIFY(player.isValid());
    QVERIFY(QDir().mkpath(player.dataFolder()));
    QVERIFY(writeFile(player.dataFolder() + "state.ini", "[state]\nvolume=40\n"));
    QVERIFY(writeFile(player.dataFolder() + name, bytes));
    // The start saves the state of what it plays before it says it is done.
    startPlaying(player, {fixture("@alpha")}, QStringLiteral("initialization done"));
    QCOMPARE(player.secondStart({"--cmd-stop"}), 0);
    QCOMPARE(player.quit(), 0);
    QCOMPARE(player.state("volume").toInt(), 40);
    QCOMPARE(player.state("last").toString(), fixture("@alpha"));
    QCOMPARE(player.state("play").toBool(), false);
    QVERIFY(!QFile::exists(player.dataFolder() + name));
}

// Saves on a full disk fail and say so; the files of the last good save stay as they were. A file
// size limit, which the player inherits, fails writes as a full disk does (a short write, then an
// error).
void TestPlayer::fullDiskKeepsTheSavedFiles()
{
    PlayerProcess player;
    QVERIFY(player.isValid());
    QVERIFY(QDir().mkpath(player.dataFolder()));
    const QByteArray state = "[state]\nvolume=40\nplay=false\nlast=" + fixture("@alpha").toUtf8() + "\n";
    const QByteArray playlist = "#EXTM3U\n" + fixture("@alpha").toUtf8() + "\n" + fixture("@beta").toUtf8() + "\n";
    QVERIFY(writeFile(player.dataFolder() + "state.ini", state));
    QVERIFY(writeFile(player.dataFolder() + "playlist", playlist));

    FileSizeLimit full(64);
    QVERIFY(full.isSet());
    const bool started = player.start(fixtures({"@gamma", "@alpha", "@beta"}));
    QVERIFY(full.lift());
    QVERIFY(started);
    QVERIFY2(player.waitForLine("initialization done") >= 0, qPrintable(player.transcriptEnd()));
    QCOMPARE(player.secondStart({"--volume=70"}), 0);
    QCOMPARE(player.quit(), 0);
    QVERIFY2(player.findLine("cannot write") >= 0, qPrintable(player.transcriptEnd()));
    QCOMPARE(readFile(player.dataFolder() + "state.ini"), state);
    QCOMPARE(readFile(player.dataFolder() + "playlist"), playlist);
    QCOMPARE(QDir(player.dataFolder()).entryList(QDir::Files).size(), 2); // no torn scratch file left
}

// A listening history is private: the data folder and all the player writes there are the user's only,
// from the first start and after every save.
void TestPlayer::dataFolderIsPrivate()
{
    PlayerProcess player;
    // The bad file's error makes a log file.
    startPlaying(player, fixtures({"--log=1", "@bad", "@alpha"}), QStringLiteral("initialization done"));
    const QString data = player.dataFolder();
    QCOMPARE(modeOf(data), mode_t(0700));
    QCOMPARE(player.secondStart(fixtures({"@beta"})), 0); // saves the playlist
    QVERIFY2(player.waitForLine(QStringLiteral("1. beta")) >= 0, qPrintable(player.transcriptEnd()));
    QCOMPARE(modeOf(data + "playlist"), mode_t(0600));
    QCOMPARE(player.quit(), 0); // saves both
    startPlaying(player, fixtures({"@alpha"}), QStringLiteral("1. alpha"));
    QCOMPARE(player.quit(), 0); // and saves both over the existing files
    const QStringList logs = QDir(data + "logs").entryList(QDir::Files);
    QVERIFY(!logs.isEmpty());
    for (const QString& path : {data, data + "logs"})
        QCOMPARE(modeOf(path), mode_t(0700));
    for (const QString& path : {data + "state.ini", data + "playlist", data + "logs/" + logs.first()})
        QVERIFY2(modeOf(path) == 0600, qPrintable(path + QString::number(modeOf(path), 8)));
    QVERIFY(!player.lines().join('\n').contains("closed to other users"));
}

// Files of an earlier version (or copied in by the user) are closed once at start, in one line.
void TestPlayer::openDataFolderIsClosed()
{
    PlayerProcess player;
    QVERIFY(player.isValid());
    const QString data = player.dataFolder();
    const QStringList folders {data, data + "playlists", data + "logs"};
    const QStringList files {data + "state.ini", data + "playlist", data + "playlists/3 Rock.m3u",
                             data + "logs/2026-05-01-18-03-59.log"};
    QVERIFY(writeFile(data + "playlist", "#EXTM3U\n" + fixture("@alpha").toUtf8() + '\n'));
    QVERIFY(writeFile(data + "state.ini", "[state]\nvolume=40\n"));
    QVERIFY(writeFile(data + "playlists/3 Rock.m3u", "#EXTM3U\n"));
    QVERIFY(writeFile(data + "logs/2026-05-01-18-03-59.log", "old\n"));
    QVERIFY(writeFile(data + "settings.ini", "[config]\n"));
    for (const QString& folder : folders)
        QVERIFY(::chmod(QFile::encodeName(folder).constData(), 0755) == 0);
    for (const QString& file : files + QStringList{data + "settings.ini"})
        QVERIFY(::chmod(QFile::encodeName(file).constData(), 0644) == 0);

    startPlaying(player, {}, QStringLiteral("initialization done"));
    const int line = player.findLine(QStringLiteral("closed to other users:"));
    QVERIFY2(line >= 0, qPrintable(player.transcriptEnd()));
    QCOMPARE(player.lines().filter(QStringLiteral("closed to other users:")).size(), 1);
    for (const QString& folder : folders) {
        QCOMPARE(modeOf(folder), mode_t(0700));
        QVERIFY(player.lines().at(line).contains(folder));
    }
    for (const QString& file : files) {
        QCOMPARE(modeOf(file), mode_t(0600));
        QVERIFY2(player.lines().at(line).contains(file + " (0644 -> 0600)"), qPrintable(player.lines().at(line)));
    }
    // The user's own settings are not the player's to change.
    QCOMPARE(modeOf(data + "settings.ini"), mode_t(0644));
    QCOMPARE(player.quit(), 0);
    QCOMPARE(modeOf(data + "playlist"), mode_t(0600));
}

// Without a session folder the socket's folder is one no other user can make first.
void TestPlayer::fallbackFolderTakenByAnotherUser()
{
    if (::geteuid() != 0)
        QSKIP("making a folder of another user needs root");
    PlayerProcess player;
    QVERIFY(player.isValid());
    QTemporaryDir temp;
    QVERIFY(temp.isValid());
    QVERIFY(::chmod(QFile::encodeName(temp.path()).constData(), 01777) == 0); // like /tmp
    // Made first by uid 65534 with the name earlier versions used.
    const QByteArray taken = QFile::encodeName(temp.path() + "/velmorplayer-" + QString::number(::geteuid()));
    QVERIFY(::mkdir(taken.constData(), 0700) == 0);
    QVERIFY(::chown(taken.constData(), 65534, 65534) == 0);
    player.setEnvironment("XDG_RUNTIME_DIR", QString());
    player.setEnvironment("TMPDIR", temp.path());

    startPlaying(player, fixtures({"@alpha"}), QStringLiteral("1. alpha"));
    QCOMPARE(player.secondStart(fixtures({"@beta"})), 0);
    QVERIFY2(player.waitForLine(QStringLiteral("1. beta")) >= 0, qPrintable(player.transcriptEnd()));
    QCOMPARE(player.quit(), 0);
}

// A message is taken only behind the header: other bytes on the socket, however much they look like
// a command line, are dropped with a debug line and change nothing.
void TestPlayer::bytesWithoutHeaderChangeNothing_data()
{
    QTest::addColumn<QByteArray>("bytes");

    QTest::newRow("quit without the header") << QByteArray("--cmd-quit\0\0", 12);
    QTest::newRow("entry without the header") << QByteArray("@gamma\0\0", 8);
    QTest::newRow("another version") << QByteArray("VPLY\x02@gamma\0\0", 13);
    QByteArray noise(4096, '\0');
    QRandomGenerator random(3);
    for (char& byte : noise)
        byte = char(random.bounded(256) & (random.bounded(3) ? 0xff : 0));
    QTest::newRow("random bytes with zeros") << noise;
}

void TestPlayer::bytesWithoutHeaderChangeNothing()
{
    QFETCH(QByteArray, bytes);
    bytes.replace("@gamma", fixture("@gamma").toUtf8());
    QVERIFY(bytes.contains(QByteArray(2, '\0')));

    PlayerProcess player;
    startPlaying(player, fixtures({"@alpha"}), QStringLiteral("1. alpha"));
    QCOMPARE(player.secondStart(fixtures({"@beta", "@alpha"})), 0); // saves the playlist
    QVERIFY2(player.waitForLine(QStringLiteral("1. beta")) >= 0, qPrintable(player.transcriptEnd()));
    const QByteArray saved = readFile(player.dataFolder() + "playlist");
    QVERIFY(!saved.isEmpty());
    const int from = player.lineCount();

    QLocalSocket socket;
    socket.connectToServer(player.runtimeFolder() + "velmorplayer");
    QVERIFY(socket.waitForConnected());
    socket.write(bytes);
    QVERIFY(socket.waitForDisconnected(PlayerProcess::kTimeoutMs));
    QVERIFY2(player.waitForLine(QStringLiteral("its message does not begin with \"VPLY\""), from) >= 0,
             qPrintable(player.transcriptEnd()));

    // Still running, still on its entry, its saved list untouched; a proper message still works.
    QVERIFY(player.isRunning());
    QCOMPARE(player.findLine(QStringLiteral("1. gamma"), from), -1);
    QCOMPARE(readFile(player.dataFolder() + "playlist"), saved);
    QCOMPARE(player.secondStart({"--cmd-next"}), 0);
    QVERIFY2(player.waitForLine(QStringLiteral("2. alpha"), from) >= 0, qPrintable(player.transcriptEnd()));
    QCOMPARE(player.quit(), 0);
    QCOMPARE(player.savedPlaylist(), fixtures({"@beta", "@alpha"}));
}

// A named pipe waits in open() until something writes to it. The player must skip one given as an
// entry, inside a playlist, as a playlist or as a zipped module, at the first start and when handed
// over, and still obey --cmd-quit. A regression blocks the player, which then misses its line and
// is killed by quit() after the hang guard.
void TestPlayer::namedPipesAreSkipped_data()
{
    QTest::addColumn<QStringList>("entries"); // names in the test's folder, or "@fixture"
    QTest::addColumn<QString>("playing");
    QTest::addColumn<bool>("handedOver");

    struct Row
    {
        const char* name;
        QStringList entries;
        const char* playing;
    };
    const Row rows[] = {
        {"entry", {"pipe.wav", "@alpha"}, "2. alpha"},
        {"entry in a playlist", {"with-pipe.m3u"}, "2. alpha"},
        {"playlist", {"pipe.m3u", "@alpha"}, "1. alpha"},
        {"zipped module", {"pipe.mdz", "@alpha"}, "2. alpha"},
    };
    for (const Row& row : rows) {
        for (const bool handedOver : {false, true}) {
            QTest::newRow(qPrintable(QStringLiteral("%1, %2 start").arg(row.name, handedOver ? "second" : "first")))
                << row.entries << QString::fromLatin1(row.playing) << handedOver;
        }
    }
}

void TestPlayer::namedPipesAreSkipped()
{
    QFETCH(QStringList, entries);
    QFETCH(QString, playing);
    QFETCH(bool, handedOver);

    PlayerProcess player;
    QVERIFY(player.isValid());
    const QString folder = player.homeFolder() + "pipes/";
    QVERIFY(QDir().mkpath(folder));
    for (const char* name : {"pipe.wav", "pipe.m3u", "pipe.mdz"})
        QCOMPARE(::mkfifo(QFile::encodeName(folder + name).constData(), 0600), 0);
    QVERIFY(writeFile(folder + "with-pipe.m3u", "#EXTM3U\npipe.wav\n" + fixture("@alpha").toUtf8() + '\n'));
    QStringList arguments;
    for (const QString& entry : entries)
        arguments << (entry.startsWith('@') ? fixture(entry) : folder + entry);

    int from = 0;
    if (handedOver) {
        startPlaying(player, fixtures({"@beta"}), QStringLiteral("1. beta"));
        from = player.lineCount();
        QCOMPARE(player.secondStart(arguments), 0);
    } else {
        QVERIFY(player.start(arguments));
    }
    QVERIFY2(player.waitForLine(playing, from) >= 0, qPrintable(player.transcriptEnd()));
    QCOMPARE(player.quit(), 0);
}

// A replacement that yields nothing (nothing playable, garbage, a list that only names itself, an
// empty folder) keeps the playlist, what plays and the saved files, and says so; at the first start
// as at a second one.
void TestPlayer::cueRipsPlay_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QStringList>("lines");    // tool tip lines, in this order
    QTest::addColumn<QStringList>("playlist"); // saved at the end

    const QStringList rip{"@rip/Artist - Album.cue:0", "@rip/Artist - Album.cue:1"};
    QTest::newRow("ripper-named sheet, its FILE line names the FLAC image")
        << QStringList{"@rip/Artist - Album.cue"} << QStringList{"1. First"} << rip;
    QTest::newRow("the folder of that rip: the sheet's tracks, not the image")
        << QStringList{"@rip"} << QStringList{"1. First"} << rip;
    QTest::newRow("sheet in Latin-1") << QStringList{"@latin/Disc.cue"} << QStringList{QString::fromUtf8("1. Première")}
                                      << QStringList{"@latin/Disc.cue:0"};
    QTest::newRow("sheet written by hand: lower case, unquoted names, tabs, REM")
        << QStringList{"@hand/hand.cue"} << QStringList{"1. One", "2. Two"}
        << QStringList{"@hand/hand.cue:0", "@hand/hand.cue:1"};
    QTest::newRow("sheet of three files plays them in turn")
        << QStringList{"@three"} << QStringList{"1. One", "2. Two", "3. Three"}
        << QStringList{"@three/Album.cue:0", "@three/Album.cue:1", "@three/Album.cue:2"};
}

// A sheet the player refuses says in the error log where and why, and the rest plays.
void TestPlayer::refusedCueSheetSaysWhere()
{
    PlayerProcess player;
    startPlaying(player, {"--log=1", m_fixtures.filePath("misnumbered/misnumbered.cue"), fixture("@alpha")},
                 QStringLiteral("1. alpha"));
    QVERIFY2(player.waitForLine("CUE index error: " + m_fixtures.filePath("misnumbered/misnumbered.cue")
                                + ": line 3: TRACK 03 where TRACK 02 was expected")
                 >= 0,
             qPrintable(player.transcriptEnd()));
    QCOMPARE(player.quit(), 0);
}

void TestPlayer::cueRipsPlay()
{
    QFETCH(QStringList, arguments);
    QFETCH(QStringList, lines);
    QFETCH(QStringList, playlist);

    // Made once: a disc image named unlike its sheet, a sheet written in the Windows code page, and
    // a sheet of three short files whose first is named as a WAV but is a FLAC by now.
    // FLAC of 16 bits, as rips are (the tones are 32-bit WAVs).
    const auto encodeFlac = [this](const QString& wav) {
        const QString path = fixture(wav);
        return run("sox", {path, "-b", "16", path.left(path.size() - 3) + "flac"}) && QFile::remove(path);
    };
    if (!QFile::exists(fixture("@rip/CDImage.flac"))) {
        QVERIFY(makeTone(fixture("@rip/CDImage.wav"), 60, 330));
        QVERIFY(encodeFlac("@rip/CDImage.wav"));
        QVERIFY(writeFile(fixture("@rip/Artist - Album.cue"),
                          "REM COMMENT \"ripped\"\nFILE \"CDImage.flac\" WAVE\n"
                          "  TRACK 01 AUDIO\n    TITLE \"First\"\n    INDEX 01 00:00:00\n"
                          "  TRACK 02 AUDIO\n    TITLE \"Second\"\n    INDEX 01 00:30:00\n"));
        QVERIFY(makeTone(fixture("@latin/Disc.wav"), 60, 330));
        QVERIFY(writeFile(fixture("@latin/Disc.cue"), "FILE \"Disc.wav\" WAVE\n  TRACK 01 AUDIO\n"
                                                       "    TITLE \"Premi\xE8re\"\n    INDEX 01 00:00:00\n"));
        QVERIFY(makeTone(fixture("@three/01.wav"), 0.3, 440));
        QVERIFY(encodeFlac("@three/01.wav"));
        QVERIFY(makeTone(fixture("@three/02.wav"), 0.3, 550));
        QVERIFY(makeTone(fixture("@three/03.wav"), 60, 660));
        QVERIFY(writeFile(fixture("@three/Album.cue"),
                          "FILE \"01.wav\" WAVE\n  TRACK 01 AUDIO\n    TITLE \"One\"\n    INDEX 01 00:00:00\n"
                          "FILE \"02.wav\" WAVE\n  TRACK 02 AUDIO\n    TITLE \"Two\"\n    INDEX 01 00:00:00\n"
                          "FILE \"03.wav\" WAVE\n  TRACK 03 AUDIO\n    TITLE \"Three\"\n    INDEX 01 00:00:00\n"));
        // Found only through its FILE line, whose name has blanks and no quotes.
        QVERIFY(makeTone(fixture("@hand/My Disc.wav"), 60, 330));
        QVERIFY(writeFile(fixture("@hand/hand.cue"),
                          "rem written by hand\r\nfile My Disc.wav wave\r\n\ttrack 01 audio\r\n\t\ttitle One\r\n"
                          "\t\tindex 01 00:00:00\r\n\tREM two\r\n\tTrack 02 Audio\r\n\t\tTitle \"Two\"\r\n"
                          "\t\tIndex 01 00:00:30\r\n"));
    }

    PlayerProcess player;
    startPlaying(player, fixtures(arguments), lines.first());
    if (QTest::currentTestFailed())
        return;
    int at = 0;
    for (const QString& line : lines) {
        at = player.waitForLine(line, at);
        QVERIFY2(at >= 0, qPrintable(line + "\n" + player.transcriptEnd()));
    }
    QCOMPARE(player.findLine("Cannot find source"), -1);
    QCOMPARE(player.quit(), 0);
    QCOMPARE(player.savedPlaylist(), fixtures(playlist));
}

void TestPlayer::emptyReplacementKeepsPlaylist_data()
{
    QTest::addColumn<QString>("entry"); // a name in the test's folder
    QTest::addColumn<bool>("handedOver");
    const char* const entries[][2] = {
        {"nothing playable", "notes.txt"},
        {"garbage playlist", "garbage.m3u"},
        {"self-including list", "self.m3u"},
        {"empty folder", "empty"},
    };
    for (const auto& entry : entries) {
        for (const bool handedOver : {false, true}) {
            QTest::newRow(qPrintable(QStringLiteral("%1, %2 start").arg(entry[0], handedOver ? "second" : "first")))
                << QString::fromLatin1(entry[1]) << handedOver;
        }
    }
}

void TestPlayer::emptyReplacementKeepsPlaylist()
{
    QFETCH(QString, entry);
    QFETCH(bool, handedOver);

    PlayerProcess player;
    QVERIFY(player.isValid());
    const QString folder = player.homeFolder() + "lists/";
    QVERIFY(QDir().mkpath(folder + "empty"));
    QVERIFY(writeFile(folder + "notes.txt", "not a sound\n"));
    QByteArray garbage(2048, '\0');
    QRandomGenerator random(7);
    for (char& byte : garbage)
        byte = char(random.bounded(256));
    QVERIFY(writeFile(folder + "garbage.m3u", garbage));
    QVERIFY(writeFile(folder + "self.m3u", "#EXTM3U\nself.m3u\n"));

    if (handedOver) {
        // A forwarded list is saved at once.
        startPlaying(player, fixtures({"@gamma"}), QStringLiteral("1. gamma"));
        QCOMPARE(player.secondStart(fixtures({"@alpha", "@beta"})), 0);
        QVERIFY2(player.waitForLine(QStringLiteral("1. alpha")) >= 0, qPrintable(player.transcriptEnd()));
    } else {
        startPlaying(player, fixtures({"@alpha", "@beta"}), QStringLiteral("1. alpha"));
        QCOMPARE(player.quit(), 0);
        QCOMPARE(player.state("play").toBool(), true);
    }
    const QByteArray saved = readFile(player.dataFolder() + "playlist");
    QVERIFY(!saved.isEmpty());

    int from = 0;
    if (handedOver) {
        from = player.lineCount();
        QCOMPARE(player.secondStart({folder + entry}), 0);
    } else {
        QVERIFY(player.start({folder + entry}));
    }
    QVERIFY2(player.waitForLine(QStringLiteral("Nothing to play in ") + folder + entry + "; the playlist is kept", from) >= 0,
             qPrintable(player.transcriptEnd()));
    // The first start goes on as one without entries: the saved list resumes.
    if (!handedOver)
        QVERIFY2(player.waitForLine(QStringLiteral("1. alpha"), from) >= 0, qPrintable(player.transcriptEnd()));
    QCOMPARE(readFile(player.dataFolder() + "playlist"), saved);
    QCOMPARE(player.secondStart({"--cmd-next"}), 0);
    QVERIFY2(player.waitForLine(QStringLiteral("2. beta"), from) >= 0, qPrintable(player.transcriptEnd()));
    QCOMPARE(player.quit(), 0);
    QCOMPARE(readFile(player.dataFolder() + "playlist"), saved);
    QCOMPARE(player.state("last").toString(), fixture("@beta"));
}

// An open waiting for a silent server (its first look, or the library's own connection after the
// first look was answered) gives way at once to a quit, a stop or another entry, at the start-up
// as later: it ends without a failure of its own (a regression reports the time-out or the failed
// connection once the server's time is up) and the quit ends the player.
void TestPlayer::stalledOpenGivesWay_data()
{
    QTest::addColumn<QByteArray>("path");
    QTest::addColumn<bool>("atStartUp");
    QTest::addColumn<QString>("command"); // "SIGTERM" or a command word
    QTest::addColumn<QString>("after");   // the line the command leads to; empty: none

    for (const char* path : {"/silent", "/stalled"}) {
        const QString server = path == QByteArray("/silent") ? "silent server" : "stalled connection";
        QTest::newRow(qPrintable(server + ", quit at start-up")) << QByteArray(path) << true << "--cmd-quit" << "";
        QTest::newRow(qPrintable(server + ", SIGTERM at start-up")) << QByteArray(path) << true << "SIGTERM" << "";
        QTest::newRow(qPrintable(server + ", quit")) << QByteArray(path) << false << "--cmd-quit" << "";
        QTest::newRow(qPrintable(server + ", stop")) << QByteArray(path) << false << "--cmd-stop" << "";
        QTest::newRow(qPrintable(server + ", next")) << QByteArray(path) << false << "--cmd-next" << "2. alpha";
    }
}

void TestPlayer::stalledOpenGivesWay()
{
    QFETCH(QByteArray, path);
    QFETCH(bool, atStartUp);
    QFETCH(QString, command);
    QFETCH(QString, after);

    HttpTestServer station;
    QVERIFY(station.start());
    station.setSilent("/silent");
    station.setResponse("/stalled", "HTTP/1.0 200 OK\r\nContent-Type: audio/mpeg\r\n\r\n" + QByteArray(4096, '\xff'));
    station.silenceAfterFirst("/stalled");
    // The pre-fetch, then for the stalled station the library's connection.
    const int requests = path == "/silent" ? 1 : 2;
    const auto waiting = [&] {
        int seen = 0;
        for (const HttpTestServer::Request& request : station.requests())
            seen += request.path == path;
        return seen >= requests;
    };
    const QStringList entries = {station.url(path), fixture("@alpha")};
    // The station's time is up only long after the command, however slow the machine.
    const QStringList options = {"--log=1", "--net-timeout=600000"};

    PlayerProcess player;
    QVERIFY(player.isValid());
    int from = 0;
    if (atStartUp) {
        QVERIFY(player.start(options + entries));
    } else {
        startPlaying(player, options + QStringList{fixture("@beta")}, QStringLiteral("1. beta"));
        from = player.lineCount();
        QCOMPARE(player.secondStart(entries), 0);
    }
    QTRY_VERIFY_WITH_TIMEOUT(waiting(), PlayerProcess::kTimeoutMs);

    if (command == "SIGTERM") {
        QCOMPARE(::kill(pid_t(player.pid()), SIGTERM), 0);
        QCOMPARE(player.waitForExit(), 0);
    } else if (command == "--cmd-quit") {
        QCOMPARE(player.quit(), 0);
    } else {
        QCOMPARE(player.secondStart({command}), 0);
        if (!after.isEmpty())
            QVERIFY2(player.waitForLine(after, from) >= 0, qPrintable(player.transcriptEnd()));
        QCOMPARE(player.quit(), 0);
    }
    for (const char* failure : {"failed: timed out", "[VSE_Sound:37]", "[VSE_Sound:42]"})
        QVERIFY2(player.findLine(failure, from) < 0, qPrintable(player.transcriptEnd()));
    // A start-up cut short leaves the files as they were: here, none.
    if (atStartUp)
        QVERIFY(!QFile::exists(player.dataFolder() + "state.ini"));
}

// A station that drops its stream and cannot be reached again stops the player, and state.ini says
// so; --cmd-play later connects afresh rather than playing the dead connection.
void TestPlayer::playReconnectsDroppedStream()
{
    PlayerProcess player;
    QVERIFY(player.isValid());
    const QString wav = player.homeFolder() + "short.wav";
    const QString mp3 = player.homeFolder() + "short.mp3";
    QVERIFY(makeTone(wav, 2, 440));
    QVERIFY(run(QStringLiteral("lame"), {QStringLiteral("--quiet"), wav, mp3}));
    const QByteArray stream = "HTTP/1.0 200 OK\r\nContent-Type: audio/mpeg\r\n\r\n" + readFile(mp3);
    HttpTestServer station;
    QVERIFY(station.start());
    station.setResponse("/radio", stream);
    const auto requests = [&] { return station.requests().size(); };

    // Without reconnecting, as it was before the player retried dropped stations by itself.
    QVERIFY(player.start({"--log=1", "--reconnect-minutes=0", station.url("/radio")}));
    // Pre-fetch and library connection answered, and the saved state says it plays.
    QTRY_VERIFY_WITH_TIMEOUT(requests() >= 2, PlayerProcess::kTimeoutMs);
    QTRY_VERIFY_WITH_TIMEOUT(player.state("play").toBool(), PlayerProcess::kTimeoutMs);
    // The stream ends by itself after two seconds; the station is gone by then.
    station.setResponse("/radio", HttpTestServer::response(404, "gone\n"));
    const int gaveUp = player.waitForLine("[VSE_Sound:14]");
    QVERIFY2(gaveUp >= 0, qPrintable(player.transcriptEnd()));
    QTRY_VERIFY_WITH_TIMEOUT(!player.state("play", true).toBool(), PlayerProcess::kTimeoutMs);
    QVERIFY(player.isRunning());

    station.setResponse("/radio", stream);
    const int before = requests();
    const int from = gaveUp + 1;
    QCOMPARE(player.secondStart({"--cmd-play"}), 0);
    QTRY_VERIFY_WITH_TIMEOUT(requests() >= before + 2, PlayerProcess::kTimeoutMs);
    QTRY_VERIFY_WITH_TIMEOUT(player.state("play").toBool(), PlayerProcess::kTimeoutMs);
    QCOMPARE(player.findLine("[VSE_Sound:", from), -1);
    QCOMPARE(player.quit(), 0);
}

void TestPlayer::failedOpenClearsCaption_data()
{
    QTest::addColumn<QString>("previous");  // "@name", or a path of the loopback station
    QTest::addColumn<QByteArray>("failing"); // a path of the loopback station

    QTest::newRow("station that never answers, after a file") << "@alpha" << QByteArray("/silent");
    QTest::newRow("station that never answers, after a station") << "/live" << QByteArray("/silent");
    QTest::newRow("missing station, after a station") << "/live" << QByteArray("/missing");
}

// An entry that fails to open leaves the tool tip saying why, not naming what played before it.
void TestPlayer::failedOpenClearsCaption()
{
    QFETCH(QString, previous);
    QFETCH(QByteArray, failing);

    PlayerProcess player;
    QVERIFY(player.isValid());
    const QString mp3 = player.homeFolder() + "alpha.mp3";
    QVERIFY(run(QStringLiteral("lame"), {QStringLiteral("--quiet"), fixture("@alpha"), mp3}));
    HttpTestServer station;
    QVERIFY(station.start());
    station.setResponse("/live", "HTTP/1.0 200 OK\r\nContent-Type: audio/mpeg\r\n\r\n" + readFile(mp3));
    station.setSilent("/silent"); // "/missing" is not known: 404
    const QString first = previous.startsWith('@') ? fixture(previous) : station.url(previous.toLatin1());
    const QString caption = previous.startsWith('@') ? QStringLiteral("| 1. alpha") : "| 1. " + first;

    // The silent station is given up after three times net-timeout.
    startPlaying(player, {"--net-timeout=300", first}, caption);
    const int from = player.lineCount();
    QCOMPARE(player.secondStart({station.url(failing)}), 0);
    // The second line names the station that failed and why, where it named the previous entry.
    const int cleared = player.waitForLine(QStringLiteral("[???] - 100% | ") + station.url(failing), from);
    QVERIFY2(cleared >= 0, qPrintable(player.transcriptEnd()));
    // Nothing names the previous entry again (a station may repeat its caption before the second
    // start arrives, so only what follows the clearing counts).
    QTest::qWait(300);
    QVERIFY2(player.findLine(caption, cleared) < 0, qPrintable(player.transcriptEnd()));
    QVERIFY(player.isRunning());
}

// A live station's answer: no length, ICY metadata every `metaint` audio bytes, the first block
// naming `title`.
QByteArray icyStation(const QByteArray& audio, const QByteArray& title, int metaint)
{
    QByteArray meta = "StreamTitle='" + title + "';";
    meta.append(QByteArray((16 - meta.size() % 16) % 16, '\0'));
    QByteArray body;
    for (int at = 0; at + metaint <= audio.size(); at += metaint)
        body += audio.mid(at, metaint) + (at == 0 ? char(meta.size() / 16) + meta : QByteArray(1, '\0'));
    return "HTTP/1.0 200 OK\r\nContent-Type: audio/mpeg\r\nicy-metaint: " + QByteArray::number(metaint)
           + "\r\n\r\n" + body;
}

void TestPlayer::droppedStreamComesBack_data()
{
    QTest::addColumn<QString>("command");  // during the retries; empty: the station comes back
    QTest::addColumn<QString>("after");    // the tool tip line it leads to

    QTest::newRow("station back") << "" << "1. Second Song";
    QTest::newRow("next") << "--cmd-next" << "2. alpha";
    QTest::newRow("stop") << "--cmd-stop" << "";
    QTest::newRow("new command line") << "@beta" << "1. beta";
}

// A live station that drops is connected again without moving on in the playlist, the tool tip
// saying so meanwhile; the new connection's title shows once it is back. A command ends the retries.
void TestPlayer::droppedStreamComesBack()
{
    QFETCH(QString, command);
    QFETCH(QString, after);

    PlayerProcess player;
    QVERIFY(player.isValid());
    const QString wav = player.homeFolder() + "short.wav";
    const QString mp3 = player.homeFolder() + "short.mp3";
    QVERIFY(makeTone(wav, 3, 440));
    QVERIFY(run(QStringLiteral("lame"), {QStringLiteral("--quiet"), wav, mp3}));
    const QByteArray audio = readFile(mp3);
    const QString capture = player.homeFolder() + "capture.wav";
    player.setCapture(capture);

    HttpTestServer station;
    QVERIFY(station.start());
    station.setResponse("/radio", icyStation(audio, "First Song", 1024));
    const auto radioRequests = [&] {
        int seen = 0;
        for (const HttpTestServer::Request& request : station.requests())
            seen += request.path == "/radio";
        return seen;
    };

    startPlaying(player, {"--log=1", station.url("/radio"), fixture("@alpha")}, "1. First Song");
    // The station goes away while its last seconds play; it refuses the first attempts.
    station.setResponse("/radio", HttpTestServer::response(503, "down\n"));
    const int reconnecting = player.waitForLine("1. reconnecting: " + station.url("/radio"));
    QVERIFY2(reconnecting >= 0, qPrintable(player.transcriptEnd()));
    const int refused = player.waitForLine("[VSE_Sound:42]", reconnecting);
    QVERIFY2(refused >= 0, qPrintable(player.transcriptEnd()));
    QVERIFY(player.state("play").toBool());
    const qint64 heard = QFileInfo(capture).size();

    if (command.isEmpty())
        station.setResponse("/radio", icyStation(audio, "Second Song", 1024));
    else
        QCOMPARE(player.secondStart({fixture(command)}), 0);
    if (!after.isEmpty())
        QVERIFY2(player.waitForLine(after, refused) >= 0, qPrintable(player.transcriptEnd()));
    else
        QTRY_VERIFY_WITH_TIMEOUT(!player.state("play", true).toBool(), PlayerProcess::kTimeoutMs);
    // Retries waiting for the station never give up nor move on by themselves.
    QCOMPARE(player.findLine("[VSE_Sound:14]", reconnecting), -1);

    if (command.isEmpty()) {
        QTRY_VERIFY_WITH_TIMEOUT(hasSound(capture, heard), PlayerProcess::kTimeoutMs);
    } else {
        // The next attempt would have come within 2 s of the refused one (then 4 s).
        const int requests = radioRequests();
        QTest::qWait(4500);
        QCOMPARE(radioRequests(), requests);
        QCOMPARE(player.findLine("1. reconnecting", refused + 1), -1);
    }
    QCOMPARE(player.quit(), 0);
}

// A live HLS media playlist: a window of three 1 s segments from `first` on, each titled by its
// tens ("Song 0" for the first ten).
QByteArray hlsWindow(int first, const QByteArray& extension)
{
    QByteArray text = "#EXTM3U\n#EXT-X-VERSION:3\n#EXT-X-TARGETDURATION:1\n#EXT-X-MEDIA-SEQUENCE:"
                      + QByteArray::number(first) + "\n";
    if (extension == "m4s")
        text += "#EXT-X-MAP:URI=\"init.mp4\"\n";
    for (int i = first; i < first + 3; ++i)
        text += "#EXTINF:1.0,Song " + QByteArray::number(i / 10) + "\nseg" + QByteArray::number(i)
                + "." + extension + "\n";
    return HttpTestServer::response(200, text, {{"Content-Type", "application/vnd.apple.mpegurl"}});
}

void TestPlayer::hostileHlsGivesWay_data()
{
    QTest::addColumn<QByteArray>("playlist"); // served as /hls/self.m3u8; %self: its own address
    QTest::newRow("names itself, relative") << QByteArray("#EXTM3U\n#EXT-X-STREAM-INF:BANDWIDTH=1\nself.m3u8\n");
    QTest::newRow("names itself, absolute") << QByteArray("#EXTM3U\n#EXT-X-STREAM-INF:BANDWIDTH=1\n%self\n");
}

// A playlist that leads back to itself fails after a handful of requests, and the player goes on to
// the next entry as after any entry that does not open.
void TestPlayer::hostileHlsGivesWay()
{
    QFETCH(QByteArray, playlist);
    HttpTestServer station;
    QVERIFY(station.start());
    const QString self = station.url("/hls/self.m3u8");
    station.setResponse("/hls/self.m3u8",
                        HttpTestServer::response(200, playlist.replace("%self", self.toUtf8()),
                                                 {{"Content-Type", "application/vnd.apple.mpegurl"}}));
    PlayerProcess player;
    startPlaying(player, {self, fixture("@alpha")}, QStringLiteral("2. alpha"));
    QVERIFY2(station.requests().size() <= 8, qPrintable(QString::number(station.requests().size())));
    QCOMPARE(player.quit(), 0);
}

void TestPlayer::hlsRadioPlays_data()
{
    QTest::addColumn<QByteArray>("extension");
    QTest::addColumn<bool>("master");
    QTest::addColumn<bool>("drops");  // the station goes away for a while, then comes back
    QTest::addColumn<bool>("timedId3");  // the ninth segment carries a timed ID3 title

    QTest::newRow("ADTS segments") << QByteArray("aac") << false << false << false;
    QTest::newRow("MPEG-TS segments") << QByteArray("ts") << false << false << false;
    QTest::newRow("MPEG-TS segments with a timed ID3 stream") << QByteArray("ts") << false << false << true;
    QTest::newRow("fMP4 segments") << QByteArray("m4s") << false << false << false;
    QTest::newRow("master playlist") << QByteArray("ts") << true << false << false;
    QTest::newRow("station drops and comes back") << QByteArray("aac") << false << true << false;
}

// An HLS radio plays as one stream that goes on as the station's window slides, its titles in the
// tool tip; a master playlist plays its best audio variant.
void TestPlayer::hlsRadioPlays()
{
    QFETCH(QByteArray, extension);
    QFETCH(bool, master);
    QFETCH(bool, drops);
    QFETCH(bool, timedId3);
    constexpr int kSegments = 30;

    PlayerProcess player;
    QVERIFY(player.isValid());
    const QString folder = player.homeFolder() + "hls/";
    QVERIFY(QDir().mkpath(folder));
    const QString source = QStringLiteral("sine=frequency=440:duration=%1").arg(kSegments);
    QStringList arguments = {"-v", "error", "-f", "lavfi", "-i", source, "-c:a", "aac", "-b:a", "48k"};
    if (extension == "ts" || extension == "m4s")
        arguments << "-f" << "hls" << "-hls_time" << "1" << "-hls_list_size" << "0"
                  << "-hls_segment_type" << (extension == "ts" ? "mpegts" : "fmp4")
                  << "-hls_fmp4_init_filename" << "init.mp4"
                  << "-hls_segment_filename" << folder + "seg%d." + extension << folder + "all.m3u8";
    else
        arguments << "-f" << "segment" << "-segment_time" << "1" << "-segment_format" << "adts"
                  << folder + "seg%d.aac";
    QVERIFY(run("ffmpeg", arguments));
    if (timedId3)
        QVERIFY(run(VP_PYTHON, {VP_TIMED_ID3_TS, folder + "seg8.ts", QStringLiteral("Timed é"),
                                QStringLiteral("René"), folder + "seg8.ts"}));
    HttpTestServer station;
    QVERIFY(station.start());
    for (int i = 0; i < kSegments; ++i) {
        const QByteArray bytes = readFile(folder + QStringLiteral("seg%1.").arg(i) + extension);
        if (!bytes.isEmpty())
            station.setResponse("/hls/seg" + QByteArray::number(i) + "." + extension,
                                HttpTestServer::response(200, bytes));
    }
    station.setResponse("/hls/init.mp4", HttpTestServer::response(200, readFile(folder + "init.mp4")));
    station.setResponse("/hls/live.m3u8", hlsWindow(0, extension));
    // Variants that must not be taken: lower bandwidth, and video (higher, but not audio alone).
    station.setResponse("/hls/master.m3u8",
                        HttpTestServer::response(200, "#EXTM3U\n"
                                                      "#EXT-X-STREAM-INF:BANDWIDTH=32000,CODECS=\"mp4a.40.5\"\nlow.m3u8\n"
                                                      "#EXT-X-STREAM-INF:BANDWIDTH=96000,CODECS=\"mp4a.40.2\"\nlive.m3u8\n"
                                                      "#EXT-X-STREAM-INF:BANDWIDTH=900000,CODECS=\"avc1.4d401e,mp4a.40.2\"\nvideo.m3u8\n"));
    const QString capture = player.homeFolder() + "capture.wav";
    player.setCapture(capture);

    const QString address = station.url(master ? "/hls/master.m3u8" : "/hls/live.m3u8");
    // The station adds a segment a second and drops the oldest, from before the player comes, as a
    // live station does; the player keeps up.
    int first = 0;
    QTimer clock;
    connect(&clock, &QTimer::timeout, this, [&] {
        if (first < 12)
            station.setResponse("/hls/live.m3u8", hlsWindow(++first, extension));
    });
    clock.start(1000);
    startPlaying(player, {"--log=1", address}, "1. Song 0");
    QTRY_VERIFY_WITH_TIMEOUT(first >= 6, 20000);
    const qint64 heard = QFileInfo(capture).size();
    QTRY_VERIFY_WITH_TIMEOUT(first >= 12, 20000);
    clock.stop();
    // Known: a live fMP4 station still drops once after its start (its reader ends early).
    QEXPECT_FAIL("fMP4 segments", "a live fMP4 station is reconnected once after its start", Continue);
    QVERIFY2(player.findLine("reconnecting") < 0, qPrintable(player.transcriptEnd()));
    if (timedId3)
        QVERIFY2(player.findLine(QStringLiteral("1. René - Timed é")) >= 0, qPrintable(player.transcriptEnd()));
    QVERIFY2(player.waitForLine("1. Song 1") >= 0, qPrintable(player.transcriptEnd()));
    QVERIFY(hasSound(capture, heard));
    QSet<QByteArray> paths;
    for (const HttpTestServer::Request& request : station.requests())
        paths << request.path;
    QVERIFY2(paths.contains("/hls/seg12." + extension), qPrintable(player.transcriptEnd()));
    QVERIFY(!paths.contains("/hls/low.m3u8"));
    QVERIFY(!paths.contains("/hls/video.m3u8"));
    QCOMPARE(player.findLine("[VSE_Sound:"), -1);
    if (drops) {
        // No new segments and then no playlist at all: the stream ends and is connected again.
        station.setResponse("/hls/live.m3u8", HttpTestServer::response(503, "down\n"));
        const int reconnecting = player.waitForLine("1. reconnecting: " + address);
        QVERIFY2(reconnecting >= 0, qPrintable(player.transcriptEnd()));
        station.setResponse("/hls/live.m3u8", hlsWindow(20, extension));
        QVERIFY2(player.waitForLine("1. Song 2", reconnecting) >= 0, qPrintable(player.transcriptEnd()));
        QCOMPARE(player.findLine("[VSE_Sound:14]"), -1);
    }
    QCOMPARE(player.quit(), 0);
}

QTEST_GUILESS_MAIN(TestPlayer)
#include "tst_player.moc"
