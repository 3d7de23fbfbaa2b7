// The tray icon under a StatusNotifierItem host (KDE Plasma, GNOME with the AppIndicator extension):
// the host shows the icon but does not tell where, so the hover tool tip cannot work and the plain
// caption goes to the host's own tool tip instead. The host is a small watcher service of the test's
// own on a private D-Bus daemon; Qt's tray icon talks to it as it would to Plasma. The watcher runs on
// a thread of its own because Qt asks it synchronously whether a host is there.
#include "systrayicon.h"
#include "xvfbserver.h"

#include <QApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDBusVariant>
#include <QMutex>
#include <QThread>
#include <QtTest>


namespace {

class FakeWatcher : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.kde.StatusNotifierWatcher")
    Q_PROPERTY(bool IsStatusNotifierHostRegistered READ isHostRegistered)
    Q_PROPERTY(int ProtocolVersion READ protocolVersion)

public:
    bool isHostRegistered() const { return true; }
    int protocolVersion() const { return 0; }

    QStringList items() const
    {
        QMutexLocker lock(&mutex);
        return registered;
    }

public slots:
    void RegisterStatusNotifierItem(const QString& service)
    {
        QMutexLocker lock(&mutex);
        registered.append(service);
    }
    void RegisterStatusNotifierHost(const QString&) {}

private:
    mutable QMutex mutex;
    QStringList registered;
};

} // namespace

class TestSysTrayIconSni : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void plainCaptionGoesToHostToolTip();

private:
    QString hostToolTipTitle(const QString& itemService);

    QThread watcherThread;
    FakeWatcher* watcher = nullptr;
};

void TestSysTrayIconSni::initTestCase()
{
    // Qt takes the StatusNotifierItem path through the desktop theme of its X11 platform.
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        QSKIP("needs an X server");
    QVERIFY2(QDBusConnection::sessionBus().isConnected(), "no private bus");
    watcher = new FakeWatcher;
    watcher->moveToThread(&watcherThread);
    connect(&watcherThread, &QThread::finished, watcher, &QObject::deleteLater);
    watcherThread.start();
    QDBusConnection host =
        QDBusConnection::connectToBus(qEnvironmentVariable("DBUS_SESSION_BUS_ADDRESS"), QStringLiteral("host"));
    QVERIFY(host.isConnected());
    QVERIFY(host.registerObject(QStringLiteral("/StatusNotifierWatcher"), watcher,
                                QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllProperties));
    QVERIFY(host.registerService(QStringLiteral("org.kde.StatusNotifierWatcher")));
    QVERIFY(QSystemTrayIcon::isSystemTrayAvailable());
}

void TestSysTrayIconSni::cleanupTestCase()
{
    QDBusConnection::disconnectFromBus(QStringLiteral("host"));
    watcherThread.quit();
    watcherThread.wait();
}

// The title of the ToolTip property (signature (sa(iiay)ss): icon name, images, title, text) the
// item publishes to the host.
QString TestSysTrayIconSni::hostToolTipTitle(const QString& itemService)
{
    QDBusMessage get = QDBusMessage::createMethodCall(itemService, QStringLiteral("/StatusNotifierItem"),
                                                      QStringLiteral("org.freedesktop.DBus.Properties"),
                                                      QStringLiteral("Get"));
    get << QStringLiteral("org.kde.StatusNotifierItem") << QStringLiteral("ToolTip");
    // Asynchronous: the item answers on this thread.
    QDBusPendingCall call = QDBusConnection(QStringLiteral("host")).asyncCall(get);
    if (!QTest::qWaitFor([&call] { return call.isFinished(); }, 10000) || call.isError())
        return QStringLiteral("(no answer: %1)").arg(call.error().message());
    const QDBusArgument arg =
        call.reply().arguments().value(0).value<QDBusVariant>().variant().value<QDBusArgument>();
    QString iconName, title, text;
    arg.beginStructure();
    arg >> iconName;
    arg.beginArray();
    while (!arg.atEnd()) {
        int width = 0, height = 0;
        QByteArray pixels;
        arg.beginStructure();
        arg >> width >> height >> pixels;
        arg.endStructure();
    }
    arg.endArray();
    arg >> title >> text;
    arg.endStructure();
    return title;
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
    QTRY_COMPARE_WITH_TIMEOUT(watcher->items().size(), 1, 10000);
    QVERIFY(tray.geometry().isEmpty());
    QCOMPARE(tray.toolTip(), first);
    QCOMPARE(hostToolTipTitle(watcher->items().first()), first);

    tray.setToolTipText(second);
    QCOMPARE(tray.toolTip(), second);
    QCOMPARE(hostToolTipTitle(watcher->items().first()), second);
}

VP_XVFB_DBUS_TEST_MAIN(TestSysTrayIconSni)

#include "tst_systrayicon_sni.moc"
