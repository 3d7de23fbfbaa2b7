// Balloon messages on a private X server with trayer as the tray host, so that the icon is Qt's own
// XEmbed window, and a private D-Bus daemon as the session bus, where the test registers a small
// notification service of its own (or none).
#include "platform/desktop.h"
#include "systrayicon.h"
#include "trayhost.h"
#include "xvfbserver.h"

#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusError>
#include <QLabel>
#include <QtTest>

#include <memory>

namespace {

constexpr int kWaitMs = 10000;
const QString kService = QStringLiteral("org.freedesktop.Notifications");
const QString kPath = QStringLiteral("/org/freedesktop/Notifications");

// The notification server's side of org.freedesktop.Notifications, as far as balloons go.
class NotificationService : public QObject, protected QDBusContext
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")

public:
    struct Call
    {
        QString appName;
        uint replacesId;
        QString summary;
        QString body;
        int timeout;
        uint id; // what the service answered
        QVariantMap hints;
    };

    QStringList capabilities{QStringLiteral("body")};
    bool refuse = false;
    int capabilityQuestions = 0;
    QVector<Call> calls;

public slots:
    QStringList GetCapabilities()
    {
        ++capabilityQuestions;
        return capabilities;
    }

    uint Notify(const QString& appName, uint replacesId, const QString& /*appIcon*/, const QString& summary,
                const QString& body, const QStringList& /*actions*/, const QVariantMap& hints,
                int timeout)
    {
        if (refuse) {
            sendErrorReply(QDBusError::Failed, QStringLiteral("not now"));
            return 0;
        }
        // Ids as a real server gives them: a replaced notification keeps its id.
        const uint id = replacesId != 0 ? replacesId : nextId++;
        calls.append({appName, replacesId, summary, body, timeout, id, hints});
        return id;
    }

private:
    uint nextId = 41;
};

// Qt's own balloon, when one is on screen.
QWidget* visibleQtBalloon()
{
    const auto widgets = QApplication::topLevelWidgets();
    for (QWidget* widget : widgets) {
        if (widget->inherits("QBalloonTip") && widget->isVisible())
            return widget;
    }
    return nullptr;
}

QStringList labelTexts(const QWidget* widget)
{
    QStringList texts;
    const auto labels = widget->findChildren<QLabel*>();
    for (const QLabel* label : labels)
        texts.append(label->text());
    return texts;
}

} // namespace

class TestBalloons : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void body_data();
    void body();
    void capabilitiesAskedOnce();
    void noBus();
    void balloonsReplaceEachOther();
    void coverGoesAsImagePath_data();
    void coverGoesAsImagePath();
    void fallsBackToQtBalloon_data();
    void fallsBackToQtBalloon();

private:
    QString lastBody() const { return service->calls.isEmpty() ? QString() : service->calls.last().body; }

    QString busAddress;
    TrayHost trayHost;
    std::unique_ptr<SysTrayIcon> tray;
    std::unique_ptr<NotificationService> service;
};

void TestBalloons::initTestCase()
{
    busAddress = qEnvironmentVariable("DBUS_SESSION_BUS_ADDRESS");
    QVERIFY(QDBusConnection::sessionBus().isConnected());
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        QSKIP("needs an X server");
    QVERIFY2(trayHost.start(), qPrintable(trayHost.errorString()));

    tray = std::make_unique<SysTrayIcon>();
    tray->setIcon(QIcon(QStringLiteral(ICON_PATH)));
    tray->show();
    QTRY_VERIFY_WITH_TIMEOUT(!Desktop::trayIconGeometry(*tray).isEmpty(), kWaitMs);
    QVERIFY(Desktop::isXEmbedTrayIcon(*tray));
}

void TestBalloons::cleanupTestCase()
{
    tray.reset();
    trayHost.stop();
}

void TestBalloons::init()
{
    // Each case has a service of its own, on a connection of its own: another owner of the name.
    service = std::make_unique<NotificationService>();
    QDBusConnection serviceBus = QDBusConnection::connectToBus(busAddress, QStringLiteral("service"));
    QVERIFY(serviceBus.isConnected());
    QVERIFY(serviceBus.registerObject(kPath, service.get(), QDBusConnection::ExportAllSlots));
    QVERIFY(serviceBus.registerService(kService));
}

