// The player's hot keys and playlist slots: the real program on a private X server, keys pressed
// through XTest by xdotool, what the player did read from its debug output and its files.
// Keys are pressed by key code, so that xdotool does not touch the locks to reach a key symbol.
// The station directory is a loopback server run by the test.
#include "dbusdaemon.h"
#include "httptestserver.h"
#include "playerprocess.h"
#include "testfiles.h"
#include "trayhost.h"
#include "xvfbserver.h"

#include <QDBusConnection>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QX11Info>
#include <QtTest>

#include <X11/XF86keysym.h>
#include <X11/keysym.h>
#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <memory>

namespace {

xcb_keycode_t keycodeOf(xcb_keysym_t keysym)
{
    xcb_key_symbols_t* symbols = xcb_key_symbols_alloc(QX11Info::connection());
    xcb_keycode_t* codes = xcb_key_symbols_get_keycode(symbols, keysym);
    const xcb_keycode_t code = codes ? codes[0] : 0;
    std::free(codes);
    xcb_key_symbols_free(symbols);
    return code;
}

// "KP_6", "ctrl+KP_1", "alt+KP_3", "XF86AudioNext" → the xdotool argument with the key's code.
QString keyArgument(const QString& key)
{
    QStringList parts = key.split(QLatin1Char('+'));
    const QByteArray name = parts.takeLast().toLatin1();
    xcb_keysym_t keysym = XCB_NO_SYMBOL;
    if (name.startsWith("KP_"))
        keysym = XK_KP_0 + xcb_keysym_t(name.at(3) - '0');
    else if (name == "XF86AudioNext")
        keysym = XF86XK_AudioNext;
    else if (name == "XF86AudioPrev")
        keysym = XF86XK_AudioPrev;
    else if (name == "XF86AudioPlay")
        keysym = XF86XK_AudioPlay;
    parts << QString::number(keycodeOf(keysym));
    return parts.join(QLatin1Char('+'));
}

// Presses the keys one after the other, each with its modifiers held.
bool press(const QString& keys)
{
    QStringList arguments{QStringLiteral("key")};
    for (const QString& key : keys.split(QLatin1Char(' '), Qt::SkipEmptyParts))
        arguments << keyArgument(key);
    return QProcess::execute(QStringLiteral("xdotool"), arguments) == 0;
}

// X modifier mask of "ctrl+alt+..." in a key written as above.
uint16_t xModifiers(const QString& key)
{
    uint16_t mask = 0;
    if (key.contains(QLatin1String("ctrl+")))
        mask |= XCB_MOD_MASK_CONTROL;
    if (key.contains(QLatin1String("alt+")))
        mask |= XCB_MOD_MASK_1;
    return mask;
}

// Another X client (tests/keygrabber) that holds the grabs of `keys` while it runs. Answers
// whether it got all of them.
class KeyGrabber
{
public:
    ~KeyGrabber() { stop(); }

    bool grab(const QStringList& keys)
    {
        QStringList arguments;
        for (const QString& key : keys) {
            const QString code = keyArgument(key).section(QLatin1Char('+'), -1);
            arguments << code + QLatin1Char(':') + QString::number(xModifiers(key));
        }
        m_process.start(QStringLiteral(KEYGRABBER_PATH), arguments);
        if (!m_process.waitForStarted()
            || !QTest::qWaitFor([this] { return m_process.canReadLine(); }, PlayerProcess::kTimeoutMs))
            return false;
        return m_process.readLine().trimmed() == "grabbed";
    }

    void stop()
    {
        if (m_process.state() == QProcess::NotRunning)
            return;
        m_process.closeWriteChannel();
        if (!m_process.waitForFinished(PlayerProcess::kTimeoutMs))
            m_process.kill();
    }

private:
    QProcess m_process;
};

// Whether another client could take these keys now (the player holds none of them).
bool keysFree(const QStringList& keys)
{
    KeyGrabber grabber;
    return grabber.grab(keys);
}

// The default hot keys as xdotool names them: keypad digits alone, with Ctrl (load), with Alt
// (save), and the three media keys alone and with Ctrl.
QStringList defaultHotKeys()
{
    QStringList keys;
    for (int digit = 0; digit <= 9; ++digit) {
        const QString kp = QStringLiteral("KP_%1").arg(digit);
        keys << kp << QStringLiteral("ctrl+") + kp << QStringLiteral("alt+") + kp;
    }
    for (const char* media : {"XF86AudioPrev", "XF86AudioPlay", "XF86AudioNext"})
        keys << QLatin1String(media) << QStringLiteral("ctrl+") + QLatin1String(media);
    return keys;
}

// The tune-in service of a station directory on 127.0.0.1: remembers each request line and answers
// with a PLS playlist naming a stream that is not there.
class StationDirectory : public QTcpServer
{
public:
    StationDirectory()
    {
        connect(this, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* socket = nextPendingConnection()) {
                connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
                    if (!socket->canReadLine())
                        return;
                    requestLines << QString::fromLatin1(socket->readLine().trimmed());
                    const QByteArray pls = "[playlist]\nNumberOfEntries=1\nFile1=http://127.0.0.1:9/gone\n";
                    socket->write("HTTP/1.0 200 OK\r\nContent-Type: audio/x-scpls\r\nContent-Length: "
                                  + QByteArray::number(pls.size()) + "\r\n\r\n" + pls);
                    socket->disconnectFromHost();
                });
                connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            }
        });
    }
    QString address() const { return QStringLiteral("http://127.0.0.1:%1").arg(serverPort()); }

    QStringList requestLines;
};

