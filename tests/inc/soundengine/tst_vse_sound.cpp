/*
 * Qt Test suite for VSE_Sound, the player object that opens playlist items on the BASS engine,
 * plays them and reports state, captions and errors through signals. initTestCase builds every
 * audio fixture once in a temporary directory with external tools, and each test then starts the
 * engine through SoundTest::startEngine, creates and init()s its own VSE_Sound, and drives it by
 * opening items or playlist entries. Results are checked through return values, QSignalSpy counts,
 * the error codes collected by SoundTest::Errors, and direct BASS queries on sound.channel(). One
 * test plays sound into a capture WAV and checks its size and peak, and another streams from a
 * loopback ICY station running on its own thread.
 */
#include "playlist_fixtures.h"
#include "soundengine/vse_bass.h"
#include "soundengine/vse_cuesheet.h"
#include "soundengine/vse_playlist.h"
#include "soundengine/vse_sound.h"
#include "soundtestsupport.h"

#include <QSignalSpy>
#include <QSemaphore>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

using namespace VSE_BassApi;

// Test class whose temporary directory holds the fixtures shared by every test; the directory is
// created when the object is built and filled once by initTestCase.
class TestVseSound : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();

    void flagsFromOptions_data();
    void flagsFromOptions();
    void settingWords_data();
    void settingWords();

    void eachKindPlays_data();
    void eachKindPlays();
    void internetStreamShowsItsTitle_data();
    void internetStreamShowsItsTitle();
    void refusedAndFailedOpenings();
    void pauseAndResumeStates();
    void cueStartAndSameSheetShortcut();
    void cueTracksContinueOnOneChannel();
    void volumeClamps_data();
    void volumeClamps();
    void positionsInsideTheEntry_data();
    void positionsInsideTheEntry();
    void seekAtTheEndMovesOn_data();
    void seekAtTheEndMovesOn();
    void seekRefusedWithoutAPlayingEntry();

private:
    // Every fixture and capture path goes through this, so all files live inside m_dir.
    QString file(const QString& name) const { return m_dir.filePath(name); }
    static bool writeFile(const QString& path, const QByteArray& text);

    QTemporaryDir m_dir;
};

// Succeeds only when the file opens and every byte is written; a short write counts as a failure.
bool TestVseSound::writeFile(const QString& path, const QByteArray& text)
{
    QFile out(path);
    return out.open(QIODevice::WriteOnly) && out.write(text) == text.size();
}

// Needs lame, oggenc, sox and python3 to run; a failed QVERIFY here makes Qt Test skip every
// remaining test, since the others rely on these files.
void TestVseSound::initTestCase()
{
    QVERIFY(m_dir.isValid());
    using SoundTest::run;
    // The one-second tone is the source of the MP3, Ogg and FLAC copies, which is why
    // positionsInsideTheEntry expects tone.mp3 to last 1.0 s.
    QVERIFY(SoundTest::makeTone(file("tone.wav"), 1.0));
    QVERIFY(run("lame", {"--quiet", file("tone.wav"), file("tone.mp3")}));
    QVERIFY(run("oggenc", {"-Q", "-o", file("tone.ogg"), file("tone.wav")}));
    QVERIFY(run("sox", {file("tone.wav"), file("tone.flac")}));
    QVERIFY(run("python3", {VP_MAKE_MOD, file("tune.mod"), "--title", "sine tune", "--orders", "1",
                            "--speed", "1"}));
    // A zipped module with a name BASS cannot load directly.
    QVERIFY(run("python3", {"-c", "import sys, zipfile; z = zipfile.ZipFile(sys.argv[1], 'w', "
                                  "zipfile.ZIP_DEFLATED); z.write(sys.argv[2], 'tune.mod'); z.close()",
                            file("tune.mdz"), file("tune.mod")}));
    // Plain text under a module extension, which refusedAndFailedOpenings expects to fail with
    // "Not a supported audio format".
    QVERIFY(writeFile(file("notazip.mdz"), "neither a module nor an archive"));

    // Thirds of one file, told apart by sound: silence, 440 Hz, 880 Hz.
    QVERIFY(SoundTest::makeTone(file("part0.wav"), 5.0, 0));
    QVERIFY(SoundTest::makeTone(file("part1.wav"), 5.0, 440));
    QVERIFY(SoundTest::makeTone(file("part2.wav"), 5.0, 880));
    // Album.wav is the three 5-second parts joined, 15 s in all; the CUE indices are
    // minutes:seconds:frames, so tracks start at 0, 5 and 10 s and each covers one part.
    QVERIFY(run("sox", {file("part0.wav"), file("part1.wav"), file("part2.wav"), file("Album.wav")}));
    QVERIFY(writeFile(file("Album.cue"), "PERFORMER \"Band\"\n"
                                         "FILE \"Album.wav\" WAVE\n"
                                         "  TRACK 01 AUDIO\n    TITLE \"Quiet\"\n    INDEX 01 00:00:00\n"
                                         "  TRACK 02 AUDIO\n    TITLE \"Low\"\n    INDEX 01 00:05:00\n"
                                         "  TRACK 03 AUDIO\n    TITLE \"High\"\n    INDEX 01 00:10:00\n"));
    // sox "repeat 2" plays the tone twice more, giving 3 s; Short.cue starts its tracks at 0, 1
    // and 2 s, so each track lasts one second and the sheet ends quickly.
    QVERIFY(run("sox", {file("tone.wav"), file("Short.wav"), "repeat", "2"}));
    QVERIFY(writeFile(file("Short.cue"), "FILE \"Short.wav\" WAVE\n"
                                         "  TRACK 01 AUDIO\n    TITLE \"One\"\n    INDEX 01 00:00:00\n"
                                         "  TRACK 02 AUDIO\n    TITLE \"Two\"\n    INDEX 01 00:01:00\n"
                                         "  TRACK 03 AUDIO\n    TITLE \"Three\"\n    INDEX 01 00:02:00\n"));
    // Thirty seconds, long enough to stay playing while states change and to take the 12.5 s seek.
    QVERIFY(SoundTest::makeTone(file("long.wav"), 30.0));
}

