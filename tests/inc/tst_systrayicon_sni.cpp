// The tray icon under a StatusNotifierItem host (KDE Plasma, GNOME with the AppIndicator extension,
// Wayland panels): the host shows the icon but does not tell where, so the hover tool tip cannot
// work and the plain caption goes to the host's own tool tip instead. The watcher is the real one
// (status-notifier-watcher) on a private D-Bus daemon, with the test as the host registered there;
// Qt's tray icon talks to it as it would to Plasma.
#include "snihost.h"
#include "systrayicon.h"
#include "xvfbserver.h"

#include <QApplication>
#include <QDBusConnection>
#include <QtTest>

class TestSysTrayIconSni : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void plainCaptionGoesToHostToolTip();

private:
    SniHost host;
};

void TestSysTrayIconSni::initTestCase()
{
    // Qt takes the StatusNotifierItem path through the desktop theme of its X11 platform.
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        QSKIP("needs an X server");
    QVERIFY2(QDBusConnection::sessionBus().isConnected(), "no private bus");
    QVERIFY2(host.start(), qPrintable(host.errorString()));
    QVERIFY(QSystemTrayIcon::isSystemTrayAvailable());
}

void TestSysTrayIconSni::cleanupTestCase()
{
    host.stop();
}

void TestSysTrayIconSni::plainCaptionGoesToHostToolTip()
{
    const QString first = QStringLiteral("[Album] - 80%\r\n1. <Artist> & Title");
    const QString second = QStringLiteral("[Album] - 85%\r\n2. Next");
    SysTrayIcon tray;
    tray.setIcon(QIcon(QStringLiteral(ICON_PATH)));
    // Given before the icon shows and after: both reach the host.
    tray.setToolTipText(first);
    tray.show();
    QTRY_COMPARE_WITH_TIMEOUT(host.items().size(), 1, 10000);
    QVERIFY(tray.geometry().isEmpty());
    QVERIFY(tray.usesPlatformToolTip());
    QCOMPARE(tray.toolTip(), first);
    const QString item = host.items().first();
    QCOMPARE(host.toolTipTitle(item), first);

    tray.setToolTipText(second);
    QCOMPARE(tray.toolTip(), second);
    QCOMPARE(host.toolTipTitle(item), second);
}

VP_XVFB_DBUS_TEST_MAIN(TestSysTrayIconSni)

#include "tst_systrayicon_sni.moc"
