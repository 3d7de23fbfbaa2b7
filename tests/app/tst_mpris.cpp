// The player on MPRIS2 end to end: build/bin/velmorplayer on a private session bus of each test,
// driven and read by the real client playerctl (and dbus-send for Quit, which playerctl lacks),
// observed through what device 0 would have played, its debug output and its saved state.
#include "dbusdaemon.h"
#include "httptestserver.h"
#include "playerprocess.h"
#include "soundtestsupport.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QtTest>

#include <memory>

namespace {

struct Run {
    int exitCode = -1;
    QString out;
    QString err;
};

constexpr int kChannels = 2;     // the device's
constexpr int kRate = 44100;     // the device's

// Bytes of one frame of the capture (its header's block size); 0 while there is no header.
int frameBytes(const QString& capture)
{
    QFile file(capture);
    const QByteArray header = file.open(QIODevice::ReadOnly) ? file.read(44) : QByteArray();
    return header.size() < 44 ? 0 : quint8(header[32]) | quint8(header[33]) << 8;
}

// The tone of a tenth of a second of the capture, in Hz, from the rising zero crossings of its first
// channel: the tenth that starts `seconds` into the data, or (below 0) the last one. 0 for silence,
// -1 when the capture does not hold that tenth yet.
double heardFrequency(const QString& capture, double seconds = -1)
{
    const int frames = kRate / 10;
    const int perFrame = frameBytes(capture);
    const qint64 bytes = SoundTest::capturedBytes(capture);
    if (perFrame == 0 || bytes < 0)
        return -1;
    const qint64 from = seconds < 0 ? bytes - qint64(frames) * perFrame : qint64(seconds * kRate) * perFrame;
    QVector<float> samples;
    if (from < 0 || !SoundTest::capturedSamples(capture, &samples, from) || samples.size() < frames * kChannels)
        return -1;
    int crossings = 0;
    float peak = 0;
    for (int i = kChannels; i < frames * kChannels; i += kChannels) {
        crossings += samples[i - kChannels] < 0 && samples[i] >= 0;
        peak = std::max(peak, std::abs(samples[i]));
    }
    return peak < 0.01f ? 0 : crossings * 10.0;
}

// Seconds of sound the capture holds.
double heardSeconds(const QString& capture)
{
    const int perFrame = frameBytes(capture);
    return perFrame == 0 ? 0 : double(SoundTest::capturedBytes(capture)) / perFrame / kRate;
}

bool closeTo(double heard, double expected)
{
    return qAbs(heard - expected) <= 30;
}

// The first tone the capture holds (silence before it skipped); -1 when none came in time.
double firstTone(const QString& capture)
{
    double tone = -1;
    // Timing out leaves tone at -1.
    (void)QTest::qWaitFor(
        [&] {
            for (double seconds = 0;; seconds += 0.1) {
                const double heard = heardFrequency(capture, seconds);
                if (heard < 0)
                    return false;
                if (heard > 0) {
                    tone = heard;
                    return true;
                }
            }
        },
        PlayerProcess::kTimeoutMs);
    return tone;
}

// Moves the file's modification time an hour back: same size and bytes, another file for all that.
bool touch(const QString& path)
{
    QFile file(path);
    const QDateTime modified = QFileInfo(path).lastModified();
    return file.open(QIODevice::ReadWrite)
           && file.setFileTime(modified.addSecs(-3600), QFileDevice::FileModificationTime);
}

// Every PropertiesChanged of the player's interface, as a desktop widget receives them: the playback
// status and the title each carried ("" when the signal did not carry it).
class Announcements : public QObject
{
    Q_OBJECT

public:
    struct Change {
        QString status;
        QString title;
        bool hasMetadata = false;
    };
    QList<Change> changes;

    bool listen(const QString& busAddress)
    {
        m_bus = QDBusConnection::connectToBus(busAddress, QStringLiteral("announcements"));
        return m_bus.connect(QString(), QStringLiteral("/org/mpris/MediaPlayer2"),
                             QStringLiteral("org.freedesktop.DBus.Properties"),
                             QStringLiteral("PropertiesChanged"), this,
                             SLOT(onPropertiesChanged(QString, QVariantMap, QStringList)));
    }
    // Once this returns, every signal the player sent before answering it has been received: the
    // bus keeps one sender's messages in order.
    bool sync()
    {
        QDBusMessage get = QDBusMessage::createMethodCall(
            QStringLiteral("org.mpris.MediaPlayer2.velmorplayer"), QStringLiteral("/org/mpris/MediaPlayer2"),
            QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
        get << QStringLiteral("org.mpris.MediaPlayer2.Player") << QStringLiteral("PlaybackStatus");
        const QDBusMessage reply = m_bus.call(get, QDBus::BlockWithGui, PlayerProcess::kTimeoutMs);
        QCoreApplication::processEvents();
        return reply.type() == QDBusMessage::ReplyMessage;
    }
    ~Announcements() override { QDBusConnection::disconnectFromBus(QStringLiteral("announcements")); }

private slots:
    void onPropertiesChanged(const QString& interface, const QVariantMap& changed, const QStringList&)
    {
        if (interface != QLatin1String("org.mpris.MediaPlayer2.Player"))
            return;
        Change change;
        change.status = changed.value(QStringLiteral("PlaybackStatus")).toString();
        if (changed.contains(QStringLiteral("Metadata"))) {
            change.hasMetadata = true;
            QVariantMap metadata;
            changed.value(QStringLiteral("Metadata")).value<QDBusArgument>() >> metadata;
            change.title = metadata.value(QStringLiteral("xesam:title")).toString();
        }
        changes << change;
    }

private:
    QDBusConnection m_bus{QString()};
};

} // namespace

class TestMpris : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void identityAndWhatItOpens();
    void metadataAndPositionOfTheEntry_data();
    void metadataAndPositionOfTheEntry();
    void recordAndCoverOfEachEntry();
    void controlsChangeWhatIsHeard();
    void volumeAndShuffleAreSavedByQuit();
    void changesAreFollowedWithoutPolling();
    void forwardedVolumeShowsEverywhere();
    void trackChangesKeepPlaying_data();
    void trackChangesKeepPlaying();
    void openUri_data();
    void openUri();
    void openUriOfNothingKeepsPlaylist();
    void streamIsAnEntryOfThePlaylist();
    void streamsNameStationArtistAndTitle();
    void droppedStreamSaysReconnecting();
    void runsWithoutASessionBus();
    void restartResumesInsideTheEntry_data();
    void restartResumesInsideTheEntry();
    void placeIsSavedWhilePlaying();

private:
    QString fixture(const QString& name) const { return m_fixtures.filePath(name); }
    // Starts the player on this test's bus, capturing what it plays, and waits for its start-up.
    void startPlayer(const QStringList& arguments);
    Run playerctl(const QStringList& arguments);
    // Waits until a tenth of a second of the capture from `seconds` on is `hertz` (0: silence),
    // so a short tone counts however late the test looks; false after the hang guard.
    bool waitForTone(double hertz, double seconds = 0) { return waitForTone(QVector<double>{hertz}, seconds); }
    // The same for any of `tones`.
    bool waitForTone(const QVector<double>& tones, double seconds);
    double heardSoFar() const { return heardSeconds(m_work->filePath("heard.wav")); }
    QString dump() const { return m_player->lines().join('\n'); }

