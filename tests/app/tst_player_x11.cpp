// The player program on a private X server (the xcb platform, as on a desktop): it starts and quits
// there, switches NumLock on at start-up unless told not to, and keeps its terminal quiet.
#include "dbusdaemon.h"
#include "platform/hotkeys.h"
#include "playerprocess.h"
#include "trayhost.h"
#include "xvfbserver.h"

#include <QtTest>

class TestPlayerX11 : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void numLockAtStart_data();
    void numLockAtStart();
    void terminalOutput_data();
    void terminalOutput();
};

void TestPlayerX11::initTestCase()
{
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        QSKIP("no X server");
}

void TestPlayerX11::numLockAtStart_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<bool>("expectedNumLock");
    QTest::newRow("auto-numlock on") << QStringList() << true;
    QTest::newRow("auto-numlock off") << QStringList{"--auto-numlock=0"} << false;
}

void TestPlayerX11::numLockAtStart()
{
    QFETCH(QStringList, arguments);
    QFETCH(bool, expectedNumLock);

    GlobalHotKeys keyboard;
    QVERIFY(keyboard.isAvailable());
    if (keyboard.isNumLockOn()) {
        QVERIFY(QProcess::execute("xdotool", {"key", "Num_Lock"}) == 0);
        QVERIFY(QTest::qWaitFor([&] { return !keyboard.isNumLockOn(); }, PlayerProcess::kTimeoutMs));
    }

    PlayerProcess player(QString::fromLocal8Bit(qgetenv("DISPLAY")));
    QVERIFY2(player.isValid(), qPrintable(player.errorString()));
    QVERIFY(player.start(arguments));
    QVERIFY2(player.waitForLine("initialization done") >= 0, qPrintable(player.lines().join('\n')));
    if (expectedNumLock)
        QVERIFY(QTest::qWaitFor([&] { return keyboard.isNumLockOn(); }, PlayerProcess::kTimeoutMs));
    QCOMPARE(player.quit(), 0);
    QCOMPARE(keyboard.isNumLockOn(), expectedNumLock);
}

void TestPlayerX11::terminalOutput_data()
{
    QTest::addColumn<QStringList>("options");
    QTest::newRow("ordinary start") << QStringList();
    QTest::newRow("log=1") << QStringList{"--log=1"};
}

// An ordinary start that plays two files, as on a desktop with a tray and a session bus that has
// no notification service: the terminal gets each caption once, nothing else.
// With log=1 the debug lines come too (the plugin list among them), the missing notification
// service once.
void TestPlayerX11::terminalOutput()
{
    QFETCH(QStringList, options);
    const bool log = options.contains("--log=1");

    QTemporaryDir music;
    QVERIFY(music.isValid());
    const QString folder = music.filePath("Music");
    QVERIFY(QDir().mkdir(folder));
    // alpha ends soon; beta plays on until the test quits.
    for (const auto& file : {qMakePair(QStringLiteral("alpha"), QStringLiteral("1")),
                             qMakePair(QStringLiteral("beta"), QStringLiteral("60"))}) {
        QCOMPARE(QProcess::execute("sox", {"-n", "-r", "8000", "-c", "1", folder + "/" + file.first + ".wav",
                                           "synth", file.second, "sine", "440"}),
                 0);
    }
    TrayHost tray;
    QVERIFY2(tray.start(), qPrintable(tray.errorString()));
    DBusDaemon bus;
    QVERIFY2(bus.isRunning(), qPrintable(bus.errorString()));

    PlayerProcess player(QString::fromLocal8Bit(qgetenv("DISPLAY")));
    QVERIFY2(player.isValid(), qPrintable(player.errorString()));
    // The terminal as a user has it: no rule of the test's that shows debug lines.
    player.setEnvironment("QT_LOGGING_RULES", QString());
    player.setEnvironment("DBUS_SESSION_BUS_ADDRESS", bus.address());
    QVERIFY(player.start(options + QStringList{folder + "/alpha.wav", folder + "/beta.wav"}));
    QVERIFY2(player.waitForLine("[Music] - 100% | 2. beta") >= 0,
             qPrintable(player.lines().join('\n')));
    QCOMPARE(player.quit(), 0);

    // A track is one line; its balloon, saying the same, is a debug line.
    const QStringList shown{"[Music] - 100% | 1. alpha", "[Music] - 100% | 2. beta"};
    if (!log) {
        QCOMPARE(player.lines(), shown);
        return;
    }
    // Each shown line once and in order, among the debug lines.
    int at = -1;
    for (const QString& line : shown) {
        const int found = player.lines().indexOf(line, at + 1);
        QVERIFY2(found > at, qPrintable(line + "\n--\n" + player.lines().join('\n')));
        QCOMPARE(player.lines().indexOf(line, found + 1), -1);
        at = found;
    }
    QVERIFY2(player.findLine("Loaded plugins:") >= 0, qPrintable(player.lines().join('\n')));
    QVERIFY(player.findLine("libbassffmpeg.so") >= 0);
    QVERIFY(player.findLine("User plugins directory not found:") >= 0);
    const int service = player.findLine("No notification service for the balloon");
    QVERIFY2(service >= 0, qPrintable(player.lines().join('\n')));
    QCOMPARE(player.findLine("No notification service for the balloon", service + 1), -1);
}

VP_XVFB_TEST_MAIN(TestPlayerX11)
#include "tst_player_x11.moc"
