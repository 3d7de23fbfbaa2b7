// The player's tray icon, menu, captions and balloons: the real program on a private X server with a
// real tray host (trayer), the pointer moved by xdotool. The X server tells where the player's
// windows are and what they are (embedded icon, menu, tool tip); the player's debug output tells the
// caption and balloon texts it gave them.
//
// VP_SCREENSHOT=file.png saves a picture of the screen while the player's tool tip shows.
#include "dbusdaemon.h"
#include "playerprocess.h"
#include "testfiles.h"
#include "trayhost.h"
#include "xvfbserver.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRect>
#include <QScreen>
#include <QX11Info>
#include <QtTest>

#include <xcb/xcb.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace {

xcb_connection_t* connection()
{
    return QX11Info::connection();
}

xcb_atom_t atom(const char* name)
{
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
        connection(), xcb_intern_atom(connection(), 0, uint16_t(std::strlen(name)), name), nullptr);
    const xcb_atom_t result = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    std::free(reply);
    return result;
}

QByteArray property(xcb_window_t window, xcb_atom_t name, xcb_atom_t type)
{
    xcb_get_property_reply_t* reply = xcb_get_property_reply(
        connection(), xcb_get_property(connection(), 0, window, name, type, 0, 256), nullptr);
    QByteArray value;
    if (reply)
        value = QByteArray(static_cast<const char*>(xcb_get_property_value(reply)),
                           xcb_get_property_value_length(reply) * (reply->format / 8));
    std::free(reply);
    return value;
}

// A window of the player as the X server sees it.
struct PlayerWindow {
    xcb_window_t id = 0;
    bool topLevel = false;  // a child of the root window, not embedded anywhere
    QRect rect;             // in root coordinates
    xcb_atom_t type = XCB_ATOM_NONE;
};

// The player's viewable windows, found by their WM_CLASS among all windows of the screen.
QList<PlayerWindow> playerWindows()
{
    QList<PlayerWindow> found;
    const xcb_window_t root = static_cast<xcb_window_t>(QX11Info::appRootWindow());
    QList<xcb_window_t> pending{root};
    while (!pending.isEmpty()) {
        const xcb_window_t parent = pending.takeFirst();
        xcb_query_tree_reply_t* tree =
            xcb_query_tree_reply(connection(), xcb_query_tree(connection(), parent), nullptr);
        if (!tree)
            continue;
        const xcb_window_t* children = xcb_query_tree_children(tree);
        for (int i = 0; i < xcb_query_tree_children_length(tree); ++i) {
            const xcb_window_t window = children[i];
            pending << window;
            if (!property(window, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING).startsWith("velmorplayer"))
                continue;
            xcb_get_window_attributes_reply_t* attributes = xcb_get_window_attributes_reply(
                connection(), xcb_get_window_attributes(connection(), window), nullptr);
            const bool viewable = attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE;
            std::free(attributes);
            xcb_get_geometry_reply_t* geometry =
                xcb_get_geometry_reply(connection(), xcb_get_geometry(connection(), window), nullptr);
            xcb_translate_coordinates_reply_t* origin = xcb_translate_coordinates_reply(
                connection(), xcb_translate_coordinates(connection(), window, root, 0, 0), nullptr);
            if (viewable && geometry && origin) {
                PlayerWindow w;
                w.id = window;
                w.topLevel = parent == root;
                w.rect = QRect(origin->dst_x, origin->dst_y, geometry->width, geometry->height);
                const QByteArray type = property(window, atom("_NET_WM_WINDOW_TYPE"), XCB_ATOM_ATOM);
                if (type.size() >= 4)
                    std::memcpy(&w.type, type.constData(), 4);
                found << w;
            }
            std::free(geometry);
            std::free(origin);
        }
        std::free(tree);
    }
    return found;
}

// The player's icon where the tray host embedded it; empty before that.
QRect embeddedIcon()
{
    for (const PlayerWindow& w : playerWindows()) {
        if (!w.topLevel && w.rect.width() > 1)
            return w.rect;
    }
    return QRect();
}

// The player's top-level window of this _NET_WM_WINDOW_TYPE_..., when one is on screen.
QRect shownWindow(const char* type)
{
    const xcb_atom_t wanted = atom(type);
    for (const PlayerWindow& w : playerWindows()) {
        if (w.topLevel && w.type == wanted)
            return w.rect;
    }
    return QRect();
}