// The end of the player's output, for a failure message (those are cut at a thousand characters).
QString outputTail(const PlayerProcess& player)
{
    return player.lines().mid(qMax(0, player.lineCount() - 8)).join(QLatin1Char('\n'));
}

// Each "name=content" of `files` as a file in `folder`, made when missing; "name/" is a folder.
bool writeSlotFiles(const QString& folder, const QStringList& files)
{
    if (!QDir().mkpath(folder))
        return false;
    for (const QString& file : files) {
        const QString name = file.section('=', 0, 0);
        const bool written = name.endsWith('/') ? QDir().mkpath(folder + '/' + name)
                                                : writeFile(folder + '/' + name, file.section('=', 1).toUtf8());
        if (!written)
            return false;
    }
    return true;
}

// The file manager's side of org.freedesktop.FileManager1: the items it was asked to show.
class FileManagerService : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.FileManager1")

public:
    QList<QStringList> shownItems;

public slots:
    void ShowItems(const QStringList& uris, const QString&) { shownItems.append(uris); }
};

} // namespace

class TestAppHotKeys : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();

    void commandKeys_data();
    void commandKeys();
    void typedSlots_data();
    void typedSlots();
    void slotsThatAreNotFiles_data();
    void slotsThatAreNotFiles();
    void feedbackBalloons_data();
    void feedbackBalloons();
    void stationLookup_data();
    void stationLookup();
    void disabledHotKeysLeaveCommandKey();
    void appCommands();
    void failedOpenerIsTold();
    void saveKeyEndsCommandMode();
    void keyHeldByAnotherClient_data();
    void keyHeldByAnotherClient();

private:
    // Starts the player on the test's X server with the three tracks; false when it did not get as
    // far as playing the first one.
    bool startPlaying(PlayerProcess& player, const QStringList& options = {});
    QString track(const QString& name) const { return m_music.path() + QStringLiteral("/Music/") + name; }

    QTemporaryDir m_music;
};

void TestAppHotKeys::initTestCase()
{
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        QSKIP("needs an X server");
    QVERIFY(m_music.isValid());
    QVERIFY(QDir(m_music.path()).mkdir(QStringLiteral("Music")));
    // Long enough to play on through any one test; natural order Alpha, Bravo, Charlie.
    for (const char* name : {"Alpha", "Bravo", "Charlie"}) {
        const QString path = track(QLatin1String(name) + QLatin1String(".wav"));
        QCOMPARE(QProcess::execute(QStringLiteral("sox"),
                                   {QStringLiteral("-n"), QStringLiteral("-r"), QStringLiteral("8000"),
                                    QStringLiteral("-c"), QStringLiteral("1"), path, QStringLiteral("synth"),
                                    QStringLiteral("30"), QStringLiteral("sine"), QStringLiteral("440")}),
                 0);
    }
}

bool TestAppHotKeys::startPlaying(PlayerProcess& player, const QStringList& options)
{
    // The keys of one xdotool call arrive within milliseconds, well inside the default time-out.
    if (!player.isValid() || !player.start(options + QStringList{m_music.path() + QStringLiteral("/Music")}))
        return false;
    return player.waitForLine(QStringLiteral("initialization done")) >= 0
           && player.waitForLine(QStringLiteral("| 1. Alpha")) >= 0;
}

void TestAppHotKeys::commandKeys_data()
{
    QTest::addColumn<QString>("keys");
    QTest::addColumn<QString>("caption");
    QTest::newRow("keypad 6: next") << "KP_6" << "| 2. Bravo";
    QTest::newRow("keypad 4: previous, round to the end") << "KP_4" << "| 3. Charlie";
    QTest::newRow("media next") << "XF86AudioNext" << "| 2. Bravo";
}

void TestAppHotKeys::commandKeys()
{
    QFETCH(QString, keys);
    QFETCH(QString, caption);
    PlayerProcess player(QString::fromLocal8Bit(qgetenv("DISPLAY")));
    QVERIFY2(startPlaying(player), qPrintable(outputTail(player)));
    const int from = player.lineCount();
    QVERIFY(press(keys));
    QVERIFY2(player.waitForLine(caption, from) >= 0, qPrintable(outputTail(player)));
}