// Deletes the engine instance current at the end, so the last engine started by a test is
// released.
void TestVseSound::cleanupTestCase()
{
    delete VSE_Engine::instance();
}

void TestVseSound::flagsFromOptions_data()
{
    QTest::addColumn<QString>("option");
    QTest::addColumn<int>("value");
    QTest::addColumn<quint32>("streamFlags");
    QTest::addColumn<quint32>("moduleExtra");
    QTest::addColumn<int>("level");

    // Default options give Unicode strings plus float samples; module flags are always the stream
    // flags plus the extra column, here sinc interpolation and ramps.
    const quint32 base = UNICODE_STRINGS | SAMPLE_FLOAT;
    const quint32 modules = MUSIC_SINCINTER | MUSIC_RAMPS;
    QTest::newRow("defaults") << "" << 0 << base << modules << 1;
    // sampleType 0 only drops the float flag, while 1 swaps it for 8-bit samples; the default
    // behaves like 2, matching "float32" in settingWords.
    QTest::newRow("16 bits") << "sampleType" << 0 << quint32(UNICODE_STRINGS) << modules << 1;
    QTest::newRow("8 bits") << "sampleType" << 1 << (UNICODE_STRINGS | SAMPLE_8BITS) << modules << 1;
    QTest::newRow("mono") << "useMono" << 1 << (base | SAMPLE_MONO) << modules << 1;
    QTest::newRow("software") << "useSoftware" << 1 << (base | SAMPLE_SOFTWARE) << modules << 1;
    // interpolation 0 keeps ramps but drops sinc, and 1 replaces sinc with no interpolation.
    QTest::newRow("linear") << "interpolation" << 0 << base << quint32(MUSIC_RAMPS) << 1;
    QTest::newRow("no interpolation") << "interpolation" << 1 << base
                                      << (MUSIC_NONINTER | MUSIC_RAMPS) << 1;
    // ramping 0 drops ramps, 1 uses MUSIC_RAMP, and the default keeps MUSIC_RAMPS.
    QTest::newRow("no ramping") << "ramping" << 0 << base << quint32(MUSIC_SINCINTER) << 1;
    QTest::newRow("normal ramping") << "ramping" << 1 << base << (MUSIC_SINCINTER | MUSIC_RAMP) << 1;
    QTest::newRow("surround 1") << "surround" << 1 << base << (modules | MUSIC_SURROUND) << 1;
    QTest::newRow("surround 2") << "surround" << 2 << base << (modules | MUSIC_SURROUND2) << 1;
    QTest::newRow("FastTracker 2") << "trackerEmulation" << 1 << base << (modules | MUSIC_FT2MOD) << 1;
    QTest::newRow("ProTracker 1") << "trackerEmulation" << 2 << base << (modules | MUSIC_PT1MOD) << 1;
    // Rows sit on both sides of 4, 16 and 128 points, pinning where interpolationLevel() steps
    // from one level to the next.
    QTest::newRow("4 points") << "interpolationPoints" << 4 << base << modules << 0;
    QTest::newRow("5 points") << "interpolationPoints" << 5 << base << modules << 1;
    QTest::newRow("16 points") << "interpolationPoints" << 16 << base << modules << 2;
    QTest::newRow("17 points") << "interpolationPoints" << 17 << base << modules << 3;
    QTest::newRow("128 points") << "interpolationPoints" << 128 << base << modules << 5;
    QTest::newRow("129 points") << "interpolationPoints" << 129 << base << modules << 6;
}

