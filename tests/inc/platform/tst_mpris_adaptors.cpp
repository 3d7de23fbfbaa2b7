// The MPRIS2 adaptors on a private session bus, driven by the real client playerctl, with a small
// player of the test's own behind them: what the bus shows, what its requests reach, which changes
// are announced, and starting without a bus or with the name taken.
#include "dbusdaemon.h"
#include "platform/mpris.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QProcess>
#include <QSignalSpy>
#include <QtTest>

namespace {

// Set by main from the private daemon before QCoreApplication exists. initTestCase fails when it
// is empty, and the tests open their extra named connections to this address.
QString busAddress;

// Holds what the bus reads and records, in order, what the bus asked for.
struct TestPlayer : MprisPlayer {
    // Paused, so that playerctl takes the position as it is instead of reckoning on from it.
    Status m_status = Status::Paused;
    Track m_track;
    double m_volume = 0.25;
    bool m_shuffle = true;
    // This is the base for relative seeks: the row "5+" expects setPosition 17.5, and "20-"
    // expects setPosition 0.
    double m_position = 12.5;
    bool m_canSeek = true;
    // Each request that reaches the player appends one entry. The tests compare the whole list, so
    // both order and text matter: a double goes through arg, so 0.4 gives "0.4", and a bool
    // arrives as an int, so false gives "0".
    QStringList calls;
    // init sets this again after resetting the player, because the copy-assignment leaves it null.
    Mpris* mpris = nullptr; // told of jumps, as a player tells it

    TestPlayer()
    {
        // The index goes into the track id. The "track id" row expects .../track/3, and
        // quitAndStaleTrackRequests treats track/2 as an earlier track.
        m_track.index = 3;
        m_track.title = "Title";
        m_track.artist = "Artist";
        m_track.url = "file:///music/a%20b.mp3";
        // The length is in seconds, and playerctl reports it in microseconds: 61.5 becomes
        // 61500000.
        m_track.length = 61.5;
        m_track.album = "Record";
        m_track.albumArtist = "Band";
        m_track.trackNumber = 7;
        m_track.artUrl = "file:///cache/covers/ab12.jpg";
    }

    Status status() const override { return m_status; }
    Track track() const override { return m_track; }
    double volume() const override { return m_volume; }
    bool shuffle() const override { return m_shuffle; }
    double position() const override { return m_position; }
    bool canSeek() const override { return m_canSeek; }
    QStringList mimeTypes() const override { return {"audio/mpeg", "audio/x-wav"}; }

    void next() override { calls << "next"; }
    void previous() override { calls << "previous"; }
    void play() override { calls << "play"; }
    void pause() override { calls << "pause"; }
    void playPause() override { calls << "playPause"; }
    void stop() override { calls << "stop"; }
    void setPosition(double seconds) override
    {
        calls << QStringLiteral("setPosition %1").arg(seconds);
        m_position = seconds;
        // This reports a jump the way a real player would. changesAreAnnouncedOnce expects exactly
        // one Seeked signal, with 30000000, after "position 30".
        if (mpris)
            mpris->notifySeeked();
    }
    void setVolume(double volume) override
    {
        calls << QStringLiteral("setVolume %1").arg(volume);
        // Nothing is notified here, yet changesAreAnnouncedOnce still expects a Volume change
        // announced after "volume 0.75".
        m_volume = volume;
    }
    void setShuffle(bool on) override
    {
        calls << QStringLiteral("setShuffle %1").arg(on);
        m_shuffle = on;
    }
    void openUri(const QString& uri) override { calls << "openUri " + uri; }
    void quit() override { calls << "quit"; }
};

// The result of one playerctl run. Output and error are trimmed, so rows compare against bare text
// such as "Paused".
struct Run {
    int exitCode = -1;
    QString out;
    QString err;
};

// Runs playerctl for this player. The adaptors answer from this thread, so the event loop runs
// while it waits.
Run playerctl(const QStringList& arguments)
{
    // Registered so that QSignalSpy can record the ExitStatus argument of finished.
    qRegisterMetaType<QProcess::ExitStatus>();
    QProcess process;
    process.start("playerctl", QStringList{"-p", "velmorplayer"} + arguments);
    // The spy is made after start. finished can only be delivered once the event loop runs, and it
    // first runs inside wait.
    QSignalSpy finished(&process, QOverload<int, QProcess::ExitStatus>::of(&QProcess::finished));
    // On timeout the process is killed, and whatever exit code and output it left are returned, so
    // the caller's comparisons fail.
    if (!finished.wait(30000)) // hang guard
        process.kill();
    return {process.exitCode(), QString::fromUtf8(process.readAllStandardOutput()).trimmed(),
            QString::fromUtf8(process.readAllStandardError()).trimmed()};
}

// Watches the player's signals from a connection of its own, as a desktop widget would.
class Watcher : public QObject
{
    Q_OBJECT

public:
    // Holds one entry per PropertiesChanged signal on the Player interface, each containing only
    // the properties that signal carried. Counting the entries shows that a notification with
    // nothing new sent nothing.
    QList<QVariantMap> changes;
    // Seeked positions, in microseconds.
    QList<qlonglong> seeks;

public slots:
    void onPropertiesChanged(const QString& interface, const QVariantMap& changed, const QStringList&)
    {
        // Property signals of other interfaces are dropped so they do not affect the count.
        if (interface == "org.mpris.MediaPlayer2.Player")
            changes << changed;
    }
    void onSeeked(qlonglong position) { seeks << position; }
};

} // namespace