void TestBalloons::cleanup()
{
    QDBusConnection::disconnectFromBus(QStringLiteral("service"));
    service.reset();
}

void TestBalloons::body_data()
{
    QTest::addColumn<QStringList>("capabilities");
    QTest::addColumn<QString>("body");
    QTest::newRow("plain text server") << QStringList{QStringLiteral("body")}
                                       << QStringLiteral("1. Simon & Garfunkel - <Live>\n2. Next");
    QTest::newRow("markup server") << QStringList{QStringLiteral("body"), QStringLiteral("body-markup")}
                                   << QStringLiteral("1. Simon &amp; Garfunkel - &lt;Live&gt;\n2. Next");
}

void TestBalloons::body()
{
    QFETCH(QStringList, capabilities);
    QFETCH(QString, body);
    service->capabilities = capabilities;

    // A player connection of its own per case, so that no earlier server's answer is remembered.
    const QDBusConnection playerBus =
        QDBusConnection::connectToBus(busAddress, QStringLiteral("player-%1").arg(QTest::currentDataTag()));
    uint id = 0;
    Desktop::showNotification(QStringLiteral("Velmor Player [80%]"),
                              QStringLiteral("1. Simon & Garfunkel - <Live>\r\n2. Next"), 7000, 5, playerBus,
                              [&id](uint shown) { id = shown; });
    QTRY_VERIFY_WITH_TIMEOUT(id != 0, kWaitMs);

    QCOMPARE(service->calls.size(), 1);
    const NotificationService::Call& call = service->calls.first();
    QCOMPARE(call.appName, QStringLiteral("Velmor Player"));
    QCOMPARE(call.replacesId, 5u);
    QCOMPARE(call.summary, QStringLiteral("Velmor Player [80%]"));
    QCOMPARE(call.body, body);
    QCOMPARE(call.timeout, 7000);
    QCOMPARE(id, call.id);
}

void TestBalloons::capabilitiesAskedOnce()
{
    service->capabilities.append(QStringLiteral("body-markup"));
    const QDBusConnection playerBus = QDBusConnection::connectToBus(busAddress, QStringLiteral("player-once"));
    // The second request comes while the question is still open, the third after the answer.
    QVector<uint> ids;
    const auto collect = [&ids](uint id) { ids.append(id); };
    Desktop::showNotification(QStringLiteral("a"), QStringLiteral("1 & 1"), 1000, 0, playerBus, collect);
    Desktop::showNotification(QStringLiteral("b"), QStringLiteral("2 & 2"), 1000, 0, playerBus, collect);
    QTRY_COMPARE_WITH_TIMEOUT(ids.size(), 2, kWaitMs);
    Desktop::showNotification(QStringLiteral("c"), QStringLiteral("3 & 3"), 1000, 0, playerBus, collect);
    QTRY_COMPARE_WITH_TIMEOUT(ids.size(), 3, kWaitMs);

    QCOMPARE(service->capabilityQuestions, 1);
    QStringList bodies;
    for (const auto& call : qAsConst(service->calls))
        bodies.append(call.body);
    QCOMPARE(bodies, (QStringList{QStringLiteral("1 &amp; 1"), QStringLiteral("2 &amp; 2"),
                                  QStringLiteral("3 &amp; 3")}));
}

void TestBalloons::noBus()
{
    const QDBusConnection playerBus =
        QDBusConnection::connectToBus(QStringLiteral("unix:path=/nonexistent/bus"), QStringLiteral("nobus"));
    QVERIFY(!playerBus.isConnected());
    uint id = 1;
    Desktop::showNotification(QStringLiteral("a"), QStringLiteral("b"), 1000, 0, playerBus, [&id](uint shown) { id = shown; });
    QTRY_COMPARE_WITH_TIMEOUT(id, 0u, kWaitMs);
    QDBusConnection::disconnectFromBus(QStringLiteral("nobus"));
}

