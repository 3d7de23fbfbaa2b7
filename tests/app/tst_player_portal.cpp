// The player program in a Wayland session: its hot keys through the desktop portal's global
// shortcuts, with the real xdg-desktop-portal, KDE's backend and its shortcut daemon on a private bus
// and a private X server (DesktopPortal). Shortcuts are pressed through the daemon's own D-Bus call,
// the way it reports a key press to the portal.
#include "dbusdaemon.h"
#include "desktopportal.h"
#include "playerprocess.h"
#include "xvfbserver.h"

#include <QTemporaryDir>
#include <QtTest>

#include <memory>

namespace {

// KDE's portal names the shortcuts' component after the session token the player asks for.
const QString kComponent = QStringLiteral("velmorplayer");

QString outputTail(const PlayerProcess& player)
{
    return player.lines().mid(qMax(0, player.lineCount() - 8)).join(QLatin1Char('\n'));
}

} // namespace

class TestPlayerPortal : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void shortcutsAct_data();
    void shortcutsAct();
    void hotKeysSwitch();
    void withoutPortal_data();
    void withoutPortal();

private:
    // Starts a Wayland-session player on the portal's bus, playing the music folder, and waits
    // until the desktop reports the shortcuts bound.
    bool startPlaying(PlayerProcess& player);
    bool invoke(const QStringList& shortcutIds);

    QTemporaryDir m_music;
    std::unique_ptr<DBusDaemon> m_bus;
    std::unique_ptr<DesktopPortal> m_portal;
};

void TestPlayerPortal::initTestCase()
{
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        QSKIP("no X server");
    QVERIFY(m_music.isValid());
    for (const char* name : {"Alpha", "Bravo", "Charlie"}) {
        const QString path = m_music.filePath(QLatin1String(name) + QLatin1String(".wav"));
        QCOMPARE(QProcess::execute(QStringLiteral("sox"), {"-n", "-r", "8000", "-c", "1", path, "synth", "30",
                                                           "sine", "440"}),
                 0);
    }
    m_bus = std::make_unique<DBusDaemon>();
    QVERIFY2(m_bus->isRunning(), qPrintable(m_bus->errorString()));
    m_portal = std::make_unique<DesktopPortal>(m_bus->address());
    QVERIFY2(m_portal->start(), qPrintable(m_portal->errorString()));
}

bool TestPlayerPortal::startPlaying(PlayerProcess& player)
{
    if (!player.isValid())
        return false;
    player.setEnvironment(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), m_bus->address());
    player.setEnvironment(QStringLiteral("XDG_SESSION_TYPE"), QStringLiteral("wayland"));
    // Digits typed through the portal cross three processes; a roomy pause keeps a busy machine's
    // slow delivery from splitting a typed number.
    return player.start({QStringLiteral("--type-timeout=3000"), m_music.path()})
           && player.waitForLine(QStringLiteral("initialization done")) >= 0
           && player.waitForLine(QStringLiteral("| 1. Alpha")) >= 0
           && player.waitForLine(QStringLiteral("desktop portal: hot keys bound:")) >= 0;
}

bool TestPlayerPortal::invoke(const QStringList& shortcutIds)
{
    for (const QString& id : shortcutIds) {
        if (!m_portal->invokeShortcut(kComponent, id))
            return false;
    }
    return true;
}

void TestPlayerPortal::shortcutsAct_data()
{
    QTest::addColumn<QStringList>("shortcuts");
    QTest::addColumn<QString>("line");
    QTest::newRow("keypad 6: next") << QStringList{"kp-6"} << "| 2. Bravo";
    QTest::newRow("media previous, round to the end") << QStringList{"xf86audioprev"} << "| 3. Charlie";
    QTest::newRow("typed slot 0 0 then 8 8: shuffle on")
        << QStringList{"ctrl-kp-0", "ctrl-kp-0", "ctrl-kp-8", "ctrl-kp-8"} << "application command \"88\"";
    QTest::newRow("save key typed: slot 4") << QStringList{"alt-kp-4"} << "playlist slot \"4\" saved to";
}

