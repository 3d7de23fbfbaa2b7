// The player's tray icon through StatusNotifierItem, as under KDE Plasma, GNOME's AppIndicator
// extension and Wayland panels: the real program on a private X server and a private bus with a
// real watcher (status-notifier-watcher), the test acting as the panel that shows the icon, and a
// real notification daemon (dunst) for the balloons. Qt takes this path on any platform as soon as
// a watcher reports a host, so it is the one a Wayland session gets.
#include "dbusdaemon.h"
#include "playerprocess.h"
#include "snihost.h"
#include "xvfbserver.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QtTest>

#include <algorithm>

namespace {

QString joined(const PlayerProcess& player)
{
    return player.lines().join(QLatin1Char('\n'));
}

// Counts the D-Bus signals it is connected to.
class SignalCounter : public QObject
{
    Q_OBJECT

public:
    int count = 0;

public slots:
    void received() { ++count; }
};

} // namespace

class TestAppTraySni : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();

    void middleClickPausesAndToolTipTells();
    void scrollSetsVolume();
    void menu_data();
    void menu();
    void balloonsGoToNotificationService();

private:
    // Starts the player on the test's display and bus with `arguments`; the item it registered with
    // the watcher, empty on failure.
    QString startPlayer(PlayerProcess& player, const QStringList& arguments);
    QString trackPath() const { return m_music.filePath(QStringLiteral("Album/CD1/One.wav")); }

    SniHost m_host;
    QProcess m_notifications;
    QTemporaryDir m_music;
};

void TestAppTraySni::initTestCase()
{
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        QSKIP("needs an X server");
    QVERIFY2(QDBusConnection::sessionBus().isConnected(), "no private bus");
    QVERIFY2(m_host.start(), qPrintable(m_host.errorString()));
    // dunst answers org.freedesktop.Notifications on the session bus and shows on the test's display.
    m_notifications.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_notifications.start(QStringLiteral("dunst"), QStringList());
    QVERIFY2(m_notifications.waitForStarted(), qPrintable(m_notifications.errorString()));
    QTRY_VERIFY_WITH_TIMEOUT(QDBusConnection::sessionBus()
                                 .interface()
                                 ->isServiceRegistered(QStringLiteral("org.freedesktop.Notifications"))
                                 .value(),
                             PlayerProcess::kTimeoutMs);

    QVERIFY(m_music.isValid());
    QVERIFY(QDir().mkpath(m_music.filePath(QStringLiteral("Album/CD1"))));
    QCOMPARE(QProcess::execute(QStringLiteral("sox"),
                               {QStringLiteral("-n"), QStringLiteral("-r"), QStringLiteral("8000"), QStringLiteral("-c"),
                                QStringLiteral("1"), trackPath(), QStringLiteral("synth"), QStringLiteral("30"),
                                QStringLiteral("sine"), QStringLiteral("440")}),
             0);
}

void TestAppTraySni::cleanupTestCase()
{
    m_notifications.terminate();
    if (!m_notifications.waitForFinished())
        m_notifications.kill();
    m_host.stop();
}

QString TestAppTraySni::startPlayer(PlayerProcess& player, const QStringList& arguments)
{
    const QStringList before = m_host.items();
    player.setEnvironment(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"),
                          QString::fromLocal8Bit(qgetenv("DBUS_SESSION_BUS_ADDRESS")));
    if (!player.start(arguments) || player.waitForLine(QStringLiteral("initialization done")) < 0)
        return QString();
    QString item;
    // On time-out the item stays empty, which the caller checks.
    (void)QTest::qWaitFor(
        [&] {
            const QStringList now = m_host.items();
            for (const QString& entry : now) {
                if (!before.contains(entry))
                    item = entry;
            }
            return !item.isEmpty();
        },
        PlayerProcess::kTimeoutMs);
    return item;
}