void TestBalloons::balloonsReplaceEachOther()
{
    const QString title = QStringLiteral("Velmor Player [80%]");
    // Balloons in quick succession (a volume key held down), before the service has answered the
    // first: they may merge, but none may stand beside another.
    for (const QString& text : {QStringLiteral("1. First\r\n[A & B]"), QStringLiteral("2. Second"),
                                QStringLiteral("3. Third")})
        tray->showBalloon(title, text, 10000);
    QTRY_COMPARE_WITH_TIMEOUT(lastBody(), QStringLiteral("3. Third"), kWaitMs);
    // A later one, after all answers are in.
    tray->showBalloon(title, QStringLiteral("4. Fourth"), 10000);
    QTRY_COMPARE_WITH_TIMEOUT(lastBody(), QStringLiteral("4. Fourth"), kWaitMs);

    const NotificationService::Call& first = service->calls.first();
    QCOMPARE(first.appName, QStringLiteral("Velmor Player"));
    QCOMPARE(first.replacesId, 0u);
    QCOMPARE(first.summary, title);
    QCOMPARE(first.body, QStringLiteral("1. First\n[A & B]"));
    QCOMPARE(first.timeout, 10000);
    for (int i = 1; i < service->calls.size(); ++i)
        QCOMPARE(service->calls[i].replacesId, service->calls[i - 1].id);

    // A balloon the service showed is not Qt's as well.
    QVERIFY(!visibleQtBalloon());
}

void TestBalloons::coverGoesAsImagePath_data()
{
    QTest::addColumn<QString>("image"); // the file name of the balloon's picture; empty: none
    QTest::addColumn<QString>("hint");  // what the service gets as image-path; empty: no such hint
    QTest::newRow("cover") << "cover.jpg" << "cover.jpg";
    QTest::newRow("name with a blank and #") << "my cover #1.png" << "my%20cover%20%231.png";
    QTest::newRow("no cover: no hint") << "" << "";
}

void TestBalloons::coverGoesAsImagePath()
{
    QFETCH(QString, image);
    QFETCH(QString, hint);
    QTemporaryDir dir;
    const QString path = image.isEmpty() ? QString() : dir.filePath(image);
    const QString title = QStringLiteral("Velmor Player [80%]");
    // The first one still on its way when the second comes: the queued one keeps its picture too.
    tray->showBalloon(title, QStringLiteral("1. Before"), 10000, dir.filePath("before.png"));
    tray->showBalloon(title, QStringLiteral("2. Now"), 10000, path);
    QTRY_COMPARE_WITH_TIMEOUT(lastBody(), QStringLiteral("2. Now"), kWaitMs);
    const QVariantMap hints = service->calls.last().hints;
    if (hint.isEmpty()) {
        QVERIFY2(hints.isEmpty(), qPrintable(QStringList(hints.keys()).join(',')));
        return;
    }
    QCOMPARE(hints.value(QStringLiteral("image-path")).toString(), QUrl::fromLocalFile(dir.path()).toString() + "/" + hint);
}

void TestBalloons::fallsBackToQtBalloon_data()
{
    QTest::addColumn<bool>("serviceRegistered"); // false: nobody owns the name
    QTest::newRow("no notification service") << false;
    QTest::newRow("service refuses") << true;
}

void TestBalloons::fallsBackToQtBalloon()
{
    QFETCH(bool, serviceRegistered);
    service->refuse = true;
    if (!serviceRegistered)
        QVERIFY(QDBusConnection(QStringLiteral("service")).unregisterService(kService));

    QVERIFY(!visibleQtBalloon());
    tray->showBalloon(QStringLiteral("Velmor Player [55%]"), QStringLiteral("1. Fallback"), 10000);
    QTRY_VERIFY_WITH_TIMEOUT(visibleQtBalloon(), kWaitMs);
    const QStringList texts = labelTexts(visibleQtBalloon());
    QVERIFY2(texts.contains(QStringLiteral("Velmor Player [55%]")), qPrintable(texts.join(QLatin1Char('|'))));
    QVERIFY(service->calls.isEmpty());
    visibleQtBalloon()->hide();
}

// The session bus is the test's own: no StatusNotifierItem host on it, so Qt takes trayer.
VP_XVFB_DBUS_TEST_MAIN(TestBalloons)

#include "tst_balloons.moc"