void TestVseSound::flagsFromOptions()
{
    QFETCH(QString, option);
    QFETCH(int, value);
    QFETCH(quint32, streamFlags);
    QFETCH(quint32, moduleExtra);
    QFETCH(int, level);

    // The engine is started only when no earlier test left one running, so consecutive rows share
    // it.
    if (!VSE_Engine::instance()->isInitialized())
        QVERIFY(SoundTest::startEngine("1"));
    VSE_Sound sound;
    VSE_SoundOptions options;
    // Defaults are filled first, so each row differs from the "defaults" row in exactly one field.
    sound.defaultOptions(&options);
    if (option == "sampleType")
        options.sampleType = value;
    else if (option == "useMono")
        options.useMono = value;
    else if (option == "useSoftware")
        options.useSoftware = value;
    else if (option == "interpolation")
        options.interpolation = value;
    else if (option == "ramping")
        options.ramping = value;
    else if (option == "surround")
        options.surround = value;
    else if (option == "trackerEmulation")
        options.trackerEmulation = value;
    else if (option == "interpolationPoints")
        options.interpolationPoints = value;
    QVERIFY(sound.init(&options));
    QCOMPARE(sound.streamFlags(), streamFlags);
    QCOMPARE(sound.moduleFlags(), streamFlags | moduleExtra);
    QCOMPARE(sound.interpolationLevel(), level);
}

void TestVseSound::settingWords_data()
{
    QTest::addColumn<QString>("setting");
    QTest::addColumn<QString>("word");
    QTest::addColumn<int>("value");
    QTest::addColumn<bool>("matched");
    QTest::newRow("sample normal") << "sample" << "normal" << 0 << true;
    QTest::newRow("sample 8bits") << "sample" << "8bits" << 1 << true;
    QTest::newRow("sample float32") << "sample" << "float32" << 2 << true;
    // Matching is case-sensitive: an unknown word yields the fallback value with ok false, e.g.
    // "Normal" gives 2.
    QTest::newRow("sample other case") << "sample" << "Normal" << 2 << false;
    QTest::newRow("interpolation none") << "interpolation" << "none" << 1 << true;
    QTest::newRow("interpolation other") << "interpolation" << "cubic" << 2 << false;
    QTest::newRow("ramping sensitive") << "ramping" << "sensitive" << 2 << true;
    QTest::newRow("ramping none") << "ramping" << "none" << 0 << true;
    QTest::newRow("surround mode2") << "surround" << "mode2" << 2 << true;
    QTest::newRow("surround other") << "surround" << "" << 0 << false;
    QTest::newRow("tracker proTracker1") << "tracker" << "proTracker1" << 2 << true;
    QTest::newRow("tracker other case") << "tracker" << "fasttracker2" << 0 << false;
}

void TestVseSound::settingWords()
{
    QFETCH(QString, setting);
    QFETCH(QString, word);
    QFETCH(int, value);
    QFETCH(bool, matched);
    // ok starts as the opposite of the expected result, so the check proves each *FromWord
    // function writes it.
    bool ok = !matched;
    int result = -1;
    if (setting == "sample")
        result = VSE_Sound::sampleTypeFromWord(word, &ok);
    else if (setting == "interpolation")
        result = VSE_Sound::interpolationFromWord(word, &ok);
    else if (setting == "ramping")
        result = VSE_Sound::rampingFromWord(word, &ok);
    else if (setting == "surround")
        result = VSE_Sound::surroundFromWord(word, &ok);
    else if (setting == "tracker")
        result = VSE_Sound::trackerEmulationFromWord(word, &ok);
    QCOMPARE(result, value);
    QCOMPARE(ok, matched);
}

void TestVseSound::eachKindPlays_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("kind");
    QTest::newRow("wav") << "tone.wav" << int(SourceFile);
    QTest::newRow("mp3") << "tone.mp3" << int(SourceFile);
    QTest::newRow("ogg") << "tone.ogg" << int(SourceFile);
    QTest::newRow("flac through the plugin") << "tone.flac" << int(SourcePlugin);
    QTest::newRow("module") << "tune.mod" << int(SourceModule);
    QTest::newRow("zipped module") << "tune.mdz" << int(SourceModule);
}