bool xdotool(const QStringList& arguments)
{
    return QProcess::execute(QStringLiteral("xdotool"), arguments) == 0;
}

bool moveTo(QPoint point)
{
    return xdotool({QStringLiteral("mousemove"), QString::number(point.x()), QString::number(point.y())});
}

bool clickAt(QPoint point, int button)
{
    return moveTo(point) && xdotool({QStringLiteral("click"), QString::number(button)});
}

QString joined(const PlayerProcess& player)
{
    return player.lines().join(QLatin1Char('\n'));
}

} // namespace

class TestAppTray : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();

    void iconEmbedsAndShowsCaption();
    void captions_data();
    void captions();
    void closeOnStopHidesCloseTheFile();
    void checkableEntries_data();
    void checkableEntries();
    void middleButtonAndWheel();
    void missingIconStopsTheStart();

private:
    // A player on the test's X server that does not reach the desktop session's bus.
    void prepare(PlayerProcess& player);
    // Opens the player's menu with a right click on its icon; its rectangle, empty on failure.
    QRect openMenu();
    QString trackPath(const QString& relative) const { return m_music.path() + QLatin1Char('/') + relative; }
    bool makeTrack(const QString& relative);

    TrayHost m_trayHost;
    QTemporaryDir m_music;
    // The audio tests' loopback HTTP server, serving the music folder as /file/NAME.
    QProcess m_streamServer;
    QString m_streamAddress;
};

void TestAppTray::initTestCase()
{
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        QSKIP("needs an X server");
    QVERIFY(m_music.isValid());
    // The players get this too (prepare): a desktop session's StatusNotifierItem host would take the
    // icon away from trayer, and its file manager must not be reached.
    DBusDaemon::hideSessionBus();
    QVERIFY2(m_trayHost.start(), qPrintable(m_trayHost.errorString()));

    QVERIFY(makeTrack(QStringLiteral("Tone.wav")));
    QCOMPARE(QProcess::execute(QStringLiteral("lame"), {QStringLiteral("--quiet"), trackPath(QStringLiteral("Tone.wav")),
                                                      trackPath(QStringLiteral("Tone.mp3"))}),
             0);
    m_streamServer.start(QStringLiteral(VP_PYTHON), {QStringLiteral(VP_STREAM_SERVER), m_music.path()});
    QVERIFY(QTest::qWaitFor([this] { return m_streamServer.canReadLine(); }, PlayerProcess::kTimeoutMs));
    const QByteArray port = m_streamServer.readLine().trimmed();
    QVERIFY2(port.startsWith("PORT "), port.constData());
    m_streamAddress = QStringLiteral("http://127.0.0.1:%1/file/Tone.mp3").arg(QString::fromLatin1(port.mid(5)));
}

void TestAppTray::cleanupTestCase()
{
    m_streamServer.closeWriteChannel();
    if (!m_streamServer.waitForFinished(PlayerProcess::kTimeoutMs))
        m_streamServer.kill();
    m_trayHost.stop();
}

void TestAppTray::init()
{
    // Away from where the icon and its menu will be.
    QVERIFY(moveTo(QGuiApplication::primaryScreen()->geometry().center()));
}

void TestAppTray::prepare(PlayerProcess& player)
{
    player.setEnvironment(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"),
                          QString::fromLocal8Bit(qgetenv("DBUS_SESSION_BUS_ADDRESS")));
}

bool TestAppTray::makeTrack(const QString& relative)
{
    const QString path = trackPath(relative);
    if (QFileInfo::exists(path))
        return true;
    return QDir().mkpath(QFileInfo(path).path())
           && QProcess::execute(QStringLiteral("sox"),
                                {QStringLiteral("-n"), QStringLiteral("-r"), QStringLiteral("8000"),
                                 QStringLiteral("-c"), QStringLiteral("1"), path, QStringLiteral("synth"),
                                 QStringLiteral("30"), QStringLiteral("sine"), QStringLiteral("440")})
                  == 0;
}

QRect TestAppTray::openMenu()
{
    QRect icon;
    if (!QTest::qWaitFor([&] { return !(icon = embeddedIcon()).isEmpty(); }, PlayerProcess::kTimeoutMs)
        || !clickAt(icon.center(), 3))
        return QRect();
    QRect menu;
    if (!QTest::qWaitFor([&] { return !(menu = shownWindow("_NET_WM_WINDOW_TYPE_POPUP_MENU")).isEmpty(); },
                         PlayerProcess::kTimeoutMs))
        return QRect();
    return menu;
}

