// Finding entries: the real program on a private X server and session bus, the find popup driven
// with real keys by xdotool, "--find" from a second start, and the tag cache across starts. What
// the player did is read from its debug output, from MPRIS through playerctl and from its files.
#include "playerprocess.h"
#include "testfiles.h"
#include "xvfbserver.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QScreen>
#include <QWidget>
#include <QX11Info>
#include <QtTest>

#include <X11/keysym.h>
#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

struct Track {
    const char* file;
    const char* title;
    const char* artist;
};

// The file names share "track" and none of the tags' words, so that a match by title or artist is
// one by the tags.
const Track kTracks[] = {
    {"track1.mp3", "Crazy in Love", "Beyoncé"},
    {"track2.mp3", "Straße der Träume", "Kraftwerk"},
    {"track3.mp3", "Déjà Vu", "Sigur Rós"},
};

const char kPopupName[] = "Find in the playlist";

struct Run {
    int exitCode = -1;
    QString out;
};

Run runTool(const QString& program, const QStringList& arguments,
            const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment())
{
    QProcess process;
    process.setProcessEnvironment(environment);
    process.start(program, arguments);
    if (!process.waitForFinished(PlayerProcess::kTimeoutMs)) // hang guard
        process.kill();
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
            QString::fromUtf8(process.readAllStandardOutput()).trimmed()};
}

bool xdotool(const QStringList& arguments)
{
    return runTool(QStringLiteral("xdotool"), arguments).exitCode == 0;
}

// Whether the popup is on the screen with the keyboard focus.
bool popupHasFocus()
{
    return runTool(QStringLiteral("xdotool"), {QStringLiteral("getwindowfocus"), QStringLiteral("getwindowname")}).out
           == QLatin1String(kPopupName);
}

// The popup's window id while it is on the screen, else empty.
QString popupWindow()
{
    return runTool(QStringLiteral("xdotool"), {QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                                               QStringLiteral("--name"), QLatin1String(kPopupName)})
        .out.section(QLatin1Char('\n'), 0, 0);
}

bool popupVisible()
{
    return !popupWindow().isEmpty();
}

// Puts the accented letters the tests type on key codes that have no symbol, before any player
// starts. xdotool would map them itself while typing, and a player under load may read such a key
// before it has seen the new map.
bool mapAccentedLetters()
{
    const xcb_keysym_t letters[] = {XK_aacute, XK_oacute};
    xcb_connection_t* connection = QX11Info::connection();
    const xcb_setup_t* setup = xcb_get_setup(connection);
    const int first = setup->min_keycode;
    const int count = setup->max_keycode - setup->min_keycode + 1;
    xcb_get_keyboard_mapping_reply_t* reply = xcb_get_keyboard_mapping_reply(
        connection, xcb_get_keyboard_mapping(connection, setup->min_keycode, uint8_t(count)), nullptr);
    if (!reply)
        return false;
    const int perCode = reply->keysyms_per_keycode;
    const xcb_keysym_t* symbols = xcb_get_keyboard_mapping_keysyms(reply);
    int placed = 0;
    for (int code = count - 1; code >= 0 && placed < int(std::size(letters)); --code) {
        bool empty = true;
        for (int i = 0; i < perCode; ++i)
            empty = empty && symbols[code * perCode + i] == XCB_NO_SYMBOL;
        if (!empty)
            continue;
        std::vector<xcb_keysym_t> row(size_t(perCode), letters[placed]);
        xcb_change_keyboard_mapping(connection, 1, xcb_keycode_t(first + code), uint8_t(perCode), row.data());
        ++placed;
    }
    std::free(reply);
    xcb_flush(connection);
    return placed == int(std::size(letters));
}

xcb_atom_t atom(const char* name)
{
    xcb_connection_t* connection = QX11Info::connection();
    xcb_intern_atom_reply_t* reply =
        xcb_intern_atom_reply(connection, xcb_intern_atom(connection, 0, uint16_t(std::strlen(name)), name), nullptr);
    const xcb_atom_t found = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    std::free(reply);
    return found;
}