    QTemporaryDir m_fixtures;
    std::unique_ptr<DBusDaemon> m_bus;
    std::unique_ptr<QTemporaryDir> m_work;
    std::unique_ptr<PlayerProcess> m_player;
};

void TestMpris::initTestCase()
{
    QVERIFY2(!QStandardPaths::findExecutable("playerctl").isEmpty(),
             "playerctl is missing: run scripts/install-deps.sh");
    using SoundTest::run;
    // Tagged MP3s told apart by their tone; alpha starts with a second of another tone, so that
    // playing it from its start can be heard.
    const auto tone = [&](const QString& wav, double seconds, int hertz) {
        return run("sox", {"-n", "-r", "44100", "-c", "1", "-b", "16", fixture(wav), "synth",
                           QString::number(seconds), "sine", QString::number(hertz)});
    };
    const auto mp3 = [&](const QString& wav, const QString& mp3, const QString& title) {
        return run("lame", {"--quiet", "--tt", title, "--ta", "Ann", fixture(wav), fixture(mp3)});
    };
    QVERIFY(tone("intro.wav", 3, 440) && tone("rest.wav", 57, 660));
    QVERIFY(run("sox", {fixture("intro.wav"), fixture("rest.wav"), fixture("alpha.wav")}));
    QVERIFY(tone("beta.wav", 60, 880) && tone("gamma.wav", 60, 1320));
    QVERIFY(mp3("alpha.wav", "alpha.mp3", "Alpha") && mp3("beta.wav", "beta.mp3", "Beta")
            && mp3("gamma.wav", "gamma track.mp3", "Gamma"));
    // alpha's sound again under the name of a sheet whose second track starts inside the intro, a
    // second before the rest's tone.
    QVERIFY(QFile::copy(fixture("alpha.wav"), fixture("song.wav")));
    QFile intro(fixture("song.cue"));
    QVERIFY(intro.open(QIODevice::WriteOnly));
    intro.write("FILE \"song.wav\" WAVE\n"
                "  TRACK 01 AUDIO\n    TITLE \"Count-in\"\n    INDEX 01 00:00:00\n"
                "  TRACK 02 AUDIO\n    TITLE \"Song\"\n    INDEX 01 00:02:00\n");
    intro.close();
    // Short tracks that end by themselves, joined without a gap.
    QVERIFY(tone("one.wav", 1.5, 440) && tone("two.wav", 1.5, 880));
    QVERIFY(mp3("one.wav", "one.mp3", "One") && mp3("two.wav", "two.mp3", "Two"));
    QFile damaged(fixture("damaged.mp3"));
    QVERIFY(damaged.open(QIODevice::WriteOnly) && damaged.write(QByteArray(4096, '\x5a')) == 4096);
    damaged.close();
    QVERIFY(QDir(fixture("")).mkpath("folders/a") && QDir(fixture("")).mkpath("folders/b"));
    QVERIFY(QFile::copy(fixture("alpha.mp3"), fixture("folders/a/alpha.mp3"))
            && QFile::copy(fixture("beta.mp3"), fixture("folders/b/beta.mp3")));
    QFile cue(fixture("rest.cue"));
    QVERIFY(cue.open(QIODevice::WriteOnly));
    cue.write("PERFORMER \"Band\"\nFILE \"rest.wav\" WAVE\n"
              "  TRACK 01 AUDIO\n    TITLE \"Opening\"\n    INDEX 01 00:00:00\n"
              "  TRACK 02 AUDIO\n    TITLE \"Main\"\n    INDEX 01 00:20:00\n");
}

void TestMpris::init()
{
    m_bus = std::make_unique<DBusDaemon>();
    QVERIFY2(m_bus->isRunning(), qPrintable(m_bus->errorString()));
    m_work = std::make_unique<QTemporaryDir>();
    m_player = std::make_unique<PlayerProcess>();
    QVERIFY2(m_player->isValid(), qPrintable(m_player->errorString()));
    m_player->setEnvironment("DBUS_SESSION_BUS_ADDRESS", m_bus->address());
    m_player->setCapture(m_work->filePath("heard.wav"));
}

void TestMpris::cleanup()
{
    m_player.reset(); // quits a player still running
    m_bus.reset();
    m_work.reset();
}

void TestMpris::startPlayer(const QStringList& arguments)
{
    QVERIFY(m_player->start(arguments));
    QVERIFY2(m_player->waitForLine("initialization done") >= 0, qPrintable(dump()));
}

Run TestMpris::playerctl(const QStringList& arguments)
{
    QProcess process;
    process.setProcessEnvironment(m_player->environment());
    process.start("playerctl", QStringList{"-p", "velmorplayer"} + arguments);
    if (!process.waitForFinished(PlayerProcess::kTimeoutMs)) // hang guard
        process.kill();
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
            QString::fromUtf8(process.readAllStandardOutput()).trimmed(),
            QString::fromUtf8(process.readAllStandardError()).trimmed()};
}