void TestPlayerPortal::shortcutsAct()
{
    QFETCH(QStringList, shortcuts);
    QFETCH(QString, line);
    PlayerProcess player(QString::fromLocal8Bit(qgetenv("DISPLAY")));
    QVERIFY2(startPlaying(player), qPrintable(outputTail(player)));

    // Every key of the player's lists is bound under its stable id, with the key asked for.
    const QStringList names = m_portal->shortcutNames(kComponent);
    for (const char* id : {"kp-0", "kp-9", "ctrl-kp-1", "alt-kp-9", "xf86audioplay", "ctrl-xf86audionext"})
        QVERIFY2(names.contains(QLatin1String(id)), qPrintable(names.join(' ')));
    const int bound = player.findLine(QStringLiteral("desktop portal: hot keys bound:"));
    QVERIFY(player.lines().at(bound).contains(QStringLiteral("ctrl-kp-1=Ctrl+1")));
    QVERIFY(player.lines().at(bound).contains(QStringLiteral("xf86audionext=Media Next")));
    QVERIFY(!player.lines().at(bound).contains(QStringLiteral("not bound")));

    const int from = player.lineCount();
    QVERIFY(invoke(shortcuts));
    QVERIFY2(player.waitForLine(line, from) >= 0, qPrintable(outputTail(player)));
    QCOMPARE(player.quit(), 0);
}

void TestPlayerPortal::hotKeysSwitch()
{
    PlayerProcess player(QString::fromLocal8Bit(qgetenv("DISPLAY")));
    QVERIFY2(startPlaying(player), qPrintable(outputTail(player)));

    // "00 2" switches the hot keys off; keypad 6 then does nothing, while the typed "00 22" still
    // reaches the player and switches them on again. The portal delivers in order, so a next track
    // taken from the first keypad 6 would show before "hot keys enabled".
    int from = player.lineCount();
    QVERIFY(invoke({"ctrl-kp-0", "ctrl-kp-0", "ctrl-kp-2"}));
    QVERIFY2(player.waitForLine(QStringLiteral("hot keys disabled"), from) >= 0, qPrintable(outputTail(player)));
    from = player.lineCount();
    QVERIFY(invoke({"kp-6", "ctrl-kp-0", "ctrl-kp-0", "ctrl-kp-2", "ctrl-kp-2"}));
    const int enabled = player.waitForLine(QStringLiteral("hot keys enabled"), from);
    QVERIFY2(enabled >= 0, qPrintable(outputTail(player)));
    QCOMPARE(player.findLine(QStringLiteral("| 2. Bravo"), from), -1);
    QVERIFY(invoke({"kp-6"}));
    QVERIFY2(player.waitForLine(QStringLiteral("| 2. Bravo"), enabled) >= 0, qPrintable(outputTail(player)));
    QCOMPARE(player.quit(), 0);
}

void TestPlayerPortal::withoutPortal_data()
{
    QTest::addColumn<QString>("sessionType");
    QTest::addColumn<int>("lines");
    QTest::newRow("wayland: said once") << "wayland" << 1;
    QTest::newRow("x11: nothing to say") << "x11" << 0;
}

void TestPlayerPortal::withoutPortal()
{
    QFETCH(QString, sessionType);
    QFETCH(int, lines);
    DBusDaemon bareBus;
    QVERIFY2(bareBus.isRunning(), qPrintable(bareBus.errorString()));
    PlayerProcess player(QString::fromLocal8Bit(qgetenv("DISPLAY")));
    QVERIFY(player.isValid());
    player.setEnvironment(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), bareBus.address());
    player.setEnvironment(QStringLiteral("XDG_SESSION_TYPE"), sessionType);
    player.setEnvironment(QStringLiteral("WAYLAND_DISPLAY"), QString());
    QVERIFY(player.start({m_music.path()}));
    QVERIFY2(player.waitForLine(QStringLiteral("initialization done")) >= 0, qPrintable(outputTail(player)));
    QCOMPARE(player.quit(), 0);
    const QString said = QStringLiteral("Wayland session without the desktop portal's global shortcuts");
    QCOMPARE(player.lines().filter(said).size(), lines);
    QCOMPARE(player.lines().filter(QStringLiteral("desktop portal:")).size(), 0);
}

VP_XVFB_TEST_MAIN(TestPlayerPortal)
#include "tst_player_portal.moc"