// The 32-bit values of a window's property.
QVector<quint32> windowProperty(xcb_window_t window, xcb_atom_t property)
{
    xcb_connection_t* connection = QX11Info::connection();
    xcb_get_property_reply_t* reply = xcb_get_property_reply(
        connection, xcb_get_property(connection, 0, window, property, XCB_GET_PROPERTY_TYPE_ANY, 0, 64), nullptr);
    QVector<quint32> values;
    if (reply && reply->format == 32) {
        const auto* data = static_cast<const quint32*>(xcb_get_property_value(reply));
        for (int i = 0; i < xcb_get_property_value_length(reply) / 4; ++i)
            values << data[i];
    }
    std::free(reply);
    return values;
}

// What keeps a window out of task bars: it says it is a utility window and belongs to its
// program's other windows (WM_TRANSIENT_FOR), as tool windows do.
bool outOfTaskBars(xcb_window_t window)
{
    const QVector<quint32> type = windowProperty(window, atom("_NET_WM_WINDOW_TYPE"));
    const QVector<quint32> owner = windowProperty(window, XCB_ATOM_WM_TRANSIENT_FOR);
    return type.contains(atom("_NET_WM_WINDOW_TYPE_UTILITY")) && !owner.isEmpty() && owner.first() != 0;
}

// Opens the popup by its hot key and types `text` once it has the keyboard focus.
bool typeInPopup(const QString& text)
{
    return xdotool({QStringLiteral("key"), QStringLiteral("KP_Divide")})
           && QTest::qWaitFor(popupHasFocus, PlayerProcess::kTimeoutMs)
           && xdotool({QStringLiteral("type"), text});
}

QString outputTail(const PlayerProcess& player)
{
    return player.lines().mid(qMax(0, player.lineCount() - 10)).join(QLatin1Char('\n'));
}

// The caption line of entry `index` (from 0) as the player writes it to the terminal.
QString captionLine(int index)
{
    const Track& track = kTracks[index];
    return QStringLiteral("| %1. %2 - %3").arg(index + 1).arg(QString::fromUtf8(track.artist), QString::fromUtf8(track.title));
}

} // namespace

class TestAppFind : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();

    void popupPlays_data();
    void popupPlays();
    void escapeChangesNothing();
    void focusElsewhereCloses();
    void clickPlays();
    void shiftEnterPlaysNext();
    void findOption_data();
    void findOption();
    void findAtFirstStart();
    void tagCacheAtNextStart();

private:
    // Starts the player on the test's X server with the three tracks; false when it did not get as
    // far as playing the first one with the tags of all indexed.
    bool startPlaying(PlayerProcess& player);
    QString mprisTitle(const PlayerProcess& player) const;
    // Sends a line after what the test did and, once it is carried out, checks that the first entry
    // plays on: no other entry's caption since line `from`, and MPRIS still on it.
    void firstStillPlays(PlayerProcess& player, int from);
    QString folder() const { return m_dir.path() + QStringLiteral("/Music"); }

    QTemporaryDir m_dir;
};

void TestAppFind::initTestCase()
{
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        QSKIP("needs an X server");
    QVERIFY2(!QStandardPaths::findExecutable(QStringLiteral("playerctl")).isEmpty(),
             "playerctl is missing: run scripts/install-deps.sh");
    QVERIFY(m_dir.isValid());
    QVERIFY(mapAccentedLetters());
    QVERIFY(QDir().mkpath(folder()));
    const QString tone = m_dir.filePath(QStringLiteral("tone.wav"));
    // Long enough to play on through any one test.
    QVERIFY(run(QStringLiteral("sox"), {"-n", "-r", "8000", "-c", "1", tone, "synth", "60", "sine", "440"}));
    for (const Track& track : kTracks) {
        QVERIFY(run(QStringLiteral("lame"), {"--quiet", "-b", "8", "--tt", QString::fromUtf8(track.title), "--ta",
                                             QString::fromUtf8(track.artist), tone,
                                             folder() + QLatin1Char('/') + QLatin1String(track.file)}));
    }
}

bool TestAppFind::startPlaying(PlayerProcess& player)
{
    if (!player.isValid() || !player.start({folder()}))
        return false;
    return player.waitForLine(QStringLiteral("initialization done")) >= 0 && player.waitForLine(captionLine(0)) >= 0
           && player.waitForLine(QStringLiteral("find index: tags of")) >= 0;
}