bool TestMpris::waitForTone(const QVector<double>& tones, double seconds)
{
    const QString capture = m_work->filePath("heard.wav");
    return QTest::qWaitFor(
        [&] {
            // Each tenth is looked at once, as soon as the capture holds it.
            for (double heard; (heard = heardFrequency(capture, seconds)) >= 0; seconds += 0.1) {
                for (double hertz : tones) {
                    if (closeTo(heard, hertz))
                        return true;
                }
            }
            return false;
        },
        PlayerProcess::kTimeoutMs);
}

void TestMpris::identityAndWhatItOpens()
{
    startPlayer({fixture("alpha.mp3")});
    QDBusConnection bus = QDBusConnection::connectToBus(m_bus->address(), "reader");
    const auto get = [&](const char* interface, const char* property) {
        QDBusMessage call = QDBusMessage::createMethodCall("org.mpris.MediaPlayer2.velmorplayer",
                                                           "/org/mpris/MediaPlayer2",
                                                           "org.freedesktop.DBus.Properties", "Get");
        call << QString("org.mpris.MediaPlayer2") + interface << QString(property);
        const QDBusMessage reply = bus.call(call, QDBus::Block, PlayerProcess::kTimeoutMs);
        return reply.arguments().value(0).value<QDBusVariant>().variant();
    };
    struct Row {
        const char* interface;
        const char* property;
        QVariant value;
    };
    const Row rows[] = {
        {"", "Identity", "Velmor Player"},
        {"", "DesktopEntry", VP_APP_ID},
        {"", "CanQuit", true},
        {"", "CanRaise", false},
        {"", "HasTrackList", false},
        {"", "SupportedUriSchemes", QStringList({"file", "http", "https"})},
        {".Player", "LoopStatus", "Playlist"},
        {".Player", "Rate", 1.0},
        {".Player", "CanGoNext", true},
        {".Player", "CanControl", true},
        {".Player", "CanSeek", true},
    };
    for (const Row& row : rows)
        QVERIFY2(get(row.interface, row.property) == row.value, row.property);
    // Built-in formats, modules and the FFmpeg plugin's.
    const QStringList types = get("", "SupportedMimeTypes").toStringList();
    for (const char* type : {"audio/mpeg", "audio/x-wav", "audio/x-it", "audio/flac"})
        QVERIFY2(types.contains(type), qPrintable(types.join(' ')));
    QDBusConnection::disconnectFromBus("reader");
}

void TestMpris::metadataAndPositionOfTheEntry_data()
{
    QTest::addColumn<QString>("entry");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<double>("seconds");
    QTest::addColumn<QString>("url");

    QTest::newRow("tagged file") << "alpha.mp3" << "Ann - Alpha" << 60.0 << "alpha.mp3";
    QTest::newRow("CUE track: its own bounds") << "rest.cue:1" << "Band - Main" << 37.0 << "rest.wav";
}

void TestMpris::metadataAndPositionOfTheEntry()
{
    QFETCH(QString, entry);
    QFETCH(QString, caption);
    QFETCH(double, seconds);
    QFETCH(QString, url);
    startPlayer({fixture(entry)});

    const Run metadata = playerctl({"metadata", "--format", "{{artist}} - {{title}}|{{mpris:length}}|{{xesam:url}}"});
    const QStringList fields = metadata.out.split('|');
    QCOMPARE(fields.size(), 3);
    QVERIFY2(fields[0] == caption, qPrintable(dump()));
    QVERIFY2(qAbs(fields[1].toLongLong() - seconds * 1e6) < 0.05e6, qPrintable(fields[1]));
    QCOMPARE(fields[2], QUrl::fromLocalFile(fixture(url)).toString(QUrl::FullyEncoded));
    QCOMPARE(playerctl({"status"}).out, QString("Playing"));

    // Paused, the position stands still: 10 s into the entry, for a CUE track from its start.
    QCOMPARE(playerctl({"pause"}).exitCode, 0);
    QCOMPARE(playerctl({"position", "10"}).exitCode, 0);
    QCOMPARE(playerctl({"position"}).out.toDouble(), 10.0);
    QCOMPARE(playerctl({"status"}).out, QString("Paused"));
}

