// The player program on a private X server (the xcb platform, as on a desktop): it starts and quits
// there, and switches NumLock on at start-up unless told not to.
#include "platform/hotkeys.h"
#include "playerprocess.h"
#include "xvfbserver.h"

#include <QtTest>

class TestPlayerX11 : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void numLockAtStart_data();
    void numLockAtStart();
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

VP_XVFB_TEST_MAIN(TestPlayerX11)
#include "tst_player_x11.moc"