QString TestAppFind::mprisTitle(const PlayerProcess& player) const
{
    return runTool(QStringLiteral("playerctl"), {"-p", "velmorplayer", "metadata", "xesam:title"}, player.environment())
        .out;
}

void TestAppFind::firstStillPlays(PlayerProcess& player, int from)
{
    QCOMPARE(player.secondStart({QStringLiteral("--volume=50")}), 0);
    QVERIFY(player.waitForLine(QStringLiteral("50%"), from) >= 0);
    for (int other = 1; other < int(std::size(kTracks)); ++other)
        QCOMPARE(player.findLine(captionLine(other), from), -1);
    QCOMPARE(mprisTitle(player), QString::fromUtf8(kTracks[0].title));
}

void TestAppFind::popupPlays_data()
{
    QTest::addColumn<QString>("opener");   // a key for xdotool, or a command line of a second start
    QTest::addColumn<QString>("typed");    // as typed: other case, accents where the tags have none
    QTest::addColumn<QStringList>("moves"); // keys that choose among the results
    QTest::addColumn<int>("expected");     // the entry that plays
    QTest::addColumn<QString>("screenshot"); // where the screen is saved before Enter, in the build folder
    QTest::addColumn<QString>("scale");      // QT_SCALE_FACTOR of the player; empty: none

    QTest::newRow("hot key, title without its accents in capitals")
        << "key:KP_Divide" << "TRAUME" << QStringList() << 1 << QString() << QString();
    QTest::newRow("command word, accent typed where the tag has none")
        << "--cmd-find" << "crázy LOVE" << QStringList() << 0 << QString() << QString();
    QTest::newRow("every file matches: arrows choose the third")
        << "key:KP_Divide" << "TRACK" << QStringList{"Down", "Down"} << 2 << "find-popup.png" << QString();
    QTest::newRow("up from the first wraps to the last, tab goes on")
        << "--cmd-find" << "Track" << QStringList{"Up", "Tab"} << 0 << QString() << QString();
    QTest::newRow("artist with accents, shift+tab, at 200 %")
        << "key:KP_Divide" << "sigur rós" << QStringList{"shift+Tab"} << 2 << "find-popup-200.png" << "2";
}

void TestAppFind::popupPlays()
{
    QFETCH(QString, opener);
    QFETCH(QString, typed);
    QFETCH(QStringList, moves);
    QFETCH(int, expected);
    QFETCH(QString, screenshot);
    QFETCH(QString, scale);
    PlayerProcess player(QString::fromLocal8Bit(qgetenv("DISPLAY")));
    player.setEnvironment(QStringLiteral("QT_SCALE_FACTOR"), scale);
    QVERIFY2(startPlaying(player), qPrintable(outputTail(player)));
    const int from = player.lineCount();
    if (opener.startsWith(QLatin1String("key:")))
        QVERIFY(xdotool({QStringLiteral("key"), opener.mid(4)}));
    else
        QCOMPARE(player.secondStart({opener}), 0);
    QVERIFY2(player.waitForLine(QStringLiteral("find popup shown"), from) >= 0, qPrintable(outputTail(player)));
    // It takes the keyboard focus itself: the keys below go to whatever window has it.
    QVERIFY(QTest::qWaitFor(popupHasFocus, PlayerProcess::kTimeoutMs));
    QScreen* screen = QGuiApplication::primaryScreen();
    const QImage empty = screen->grabWindow(0).toImage();
    QVERIFY(xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("20"), typed}));
    for (const QString& move : moves)
        QVERIFY(xdotool({QStringLiteral("key"), move}));
    if (!screenshot.isEmpty()) {
        // The results follow the keys: once the screen shows them and holds still, it is saved for
        // people to look at.
        QImage shown;
        QVERIFY(QTest::qWaitFor([&] {
            const QImage before = shown;
            shown = screen->grabWindow(0).toImage();
            return shown != empty && shown == before;
        }, PlayerProcess::kTimeoutMs));
        QVERIFY(shown.save(QStringLiteral(VP_BUILD_DIR "/") + screenshot));
    }
    QVERIFY(xdotool({QStringLiteral("key"), QStringLiteral("Return")}));
    QVERIFY2(player.waitForLine(QStringLiteral("find popup: play %1").arg(expected), from) >= 0,
             qPrintable(outputTail(player)));
    if (expected != 0)
        QVERIFY2(player.waitForLine(captionLine(expected), from) >= 0, qPrintable(outputTail(player)));
    const QString title = QString::fromUtf8(kTracks[expected].title);
    QVERIFY2(QTest::qWaitFor([&] { return mprisTitle(player) == title; }, PlayerProcess::kTimeoutMs),
             qPrintable(mprisTitle(player)));
    QVERIFY(QTest::qWaitFor([] { return !popupVisible(); }, PlayerProcess::kTimeoutMs));
}