void TestAppTray::iconEmbedsAndShowsCaption()
{
    QVERIFY(makeTrack(QStringLiteral("Album/CD1/One.wav")));
    PlayerProcess player(QString::fromLocal8Bit(qgetenv("DISPLAY")));
    prepare(player);
    // A balloon is a tool-tip window too; without them the only one is the hover tool tip.
    QVERIFY(player.start({QStringLiteral("--volume=80"), QStringLiteral("--balloons=0"),
                          trackPath(QStringLiteral("Album/CD1/One.wav"))}));
    QVERIFY2(player.waitForLine(QStringLiteral("initialization done")) >= 0, qPrintable(joined(player)));

    // trayer stands at the bottom right of the screen and took the icon in.
    QRect icon;
    QVERIFY(QTest::qWaitFor([&] { return !(icon = embeddedIcon()).isEmpty(); }, PlayerProcess::kTimeoutMs));
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    QVERIFY2(icon.left() > screen.center().x() && icon.top() > screen.center().y(),
             qPrintable(QStringLiteral("icon at %1,%2").arg(icon.left()).arg(icon.top())));

    // Resting on the icon brings the caption's tool tip.
    QVERIFY(moveTo(icon.center()));
    QRect toolTip;
    QVERIFY(QTest::qWaitFor([&] { return !(toolTip = shownWindow("_NET_WM_WINDOW_TYPE_TOOLTIP")).isEmpty(); },
                            PlayerProcess::kTimeoutMs));
    QVERIFY2(toolTip.height() > icon.height(), "two lines");
    const QByteArray screenshot = qgetenv("VP_SCREENSHOT");
    if (!screenshot.isEmpty()) {
        // For a person to look at: give the player time to paint it.
        QTest::qWait(500);
        QVERIFY(QGuiApplication::primaryScreen()->grabWindow(0).save(QString::fromLocal8Bit(screenshot)));
    }
    QVERIFY(moveTo(screen.center()));
    QTRY_VERIFY_WITH_TIMEOUT(shownWindow("_NET_WM_WINDOW_TYPE_TOOLTIP").isEmpty(), PlayerProcess::kTimeoutMs);
    QCOMPARE(player.quit(), 0);
}

void TestAppTray::captions_data()
{
    QTest::addColumn<QString>("track");        // relative to the music folder; empty: none
                                               // "%stream": the loopback stream
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<QByteArray>("state");     // state.ini of the data folder
    QTest::addColumn<QString>("toolTip");      // its debug line, lines joined by " | "
    QTest::addColumn<QString>("balloon");      // its debug line; empty: no balloon at all

    const QStringList at80{QStringLiteral("--volume=80")};
    QTest::newRow("short folder with its parent")
        << "Album/CD1/One.wav" << at80 << QByteArray() << "[Album/CD1] - 80% | 1. One"
        << "balloon: Velmor Player [80%] | [Album/CD1] | 1. One";
    QTest::newRow("folder name long enough alone")
        << "Albums/Greatest/One.wav" << at80 << QByteArray() << "[Greatest] - 80% | 1. One"
        << "balloon: Velmor Player [80%] | [Greatest] | 1. One";
    QTest::newRow("radio stream: the address")
        << "%stream" << at80 << QByteArray() << "[%stream] - 80% | 1. %stream"
        << "balloon: Velmor Player [80%] | [%stream] | 1. %stream";
    QTest::newRow("nothing loaded") << QString() << at80 << QByteArray()
                                    << "[???] - 80% |  - file not loaded - " << QString();
    QTest::newRow("short captions") << "Album/CD1/One.wav" << (at80 + QStringList{QStringLiteral("--short-captions=1")})
                                    << QByteArray() << "One" << "balloon: Velmor Player [80%] | One";
    QTest::newRow("balloons off") << "Album/CD1/One.wav" << (at80 + QStringList{QStringLiteral("--balloons=0")})
                                  << QByteArray() << "[Album/CD1] - 80% | 1. One" << QString();
    QTest::newRow("start volume 50 over the saved 80")
        << "Album/CD1/One.wav" << QStringList{QStringLiteral("--volume=50")}
        << QByteArray("[state]\nvolume=80\n") << "[Album/CD1] - 50% | 1. One"
        << "balloon: Velmor Player [50%] | [Album/CD1] | 1. One";
}