// Each row writes its own capture file and checks that the engine classifies the path as the
// expected source kind before playing it.
void TestVseSound::eachKindPlays()
{
    QFETCH(QString, name);
    QFETCH(int, kind);
    const QString capture = file(name + ".capture.wav");
    VSE_Engine* engine = SoundTest::startEngine("0", capture);
    QVERIFY(engine);

    VSE_PlaylistItem item;
    item.setPath(file(name));
    item.kind = engine->sourceKind(item.path());
    QCOMPARE(int(item.kind), kind);

    {
        VSE_Sound sound;
        QVERIFY(sound.init());
        QSignalSpy opened(&sound, &VSE_Sound::onOpen);
        int ended = 0;
        // Queued, so the counter changes in this thread's event loop, which
        // QTRY_VERIFY_WITH_TIMEOUT runs while it polls.
        connect(&sound, &VSE_Sound::onPlayEnd, this, [&ended] { ++ended; }, Qt::QueuedConnection);

        QVERIFY(sound.openItem(&item));
        QCOMPARE(opened.count(), 1);
        QCOMPARE(int(sound.sourceKind()), kind);
        QCOMPARE(sound.currentItem(), &item);
        QCOMPARE(sound.state(), VSE_Sound::StateStopped);
        QVERIFY(sound.playFromStart());
        QCOMPARE(sound.state(), VSE_Sound::StatePlaying);
        QTRY_VERIFY_WITH_TIMEOUT(ended > 0, 20000);
        sound.close();
        // After close() the channel handle is 0 and no item is current.
        QCOMPARE(sound.channel(), 0u);
        QVERIFY(!sound.currentItem());
    }
    delete engine; // closes the capture

    // Something was heard: at least half a second, and not silence.
    QVERIFY2(SoundTest::capturedBytes(capture) > 44100 * 2 * 2 / 2,
             qPrintable(QString::number(SoundTest::capturedBytes(capture))));
    QVERIFY(SoundTest::capturedPeak(capture) > 0.2);
}

namespace {

// A loopback radio station: answers each request with an MP3 body and ICY metadata blocks carrying
// `meta` every `interval` bytes, then closes. The player fetches the address before the library
// connects, so there are two requests.
class IcyStation : public QTcpServer
{
public:
    IcyStation(const QByteArray& audio, const QByteArray& meta, int interval = 4096)
        : m_audio(audio), m_meta(meta), m_interval(interval)
    {
        // Each client gets its own request buffer; once the blank line ending the headers arrives,
        // the reply is written and the socket closed, and later reads on that socket are ignored.
        connect(this, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* client = nextPendingConnection()) {
                connect(client, &QTcpSocket::readyRead, client, [this, client] {
                    QByteArray& request = m_requests[client];
                    if (request.contains("\r\n\r\n"))
                        return;
                    request += client->readAll();
                    if (request.contains("\r\n\r\n")) {
                        client->write(response());
                        client->disconnectFromHost();
                    }
                });
            }
        });
        // Listens on any free loopback port; url() builds the address from the port the system
        // assigned.
        listen(QHostAddress::LocalHost);
    }
    QString url() const { return QStringLiteral("http://127.0.0.1:%1/live").arg(serverPort()); }

private:
    // Sends the audio in chunks of m_interval bytes, each full chunk followed by a metadata block
    // whose first byte is its length in units of 16. For example, the 28-byte "StreamTitle='Artist
    // - Song';" is padded with 4 zero bytes to 32, so its length byte is 2.
    QByteArray response() const
    {
        QByteArray out = "HTTP/1.0 200 OK\r\nContent-Type: audio/mpeg\r\nicy-name: Test\r\n"
                         "icy-metaint: " + QByteArray::number(m_interval) + "\r\n\r\n";
        QByteArray block = m_meta;
        // The outer % 16 means metadata already a multiple of 16 gets no padding instead of a
        // further 16 bytes.
        block.append(QByteArray((16 - block.size() % 16) % 16, '\0'));
        for (int pos = 0; pos < m_audio.size(); pos += m_interval) {
            out += m_audio.mid(pos, m_interval);
            // A trailing chunk shorter than the interval gets no metadata block after it.
            if (pos + m_interval <= m_audio.size())
                out += char(block.size() / 16) + block;
        }
        return out;
    }

    QByteArray m_audio;
    QByteArray m_meta;
    int m_interval;
    QHash<QTcpSocket*, QByteArray> m_requests;
};

// The station on a thread of its own: opening a stream waits for the answer on the player's thread.
class StationThread : public QThread
{
public:
    StationThread(const QByteArray& audio, const QByteArray& meta) : m_audio(audio), m_meta(meta) {}
    ~StationThread() override
    {
        quit();
        wait();
    }
    QString url()
    {
        // Blocks until run() has set m_url, then releases again, so every later call returns at
        // once.
        m_ready.acquire();
        m_ready.release();
        return m_url;
    }

protected:
    void run() override
    {
        // The station is built inside run(), so its sockets belong to this thread and are served
        // by exec().
        IcyStation station(m_audio, m_meta);
        // An empty address tells the test that listening failed.
        m_url = station.isListening() ? station.url() : QString();
        m_ready.release();
        exec();
    }

private:
    QByteArray m_audio;
    QByteArray m_meta;
    QString m_url;
    QSemaphore m_ready;
};

} // namespace