void TestAppTraySni::middleClickPausesAndToolTipTells()
{
    PlayerProcess player(QString::fromLocal8Bit(qgetenv("DISPLAY")));
    // Without close-on-stop a stop keeps the file, and the tool tip shows it stopped.
    // A balloon would hold the host's tool tip for its ten seconds.
    const QString item = startPlayer(player, {QStringLiteral("--volume=80"), QStringLiteral("--close-on-stop=0"),
                                              QStringLiteral("--balloons=0"), trackPath()});
    QVERIFY2(!item.isEmpty(), qPrintable(joined(player)));
    const QString caption = QStringLiteral("[Album/CD1] - 80%\r\n1. One");
    // Playing: no mark; and no running time, which the host would show standing still.
    QTRY_COMPARE_WITH_TIMEOUT(m_host.toolTipTitle(item), caption, PlayerProcess::kTimeoutMs);

    // A panel's middle click is SecondaryActivate.
    QVERIFY2(m_host.callItem(item, QStringLiteral("SecondaryActivate"), {0, 0}), qPrintable(m_host.errorString()));
    QTRY_VERIFY_WITH_TIMEOUT(player.state(QStringLiteral("paused")).toBool(), PlayerProcess::kTimeoutMs);
    QString title;
    QTRY_VERIFY2_WITH_TIMEOUT((title = m_host.toolTipTitle(item)).startsWith(QStringLiteral("\u23F8 ") + caption + "\r\n0:"),
                              qPrintable(title), PlayerProcess::kTimeoutMs);
    QVERIFY2(title.endsWith(QStringLiteral(" / 0:30")), qPrintable(title));

    QVERIFY(m_host.callItem(item, QStringLiteral("SecondaryActivate"), {0, 0}));
    QTRY_VERIFY_WITH_TIMEOUT(player.state(QStringLiteral("play")).toBool(), PlayerProcess::kTimeoutMs);
    QTRY_COMPARE_WITH_TIMEOUT(m_host.toolTipTitle(item), caption, PlayerProcess::kTimeoutMs);

    // Stopped: the mark, and the time from the start.
    QCOMPARE(player.secondStart({QStringLiteral("--cmd-stop")}), 0);
    QTRY_COMPARE_WITH_TIMEOUT(m_host.toolTipTitle(item), QStringLiteral("\u23F9 ") + caption + "\r\n0:00 / 0:30",
                              PlayerProcess::kTimeoutMs);
    QCOMPARE(player.quit(), 0);
}

void TestAppTraySni::scrollSetsVolume()
{
    PlayerProcess player(QString::fromLocal8Bit(qgetenv("DISPLAY")));
    const QString item = startPlayer(player, {QStringLiteral("--volume=80"), QStringLiteral("--volume-step=10"),
                                              QStringLiteral("--balloons=0"), trackPath()});
    QVERIFY2(!item.isEmpty(), qPrintable(joined(player)));
    // A panel learns of a new tool tip from the item's signal.
    SignalCounter newToolTip;
    QVERIFY(QDBusConnection::sessionBus().connect(item.section(QLatin1Char('/'), 0, 0), QStringLiteral("/StatusNotifierItem"),
                                                  QStringLiteral("org.kde.StatusNotifierItem"),
                                                  QStringLiteral("NewToolTip"), &newToolTip, SLOT(received())));
    // What a panel sends for a notch of the wheel up, then two down at once; sideways is no volume.
    QVERIFY2(m_host.callItem(item, QStringLiteral("Scroll"), {120, QStringLiteral("vertical")}),
             qPrintable(m_host.errorString()));
    QTRY_COMPARE_WITH_TIMEOUT(player.state(QStringLiteral("volume")).toInt(), 90, PlayerProcess::kTimeoutMs);
    QVERIFY(m_host.callItem(item, QStringLiteral("Scroll"), {-240, QStringLiteral("Vertical")}));
    QVERIFY(m_host.callItem(item, QStringLiteral("Scroll"), {120, QStringLiteral("horizontal")}));
    QTRY_COMPARE_WITH_TIMEOUT(player.state(QStringLiteral("volume")).toInt(), 70, PlayerProcess::kTimeoutMs);
    // The tool tip follows, and the item says so.
    QTRY_COMPARE_WITH_TIMEOUT(m_host.toolTipTitle(item), QStringLiteral("[Album/CD1] - 70%\r\n1. One"),
                              PlayerProcess::kTimeoutMs);
    QTRY_VERIFY_WITH_TIMEOUT(newToolTip.count > 0, PlayerProcess::kTimeoutMs);
    QCOMPARE(player.quit(), 0);
    QCOMPARE(player.state(QStringLiteral("volume")).toInt(), 70);
}