void TestMpris::recordAndCoverOfEachEntry()
{
    using SoundTest::run;
    const auto image = [&](const QString& name, const char* color) {
        return run("ffmpeg", {"-v", "error", "-y", "-f", "lavfi", "-i", QString("color=c=%1:s=20x12").arg(color),
                              "-frames:v", "1", fixture(name)});
    };
    QVERIFY(image("red.jpg", "red") && image("green.png", "green") && image("blue.jpg", "blue"));
    for (const char* folder : {"flac", "plain", "bare", "v1", "live"})
        QVERIFY(QDir(fixture(folder)).mkpath("."));
    QVERIFY(run("lame", {"--quiet", "--tt", "Tagged", "--tl", "Record", "--tn", "2/9", "--tv", "TPE2=Band", "--ti",
                         fixture("red.jpg"), fixture("beta.wav"), fixture("record.mp3")}));
    QVERIFY(run("flac", {"-s", "-T", "TITLE=Lossless", "-T", "ALBUM=Other Record", "-T", "TRACKNUMBER=5", "-T",
                         "ALBUMARTIST=Other Band", "--picture=3|image/png|||" + fixture("green.png"), "-o",
                         fixture("flac/record.flac"), fixture("gamma.wav")}));
    QVERIFY(run("lame", {"--quiet", fixture("beta.wav"), fixture("plain/tone.mp3")}));
    QVERIFY(QFile::copy(fixture("blue.jpg"), fixture("plain/cover.jpg")));
    QVERIFY(run("lame", {"--quiet", fixture("beta.wav"), fixture("bare/bare.mp3")}));
    QVERIFY(run("lame", {"--quiet", "--id3v1-only", "--tt", "Old", "--tl", "Old Record", "--tn", "7",
                         fixture("beta.wav"), fixture("v1/old.mp3")}));
    // A sheet plays the audio file of its own base name.
    QVERIFY(QFile::copy(fixture("rest.wav"), fixture("live/live.wav")));
    QFile cue(fixture("live/live.cue"));
    QVERIFY(cue.open(QIODevice::WriteOnly));
    cue.write("PERFORMER \"Band\"\nTITLE \"Live Record\"\nFILE \"live.wav\" WAVE\n"
              "  TRACK 01 AUDIO\n    TITLE \"Opening\"\n    INDEX 01 00:00:00\n"
              "  TRACK 02 AUDIO\n    TITLE \"Main\"\n    INDEX 01 00:20:00\n");
    cue.close();
    startPlayer({fixture("record.mp3"), fixture("flac/record.flac"), fixture("plain/tone.mp3"),
                 fixture("bare/bare.mp3"), fixture("v1/old.mp3"), fixture("live/live.cue:1")});

    const QString covers = m_player->homeFolder() + ".cache/velmorplayer/covers";
    struct Step {
        const char* album;
        const char* albumArtist;
        const char* trackNumber;
        const char* picture; // the image whose bytes the art holds; empty: no art
        bool cached;         // the art is in the cover cache (else beside the file)
    };
    const Step steps[] = {
        {"Record", "Band", "2", "red.jpg", true},
        {"Other Record", "Other Band", "5", "green.png", true},
        {"", "", "", "blue.jpg", false},
        // The track before had art; this one has none, and nothing of the last one stays.
        {"", "", "", "", false},
        // ID3v1.1 holds an album and a track number too.
        {"Old Record", "", "7", "", false},
        {"Live Record", "Band", "2", "", false},
    };
    for (const Step& step : steps) {
        const Run metadata = playerctl(
            {"metadata", "--format", "{{album}}|{{xesam:albumArtist}}|{{xesam:trackNumber}}|{{mpris:artUrl}}"});
        const QStringList fields = metadata.out.split('|');
        QCOMPARE(fields.size(), 4);
        const QStringList record{step.album, step.albumArtist, step.trackNumber};
        QVERIFY2(fields.mid(0, 3) == record, qPrintable(metadata.out + " <> " + record.join('|')));
        const QUrl art(fields[3]);
        if (!*step.picture) {
            QCOMPARE(fields[3], QString());
        } else {
            QVERIFY2(art.isLocalFile(), qPrintable(fields[3]));
            QCOMPARE(QFileInfo(art.toLocalFile()).path(), step.cached ? covers : fixture("plain"));
            QFile file(art.toLocalFile()), expected(fixture(step.picture));
            QVERIFY(file.open(QIODevice::ReadOnly) && expected.open(QIODevice::ReadOnly));
            QCOMPARE(file.readAll(), expected.readAll());
        }
        QCOMPARE(playerctl({"next"}).exitCode, 0);
    }
    // Back on the first entry: its picture is the file written the first time.
    QCOMPARE(QDir(covers).entryList(QDir::Files).size(), 2);

    // A station sending the tagged file has no art and no record: it is a stream, not the file.
    QFile file(fixture("record.mp3"));
    QVERIFY(file.open(QIODevice::ReadOnly));
    HttpTestServer station;
    QVERIFY(station.start());
    station.setResponse("/live", "HTTP/1.0 200 OK\r\nContent-Type: audio/mpeg\r\n\r\n" + file.readAll());
    QCOMPARE(playerctl({"open", station.url("/live")}).exitCode, 0);
    QTRY_COMPARE_WITH_TIMEOUT(playerctl({"metadata", "xesam:url"}).out, station.url("/live"), PlayerProcess::kTimeoutMs);
    QCOMPARE(playerctl({"metadata", "--format", "{{album}}|{{mpris:artUrl}}"}).out, QString("|"));
}

void TestMpris::controlsChangeWhatIsHeard()
{
    startPlayer({fixture("alpha.mp3"), fixture("beta.mp3"), fixture("gamma track.mp3")});
    QVERIFY2(waitForTone(440), qPrintable(dump()));

    struct Step {
        const char* command;
        const char* status;
        const char* title;  // null: not asked
        double hertz;       // heard then; 0: not asked
    };
    const Step steps[] = {
        {"next", "Playing", "Beta", 880},
        {"previous", "Playing", "Alpha", 440}, // from its start: the intro
        {"position 100", "Playing", "Beta", 880}, // past the end: on as at the end of the track
        {"previous", "Playing", "Alpha", 440},
        {"stop", "Stopped", nullptr, 0},
        {"play", "Playing", "Alpha", 440},     // from the start again
    };
    for (const Step& step : steps) {
        // Alpha's intro lasts 3 s: all that was heard after the command counts, not only the last
        // tenth, so a slow look does not miss it.
        const double from = heardSoFar();
        QCOMPARE(playerctl(QString(step.command).split(' ')).exitCode, 0);
        QCOMPARE(playerctl({"status"}).out, QString(step.status));
        if (step.title)
            QCOMPARE(playerctl({"metadata", "title"}).out, QString(step.title));
        if (step.hertz > 0)
            QVERIFY2(waitForTone(step.hertz, from), step.command);
    }

    // Paused after the intro, play-pause goes on from there: a second after the pause the tone is
    // still the rest's, where a new start would still be in the intro.
    QVERIFY(waitForTone(660, heardSoFar()));
    QCOMPARE(playerctl({"play-pause"}).exitCode, 0);
    QCOMPARE(playerctl({"status"}).out, QString("Paused"));
    const QString capture = m_work->filePath("heard.wav");
    const double pausedAt = heardSeconds(capture);
    QCOMPARE(playerctl({"play-pause"}).exitCode, 0);
    QCOMPARE(playerctl({"status"}).out, QString("Playing"));
    double heard = -1;
    QVERIFY(QTest::qWaitFor([&] { return (heard = heardFrequency(capture, pausedAt + 1.0)) >= 0; },
                            PlayerProcess::kTimeoutMs));
    QVERIFY2(closeTo(heard, 660), qPrintable(QString::number(heard)));
}