void TestAppTray::captions()
{
    QFETCH(QString, track);
    QFETCH(QStringList, options);
    QFETCH(QByteArray, state);
    QFETCH(QString, toolTip);
    QFETCH(QString, balloon);

    PlayerProcess player(QString::fromLocal8Bit(qgetenv("DISPLAY")));
    QVERIFY(player.isValid());
    prepare(player);
    if (!state.isEmpty())
        QVERIFY(QDir().mkpath(player.dataFolder()) && writeFile(player.dataFolder() + QStringLiteral("state.ini"), state));
    toolTip.replace(QLatin1String("%stream"), m_streamAddress);
    balloon.replace(QLatin1String("%stream"), m_streamAddress);
    if (track == QLatin1String("%stream")) {
        options << m_streamAddress;
    } else if (!track.isEmpty()) {
        QVERIFY(makeTrack(track));
        options << trackPath(track);
    }
    QVERIFY(player.start(options));
    QVERIFY2(player.waitForLine(QStringLiteral("initialization done")) >= 0, qPrintable(joined(player)));
    // The tool tip's line is the whole line: the short caption is nothing but the title.
    const QStringList lines = player.lines();
    QVERIFY2(std::any_of(lines.begin(), lines.end(),
                         [&](const QString& line) { return line.trimmed() == toolTip.trimmed(); }),
             qPrintable(joined(player)));
    if (!balloon.isEmpty())
        QVERIFY2(player.findLine(balloon) >= 0, qPrintable(joined(player)));
    QCOMPARE(player.quit(), 0);
    if (balloon.isEmpty())
        QVERIFY2(player.findLine(QStringLiteral("balloon:")) < 0, qPrintable(joined(player)));
}

void TestAppTray::closeOnStopHidesCloseTheFile()
{
    QVERIFY(makeTrack(QStringLiteral("Album/CD1/One.wav")));
    const QString track = trackPath(QStringLiteral("Album/CD1/One.wav"));

    // close-on-stop off: six entries; the fifth, "Close the File", unloads the file.
    PlayerProcess six(QString::fromLocal8Bit(qgetenv("DISPLAY")));
    prepare(six);
    QVERIFY(six.start({QStringLiteral("--close-on-stop=0"), track}));
    QVERIFY2(six.waitForLine(QStringLiteral("initialization done")) >= 0, qPrintable(joined(six)));
    const QRect sixMenu = openMenu();
    QVERIFY(!sixMenu.isEmpty());
    const int from = six.lineCount();
    QVERIFY(clickAt({sixMenu.center().x(), sixMenu.top() + sixMenu.height() * 9 / 12}, 1));
    QVERIFY2(six.waitForLine(QStringLiteral("file not loaded"), from) >= 0, qPrintable(joined(six)));
    QCOMPARE(six.quit(), 0);

    // close-on-stop on: five entries, the last of them Quit.
    PlayerProcess five(QString::fromLocal8Bit(qgetenv("DISPLAY")));
    prepare(five);
    QVERIFY(five.start({track}));
    QVERIFY2(five.waitForLine(QStringLiteral("initialization done")) >= 0, qPrintable(joined(five)));
    const QRect fiveMenu = openMenu();
    QVERIFY(!fiveMenu.isEmpty());
    // One entry less: the difference is one entry's height, five of which make the rest.
    const int entry = sixMenu.height() - fiveMenu.height();
    QVERIFY2(entry > 0 && qAbs(fiveMenu.height() - 5 * entry) < entry / 2,
             qPrintable(QStringLiteral("menus of %1 and %2 pixels").arg(sixMenu.height()).arg(fiveMenu.height())));
    QVERIFY(clickAt({fiveMenu.center().x(), fiveMenu.top() + fiveMenu.height() * 9 / 10}, 1));
    QCOMPARE(five.waitForExit(), 0);
}

void TestAppTray::checkableEntries_data()
{
    QTest::addColumn<int>("entry");        // from 0, of the five with the default close-on-stop
    QTest::addColumn<QString>("stateKey"); // of state.ini, which the change turns from its default
    QTest::addColumn<bool>("value");
    QTest::newRow("Shuffle") << 0 << "random" << true;
    QTest::newRow("Hot Keys") << 2 << "hotkeys" << false;
}