void TestVseSound::internetStreamShowsItsTitle_data()
{
    QTest::addColumn<QByteArray>("meta");
    QTest::addColumn<QString>("caption"); // empty: the address
    // The station (icy-name: Test) is the caption's second line, or its title while it names no song.
    QTest::newRow("title") << QByteArray("StreamTitle='Artist - Song';") << "Artist - Song\r\nTest";
    QTest::newRow("empty title") << QByteArray("StreamTitle='';") << "Test";
}

// The station serves the MP3 fixture's bytes; the caption is checked only after playback ends,
// once the queued metadata update has been handled.
void TestVseSound::internetStreamShowsItsTitle()
{
    QFETCH(QByteArray, meta);
    QFETCH(QString, caption);
    VSE_Engine* engine = SoundTest::startEngine("0");
    QVERIFY(engine);
    QFile mp3(file("tone.mp3"));
    QVERIFY(mp3.open(QIODevice::ReadOnly));
    StationThread station(mp3.readAll(), meta);
    station.start();
    QVERIFY(!station.url().isEmpty());

    VSE_Sound sound;
    QVERIFY(sound.init());
    VSE_PlaylistItem item;
    item.setPath(station.url());
    item.kind = engine->sourceKind(item.path());
    QCOMPARE(int(item.kind), int(SourceUrl));
    int ended = 0;
    connect(&sound, &VSE_Sound::onPlayEnd, this, [&ended] { ++ended; }, Qt::QueuedConnection);
    QVERIFY(sound.openItem(&item));
    QCOMPARE(int(sound.sourceKind()), int(SourceUrl));
    QVERIFY(sound.playFromStart());
    QTRY_VERIFY_WITH_TIMEOUT(ended > 0, 20000);
    // The metadata update is queued to this thread, so it has arrived by the end.
    QCOMPARE(sound.caption(), caption.isEmpty() ? station.url() : caption);
    // fileName() stays the address whatever the metadata says.
    QCOMPARE(sound.fileName(), station.url());
    sound.close();
}

// Items of kind SourceNone or SourceRecord are refused without any error report; real failures
// each report code 37 with "path: cause" and leave the playing item, channel and state as they
// were.
void TestVseSound::refusedAndFailedOpenings()
{
    VSE_Engine* engine = SoundTest::startEngine("1");
    QVERIFY(engine);
    VSE_Sound sound;
    QVERIFY(sound.init());
    SoundTest::Errors errors(&sound);
    QSignalSpy opened(&sound, &VSE_Sound::onOpen);

    VSE_PlaylistItem none;
    none.setPath(file("tone.wav"));
    none.kind = SourceNone;
    QVERIFY(!sound.openItem(&none));
    VSE_PlaylistItem record = none;
    record.kind = SourceRecord;
    QVERIFY(!sound.openItem(&record));
    QCOMPARE(errors.count(), 0);

    VSE_PlaylistItem good;
    good.setPath(file("long.wav"));
    good.kind = SourceFile;
    QVERIFY(sound.openItem(&good));
    QVERIFY(sound.playFromStart());
    const quint32 channel = sound.channel();

    // A failed opening keeps what plays.
    VSE_PlaylistItem missing;
    missing.setPath(file("missing.mp3"));
    missing.kind = SourceFile;
    VSE_PlaylistItem badZip;
    badZip.setPath(file("notazip.mdz"));
    badZip.kind = SourceModule;
    // Named pipes, which a plain open() would wait on for good: as a stream and as a zipped module
    // (tried by the library first, then unzipped by the engine).
    FifoGuard streamPipe(file("pipe.mp3"));
    FifoGuard modulePipe(file("pipe.mdz"));
    QVERIFY(streamPipe.made() && modulePipe.made());
    VSE_PlaylistItem pipeStream;
    pipeStream.setPath(file("pipe.mp3"));
    pipeStream.kind = SourceFile;
    VSE_PlaylistItem pipeModule;
    pipeModule.setPath(file("pipe.mdz"));
    pipeModule.kind = SourceModule;
    // The detail is the path and the cause the library gives.
    const QList<QPair<VSE_PlaylistItem*, QString>> failing = {
        {&missing, QStringLiteral("File not found")},
        {&badZip, QStringLiteral("Not a supported audio format")},
        {&pipeStream, QStringLiteral("Cannot read the file (Invalid argument)")},
        {&pipeModule, QStringLiteral("Cannot read the file (Invalid argument)")},
    };
    for (const auto& [item, cause] : failing) {
        QVERIFY(!sound.openItem(item));
        QCOMPARE(errors.codes.last(), 37);
        QCOMPARE(errors.data.last(), item->path() + QStringLiteral(": ") + cause);
        QCOMPARE(sound.channel(), channel);
        QCOMPARE(sound.currentItem(), &good);
        QCOMPARE(sound.state(), VSE_Sound::StatePlaying);
    }
    // finish() returning true on either pipe fails the test with the message that an open waited
    // on it.
    QVERIFY2(!streamPipe.finish() && !modulePipe.finish(), "an open waited on a pipe");
    QCOMPARE(errors.count(), failing.size());
    // Only the opening of long.wav raised onOpen; failed openings raise none.
    QCOMPARE(opened.count(), 1);
}