void TestMpris::volumeAndShuffleAreSavedByQuit()
{
    startPlayer({fixture("alpha.mp3"), fixture("beta.mp3")});
    QCOMPARE(playerctl({"volume", "0.4"}).exitCode, 0);
    QCOMPARE(playerctl({"volume"}).out, QString("0.400000"));
    // The volume text of the captions follows.
    QVERIFY2(m_player->waitForLine("- 40% |") >= 0, qPrintable(dump()));
    QCOMPARE(playerctl({"shuffle", "On"}).exitCode, 0);
    QCOMPARE(playerctl({"shuffle"}).out, QString("On"));

    QProcess quit;
    quit.setProcessEnvironment(m_player->environment());
    quit.start("dbus-send", {"--session", "--print-reply", "--dest=org.mpris.MediaPlayer2.velmorplayer",
                             "/org/mpris/MediaPlayer2", "org.mpris.MediaPlayer2.Quit"});
    QVERIFY(quit.waitForFinished(PlayerProcess::kTimeoutMs));
    QCOMPARE(quit.exitCode(), 0);
    QCOMPARE(m_player->waitForExit(), 0);
    QCOMPARE(m_player->state("volume").toInt(), 40);
    QCOMPARE(m_player->state("random").toBool(), true);
    QCOMPARE(m_player->state("play").toBool(), true);
}

void TestMpris::changesAreFollowedWithoutPolling()
{
    startPlayer({fixture("alpha.mp3"), fixture("beta.mp3")});
    // Follow mode prints again only when the player announces a change.
    struct Follower {
        QProcess process;
        QStringList lines;
    };
    Follower titles, states;
    for (auto [follower, what] : {std::pair{&titles, "metadata"}, std::pair{&states, "status"}}) {
        follower->process.setProcessEnvironment(m_player->environment());
        connect(&follower->process, &QProcess::readyReadStandardOutput, this, [follower] {
            while (follower->process.canReadLine())
                follower->lines << QString::fromUtf8(follower->process.readLine()).trimmed();
        });
        QStringList arguments{"-p", "velmorplayer", "-F", what};
        if (QLatin1String(what) == QLatin1String("metadata"))
            arguments << "--format" << "{{title}}";
        follower->process.start("playerctl", arguments);
    }
    QTRY_COMPARE_WITH_TIMEOUT(titles.lines.value(0), QString("Alpha"), PlayerProcess::kTimeoutMs);
    QTRY_COMPARE_WITH_TIMEOUT(states.lines.value(0), QString("Playing"), PlayerProcess::kTimeoutMs);

    // Changes made by other ways of driving the player are announced as well.
    QCOMPARE(m_player->secondStart({"--cmd-next"}), 0);
    QTRY_COMPARE_WITH_TIMEOUT(titles.lines.last(), QString("Beta"), PlayerProcess::kTimeoutMs);
    QCOMPARE(m_player->secondStart({"--cmd-stop"}), 0);
    QTRY_COMPARE_WITH_TIMEOUT(states.lines.last(), QString("Stopped"), PlayerProcess::kTimeoutMs);
    for (Follower* follower : {&titles, &states}) {
        follower->process.kill();
        follower->process.waitForFinished();
    }
}

void TestMpris::forwardedVolumeShowsEverywhere()
{
    startPlayer({fixture("alpha.mp3")});
    const int from = m_player->lineCount();
    QCOMPARE(m_player->secondStart({"--volume=40"}), 0);
    // The tool tip's caption, as the terminal gets it, and the desktop's slider.
    QVERIFY2(m_player->waitForLine("- 40% |", from) >= 0, qPrintable(dump()));
    QCOMPARE(playerctl({"volume"}).out, QString("0.400000"));
}

void TestMpris::trackChangesKeepPlaying_data()
{
    QTest::addColumn<QStringList>("entries");
    QTest::addColumn<QStringList>("step");   // playerctl's arguments, or a second start's ("--…")
    QTest::addColumn<QString>("title");      // once the change is through
    QTest::addColumn<QString>("status");

    const QString alpha = fixture("alpha.mp3"), beta = fixture("beta.mp3");
    QTest::newRow("gapless join") << QStringList{fixture("one.mp3"), fixture("two.mp3")} << QStringList()
                                  << "Two" << "Playing";
    QTest::newRow("CUE track step") << QStringList{fixture("song.cue")} << QStringList() << "Song" << "Playing";
    QTest::newRow("damaged entry skipped") << QStringList{alpha, fixture("damaged.mp3"), beta}
                                           << QStringList{"next"} << "Beta" << "Playing";
    QTest::newRow("next") << QStringList{alpha, beta} << QStringList{"next"} << "Beta" << "Playing";
    QTest::newRow("previous") << QStringList{alpha, beta} << QStringList{"previous"} << "Beta" << "Playing";
    QTest::newRow("index") << QStringList{alpha, beta, fixture("gamma track.mp3")} << QStringList{"--index=2"}
                           << "Gamma" << "Playing";
    QTest::newRow("folder jump") << QStringList{fixture("folders")} << QStringList{"--cmd-folder-forward"}
                                 << "Beta" << "Playing";
    // Only when nothing opens does the music stop.
    QTest::newRow("every entry fails") << QStringList{fixture("doomed.mp3"), fixture("damaged.mp3")}
                                       << QStringList{"next"} << "" << "Stopped";
}