void TestAppTraySni::menu_data()
{
    QTest::addColumn<QString>("closeOnStop");
    QTest::addColumn<QStringList>("labels"); // "-": the entry is there but not visible
    QTest::newRow("close-on-stop off") << "0"
                                       << QStringList{"Shuffle", "Playlists", "Hot Keys", "Current File",
                                                      "Close the File", "Quit"};
    QTest::newRow("close-on-stop on: stop closes the file already")
        << "1" << QStringList{"Shuffle", "Playlists", "Hot Keys", "Current File", "-Close the File", "Quit"};
}

void TestAppTraySni::menu()
{
    QFETCH(QString, closeOnStop);
    QFETCH(QStringList, labels);
    PlayerProcess player(QString::fromLocal8Bit(qgetenv("DISPLAY")));
    const QString item = startPlayer(player, {QStringLiteral("--close-on-stop=") + closeOnStop, trackPath()});
    QVERIFY2(!item.isEmpty(), qPrintable(joined(player)));
    QCOMPARE(m_host.menuLabels(item), labels);
    QCOMPARE(player.quit(), 0);
}

void TestAppTraySni::balloonsGoToNotificationService()
{
    const auto dunstctl = [](const QStringList& arguments) {
        QProcess process;
        process.start(QStringLiteral("dunstctl"), arguments);
        return process.waitForFinished() ? process.readAllStandardOutput().trimmed() : QByteArray("(no answer)");
    };
    QCOMPARE(dunstctl({QStringLiteral("close-all")}), QByteArray());
    PlayerProcess player(QString::fromLocal8Bit(qgetenv("DISPLAY")));
    const QString item = startPlayer(player, {QStringLiteral("--volume=80"), trackPath()});
    QVERIFY2(!item.isEmpty(), qPrintable(joined(player)));
    QVERIFY2(player.waitForLine(QStringLiteral("balloon: Velmor Player [80%]")) >= 0, qPrintable(joined(player)));
    // The volume's balloon takes the place of the track's.
    QVERIFY(m_host.callItem(item, QStringLiteral("Scroll"), {120, QStringLiteral("vertical")}));
    QVERIFY2(player.waitForLine(QStringLiteral("balloon: Velmor Player [85%]")) >= 0, qPrintable(joined(player)));

    // Closed, what was on screen is in dunst's history, as the player gave it; the replaced
    // balloon never comes there. Earlier players of this test had other volumes.
    QList<QJsonObject> ours;
    QTRY_VERIFY_WITH_TIMEOUT(
        [&] {
            dunstctl({QStringLiteral("close-all")});
            const QJsonArray history = QJsonDocument::fromJson(dunstctl({QStringLiteral("history")}))
                                           .object()
                                           .value(QStringLiteral("data"))
                                           .toArray()
                                           .first()
                                           .toArray();
            ours.clear();
            for (const QJsonValue& entry : history) {
                const QString summary =
                    entry.toObject().value(QStringLiteral("summary")).toObject().value(QStringLiteral("data")).toString();
                if (summary == QLatin1String("Velmor Player [80%]") || summary == QLatin1String("Velmor Player [85%]"))
                    ours << entry.toObject();
            }
            // Until the newer one is there too.
            return std::any_of(ours.begin(), ours.end(), [](const QJsonObject& entry) {
                return entry.value(QStringLiteral("summary")).toObject().value(QStringLiteral("data")).toString()
                       == QLatin1String("Velmor Player [85%]");
            });
        }(),
        PlayerProcess::kTimeoutMs);
    QCOMPARE(ours.size(), 1);
    const auto field = [&ours](const char* name) {
        return ours.first().value(QLatin1String(name)).toObject().value(QStringLiteral("data")).toString();
    };
    QCOMPARE(field("summary"), QStringLiteral("Velmor Player [85%]"));
    QCOMPARE(field("body"), QStringLiteral("[Album/CD1]\n1. One"));
    QCOMPARE(player.quit(), 0);
}

VP_XVFB_DBUS_TEST_MAIN(TestAppTraySni)

#include "tst_apptray_sni.moc"