void TestVseSound::pauseAndResumeStates()
{
    // Real-time pace, so the half-minute file is still playing while the states change.
    QVERIFY(SoundTest::startEngine("1"));
    VSE_Sound sound;
    QVERIFY(sound.init());
    SoundTest::Errors errors(&sound);

    QSignalSpy stateChanges(&sound, &VSE_Sound::onStateChange);
    // pause() with nothing open fails with code 41, while playFromStart() with nothing open fails
    // without adding a code.
    QVERIFY(!sound.pause());
    QCOMPARE(errors.codes, QList<int>({41}));
    QVERIFY(!sound.playFromStart()); // nothing open

    VSE_PlaylistItem item;
    item.setPath(file("long.wav"));
    item.kind = SourceFile;
    QVERIFY(sound.openItem(&item));
    QVERIFY(!sound.resume()); // stopped
    QVERIFY(sound.playFromStart());
    QVERIFY(!sound.resume()); // playing
    // The codes are the pause above and both refused resumes, when stopped and when already
    // playing.
    QCOMPARE(errors.codes, QList<int>({41, 41, 41}));

    const VSE_Bass& bass = VSE_Engine::instance()->bass();
    QVERIFY(sound.pause());
    QCOMPARE(sound.state(), VSE_Sound::StatePaused);
    QCOMPARE(bass.BASS_ChannelIsActive(sound.channel()), 3u); // BASS_ACTIVE_PAUSED
    // Pausing while paused is refused; the pause after stop is refused too, making five codes,
    // while the second stop succeeds and adds none.
    QVERIFY(!sound.pause());
    QVERIFY(sound.resume());
    QCOMPARE(sound.state(), VSE_Sound::StatePlaying);
    QCOMPARE(bass.BASS_ChannelIsActive(sound.channel()), 1u); // BASS_ACTIVE_PLAYING
    QVERIFY(sound.stop());
    QCOMPARE(sound.state(), VSE_Sound::StateStopped);
    QVERIFY(sound.stop());
    QVERIFY(!sound.pause());
    QCOMPARE(errors.codes, QList<int>({41, 41, 41, 41, 41}));
    // Announced on each change only: played, paused, resumed, stopped.
    QCOMPARE(stateChanges.count(), 4);
}

// Opening a track of the same CUE sheet as the current one reuses the channel and only seeks
// inside it. Captions are "performer - title", and onInfoChange fires once for each of the three
// tracks.
void TestVseSound::cueStartAndSameSheetShortcut()
{
    VSE_Engine* engine = SoundTest::startEngine("1");
    QVERIFY(engine);
    VSE_Sound sound;
    QVERIFY(sound.init());
    VSE_Playlist* playlist = sound.playlist();
    QCOMPARE(playlist->addPath(file("Album.cue")), 3);
    QVERIFY(playlist->item(1)->cueTrack);
    QSignalSpy opened(&sound, &VSE_Sound::onOpen);
    QSignalSpy info(&sound, &VSE_Sound::onInfoChange);
    const VSE_Bass& bass = engine->bass();

    QVERIFY(playlist->setCurrentIndex(1));
    QVERIFY(sound.openCurrent());
    QCOMPARE(sound.caption(), QStringLiteral("Band - Low"));
    QVERIFY(sound.playFromStart());
    const quint32 channel = sound.channel();
    const QWORD fiveSeconds = bass.BASS_ChannelSeconds2Bytes(channel, 5.0);
    // Track 2 starts at 5 s of Album.wav, so the channel already stands at least five seconds in.
    QVERIFY(bass.BASS_ChannelGetPosition(channel, POS_BYTE) >= fiveSeconds);

    // Another track of the same sheet: same channel, no new opening, new caption, playing at once.
    QVERIFY(sound.openItem(playlist->item(2)));
    QCOMPARE(sound.channel(), channel);
    QCOMPARE(opened.count(), 1);
    QCOMPARE(sound.caption(), QStringLiteral("Band - High"));
    QCOMPARE(sound.state(), VSE_Sound::StatePlaying);
    // Track 3 starts at 10 s, so the position is at least twice the five-second byte count.
    QVERIFY(bass.BASS_ChannelGetPosition(channel, POS_BYTE) >= 2 * fiveSeconds);

    // Back to the first track, which starts at 0: played with restart from the beginning.
    QVERIFY(sound.openItem(playlist->item(0)));
    QCOMPARE(sound.channel(), channel);
    QVERIFY(bass.BASS_ChannelGetPosition(channel, POS_BYTE) < fiveSeconds);
    QCOMPARE(sound.caption(), QStringLiteral("Band - Quiet"));
    QCOMPARE(opened.count(), 1);
    QCOMPARE(info.count(), 3);
}