void TestMpris::trackChangesKeepPlaying()
{
    QFETCH(QStringList, entries);
    QFETCH(QStringList, step);
    QFETCH(QString, title);
    QFETCH(QString, status);
    const bool doomed = entries.contains(fixture("doomed.mp3"));
    if (doomed)
        QVERIFY(QFile::copy(fixture("alpha.mp3"), fixture("doomed.mp3")));

    Announcements announced;
    QVERIFY(announced.listen(m_bus->address()));
    startPlayer(entries);
    QTRY_VERIFY_WITH_TIMEOUT(playerctl({"status"}).out == "Playing", PlayerProcess::kTimeoutMs);
    QVERIFY(announced.sync());
    const int from = announced.changes.size();
    if (doomed)
        QVERIFY(QFile::remove(fixture("doomed.mp3")));

    if (step.value(0).startsWith("--"))
        QCOMPARE(m_player->secondStart(step), 0);
    else if (!step.isEmpty())
        QCOMPARE(playerctl(step).exitCode, 0);
    const auto arrived = [&] {
        for (int i = from; i < announced.changes.size(); ++i) {
            const Announcements::Change& change = announced.changes[i];
            if (change.hasMetadata && change.title == title)
                return true;
        }
        return false;
    };
    QTRY_VERIFY2_WITH_TIMEOUT(arrived(), qPrintable(dump()), PlayerProcess::kTimeoutMs);
    QVERIFY(announced.sync());

    // One signal told the change, and no stop was told on the way.
    QStringList statuses;
    int metadataSignals = 0;
    for (int i = from; i < announced.changes.size(); ++i) {
        if (!announced.changes[i].status.isEmpty())
            statuses << announced.changes[i].status;
        metadataSignals += announced.changes[i].hasMetadata;
    }
    QCOMPARE(metadataSignals, 1);
    QCOMPARE(statuses, status == "Playing" ? QStringList() : QStringList{status});
    QCOMPARE(playerctl({"status"}).out, status);
}

void TestMpris::openUri_data()
{
    QTest::addColumn<QString>("address");
    QTest::addColumn<bool>("opens");

    QTest::newRow("file address") << QUrl::fromLocalFile(fixture("gamma track.mp3")).toString(QUrl::FullyEncoded)
                                  << true;
    QTest::newRow("path") << fixture("gamma track.mp3") << true;
    QTest::newRow("scheme the player does not open") << "ftp://example.invalid/a.mp3" << false;
}

void TestMpris::openUri()
{
    QFETCH(QString, address);
    QFETCH(bool, opens);
    startPlayer({fixture("alpha.mp3"), fixture("beta.mp3")});
    QVERIFY(waitForTone(440));

    const double from = heardSoFar();
    const Run run = playerctl({"open", address});
    QCOMPARE(run.exitCode == 0, opens);
    if (!opens) {
        QCOMPARE(playerctl({"metadata", "title"}).out, QString("Alpha"));
        return;
    }
    QVERIFY2(waitForTone(1320, from), qPrintable(dump()));
    QCOMPARE(playerctl({"metadata", "title"}).out, QString("Gamma"));
    // The playlist is replaced, as by a forwarded command line with this one entry.
    QCOMPARE(m_player->savedPlaylist(), QStringList({fixture("gamma track.mp3")}));
}

void TestMpris::openUriOfNothingKeepsPlaylist()
{
    startPlayer({fixture("alpha.mp3"), fixture("beta.mp3")});
    QVERIFY(waitForTone(440));

    // A playlist of garbage: a file that exists (playerctl checks) and yields no entry.
    const QString nothing = fixture("garbage.m3u");
    QFile garbage(nothing);
    QVERIFY(garbage.open(QIODevice::WriteOnly));
    garbage.write(QByteArray(512, '\x01'));
    garbage.close();
    QCOMPARE(playerctl({"open", nothing}).exitCode, 0);
    QVERIFY2(m_player->waitForLine("Nothing to play in " + nothing) >= 0, qPrintable(dump()));
    // Alpha plays on: its intro, or its rest once the intro's 3 s are over on a slow machine.
    const double from = heardSoFar();
    QVERIFY2(waitForTone({440, 660}, from), qPrintable(dump()));
    QCOMPARE(playerctl({"metadata", "title"}).out, QString("Alpha"));
    QCOMPARE(m_player->quit(), 0);
    QCOMPARE(m_player->savedPlaylist(), QStringList({fixture("alpha.mp3"), fixture("beta.mp3")}));
}

void TestMpris::streamIsAnEntryOfThePlaylist()
{
    QFile file(fixture("gamma track.mp3"));
    QVERIFY(file.open(QIODevice::ReadOnly));
    HttpTestServer station;
    QVERIFY(station.start());
    station.setResponse("/live", "HTTP/1.0 200 OK\r\nContent-Type: audio/mpeg\r\n\r\n" + file.readAll());
    startPlayer({fixture("alpha.mp3")});
    QVERIFY(waitForTone(440));

    const double from = heardSoFar();
    QCOMPARE(playerctl({"open", station.url("/live")}).exitCode, 0);
    QVERIFY2(waitForTone(1320, from), qPrintable(dump()));
    // The station is entry 0 of the new playlist, not "no track", and it cannot seek.
    // playerctl quotes object paths.
    QCOMPARE(playerctl({"metadata", "mpris:trackid"}).out, QString("'/org/velmorplayer/track/0'"));
    QCOMPARE(playerctl({"metadata", "xesam:url"}).out, station.url("/live"));
    QDBusConnection bus = QDBusConnection::connectToBus(m_bus->address(), "stream-reader");
    QDBusMessage call = QDBusMessage::createMethodCall("org.mpris.MediaPlayer2.velmorplayer",
                                                       "/org/mpris/MediaPlayer2",
                                                       "org.freedesktop.DBus.Properties", "Get");
    call << QString("org.mpris.MediaPlayer2.Player") << QString("CanSeek");
    const QDBusMessage reply = bus.call(call, QDBus::Block, PlayerProcess::kTimeoutMs);
    QCOMPARE(reply.arguments().value(0).value<QDBusVariant>().variant(), QVariant(false));
    QDBusConnection::disconnectFromBus("stream-reader");
}