void TestAppHotKeys::typedSlots_data()
{
    QTest::addColumn<QStringList>("files");   // "name=content" in the playlists folder
    QTest::addColumn<QString>("keys");
    QTest::addColumn<QString>("line");        // %1: the playlists folder
    QTest::addColumn<QString>("caption");     // after a load; empty: none expected

    const QString alpha = QStringLiteral("#EXTM3U\n") + track(QStringLiteral("Alpha.wav"));
    const QString charlie = QStringLiteral("#EXTM3U\n") + track(QStringLiteral("Charlie.wav"));
    const QString charliePls = QStringLiteral("[playlist]\nNumberOfEntries=1\nFile1=") + track(QStringLiteral("Charlie.wav"));
    QTest::newRow("Ctrl+1 Ctrl+2 loads 12 after the time-out")
        << QStringList{"1.m3u=" + alpha, "12.m3u=" + charlie} << "ctrl+KP_1 ctrl+KP_2"
        << "playlist slot \"12\" loaded from \"%folder/12.m3u\"" << "| 1. Charlie";
    QTest::newRow("Ctrl+1 Alt+2: the last key saves 12")
        << QStringList{"12.m3u=" + charlie} << "ctrl+KP_1 alt+KP_2"
        << "playlist slot \"12\" saved to \"%folder/12.m3u\"" << QString();
    QTest::newRow("Alt+3 saves 3.m3u") << QStringList{} << "alt+KP_3"
                                       << "playlist slot \"3\" saved to \"%folder/3.m3u\"" << QString();
    QTest::newRow("3 Rock.pls is slot 3, read as PLS")
        << QStringList{"3 Rock.pls=" + charliePls} << "ctrl+KP_3"
        << "playlist slot \"3\" loaded from \"%folder/3 Rock.pls\"" << "| 1. Charlie";
    QTest::newRow("saving slot 3 keeps the name 3 Rock.pls")
        << QStringList{"3 Rock.pls=" + charliePls} << "alt+KP_3"
        << "playlist slot \"3\" saved to \"%folder/3 Rock.pls\"" << QString();
    QTest::newRow("12.m3u is not slot 1") << QStringList{"12.m3u=" + charlie} << "ctrl+KP_1"
                                          << "playlist slot \"1\" is empty" << QString();
    // Whatever the listing order (the file system's own): with several names that begin with 1,
    // some of them come before 1.m3u.
    QTest::newRow("10.m3u and 1.m3u: slot 1 is 1.m3u")
        << QStringList{"10.m3u=" + alpha, "100.m3u=" + alpha, "11.m3u=" + alpha, "19.m3u=" + alpha,
                       "1.m3u=" + charlie}
        << "ctrl+KP_1" << "playlist slot \"1\" loaded from \"%folder/1.m3u\"" << "| 1. Charlie";
    QTest::newRow("0123: station 123 of the directory") << QStringList{}
        << "ctrl+KP_0 ctrl+KP_1 ctrl+KP_2 ctrl+KP_3"
        << "playlist slot \"0123\" plays the station \"%directory/sbin/tunein-station.pls?id=123\"" << QString();
}

void TestAppHotKeys::typedSlots()
{
    QFETCH(QStringList, files);
    QFETCH(QString, keys);
    QFETCH(QString, line);
    QFETCH(QString, caption);

    StationDirectory directory;
    QVERIFY(directory.listen(QHostAddress::LocalHost));
    PlayerProcess player(QString::fromLocal8Bit(qgetenv("DISPLAY")));
    QVERIFY(player.isValid());
    const QString folder = player.dataFolder() + QStringLiteral("playlists");
    QVERIFY(writeSlotFiles(folder, files));

    QVERIFY2(startPlaying(player, {QStringLiteral("--station-directory=") + directory.address()}),
             qPrintable(outputTail(player)));
    const int from = player.lineCount();
    QVERIFY(press(keys));
    QString expected = line;
    expected.replace(QLatin1String("%folder"), folder).replace(QLatin1String("%directory"), directory.address());
    const int found = player.waitForLine(QStringLiteral("playlist slot"), from);
    QVERIFY2(found >= 0, qPrintable(outputTail(player)));
    // The first slot line is the one wanted: slot 1 was not loaded on the way to slot 12.
    QVERIFY2(player.lines().at(found).contains(expected), qPrintable(player.lines().at(found)));
    if (!caption.isEmpty())
        QVERIFY2(player.waitForLine(caption, found) >= 0, qPrintable(outputTail(player)));

    if (line.contains(QLatin1String("saved to"))) {
        // The playlist of the three tracks, as M3U whatever the slot file's name says.
        const QString path = expected.section(QLatin1Char('"'), 3, 3);
        const QByteArray saved = readFile(path);
        QVERIFY2(!saved.contains("[playlist]"), saved.constData());
        for (const char* name : {"Alpha", "Bravo", "Charlie"})
            QVERIFY2(saved.contains(track(QLatin1String(name) + QLatin1String(".wav")).toUtf8()), saved.constData());
    }
    if (line.contains(QLatin1String("station"))) {
        QTRY_VERIFY_WITH_TIMEOUT(!directory.requestLines.isEmpty(), PlayerProcess::kTimeoutMs);
        QCOMPARE(directory.requestLines.first(), QStringLiteral("GET /sbin/tunein-station.pls?id=123 HTTP/1.1"));
    }
}