void TestAppFind::escapeChangesNothing()
{
    PlayerProcess player(QString::fromLocal8Bit(qgetenv("DISPLAY")));
    QVERIFY2(startPlaying(player), qPrintable(outputTail(player)));
    const int from = player.lineCount();
    QVERIFY(typeInPopup(QStringLiteral("kraftwerk")));
    const QString window = popupWindow();
    QVERIFY(outOfTaskBars(window.toUInt()));
    QVERIFY(xdotool({QStringLiteral("key"), QStringLiteral("Escape")}));
    QVERIFY(QTest::qWaitFor([] { return !popupVisible(); }, PlayerProcess::kTimeoutMs));
    // A line through the same channel after the keys: once it is done, the keys were too.
    firstStillPlays(player, from);
    QCOMPARE(player.findLine(QStringLiteral("find popup: "), from), -1);
}

void TestAppFind::clickPlays()
{
    PlayerProcess player(QString::fromLocal8Bit(qgetenv("DISPLAY")));
    QVERIFY2(startPlaying(player), qPrintable(outputTail(player)));
    const int from = player.lineCount();
    QVERIFY(typeInPopup(QStringLiteral("track")));
    // Where the rows are, the screen says: the chosen (first) row is the one band of the style's
    // highlight a row high. The click goes one row below it.
    const QString window = popupWindow();
    QVERIFY(!window.isEmpty());
    const QString geometry = runTool(QStringLiteral("xdotool"), {QStringLiteral("getwindowgeometry"), QStringLiteral("--shell"), window}).out;
    QMap<QString, int> values;
    for (const QString& line : geometry.split(QLatin1Char('\n')))
        values.insert(line.section(QLatin1Char('='), 0, 0), line.section(QLatin1Char('='), 1).toInt());
    // Between the caption and the length: no text breaks the band there.
    const int x = values.value(QStringLiteral("X")) + values.value(QStringLiteral("WIDTH")) * 3 / 5;
    const int top = values.value(QStringLiteral("Y"));
    const int bottom = top + values.value(QStringLiteral("HEIGHT"));
    int bandTop = -1;
    int bandBottom = -1;
    QVERIFY(QTest::qWaitFor([&] {
        const QImage screen = QGuiApplication::primaryScreen()->grabWindow(0).toImage();
        bandTop = bandBottom = -1;
        for (int y = top; y < bottom && y < screen.height(); ++y) {
            const bool highlight = QColor(screen.pixel(x, y)).hsvSaturation() > 100;
            if (highlight && bandTop < 0)
                bandTop = y;
            if (!highlight && bandTop >= 0) {
                // A thin line is the field's focus frame, not a row.
                if (y - bandTop >= 8) {
                    bandBottom = y;
                    break;
                }
                bandTop = -1;
            }
        }
        return bandTop >= 0 && bandBottom > bandTop;
    }, PlayerProcess::kTimeoutMs));
    const int below = bandBottom + (bandBottom - bandTop) / 2;
    QVERIFY(xdotool({QStringLiteral("mousemove"), QString::number(x), QString::number(below), QStringLiteral("click"),
                     QStringLiteral("1")}));
    QVERIFY2(player.waitForLine(QStringLiteral("find popup: play 1"), from) >= 0, qPrintable(outputTail(player)));
    QVERIFY2(player.waitForLine(captionLine(1), from) >= 0, qPrintable(outputTail(player)));
}