class TestMprisAdaptors : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();

    void propertiesAsAClientReadsThem_data();
    void propertiesAsAClientReadsThem();
    void requestsReachThePlayer_data();
    void requestsReachThePlayer();
    void quitAndStaleTrackRequests();
    void changesAreAnnouncedOnce();
    void followModeSeesATitleChange();
    void recordKeysOnlyWhenKnown();
    void noBusAndTakenName();

private:
    Mpris* m_mpris = nullptr;
    // The raw pointer is taken before the unique_ptr moves into Mpris. It stays valid only while
    // m_mpris lives.
    TestPlayer* m_player = nullptr; // owned by m_mpris
};

void TestMprisAdaptors::initTestCase()
{
    QVERIFY2(!busAddress.isEmpty(), "no private D-Bus daemon");
    QVERIFY2(!QStandardPaths::findExecutable("playerctl").isEmpty(),
             "playerctl is missing: run scripts/install-deps.sh");
    auto player = std::make_unique<TestPlayer>();
    m_player = player.get();
    m_mpris = new Mpris(std::move(player), this);
    QString problem;
    // The session bus here is the private daemon that main set up. problem receives the reason if
    // start fails.
    QVERIFY2(m_mpris->start(QDBusConnection::sessionBus(), &problem), qPrintable(problem));
}

void TestMprisAdaptors::cleanupTestCase()
{
    // m_mpris also has this test object as parent. Deleting it here frees it, and with it the
    // player, before the test object goes.
    delete m_mpris;
}

void TestMprisAdaptors::init()
{
    *m_player = TestPlayer();
    m_player->mpris = m_mpris;
    // A repeated notifyChanged with nothing new sends nothing, so this call makes the reset values
    // the baseline that the next test's announcements compare against.
    m_mpris->notifyChanged();
}

void TestMprisAdaptors::propertiesAsAClientReadsThem_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("output");

    QTest::newRow("status") << QStringList{"status"} << "Paused";
    QTest::newRow("artist and title") << QStringList{"metadata", "--format", "{{artist}} - {{title}}"}
                                      << "Artist - Title";
    // 61.5 s × 1,000,000 = 61500000.
    QTest::newRow("length in microseconds") << QStringList{"metadata", "mpris:length"} << "61500000";
    QTest::newRow("url") << QStringList{"metadata", "xesam:url"} << "file:///music/a%20b.mp3";
    // playerctl prints the object path in quotes.
    QTest::newRow("track id") << QStringList{"metadata", "mpris:trackid"} << "'/org/velmorplayer/track/3'";
    QTest::newRow("album") << QStringList{"metadata", "album"} << "Record";
    QTest::newRow("album artist") << QStringList{"metadata", "xesam:albumArtist"} << "Band";
    QTest::newRow("track number") << QStringList{"metadata", "xesam:trackNumber"} << "7";
    QTest::newRow("art") << QStringList{"metadata", "mpris:artUrl"} << "file:///cache/covers/ab12.jpg";
    // playerctl prints doubles with six decimals.
    QTest::newRow("volume") << QStringList{"volume"} << "0.250000";
    QTest::newRow("position in seconds") << QStringList{"position"} << "12.500000";
    QTest::newRow("shuffle") << QStringList{"shuffle"} << "On";
    // TestPlayer has no loop setting. The value is fixed, and the "loop is read-only" row expects
    // setting it to fail.
    QTest::newRow("the list wraps") << QStringList{"loop"} << "Playlist";
}