void TestAppHotKeys::slotsThatAreNotFiles_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("warning");
    QTest::newRow("named pipe") << "fifo" << "is a named pipe, not a regular file";
    QTest::newRow("link to /dev/zero") << "zero" << "is a device, not a regular file";
    QTest::newRow("folder") << "folder" << "";  // not a file at all: no slot of that name
}

// A slot whose file is no regular file is an empty slot: nothing waits on it, the player says so,
// plays on, and leaves it as it was.
void TestAppHotKeys::slotsThatAreNotFiles()
{
    QFETCH(QString, kind);
    QFETCH(QString, warning);

    PlayerProcess player(QString::fromLocal8Bit(qgetenv("DISPLAY")));
    QVERIFY(player.isValid());
    const QString folder = player.dataFolder() + QStringLiteral("playlists");
    QVERIFY(QDir().mkpath(folder));
    const QString path = folder + QStringLiteral("/3.m3u");
    const QByteArray native = QFile::encodeName(path);
    if (kind == QLatin1String("fifo"))
        QCOMPARE(::mkfifo(native.constData(), 0600), 0);
    else if (kind == QLatin1String("zero"))
        QCOMPARE(::symlink("/dev/zero", native.constData()), 0);
    else // private already: the player closes what stands in its own folders
        QVERIFY(QDir().mkpath(path) && QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    struct stat before {};
    QCOMPARE(::lstat(native.constData(), &before), 0);

    QVERIFY2(startPlaying(player), qPrintable(outputTail(player)));
    const int from = player.lineCount();
    QVERIFY(press(QStringLiteral("ctrl+KP_3")));
    QVERIFY2(player.waitForLine(QStringLiteral("playlist slot \"3\" is empty"), from) >= 0, qPrintable(outputTail(player)));
    if (!warning.isEmpty()) {
        const QStringList lines = player.lines();
        QCOMPARE(std::count_if(lines.begin(), lines.end(), [&](const QString& line) { return line.contains(warning); }), 1);
    }
    // What played goes on, and the next key is heard at once.
    QVERIFY(press(QStringLiteral("KP_6")));
    QVERIFY2(player.waitForLine(QStringLiteral("| 2. Bravo"), from) >= 0, qPrintable(outputTail(player)));
    QCOMPARE(player.quit(), 0);
    struct stat after {};
    QCOMPARE(::lstat(native.constData(), &after), 0);
    QCOMPARE(after.st_ino, before.st_ino);
    QCOMPARE(after.st_mode, before.st_mode);
}

void TestAppHotKeys::feedbackBalloons_data()
{
    QTest::addColumn<QStringList>("files");    // "name=content" in the playlists folder
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<QString>("keys");
    QTest::addColumn<QStringList>("balloons"); // every balloon after the keys, in order; %folder: the playlists folder

    const QString charlie = QStringLiteral("#EXTM3U\n") + track(QStringLiteral("Charlie.wav"));
    QTest::newRow("typed slot, then its first entry")
        << QStringList{"12.m3u=" + charlie} << QStringList() << "ctrl+KP_1 ctrl+KP_2"
        << QStringList{"Slot 1_", "Slot 12_", "Slot 12", "[Music] | 1. Charlie"};
    QTest::newRow("empty slot") << QStringList{"12.m3u=" + charlie} << QStringList() << "ctrl+KP_4"
                                << QStringList{"Slot 4_", "Slot 4 is empty"};
    QTest::newRow("saved slot: where and how many")
        << QStringList() << QStringList() << "alt+KP_3"
        << QStringList{"Save to slot 3_", "Slot 3 saved to %folder/3.m3u (3 entries)"};
    QTest::newRow("slot that cannot be saved: a folder of its name")
        << QStringList{"3.m3u/="} << QStringList() << "alt+KP_3"
        << QStringList{"Save to slot 3_", "Slot 3 could not be saved to %folder/3.m3u"};
    QTest::newRow("application command")
        << QStringList() << QStringList() << "ctrl+KP_0 ctrl+KP_0 ctrl+KP_8 ctrl+KP_8"
        << QStringList{"Slot 0_", "Command 00_", "Command 008_", "Command 0088_", "Shuffle on"};
    QTest::newRow("hot keys off") << QStringList() << QStringList() << "ctrl+KP_0 ctrl+KP_0 ctrl+KP_2"
                                  << QStringList{"Slot 0_", "Command 00_", "Command 002_", "Hot keys off"};
    QTest::newRow("unknown command") << QStringList() << QStringList() << "ctrl+KP_0 ctrl+KP_0 ctrl+KP_6"
                                     << QStringList{"Slot 0_", "Command 00_", "Command 006_", "Command 006 does not exist"};
    QTest::newRow("balloons=0: none") << QStringList() << QStringList{"--balloons=0"} << "alt+KP_3" << QStringList();
}

// Keys are pressed blind: every digit, and what the typed number did, shows as a balloon (each
// written to the terminal as "balloon: …"). A tray is needed for balloons at all.
void TestAppHotKeys::feedbackBalloons()
{
    QFETCH(QStringList, files);
    QFETCH(QStringList, options);
    QFETCH(QString, keys);
    QFETCH(QStringList, balloons);

    TrayHost tray;
    QVERIFY2(tray.start(), qPrintable(tray.errorString()));
    PlayerProcess player(QString::fromLocal8Bit(qgetenv("DISPLAY")));
    QVERIFY(player.isValid());
    const QString folder = player.dataFolder() + QStringLiteral("playlists");
    QVERIFY(writeSlotFiles(folder, files));
    // A time-out that a busy machine cannot cut a number short with.
    QVERIFY2(startPlaying(player, options + QStringList{QStringLiteral("--type-timeout=3000")}),
             qPrintable(outputTail(player)));
    const int from = player.lineCount();
    QVERIFY(press(keys));

    const QString prefix = QStringLiteral("balloon: Velmor Player [100%] | ");
    QStringList expected;
    for (const QString& balloon : balloons)
        expected << prefix + QString(balloon).replace(QLatin1String("%folder"), folder);
    const auto shown = [&] {
        QStringList lines;
        for (const QString& line : player.lines().mid(from)) {
            if (line.startsWith(QLatin1String("balloon:")))
                lines << line;
        }
        return lines;
    };
    if (expected.isEmpty()) {
        // The slot saved, and still no balloon.
        QVERIFY2(player.waitForLine(QStringLiteral("playlist slot \"3\" saved to"), from) >= 0,
                 qPrintable(outputTail(player)));
        QCOMPARE(shown(), QStringList());
        return;
    }
    QVERIFY2(player.waitForLine(expected.last(), from) >= 0, qPrintable(outputTail(player)));
    QCOMPARE(shown(), expected);
}

void TestAppHotKeys::stationLookup_data()
{
    QTest::addColumn<int>("status");       // 0: the directory never answers
    QTest::addColumn<QByteArray>("body");  // "%live" stands for the address of a stream of Bravo;
                                           // "%stream": the answer is that stream itself
    QTest::addColumn<QString>("reason");   // as the log line gives it; empty: the station is found
    QTest::addColumn<QByteArray>("plays"); // the path of the address the caption names
    QTest::addColumn<int>("asked");        // requests the directory's service gets in all

    const QByteArray station = "/sbin/tunein-station.pls?id=123";
    QTest::newRow("found") << 200 << QByteArray("[playlist]\nNumberOfEntries=1\nFile1=%live\n") << ""
                           << QByteArray("/live") << 1;
    // The look-up, cut short at the headers, and the library's own connection.
    QTest::newRow("the stream itself") << 200 << QByteArray("%stream") << "" << station << 2;
    QTest::newRow("404") << 404 << QByteArray("no such station\n") << "HTTP status 404" << QByteArray() << 1;
    QTest::newRow("empty reply") << 200 << QByteArray() << "empty reply" << QByteArray() << 1;
    QTest::newRow("a page, not a playlist")
        << 200 << QByteArray("<html><body>Top stations</body></html>\n") << "the reply names no stream"
        << QByteArray() << 1;
    QTest::newRow("never answers") << 0 << QByteArray() << "timed out" << QByteArray() << 1;
}

// A station number replaces the playlist once the directory has named the station's stream; a
// lookup that fails leaves the playlist, the current entry and what plays as they were, and says why.
void TestAppHotKeys::stationLookup()
{
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(QString, reason);
    QFETCH(QByteArray, plays);
    QFETCH(int, asked);

    // A tray, so that the player shows balloons (and writes them to its output).
    TrayHost tray;
    QVERIFY2(tray.start(), qPrintable(tray.errorString()));
    HttpTestServer directory;
    QVERIFY(directory.start());
    const QByteArray service = "/sbin/tunein-station.pls";
    const QString mp3 = m_music.path() + QStringLiteral("/Bravo.mp3");
    QCOMPARE(QProcess::execute(QStringLiteral("lame"), {QStringLiteral("--quiet"), track(QStringLiteral("Bravo.wav")), mp3}), 0);
    const QByteArray stream = "HTTP/1.0 200 OK\r\nContent-Type: audio/mpeg\r\n\r\n" + readFile(mp3);
    directory.setResponse("/live", stream);
    if (status == 0)
        directory.setSilent(service);
    else if (body == "%stream")
        directory.setResponse(service, stream);
    else
        directory.setResponse(service, HttpTestServer::response(status, body.replace("%live", directory.url("/live").toUtf8())));
    PlayerProcess player(QString::fromLocal8Bit(qgetenv("DISPLAY")));
    // The lookup may take three times net-timeout: a silent directory is given up after 0.9 s.
    QVERIFY2(startPlaying(player, {"--station-directory=" + directory.url(""), "--net-timeout=300"}),
             qPrintable(outputTail(player)));
    const int from = player.lineCount();
    QVERIFY(press(QStringLiteral("ctrl+KP_0 ctrl+KP_1 ctrl+KP_2 ctrl+KP_3")));
    const QString station = directory.url(service + "?id=123");
    const auto serviceRequests = [&] {
        int count = 0;
        for (const HttpTestServer::Request& request : directory.requests())
            count += request.path.startsWith(service) ? 1 : 0;
        return count;
    };
    if (reason.isEmpty()) {
        // Looked up, and the open goes on from the directory's answer without asking it again;
        // the playlist is the station's address, and its stream plays.
        QTRY_COMPARE_WITH_TIMEOUT(player.savedPlaylist(), QStringList{station}, PlayerProcess::kTimeoutMs);
        QVERIFY2(player.waitForLine("| 1. " + directory.url(plays), from) >= 0, qPrintable(outputTail(player)));
        // Counted as it starts playing: a stream that ends before the quit is opened again, as
        // the only entry of a looping list, which is one more request. The library asks the
        // directory only where the directory answered with the stream itself. (Qt's HTTP layer may
        // send the lookup's GET again when the stream it cut short drops under it: no second
        // lookup of ours.)
        int library = 0;
        QString requests;
        for (const HttpTestServer::Request& request : directory.requests()) {
            library += request.path.startsWith(service) && request.headers.value("user-agent").startsWith("BASS/");
            requests += QString::fromUtf8(request.path + " (" + request.headers.value("user-agent") + ")\n");
        }
        QVERIFY2(library == asked - 1 && serviceRequests() >= asked, qPrintable(requests + player.transcriptEnd()));
        QCOMPARE(player.quit(), 0);
        QCOMPARE(player.state("play").toBool(), true);
        QCOMPARE(player.state("last").toString(), station);
        return;
    }
    const QString failure = "Station 123 could not be looked up at " + station + ": " + reason
                            + "; the playlist is kept";
    const int failed = player.waitForLine(failure, from);
    QVERIFY2(failed >= 0, qPrintable(outputTail(player)));
    QCOMPARE(directory.requests().size(), asked);
    QCOMPARE(directory.requests().first().path, service + "?id=123");
    QVERIFY2(player.waitForLine("balloon: Velmor Player [100%] | Station 123 could not be looked up; the playlist is kept",
                                from) >= 0,
             qPrintable(outputTail(player)));

    // Alpha plays on: no tool tip line but Alpha's since the keys (a replaced playlist shows
    // another), and the state written at quit still names it as playing.
    QTest::qWait(300);
    for (int i = from; i < player.lineCount(); ++i) {
        const QString& line = player.lines().at(i);
        QVERIFY2(!line.contains(QLatin1String("] - 100% | ")) || line.endsWith("| 1. Alpha"), qPrintable(line));
    }
    QCOMPARE(player.quit(), 0);
    QCOMPARE(player.state("play").toBool(), true);
    QCOMPARE(player.state("last").toString(), track("Alpha.wav"));
    QStringList tracks;
    for (const char* name : {"Alpha", "Bravo", "Charlie"})
        tracks << track(QLatin1String(name) + QLatin1String(".wav"));
    QCOMPARE(player.savedPlaylist(), tracks);
}

void TestAppHotKeys::disabledHotKeysLeaveCommandKey()
{
    PlayerProcess player(QString::fromLocal8Bit(qgetenv("DISPLAY")));
    QVERIFY(player.isValid());
    QVERIFY(QDir().mkpath(player.dataFolder()));
    QVERIFY(writeFile(player.dataFolder() + QStringLiteral("state.ini"), "[state]\nhotkeys=false\n"));
    QVERIFY2(startPlaying(player), qPrintable(outputTail(player)));

    QStringList others = defaultHotKeys();
    others.removeAll(QStringLiteral("ctrl+KP_0"));
    QVERIFY2(keysFree(others), "the player holds keys while hot keys are off");
    QVERIFY2(!keysFree({QStringLiteral("ctrl+KP_0")}), "the player lets go of Ctrl+keypad 0");

    // "00" enters command mode, "22" enables the hot keys when the time-out ends it.
    const int from = player.lineCount();
    QVERIFY(press(QStringLiteral("ctrl+KP_0 ctrl+KP_0 ctrl+KP_2 ctrl+KP_2")));
    QVERIFY2(player.waitForLine(QStringLiteral("application command \"22\""), from) >= 0,
             qPrintable(outputTail(player)));
    QVERIFY(player.waitForLine(QStringLiteral("hot keys enabled"), from) >= 0);
    QVERIFY(!keysFree({QStringLiteral("KP_6")}));
    QVERIFY(press(QStringLiteral("KP_6")));
    QVERIFY(player.waitForLine(QStringLiteral("| 2. Bravo"), from) >= 0);
}

void TestAppHotKeys::appCommands()
{
    // The desktop the commands reach: a bus of the test's own with a file manager on it, and an
    // xdg-open that writes down what it was asked to open instead of opening it.
    DBusDaemon bus;
    QVERIFY2(bus.isRunning(), qPrintable(bus.errorString()));
    FileManagerService fileManager;
    QDBusConnection service = QDBusConnection::connectToBus(bus.address(), QStringLiteral("filemanager"));
    QVERIFY(service.registerObject(QStringLiteral("/org/freedesktop/FileManager1"), &fileManager,
                                   QDBusConnection::ExportAllSlots));
    QVERIFY(service.registerService(QStringLiteral("org.freedesktop.FileManager1")));
    QTemporaryDir bin;
    const QString opened = bin.filePath(QStringLiteral("opened"));
    const QString opener = bin.filePath(QStringLiteral("xdg-open"));
    QVERIFY(writeFile(opener, "#!/bin/sh\necho \"$@\" >> '" + opened.toUtf8() + "'\n"));
    QVERIFY(QFile::setPermissions(opener, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));

    PlayerProcess player(QString::fromLocal8Bit(qgetenv("DISPLAY")));
    player.setEnvironment(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), bus.address());
    player.setEnvironment(QStringLiteral("PATH"), bin.path() + QLatin1Char(':') + QString::fromLocal8Bit(qgetenv("PATH")));
    QVERIFY2(startPlaying(player), qPrintable(outputTail(player)));

    // Shuffle on and off: the saved state follows.
    QVERIFY(press(QStringLiteral("ctrl+KP_0 ctrl+KP_0 ctrl+KP_8 ctrl+KP_8")));
    QTRY_VERIFY_WITH_TIMEOUT(player.state(QStringLiteral("random")).toBool(), PlayerProcess::kTimeoutMs);
    QVERIFY(press(QStringLiteral("ctrl+KP_0 ctrl+KP_0 ctrl+KP_8")));
    QTRY_VERIFY_WITH_TIMEOUT(!player.state(QStringLiteral("random"), true).toBool(), PlayerProcess::kTimeoutMs);

    // The current file, shown selected by the file manager.
    QVERIFY(press(QStringLiteral("ctrl+KP_0 ctrl+KP_0 ctrl+KP_7")));
    QTRY_COMPARE_WITH_TIMEOUT(fileManager.shownItems.size(), 1, PlayerProcess::kTimeoutMs);
    QCOMPARE(fileManager.shownItems.first(),
             QStringList{QUrl::fromLocalFile(track(QStringLiteral("Alpha.wav"))).toString()});

    // The playlists folder, made when missing and opened.
    QVERIFY(press(QStringLiteral("ctrl+KP_0 ctrl+KP_0 ctrl+KP_7 ctrl+KP_7")));
    QTRY_VERIFY_WITH_TIMEOUT(!readFile(opened).isEmpty(), PlayerProcess::kTimeoutMs);
    const QString folder = player.dataFolder() + QStringLiteral("playlists");
    QCOMPARE(QUrl(QString::fromUtf8(readFile(opened).trimmed())).toLocalFile(), folder + QLatin1Char('/'));
    QVERIFY(QFileInfo(folder).isDir());

    // Stop and quit.
    QVERIFY(press(QStringLiteral("ctrl+KP_0 ctrl+KP_0 ctrl+KP_1 ctrl+KP_1")));
    QCOMPARE(player.waitForExit(), 0);
    QDBusConnection::disconnectFromBus(QStringLiteral("filemanager"));
}