// The desktop and the tool tip see a station's name and its songs: an Icecast Ogg mount whose songs
// are links of one Ogg chain, and a SHOUTcast MP3 station sending "Artist - Title".
void TestMpris::streamsNameStationArtistAndTitle()
{
    using SoundTest::run;
    const auto link = [&](const QString& name, const QString& serial, const QString& seconds,
                          const QStringList& tags) {
        return run("sox", {"-n", "-r", "44100", "-c", "2", "-b", "16", fixture(name + ".wav"), "synth", seconds,
                           "sine", "500"})
               && run("oggenc", QStringList{"-Q", "-q", "0", "-s", serial} + tags
                                    + QStringList{"-o", fixture(name + ".ogg"), fixture(name + ".wav")});
    };
    // The second song outlasts the test, so its title stays.
    QVERIFY(link("first", "1", "3", {"-t", "First", "-a", "Artist One"}));
    QVERIFY(link("second", "2", "60", {"-t", "Second", "-a", "Artist Two"}));
    QFile first(fixture("first.ogg")), second(fixture("second.ogg")), mp3(fixture("gamma track.mp3"));
    QVERIFY(first.open(QIODevice::ReadOnly) && second.open(QIODevice::ReadOnly) && mp3.open(QIODevice::ReadOnly));
    HttpTestServer server;
    QVERIFY(server.start());
    server.setResponse("/ogg", "HTTP/1.0 200 OK\r\nContent-Type: application/ogg\r\nicy-name: Ogg Radio\r\n\r\n"
                                   + first.readAll() + second.readAll());
    const QByteArray meta = "StreamTitle='Band - Song';";
    const QByteArray block = meta + QByteArray((16 - meta.size() % 16) % 16, '\0');
    const QByteArray audio = mp3.readAll();
    QByteArray body;
    for (int pos = 0; pos < audio.size(); pos += 8192)
        body += audio.mid(pos, 8192) + char(block.size() / 16) + block;
    server.setResponse("/icy", "ICY 200 OK\r\nContent-Type: audio/mpeg\r\nicy-name: Icy Radio\r\n"
                               "icy-metaint: 8192\r\n\r\n" + body);

    const QString format = "{{artist}}|{{title}}|{{album}}";
    startPlayer({server.url("/ogg")});
    // The tool tip's lines, as the player prints them each time they change: the song, then the
    // station. The first song is short, so it is read there rather than polled.
    const int firstSong = m_player->waitForLine("1. Artist One - First | Ogg Radio");
    QVERIFY2(firstSong >= 0, qPrintable(dump()));
    QVERIFY2(m_player->waitForLine("1. Artist Two - Second | Ogg Radio", firstSong) >= 0, qPrintable(dump()));
    QTRY_COMPARE_WITH_TIMEOUT(playerctl({"metadata", "--format", format}).out, QString("Artist Two|Second|Ogg Radio"),
                              PlayerProcess::kTimeoutMs);

    QCOMPARE(playerctl({"open", server.url("/icy")}).exitCode, 0);
    QTRY_COMPARE_WITH_TIMEOUT(playerctl({"metadata", "--format", format}).out, QString("Band|Song|Icy Radio"),
                              PlayerProcess::kTimeoutMs);
    QVERIFY2(m_player->waitForLine("1. Band - Song | Icy Radio") >= 0, qPrintable(dump()));
}

void TestMpris::restartResumesInsideTheEntry_data()
{
    QTest::addColumn<QString>("entry");
    QTest::addColumn<QString>("audio");    // the file the entry plays from
    QTest::addColumn<double>("place");     // where the first run stands when it quits
    QTest::addColumn<bool>("paused");
    QTest::addColumn<QString>("change");   // between the runs: "touch" the audio file, or "place=" and
                                           // what state.ini's position becomes
    QTest::addColumn<double>("hertz");     // the first tone the second run plays

    // From 20 s alpha plays the rest's tone, from its start the intro's; the CUE track starts at 2 s.
    QTest::newRow("file") << "alpha.mp3" << "alpha.mp3" << 20.0 << false << "" << 660.0;
    QTest::newRow("file, paused") << "alpha.mp3" << "alpha.mp3" << 20.0 << true << "" << 660.0;
    QTest::newRow("CUE track") << "song.cue:1" << "song.wav" << 5.0 << false << "" << 660.0;
    QTest::newRow("CUE track, paused") << "song.cue:1" << "song.wav" << 5.0 << true << "" << 660.0;
    QTest::newRow("file changed since") << "alpha.mp3" << "alpha.mp3" << 20.0 << false << "touch" << 440.0;
    QTest::newRow("CUE track's file changed since, paused")
        << "song.cue:1" << "song.wav" << 5.0 << true << "touch" << 440.0;
    // Alpha lasts 60 s.
    QTest::newRow("place past the end") << "alpha.mp3" << "alpha.mp3" << 20.0 << false << "place=100.000" << 440.0;
    QTest::newRow("place that is no number") << "alpha.mp3" << "alpha.mp3" << 20.0 << false << "place=nan" << 440.0;
    QTest::newRow("endless place, paused") << "alpha.mp3" << "alpha.mp3" << 20.0 << true << "place=inf" << 440.0;
}