void TestAppFind::focusElsewhereCloses()
{
    PlayerProcess player(QString::fromLocal8Bit(qgetenv("DISPLAY")));
    QVERIFY2(startPlaying(player), qPrintable(outputTail(player)));
    const int from = player.lineCount();
    QVERIFY(typeInPopup(QStringLiteral("sigur")));
    // Another program's window takes the focus: the popup does not stay behind.
    QWidget other;
    other.setWindowTitle(QStringLiteral("another program"));
    other.resize(300, 200);
    other.show();
    other.activateWindow();
    QVERIFY(QTest::qWaitFor([] { return !popupVisible(); }, PlayerProcess::kTimeoutMs));
    firstStillPlays(player, from);
}

void TestAppFind::shiftEnterPlaysNext()
{
    PlayerProcess player(QString::fromLocal8Bit(qgetenv("DISPLAY")));
    QVERIFY2(startPlaying(player), qPrintable(outputTail(player)));
    const int from = player.lineCount();
    QVERIFY(typeInPopup(QStringLiteral("deja")));
    QVERIFY(xdotool({QStringLiteral("key"), QStringLiteral("shift+Return")}));
    QVERIFY2(player.waitForLine(QStringLiteral("find popup: enqueue 2"), from) >= 0, qPrintable(outputTail(player)));
    // What plays goes on; the next entry is the one enqueued, not the second.
    QCOMPARE(mprisTitle(player), QString::fromUtf8(kTracks[0].title));
    QCOMPARE(player.secondStart({QStringLiteral("--cmd-next")}), 0);
    QVERIFY2(player.waitForLine(captionLine(2), from) >= 0, qPrintable(outputTail(player)));
    QCOMPARE(player.findLine(captionLine(1), from), -1);
}

void TestAppFind::findOption_data()
{
    QTest::addColumn<QStringList>("arguments"); // of a second start
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<int>("plays");             // the entry that plays then; -1: what played goes on
    QTest::addColumn<QStringList>("output");    // lines the second start prints, in order; %1: the folder

    QTest::newRow("artist and title words, other case, no accents")
        << QStringList{"--find", "SIGUR", "deja"} << 0 << 2 << QStringList();
    QTest::newRow("words in either order, before the option")
        << QStringList{"traume", "--find", "kraftwerk"} << 0 << 1 << QStringList();
    QTest::newRow("nothing found: the sender says so")
        << QStringList{"--find", "nirvana"} << 1 << -1
        << QStringList{"velmorplayer: nothing in the playlist matches \"nirvana\""};
    QTest::newRow("every word must match")
        << QStringList{"--find", "sigur", "love"} << 1 << -1
        << QStringList{"velmorplayer: nothing in the playlist matches \"sigur love\""};
    QTest::newRow("list: index, caption, address; nothing changes")
        << QStringList{"--find", "track", "--list"} << 0 << -1
        << QStringList{"0\tBeyoncé - Crazy in Love\t%1/track1.mp3", "1\tKraftwerk - Straße der Träume\t%1/track2.mp3",
                       "2\tSigur Rós - Déjà Vu\t%1/track3.mp3"};
    QTest::newRow("list of nothing") << QStringList{"--list", "--find", "zzz"} << 1 << -1
                                     << QStringList{"velmorplayer: nothing in the playlist matches \"zzz\""};
    QTest::newRow("find without words") << QStringList{"--find"} << 2 << -1
                                        << QStringList{"velmorplayer: --find needs the words to look for"};
    QTest::newRow("list without find") << QStringList{"--list"} << 2 << -1
                                       << QStringList{"velmorplayer: unknown option \"--list\""};
}