void TestAppTray::checkableEntries()
{
    QFETCH(int, entry);
    QFETCH(QString, stateKey);
    QFETCH(bool, value);
    QVERIFY(makeTrack(QStringLiteral("Album/CD1/One.wav")));
    PlayerProcess player(QString::fromLocal8Bit(qgetenv("DISPLAY")));
    prepare(player);
    QVERIFY(player.start({trackPath(QStringLiteral("Album/CD1/One.wav"))}));
    QVERIFY2(player.waitForLine(QStringLiteral("initialization done")) >= 0, qPrintable(joined(player)));
    QTRY_COMPARE_WITH_TIMEOUT(player.state(stateKey).toBool(), !value, PlayerProcess::kTimeoutMs);

    const QRect menu = openMenu();
    QVERIFY(!menu.isEmpty());
    QVERIFY(clickAt({menu.center().x(), menu.top() + menu.height() * (2 * entry + 1) / 10}, 1));
    // The change updates the captions, which saves the state.
    QTRY_COMPARE_WITH_TIMEOUT(player.state(stateKey).toBool(), value, PlayerProcess::kTimeoutMs);
    QCOMPARE(player.quit(), 0);
    QCOMPARE(player.state(stateKey).toBool(), value);
}

void TestAppTray::middleButtonAndWheel()
{
    QVERIFY(makeTrack(QStringLiteral("Album/CD1/One.wav")));
    PlayerProcess player(QString::fromLocal8Bit(qgetenv("DISPLAY")));
    prepare(player);
    // A step other than the default shows that the wheel goes by the setting.
    QVERIFY(player.start({QStringLiteral("--volume=80"), QStringLiteral("--volume-step=10"),
                          trackPath(QStringLiteral("Album/CD1/One.wav"))}));
    QVERIFY2(player.waitForLine(QStringLiteral("initialization done")) >= 0, qPrintable(joined(player)));
    QTRY_VERIFY_WITH_TIMEOUT(player.state(QStringLiteral("play")).toBool(), PlayerProcess::kTimeoutMs);
    QRect icon;
    QVERIFY(QTest::qWaitFor([&] { return !(icon = embeddedIcon()).isEmpty(); }, PlayerProcess::kTimeoutMs));

    // The middle button pauses, and resumes where the pause was; the second click may come soon enough
    // to count as a double click, which Qt reports differently.
    QVERIFY(clickAt(icon.center(), 2));
    QTRY_VERIFY_WITH_TIMEOUT(player.state(QStringLiteral("paused")).toBool(), PlayerProcess::kTimeoutMs);
    QVERIFY(!player.state(QStringLiteral("play")).toBool());
    QVERIFY(clickAt(icon.center(), 2));
    QTRY_VERIFY_WITH_TIMEOUT(player.state(QStringLiteral("play")).toBool(), PlayerProcess::kTimeoutMs);

    // Buttons 4 and 5 are the wheel's notches up and down; each is a step of the volume.
    QVERIFY(clickAt(icon.center(), 4));
    QTRY_COMPARE_WITH_TIMEOUT(player.state(QStringLiteral("volume")).toInt(), 90, PlayerProcess::kTimeoutMs);
    QVERIFY(xdotool({QStringLiteral("click"), QStringLiteral("--repeat"), QStringLiteral("3"), QStringLiteral("5")}));
    QTRY_COMPARE_WITH_TIMEOUT(player.state(QStringLiteral("volume")).toInt(), 60, PlayerProcess::kTimeoutMs);
    // The volume goes the way the hot keys' does: with a balloon that says it.
    QVERIFY2(player.waitForLine(QStringLiteral("balloon: Velmor Player [60%]")) >= 0, qPrintable(joined(player)));
    QCOMPARE(player.quit(), 0);
    QCOMPARE(player.state(QStringLiteral("volume")).toInt(), 60);
}

void TestAppTray::missingIconStopsTheStart()
{
    PlayerProcess player(QString::fromLocal8Bit(qgetenv("DISPLAY")));
    prepare(player);
    QVERIFY(player.usePrivateProgramFolder({QStringLiteral("icon.ico")}));
    QVERIFY(player.start());
    QCOMPARE(player.waitForExit(), 255); // -1 as the system passes it on
    QVERIFY2(player.findLine(QStringLiteral("[App:8] Application icon file not found: ") + player.programFolder()
                             + QStringLiteral("icon.ico"))
                 >= 0,
             qPrintable(joined(player)));
}

VP_XVFB_TEST_MAIN(TestAppTray)

#include "tst_apptray.moc"