// Short.cue's one-second tracks play one after another on a single channel; each onInfoChange
// records the caption and channel, and the fourth caption "One" shows the list wrapped around.
void TestVseSound::cueTracksContinueOnOneChannel()
{
    VSE_Engine* engine = SoundTest::startEngine("0");
    QVERIFY(engine);
    VSE_Sound sound;
    QVERIFY(sound.init());
    VSE_Playlist* playlist = sound.playlist();
    QCOMPARE(playlist->addPath(file("Short.cue")), 3);
    QSignalSpy opened(&sound, &VSE_Sound::onOpen);
    QStringList captions;
    QList<quint32> channels;
    connect(&sound, &VSE_Sound::onInfoChange, this, [&] {
        captions << sound.caption();
        channels << sound.channel();
    });

    QVERIFY(playlist->setCurrentIndex(0));
    QVERIFY(sound.openCurrent());
    QVERIFY(sound.playFromStart());
    // The list loops, so the sheet plays round; the first pass is what counts.
    QTRY_VERIFY2_WITH_TIMEOUT(captions.size() >= 4, qPrintable(captions.join(", ")), 20000);
    sound.close();
    QCOMPARE(captions.mid(0, 4), QStringList({"One", "Two", "Three", "One"}));
    QCOMPARE(channels[1], channels[0]);
    QCOMPARE(channels[2], channels[0]);
    QCOMPARE(opened.count(), 1);
}

void TestVseSound::volumeClamps_data()
{
    QTest::addColumn<bool>("withChannel");
    QTest::addColumn<float>("start");
    QTest::addColumn<float>("delta");
    QTest::addColumn<float>("result");
    for (bool channel : {false, true}) {
        const char* where = channel ? "open" : "closed";
        QTest::addRow("%s: up past 1", where) << channel << 0.95f << 0.1f << 1.0f;
        QTest::addRow("%s: down past 0", where) << channel << 0.05f << -0.1f << 0.0f;
        QTest::addRow("%s: inside", where) << channel << 0.5f << 0.25f << 0.75f;
    }
}

void TestVseSound::volumeClamps()
{
    QFETCH(bool, withChannel);
    QFETCH(float, start);
    QFETCH(float, delta);
    QFETCH(float, result);
    if (!VSE_Engine::instance()->isInitialized())
        QVERIFY(SoundTest::startEngine("1"));
    VSE_Engine* engine = VSE_Engine::instance();
    VSE_Sound sound;
    QVERIFY(sound.init());
    // A fresh sound starts at full volume.
    QCOMPARE(sound.volume(), 1.0f);
    VSE_PlaylistItem item;
    item.setPath(file("long.wav"));
    item.kind = SourceFile;
    if (withChannel)
        QVERIFY(sound.openItem(&item));

    QVERIFY(sound.setVolume(start));
    QVERIFY(sound.changeVolume(delta));
    QVERIFY(qAbs(sound.volume() - result) < 1e-6f);
    if (withChannel) {
        float applied = -1;
        // With an open channel the clamped volume is also what BASS holds as the channel's volume
        // attribute.
        QVERIFY(engine->bass().BASS_ChannelGetAttribute(sound.channel(), ATTRIB_VOL, &applied));
        QVERIFY(qAbs(applied - result) < 1e-6f);
    }
    // Out-of-range values are accepted and clamped rather than refused.
    QVERIFY(sound.setVolume(1.5f));
    QCOMPARE(sound.volume(), 1.0f);
    QVERIFY(sound.setVolume(-0.2f));
    QCOMPARE(sound.volume(), 0.0f);
}


// fileSeconds is the track's start plus the seek: Album.cue:1 starts at 5 s, so a 2 s seek stands
// at 7 s, and Album.cue:2 starts at 10 s, so 4.5 s stands at 14.5 s. Each entry adds a single
// track.
void TestVseSound::positionsInsideTheEntry_data()
{
    QTest::addColumn<QString>("entry");
    QTest::addColumn<double>("length");
    QTest::addColumn<double>("seekTo");
    QTest::addColumn<double>("heard");       // expected position()
    QTest::addColumn<double>("fileSeconds"); // where the channel stands in its file

    QTest::newRow("file") << "long.wav" << 30.0 << 12.5 << 12.5 << 12.5;
    // A negative seek is clamped to the start of the entry.
    QTest::newRow("file, before its start") << "long.wav" << 30.0 << -3.0 << 0.0 << 0.0;
    QTest::newRow("compressed file") << "tone.mp3" << 1.0 << 0.5 << 0.5 << 0.5;
    QTest::newRow("CUE track inside the file") << "Album.cue:1" << 5.0 << 2.0 << 2.0 << 7.0;
    QTest::newRow("last CUE track, to the file's end") << "Album.cue:2" << 5.0 << 4.5 << 4.5 << 14.5;
}