void TestAppFind::findOption()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, exitCode);
    QFETCH(int, plays);
    QFETCH(QStringList, output);
    PlayerProcess player(QString::fromLocal8Bit(qgetenv("DISPLAY")));
    QVERIFY2(startPlaying(player), qPrintable(outputTail(player)));
    const int from = player.lineCount();
    QStringList printed;
    QCOMPARE(player.secondStart(arguments, &printed), exitCode);
    // The sender also hears that the running player passes over the test's --device=0, and says
    // what it does in a debug line.
    QStringList expected;
    for (const QString& line : output)
        expected << QString(line).replace(QLatin1String("%1"), folder());
    QStringList relevant;
    for (const QString& line : printed) {
        if (!line.contains(QLatin1String("--device=0")) && !line.isEmpty() && !line.startsWith(QLatin1String("Try "))
            && !line.startsWith(QLatin1String("passing parameters")))
            relevant << line;
    }
    QVERIFY2(relevant == expected, qPrintable(relevant.join(QLatin1Char('\n'))));
    if (plays >= 0) {
        QVERIFY2(player.waitForLine(captionLine(plays), from) >= 0, qPrintable(outputTail(player)));
        const QString title = QString::fromUtf8(kTracks[plays].title);
        QVERIFY2(QTest::qWaitFor([&] { return mprisTitle(player) == title; }, PlayerProcess::kTimeoutMs),
                 qPrintable(mprisTitle(player)));
        return;
    }
    // A line after it through the same channel: once that is done, so was this one.
    firstStillPlays(player, from);
}

void TestAppFind::findAtFirstStart()
{
    // The saved playlist comes back, and what --find names plays once its tags are read.
    PlayerProcess player(QString::fromLocal8Bit(qgetenv("DISPLAY")));
    QVERIFY2(startPlaying(player), qPrintable(outputTail(player)));
    QCOMPARE(player.quit(), 0);
    QVERIFY(player.start({QStringLiteral("--find"), QStringLiteral("sigur")}));
    QVERIFY2(player.waitForLine(QStringLiteral("find: play 2")) >= 0, qPrintable(outputTail(player)));
    QVERIFY2(player.waitForLine(captionLine(2)) >= 0, qPrintable(outputTail(player)));
    const QString title = QString::fromUtf8(kTracks[2].title);
    QVERIFY2(QTest::qWaitFor([&] { return mprisTitle(player) == title; }, PlayerProcess::kTimeoutMs),
             qPrintable(mprisTitle(player)));
}

void TestAppFind::tagCacheAtNextStart()
{
    // Without a display: the cache is the index's, whatever shows it.
    PlayerProcess player;
    QVERIFY(player.isValid());
    QVERIFY(player.start({folder()}));
    QVERIFY2(player.waitForLine(QStringLiteral("find index: tags of 3 files read, 0 from the cache")) >= 0,
             qPrintable(outputTail(player)));
    QCOMPARE(player.quit(), 0);
    const QFileInfo cache(player.dataFolder() + QStringLiteral("findtags"));
    QVERIFY(cache.isFile());
    QCOMPARE(cache.permissions() & 0x0077, QFileDevice::Permissions()); // nobody else's to read

    // Unchanged files: nothing is opened for their tags.
    QVERIFY(player.start({folder()}));
    QVERIFY2(player.waitForLine(QStringLiteral("find index: tags of 0 files read, 3 from the cache")) >= 0,
             qPrintable(outputTail(player)));
    QCOMPARE(player.quit(), 0);

    // A file whose tags changed (its size with them) is read again; the others still come from the cache.
    const QString changed = folder() + QStringLiteral("/track2.mp3");
    const QString copy = m_dir.filePath(QStringLiteral("track2.mp3"));
    QVERIFY(QFile::copy(changed, copy));
    QVERIFY(run(QStringLiteral("lame"), {"--quiet", "-b", "8", "--tt", "Autobahn", "--ta", "Kraftwerk",
                                         m_dir.filePath(QStringLiteral("tone.wav")), changed}));
    QVERIFY(player.start({folder()}));
    QVERIFY2(player.waitForLine(QStringLiteral("find index: tags of 1 files read, 2 from the cache")) >= 0,
             qPrintable(outputTail(player)));
    QCOMPARE(player.quit(), 0);
    QVERIFY(readFile(cache.filePath()).contains("Autobahn"));
    // The fixture as the other tests know it.
    QVERIFY(QFile::remove(changed));
    QVERIFY(QFile::rename(copy, changed));
}

VP_XVFB_DBUS_TEST_MAIN(TestAppFind)
#include "tst_appfind.moc"