// Quit inside an entry, start again: the entry comes back at its place (from its start when its file
// changed or the place is past its end), paused when it was, as MPRIS and the sound say.
void TestMpris::restartResumesInsideTheEntry()
{
    QFETCH(QString, entry);
    QFETCH(QString, audio);
    QFETCH(double, place);
    QFETCH(bool, paused);
    QFETCH(QString, change);
    QFETCH(double, hertz);

    startPlayer({fixture(entry)});
    QTRY_COMPARE_WITH_TIMEOUT(playerctl({"status"}).out, QString("Playing"), PlayerProcess::kTimeoutMs);
    if (paused)
        QCOMPARE(playerctl({"pause"}).exitCode, 0);
    QCOMPARE(playerctl({"position", QString::number(place)}).exitCode, 0);
    QCOMPARE(m_player->quit(), 0);
    // Paused, the place stands still; playing, it moves on by what the quit took.
    const double saved = m_player->state("position").toDouble();
    QVERIFY2(saved >= place - 0.05 && saved <= place + (paused ? 0.05 : 2.0), qPrintable(QString::number(saved)));
    QCOMPARE(m_player->state("paused").toBool(), paused);
    QCOMPARE(m_player->state("play").toBool(), !paused);

    if (change == "touch") {
        QVERIFY(touch(fixture(audio)));
    } else if (change.startsWith("place=")) {
        QSettings state(m_player->dataFolder() + "state.ini", QSettings::IniFormat);
        state.setValue("state/position", change.mid(6));
    }
    const QString resumed = m_work->filePath("resumed.wav");
    m_player->setCapture(resumed);
    QElapsedTimer clock;
    clock.start();
    startPlayer({});
    const double at = playerctl({"position"}).out.toDouble();
    const double ran = clock.elapsed() / 1000.0;
    QCOMPARE(playerctl({"status"}).out, QString(paused ? "Paused" : "Playing"));
    QCOMPARE(playerctl({"metadata", "title"}).out, QString(entry.endsWith(".cue:1") ? "Song" : "Alpha"));
    const double expected = change.isEmpty() ? saved : 0.0;
    QVERIFY2(at >= expected - 0.2 && at <= expected + 0.2 + (paused ? 0.0 : ran),
             qPrintable(QString("at %1, expected %2, ran %3 s").arg(at).arg(expected).arg(ran)));
    if (paused) {
        // Not a sound while paused; play goes on from the place.
        QTest::qWait(300);
        QCOMPARE(playerctl({"position"}).out.toDouble(), at);
        QCOMPARE(playerctl({"play"}).exitCode, 0);
    }
    const double first = firstTone(resumed);
    QVERIFY2(closeTo(first, hertz), qPrintable(QString::number(first)));
}

// While an entry plays its place is written every ten seconds, so a kill loses at most that; while
// paused nothing is written and the paused place survives a kill.
void TestMpris::placeIsSavedWhilePlaying()
{
    startPlayer({fixture("beta.mp3")});
    QTRY_COMPARE_WITH_TIMEOUT(playerctl({"status"}).out, QString("Playing"), PlayerProcess::kTimeoutMs);
    QCOMPARE(playerctl({"position", "30"}).exitCode, 0);
    QElapsedTimer clock;
    clock.start();
    QTest::qWait(11000);
    const double truth = 30 + clock.elapsed() / 1000.0;
    m_player->kill();
    const double saved = m_player->state("position").toDouble();
    QVERIFY2(saved >= 30 && saved <= truth && saved >= truth - 10.5,
             qPrintable(QString("saved %1, truth %2").arg(saved).arg(truth)));
    QCOMPARE(m_player->state("play").toBool(), true);

    // The killed run's playlist and place come back.
    startPlayer({});
    QCOMPARE(playerctl({"metadata", "title"}).out, QString("Beta"));
    const double resumedAt = playerctl({"position"}).out.toDouble();
    QVERIFY2(resumedAt >= saved - 0.2 && resumedAt <= saved + 2, qPrintable(QString::number(resumedAt)));
    QCOMPARE(playerctl({"pause"}).exitCode, 0);
    const double pausedAt = playerctl({"position"}).out.toDouble();
    const QString stateFile = m_player->dataFolder() + "state.ini";
    QTRY_VERIFY_WITH_TIMEOUT(m_player->state("paused").toBool(), PlayerProcess::kTimeoutMs);
    const QDateTime written = QFileInfo(stateFile).lastModified();
    QTest::qWait(11000);
    QCOMPARE(QFileInfo(stateFile).lastModified(), written);
    m_player->kill();
    QVERIFY2(qAbs(m_player->state("position").toDouble() - pausedAt) < 0.01,
             qPrintable(m_player->state("position").toString() + " " + QString::number(pausedAt)));
}

// While a dropped station is connected again, the desktop sees it still playing and the title says
// so; once it is back, the title is the station's again.
void TestMpris::droppedStreamSaysReconnecting()
{
    using SoundTest::run;
    QVERIFY(run("sox", {"-n", "-r", "44100", "-c", "1", "-b", "16", m_work->filePath("short.wav"), "synth", "2",
                        "sine", "1320"}));
    QVERIFY(run("lame", {"--quiet", m_work->filePath("short.wav"), m_work->filePath("short.mp3")}));
    QFile file(m_work->filePath("short.mp3"));
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray stream = "HTTP/1.0 200 OK\r\nContent-Type: audio/mpeg\r\n\r\n" + file.readAll();
    HttpTestServer station;
    QVERIFY(station.start());
    station.setResponse("/live", stream);
    startPlayer({station.url("/live")});
    QVERIFY(waitForTone(1320));
    station.setResponse("/live", HttpTestServer::response(503, "down\n"));

    const QString reconnecting = "reconnecting: " + station.url("/live");
    QVERIFY2(QTest::qWaitFor([&] { return playerctl({"metadata", "xesam:title"}).out == reconnecting; },
                             PlayerProcess::kTimeoutMs),
             qPrintable(dump()));
    QCOMPARE(playerctl({"status"}).out, QString("Playing"));
    station.setResponse("/live", stream);
    QVERIFY2(QTest::qWaitFor([&] { return playerctl({"metadata", "xesam:title"}).out == station.url("/live"); },
                             PlayerProcess::kTimeoutMs),
             qPrintable(dump()));
}

void TestMpris::runsWithoutASessionBus()
{
    m_player->setEnvironment("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/velmorplayer-test-bus");
    startPlayer({fixture("alpha.mp3"), fixture("beta.mp3")});
    QVERIFY(waitForTone(440));
    const double from = heardSoFar();
    QCOMPARE(m_player->secondStart({"--cmd-next"}), 0);
    QVERIFY(waitForTone(880, from));
    QCOMPARE(m_player->quit(), 0);
    int said = 0;
    for (const QString& line : m_player->lines())
        said += line.startsWith("MPRIS2 is off: no D-Bus session bus");
    QCOMPARE(said, 1);
}

int main(int argc, char** argv)
{
    // Each test brings its own bus; nothing may reach the desktop's.
    DBusDaemon::hideSessionBus();
    QCoreApplication app(argc, argv);
    TestMpris test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_mpris.moc"