void TestMprisAdaptors::propertiesAsAClientReadsThem()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, output);
    const Run run = playerctl(arguments);
    QCOMPARE(run.err, QString());
    QCOMPARE(run.out, output);
    QCOMPARE(run.exitCode, 0);
    // Reading properties must not reach any player action.
    QCOMPARE(m_player->calls, QStringList());
}

void TestMprisAdaptors::requestsReachThePlayer_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<bool>("canSeek");
    QTest::addColumn<QStringList>("calls");
    QTest::addColumn<bool>("succeeds");

    QTest::newRow("next") << QStringList{"next"} << true << QStringList{"next"} << true;
    QTest::newRow("previous") << QStringList{"previous"} << true << QStringList{"previous"} << true;
    QTest::newRow("play") << QStringList{"play"} << true << QStringList{"play"} << true;
    QTest::newRow("pause") << QStringList{"pause"} << true << QStringList{"pause"} << true;
    QTest::newRow("play-pause") << QStringList{"play-pause"} << true << QStringList{"playPause"} << true;
    QTest::newRow("stop") << QStringList{"stop"} << true << QStringList{"stop"} << true;
    QTest::newRow("volume") << QStringList{"volume", "0.4"} << true << QStringList{"setVolume 0.4"} << true;
    // A volume above 1 reaches the player as 1.
    QTest::newRow("volume above 1") << QStringList{"volume", "1.5"} << true << QStringList{"setVolume 1"}
                                    << true;
    QTest::newRow("shuffle off") << QStringList{"shuffle", "Off"} << true << QStringList{"setShuffle 0"}
                                 << true;
    QTest::newRow("position") << QStringList{"position", "10"} << true << QStringList{"setPosition 10"}
                              << true;
    QTest::newRow("forward") << QStringList{"position", "5+"} << true << QStringList{"setPosition 17.5"}
                             << true;
    // 12.5 − 20 would be negative, so the player is expected to receive 0.
    QTest::newRow("back beyond the start")
        << QStringList{"position", "20-"} << true << QStringList{"setPosition 0"} << true;
    // With canSeek false, no call reaches the player and playerctl exits non-zero.
    QTest::newRow("position of a stream") << QStringList{"position", "10"} << false << QStringList() << false;
    QTest::newRow("open a file address") << QStringList{"open", "file:///tmp/a%20b.mp3"} << true
                                         << QStringList{"openUri /tmp/a b.mp3"} << true;
    QTest::newRow("open an internet address") << QStringList{"open", "https://radio.example/live"} << true
                                              << QStringList{"openUri https://radio.example/live"} << true;
    QTest::newRow("open another scheme") << QStringList{"open", "ftp://host/a.mp3"} << true << QStringList()
                                         << false;
    // A file address without a path after the scheme is refused, just like an unsupported scheme.
    QTest::newRow("open a relative file address") << QStringList{"open", "file:--cmd-quit"} << true
                                                  << QStringList() << false;
    QTest::newRow("loop is read-only") << QStringList{"loop", "None"} << true << QStringList() << false;
}

void TestMprisAdaptors::requestsReachThePlayer()
{
    QFETCH(QStringList, arguments);
    QFETCH(bool, canSeek);
    QFETCH(QStringList, calls);
    QFETCH(bool, succeeds);
    // Set before the run. init puts it back to true for the next row.
    m_player->m_canSeek = canSeek;
    const Run run = playerctl(arguments);
    QCOMPARE(m_player->calls, calls);
    QVERIFY2((run.exitCode == 0) == succeeds, qPrintable(run.err));
}