// Paused, so what is heard stands still and the positions are exact.
void TestVseSound::positionsInsideTheEntry()
{
    QFETCH(QString, entry);
    QFETCH(double, length);
    QFETCH(double, seekTo);
    QFETCH(double, heard);
    QFETCH(double, fileSeconds);
    VSE_Engine* engine = SoundTest::startEngine("1");
    QVERIFY(engine);
    VSE_Sound sound;
    QVERIFY(sound.init());
    SoundTest::Errors errors(&sound);
    // With nothing open, position and length are -1 and seeking is not possible.
    QCOMPARE(sound.position(), -1.0);
    QCOMPARE(sound.length(), -1.0);
    QVERIFY(!sound.canSeek());

    QCOMPARE(sound.playlist()->addPath(file(entry)), 1);
    QVERIFY(sound.playIndexValid(0));
    // playIndexValid(0) starts playback, and the pause keeps position() fixed for the exact
    // comparisons.
    QVERIFY(sound.pause());
    QVERIFY(sound.canSeek());
    // The last CUE track runs to the end of the file, so its length is 15 − 10 = 5 s.
    QVERIFY2(qAbs(sound.length() - length) < 0.03, qPrintable(QString::number(sound.length())));
    QVERIFY(sound.setPosition(seekTo));
    QCOMPARE(sound.state(), VSE_Sound::StatePaused);
    QVERIFY(qAbs(sound.position() - heard) < 1e-4);
    const VSE_Bass& bass = engine->bass();
    const QWORD bytes = bass.BASS_ChannelGetPosition(sound.channel(), POS_BYTE);
    QVERIFY(qAbs(bass.BASS_ChannelBytes2Seconds(sound.channel(), bytes) - fileSeconds) < 1e-4);
    QCOMPARE(errors.count(), 0);
}

// A seek to or past an entry's end moves to the next entry: a plain file hands over to a new
// channel, while the next track of the same sheet keeps the channel.
void TestVseSound::seekAtTheEndMovesOn_data()
{
    QTest::addColumn<QString>("list");  // the entries, separated by "|"
    QTest::addColumn<double>("seekTo");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<bool>("sameChannel");

    QTest::newRow("file to the next file") << "long.wav|Album.cue:2" << 30.0 << "Band - High" << false;
    // Track 0 of Album.cue lasts 5 s, so a 7 s seek lies past its end.
    QTest::newRow("CUE track to the next track") << "Album.cue:0|Album.cue:1" << 7.0 << "Band - Low"
                                                 << true;
}

void TestVseSound::seekAtTheEndMovesOn()
{
    QFETCH(QString, list);
    QFETCH(double, seekTo);
    QFETCH(QString, caption);
    QFETCH(bool, sameChannel);
    QVERIFY(SoundTest::startEngine("1"));
    VSE_Sound sound;
    QVERIFY(sound.init());
    SoundTest::Errors errors(&sound);
    VSE_Playlist* playlist = sound.playlist();
    for (const QString& entry : list.split('|'))
        QCOMPARE(playlist->addPath(file(entry)), 1);
    QVERIFY(sound.playIndexValid(0));
    const quint32 channel = sound.channel();

    QVERIFY(sound.setPosition(seekTo));
    QCOMPARE(playlist->currentIndex(), 1);
    QCOMPARE(sound.caption(), caption);
    QCOMPARE(sound.channel() == channel, sameChannel);
    QCOMPARE(sound.state(), VSE_Sound::StatePlaying);
    // The next entry plays from its start, not from where the seek aimed.
    QVERIFY2(sound.position() < 2.0, qPrintable(QString::number(sound.position())));
    QCOMPARE(errors.count(), 0);
}

// setPosition is refused, with code 41 each time, both with nothing open and with an opened but
// stopped item.
void TestVseSound::seekRefusedWithoutAPlayingEntry()
{
    QVERIFY(SoundTest::startEngine("1"));
    VSE_Sound sound;
    QVERIFY(sound.init());
    SoundTest::Errors errors(&sound);
    QVERIFY(!sound.setPosition(1.0));
    VSE_PlaylistItem item;
    item.setPath(file("long.wav"));
    item.kind = SourceFile;
    QVERIFY(sound.openItem(&item));
    QVERIFY(!sound.setPosition(1.0)); // stopped
    QCOMPARE(errors.codes, QList<int>({41, 41}));
}

// Runs the tests under a QCoreApplication without a GUI; the moc include is needed because
// Q_OBJECT classes are declared in this .cpp file.
QTEST_GUILESS_MAIN(TestVseSound)
#include "tst_vse_sound.moc"