// Without a file manager on the bus the file's folder goes to xdg-open; when that fails the
// balloon says so (not that the file was shown), and the opener's chatter stays out of the player's
// output.
void TestAppHotKeys::failedOpenerIsTold()
{
    DBusDaemon bus;
    QVERIFY2(bus.isRunning(), qPrintable(bus.errorString()));
    QTemporaryDir bin;
    const QString opener = bin.filePath(QStringLiteral("xdg-open"));
    QVERIFY(writeFile(opener, "#!/bin/sh\necho 'opener chatter on stdout'\n"
                              "echo 'opener chatter on stderr' >&2\n"
                              "echo 'xdg-open: no method available for opening it' >&2\nexit 3\n"));
    QVERIFY(QFile::setPermissions(opener, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    TrayHost tray;
    QVERIFY2(tray.start(), qPrintable(tray.errorString()));

    PlayerProcess player(QString::fromLocal8Bit(qgetenv("DISPLAY")));
    player.setEnvironment(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), bus.address());
    player.setEnvironment(QStringLiteral("PATH"), bin.path() + QLatin1Char(':') + QString::fromLocal8Bit(qgetenv("PATH")));
    QVERIFY2(startPlaying(player), qPrintable(outputTail(player)));
    for (const QString& keys : {QStringLiteral("ctrl+KP_0 ctrl+KP_0 ctrl+KP_7"),
                                QStringLiteral("ctrl+KP_0 ctrl+KP_0 ctrl+KP_7 ctrl+KP_7")}) {
        const int from = player.lineCount();
        QVERIFY(press(keys));
        const QString told = keys.count(QLatin1String("KP_7")) == 1
                                 ? QStringLiteral("| Could not show the file: xdg-open: no method available for opening it")
                                 : QStringLiteral("| Could not open the playlists folder: xdg-open: no method available for opening it");
        QVERIFY2(player.waitForLine(told, from) >= 0, qPrintable(outputTail(player)));
    }
    QCOMPARE(player.findLine(QStringLiteral("Current file shown in the file manager")), -1);
    QCOMPARE(player.findLine(QStringLiteral("Playlists folder opened")), -1);
    QCOMPARE(player.findLine(QStringLiteral("opener chatter")), -1);
    QCOMPARE(player.quit(), 0);
}

// A save key typed after "00" saves that slot and leaves command mode: the next number typed with
// the load keys loads a slot again.
void TestAppHotKeys::saveKeyEndsCommandMode()
{
    PlayerProcess player(QString::fromLocal8Bit(qgetenv("DISPLAY")));
    QVERIFY(player.isValid());
    QVERIFY(QDir().mkpath(player.dataFolder() + QStringLiteral("playlists")));
    QVERIFY(writeFile(player.dataFolder() + QStringLiteral("playlists/12.m3u"),
                      "#EXTM3U\n" + track(QStringLiteral("Charlie.wav")).toUtf8()));
    QVERIFY2(startPlaying(player), qPrintable(outputTail(player)));
    int from = player.lineCount();
    QVERIFY(press(QStringLiteral("ctrl+KP_0 ctrl+KP_0 alt+KP_5")));
    QVERIFY2(player.waitForLine(QStringLiteral("playlist slot \"005\" saved to"), from) >= 0,
             qPrintable(outputTail(player)));
    from = player.lineCount();
    QVERIFY(press(QStringLiteral("ctrl+KP_1 ctrl+KP_2")));
    QVERIFY2(player.waitForLine(QStringLiteral("playlist slot \"12\" loaded from"), from) >= 0,
             qPrintable(outputTail(player)));
}

void TestAppHotKeys::keyHeldByAnotherClient_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("line");
    // The Windows codes the settings speak of, then the X key with its modifiers.
    QTest::newRow("keypad 5") << "KP_5" << "[App:6] Cannot register hot key: id=5, key=101, mod=0 (KP_5)";
    QTest::newRow("Ctrl+keypad 2, a load key")
        << "ctrl+KP_2" << "[App:6] Cannot register hot key: id=22, key=98, mod=2 (Ctrl+KP_2)";
    QTest::newRow("Ctrl+media previous")
        << "ctrl+XF86AudioPrev" << "[App:6] Cannot register hot key: id=17, key=177, mod=2 (Ctrl+XF86AudioPrev)";
}

void TestAppHotKeys::keyHeldByAnotherClient()
{
    QFETCH(QString, key);
    QFETCH(QString, line);
    KeyGrabber other;
    QVERIFY(other.grab({key}));
    PlayerProcess player(QString::fromLocal8Bit(qgetenv("DISPLAY")));
    // An error line: the terminal shows it without any debug lines.
    player.setEnvironment(QStringLiteral("QT_LOGGING_RULES"), QString());
    QVERIFY(player.isValid());
    QVERIFY(player.start({m_music.path() + QStringLiteral("/Music")}));
    const int refused = player.waitForLine(line);
    QVERIFY2(refused >= 0, qPrintable(outputTail(player)));

    // The other keys work, and only the held one was refused.
    const int from = player.lineCount();
    QVERIFY(press(QStringLiteral("KP_6")));
    QVERIFY(player.waitForLine(QStringLiteral("| 2. Bravo"), from) >= 0);
    QCOMPARE(player.findLine(QStringLiteral("[App:6]"), refused + 1), -1);
}

VP_XVFB_TEST_MAIN(TestAppHotKeys)

#include "tst_apphotkeys.moc"