void TestMprisAdaptors::quitAndStaleTrackRequests()
{
    // A connection of its own, so that the calls come from a bus client other than the service's.
    QDBusConnection client = QDBusConnection::connectToBus(busAddress, "client");
    auto call = [&](const QString& interface, const QString& method, const QVariantList& arguments) {
        QDBusMessage message =
            QDBusMessage::createMethodCall(Mpris::kServiceName, Mpris::kObjectPath, interface, method);
        message.setArguments(arguments);
        // The call is made asynchronously and the spy's wait runs the event loop, so the service
        // in this thread can answer.
        QDBusPendingCallWatcher watcher(client.asyncCall(message));
        QSignalSpy finished(&watcher, &QDBusPendingCallWatcher::finished);
        QVERIFY(finished.wait(30000));
        QVERIFY2(!watcher.isError(), qPrintable(watcher.error().message()));
    };
    const QString player = "org.mpris.MediaPlayer2.Player";
    const auto at = [](const QString& trackPath, qlonglong microseconds) {
        // SetPosition takes a track object path and a position in microseconds.
        return QVariantList{QVariant::fromValue(QDBusObjectPath(trackPath)), microseconds};
    };
    call(player, "SetPosition", at("/org/velmorplayer/track/2", 1000000)); // an earlier track
    call(player, "SetPosition", at("/org/velmorplayer/track/3", -1));      // before the start
    // Both calls above returned without an error reply, yet neither reached the player.
    QCOMPARE(m_player->calls, QStringList());
    // 2500000 µs becomes setPosition 2.5.
    call(player, "SetPosition", at("/org/velmorplayer/track/3", 2500000));
    // Quit belongs to the root interface, not the Player interface.
    call("org.mpris.MediaPlayer2", "Quit", {});
    QCOMPARE(m_player->calls, QStringList({"setPosition 2.5", "quit"}));
    QDBusConnection::disconnectFromBus("client");
}

void TestMprisAdaptors::changesAreAnnouncedOnce()
{
    QDBusConnection listener = QDBusConnection::connectToBus(busAddress, "listener");
    Watcher watcher;
    // A separate connection, so the signals are received as an outside client would see them.
    QVERIFY(listener.connect(Mpris::kServiceName, Mpris::kObjectPath, "org.freedesktop.DBus.Properties",
                             "PropertiesChanged", &watcher,
                             SLOT(onPropertiesChanged(QString, QVariantMap, QStringList))));
    QVERIFY(listener.connect(Mpris::kServiceName, Mpris::kObjectPath, "org.mpris.MediaPlayer2.Player",
                             "Seeked", &watcher, SLOT(onSeeked(qlonglong))));
    // The match rules are in place once a call on that connection has come back.
    QVERIFY(playerctl({"status"}).exitCode == 0);

    m_player->m_status = MprisPlayer::Status::Playing;
    m_mpris->notifyChanged();
    m_mpris->notifyChanged(); // nothing new: nothing sent
    m_player->m_volume = 0.5;
    m_player->m_shuffle = false;
    m_mpris->notifyChanged();
    // Exactly two signals are expected: one for the status, and a single one carrying both Volume
    // and Shuffle from the third notification.
    QTRY_COMPARE_WITH_TIMEOUT(watcher.changes.size(), 2, 30000);
    QCOMPARE(watcher.changes[0], QVariantMap({{"PlaybackStatus", "Playing"}}));
    QCOMPARE(watcher.changes[1], QVariantMap({{"Volume", 0.5}, {"Shuffle", false}}));

    // A seek is a jump, announced as such; the volume set through the bus is a change.
    QCOMPARE(playerctl({"position", "30"}).exitCode, 0);
    // 30 s becomes 30000000 µs.
    QTRY_COMPARE_WITH_TIMEOUT(watcher.seeks, QList<qlonglong>({30000000}), 30000);
    QCOMPARE(playerctl({"volume", "0.75"}).exitCode, 0);
    QTRY_COMPARE_WITH_TIMEOUT(watcher.changes.size(), 3, 30000);
    // Only Volume is expected, because status and shuffle have not changed since the last
    // announcement.
    QCOMPARE(watcher.changes[2], QVariantMap({{"Volume", 0.75}}));
    QDBusConnection::disconnectFromBus("listener");
}

