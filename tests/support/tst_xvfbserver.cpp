/*
 * Tests the XvfbServer helper itself: a window of the application started by VP_XVFB_TEST_MAIN
 * gets exposed on the private server, a child xdotool sees that server's screen, and a nested
 * second server sets DISPLAY while it lives and restores DISPLAY and XAUTHORITY when destroyed.
 */
#include "xvfbserver.h"

#include <QGuiApplication>
#include <QProcess>
#include <QWindow>
#include <QtTest>

// The helper itself: the application is on the private server, children inherit it, and a second
// server comes up beside it and goes away cleanly.
class TestXvfbServer : public QObject
{
    Q_OBJECT

private slots:
    void applicationRunsOnThePrivateServer();
    void childrenReachTheServer();
    void secondServerRestoresTheEnvironment();
};

void TestXvfbServer::applicationRunsOnThePrivateServer()
{
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        QSKIP("no X server");
    QWindow window;
    window.resize(100, 80);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
}

void TestXvfbServer::childrenReachTheServer()
{
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        QSKIP("no X server");
    QProcess xdotool;
    xdotool.start(QStringLiteral("xdotool"), {QStringLiteral("getdisplaygeometry")});
    QVERIFY(xdotool.waitForFinished(10000));
    QCOMPARE(xdotool.exitCode(), 0);
    // This is the 1280x800 screen XvfbServer asks of Xvfb, so the child inherited the private
    // server's DISPLAY and XAUTHORITY.
    QCOMPARE(xdotool.readAllStandardOutput().trimmed(), QByteArray("1280 800"));
}

void TestXvfbServer::secondServerRestoresTheEnvironment()
{
    const QByteArray display = qgetenv("DISPLAY");
    const QByteArray authority = qgetenv("XAUTHORITY");
    {
        XvfbServer second;
        if (!second.isRunning())
            QSKIP(qPrintable(second.errorString()));
        QVERIFY(second.display() != QString::fromLocal8Bit(display));
        QCOMPARE(qgetenv("DISPLAY"), second.display().toLocal8Bit());
    }
    // The block's end ran the second server's destructor, which must put back the values the outer
    // server had set.
    QCOMPARE(qgetenv("DISPLAY"), display);
    QCOMPARE(qgetenv("XAUTHORITY"), authority);
}

VP_XVFB_TEST_MAIN(TestXvfbServer)
#include "tst_xvfbserver.moc"