void TestMprisAdaptors::followModeSeesATitleChange()
{
    QProcess follow;
    // With -F, playerctl keeps running and prints a line for each metadata change, starting with
    // the current one.
    follow.start("playerctl", {"-p", "velmorplayer", "-F", "metadata", "--format", "{{artist}} - {{title}}"});
    QVERIFY(follow.waitForStarted());
    QStringList lines;
    // The lambda captures follow and lines by reference. The process is killed and waited on
    // before they go out of scope.
    connect(&follow, &QProcess::readyReadStandardOutput, this, [&] {
        while (follow.canReadLine())
            lines << QString::fromUtf8(follow.readLine()).trimmed();
    });
    QTRY_COMPARE_WITH_TIMEOUT(lines, QStringList({"Artist - Title"}), 30000);

    // Both the index and the title change, so the metadata carries a new track id as well as the
    // new title.
    m_player->m_track.index = 4;
    m_player->m_track.title = "Next one";
    m_mpris->notifyChanged();
    QTRY_COMPARE_WITH_TIMEOUT(lines, QStringList({"Artist - Title", "Artist - Next one"}), 30000);
    follow.kill();
    follow.waitForFinished();
}

void TestMprisAdaptors::recordKeysOnlyWhenKnown()
{
    // Clients read the track number as an int32 and the album artists as a list of strings.
    QDBusConnection reader = QDBusConnection::connectToBus(busAddress, "record-reader");
    QDBusMessage call = QDBusMessage::createMethodCall(Mpris::kServiceName, Mpris::kObjectPath,
                                                       "org.freedesktop.DBus.Properties", "Get");
    call << QString("org.mpris.MediaPlayer2.Player") << QString("Metadata");
    // The service answers from this thread: wait with its events running.
    const QDBusMessage reply = reader.call(call, QDBus::BlockWithGui, 30000);
    // Get returns a variant wrapping the a{sv} map, which arrives as an unparsed QDBusArgument.
    const QDBusArgument argument = reply.arguments().value(0).value<QDBusVariant>().variant().value<QDBusArgument>();
    QVariantMap metadata;
    argument >> metadata;
    QDBusConnection::disconnectFromBus("record-reader");
    // The type must be exactly a 32-bit int, not merely some integer type.
    QCOMPARE(metadata.value("xesam:trackNumber").userType(), int(QMetaType::Int));
    QCOMPARE(metadata.value("xesam:albumArtist").toStringList(), QStringList{"Band"});

    // A track that says nothing of its record (a station) has none of the keys: no stale art.
    MprisPlayer::Track bare = m_player->m_track;
    bare.album.clear();
    bare.albumArtist.clear();
    bare.trackNumber = 0;
    bare.artUrl.clear();
    // Mpris::metadata builds the map straight from a track, without going through the bus.
    const QVariantMap keys = Mpris::metadata(bare);
    for (const char* key : {"xesam:album", "xesam:albumArtist", "xesam:trackNumber", "mpris:artUrl"})
        QVERIFY2(!keys.contains(key), key);
    // Only the art changed: that is a change of the metadata, announced.
    QVERIFY(!(bare == m_player->m_track));
}

void TestMprisAdaptors::noBusAndTakenName()
{
    QString problem;
    Mpris withoutBus(std::make_unique<TestPlayer>());
    // start on a connection to a socket path that does not exist must fail and give a reason.
    QVERIFY(!withoutBus.start(QDBusConnection::connectToBus(QString("unix:path=/nonexistent"), "none"),
                              &problem));
    QVERIFY2(problem.startsWith("no D-Bus session bus"), qPrintable(problem));
    withoutBus.notifyChanged(); // harmless without a bus
    QDBusConnection::disconnectFromBus("none");

    // A second connection to the same private bus, where the name is already owned by m_mpris.
    QDBusConnection other = QDBusConnection::connectToBus(busAddress, "second");
    {
        // Scoped, so that second is destroyed before its connection is dropped.
        Mpris second(std::make_unique<TestPlayer>());
        QVERIFY(!second.start(other, &problem));
        QCOMPARE(problem, QString("the name org.mpris.MediaPlayer2.velmorplayer is taken on the bus"));
    }
    QDBusConnection::disconnectFromBus("second");
    // The first one is untouched by the attempt.
    QCOMPARE(playerctl({"status"}).out, QString("Paused"));
}

int main(int argc, char** argv)
{
    // The bus must be there before Qt first looks for a session bus; playerctl inherits it.
    DBusDaemon bus;
    // This only warns. The run goes on, and initTestCase then checks busAddress.
    if (!bus.isRunning())
        qWarning("No private D-Bus daemon: %s", qPrintable(bus.errorString()));
    bus.makeSessionBus();
    busAddress = bus.address();

    QCoreApplication app(argc, argv);
    TestMprisAdaptors test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_mpris_adaptors.moc"
