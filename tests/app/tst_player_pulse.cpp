// The player program end to end on a sound server: build/bin/velmorplayer (PlayerProcess) on its
// default device, which finds a private PulseAudio server (vptest::SoundServer) with a null sink. What
// the server played is the recording of that sink's monitor; what the server knows of the stream is
// `pactl list sink-inputs`.
#include "playerprocess.h"
#include "support/soundserver.h"
#include "testfiles.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QRegularExpression>
#include <QtTest>

#include <cmath>
#include <memory>

namespace {

constexpr int kRate = 44100;       // the recording's: s16le, stereo
constexpr float kSilence = 0.003f; // about 100 steps of 16 bits; the tones below are at 0.5
constexpr double kToneLevel = 0.1; // a block holds a tone when its amplitude is above this
constexpr int kBlock = kRate / 50; // 20 ms blocks for telling the tones apart

// A sine tone at half of full scale, made by sox.
bool makeTone(const QString& path, double seconds, int hertz, int rate = kRate, int channels = 2)
{
    return run(QStringLiteral("sox"), {"-n", "-r", QString::number(rate), "-c", QString::number(channels),
                                       "-b", "16", path, "synth", QString::number(seconds), "sine",
                                       QString::number(hertz), "gain", "-6"});
}

// What the server played, both channels.
struct Heard {
    std::vector<float> left, right;
    size_t frames() const { return left.size(); }
    bool silentAt(size_t i) const { return std::abs(left[i]) < kSilence && std::abs(right[i]) < kSilence; }
    double seconds() const { return double(frames()) / kRate; }
};

// s16le stereo samples of `path` from byte `offset` on: the finished WAV (offset 44, the recorder's
// header) or, while recording, the bare samples the recorder is writing (the WAV's name + ".raw").
Heard readHeard(const QString& path, qint64 offset)
{
    Heard heard;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || !file.seek(offset))
        return heard;
    const QByteArray bytes = file.readAll();
    const int frames = bytes.size() / 4;
    heard.left.resize(frames);
    heard.right.resize(frames);
    const auto* p = reinterpret_cast<const uchar*>(bytes.constData());
    for (int i = 0; i < frames; ++i, p += 4) {
        heard.left[i] = qint16(p[0] | p[1] << 8) / 32768.0f;
        heard.right[i] = qint16(p[2] | p[3] << 8) / 32768.0f;
    }
    return heard;
}
Heard recorded(const QString& wav) { return readHeard(wav, 44); }
Heard recordingSoFar(const QString& wav) { return readHeard(wav + ".raw", 0); }

// First sounding frame at or after `from`; frames() when none.
size_t firstSound(const Heard& h, size_t from = 0)
{
    for (size_t i = from; i < h.frames(); ++i)
        if (!h.silentAt(i))
            return i;
    return h.frames();
}

// One past the last sounding frame; 0 when all is silent.
size_t endOfSound(const Heard& h)
{
    for (size_t i = h.frames(); i > 0; --i)
        if (!h.silentAt(i - 1))
            return i;
    return 0;
}

// The longest run of silent frames in [from, to).
size_t longestSilence(const Heard& h, size_t from, size_t to)
{
    size_t longest = 0, run = 0;
    for (size_t i = from; i < std::min(to, h.frames()); ++i) {
        run = h.silentAt(i) ? run + 1 : 0;
        longest = std::max(longest, run);
    }
    return longest;
}

// Amplitude of the sine of `hertz` in frames [from, from + count) of both channels (Goertzel).
double toneAmplitude(const Heard& h, size_t from, size_t count, double hertz)
{
    const double k = 2 * std::cos(2 * M_PI * hertz / kRate);
    double s1 = 0, s2 = 0;
    for (size_t i = from; i < from + count && i < h.frames(); ++i) {
        const double s = (h.left[i] + h.right[i]) / 2 + k * s1 - s2;
        s2 = s1;
        s1 = s;
    }
    const double power = s1 * s1 + s2 * s2 - k * s1 * s2;
    return 2 * std::sqrt(std::max(0.0, power)) / double(count);
}

// A stretch of one tone: `tone` indexes the frequencies asked for, -1 is neither tone nor sound.
struct ToneRun {
    int tone;
    size_t from, frames;
};

// The recording split into runs of the strongest of `hertz`, in 20 ms blocks.
QVector<ToneRun> toneRuns(const Heard& h, const QVector<int>& hertz)
{
    QVector<ToneRun> runs;
    for (size_t at = 0; at + kBlock <= h.frames(); at += kBlock) {
        int tone = -1;
        double best = kToneLevel;
        for (int i = 0; i < hertz.size(); ++i) {
            const double a = toneAmplitude(h, at, kBlock, hertz[i]);
            if (a > best) {
                best = a;
                tone = i;
            }
        }
        if (!runs.isEmpty() && runs.last().tone == tone)
            runs.last().frames += kBlock;
        else
            runs.append({tone, at, size_t(kBlock)});
    }
    return runs;
}

double ms(size_t frames) { return frames * 1000.0 / kRate; }

// Polls `done` every 100 ms (running the event loop, so the player's output keeps being read) until
// it holds or the hang guard runs out.
template <typename F>
bool waitUntil(F done, int guardMs = 30000)
{
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > guardMs)
            return done();
        QTest::qWait(100);
    }
    return true;
}

// The server's streams: `pactl list sink-inputs` split by "Sink Input #N".
struct SinkInput {
    QString index;
    QMap<QString, QString> properties;
};

QVector<SinkInput> parseSinkInputs(const std::string& text)
{
    QVector<SinkInput> inputs;
    static const QRegularExpression head(QStringLiteral("^Sink Input #(\\d+)"));
    static const QRegularExpression property(QStringLiteral("^\\s+([\\w.-]+) = \"(.*)\"$"));
    for (const QString& line : QString::fromStdString(text).split(QLatin1Char('\n'))) {
        const QRegularExpressionMatch h = head.match(line);
        if (h.hasMatch()) {
            inputs.append({h.captured(1), {}});
            continue;
        }
        const QRegularExpressionMatch p = property.match(line);
        if (p.hasMatch() && !inputs.isEmpty())
            inputs.last().properties.insert(p.captured(1), p.captured(2));
    }
    return inputs;
}

} // namespace

class TestPlayerPulse : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void entriesPlayWithoutGaps_data();
    void entriesPlayWithoutGaps();
    void streamPropertiesFollowTheEntry();
    void playsOnAfterTheServerCameBack();
    void stopIsHeardAtOnce();

private:
    QString fixture(const QString& name) const { return m_fixtures.filePath(name); }
    QString recording() const { return m_work->filePath(QStringLiteral("heard.wav")); }
    // Starts the player with --log=1 and `entries` on the default device, and checks that the device
    // it opened is the PulseAudio output.
    // Starts the player with `entries`; device 1 must have opened `output`.
    void startPlayer(const QStringList& entries, const QString& output = QStringLiteral("pulse"));
    // Puts a private server of `kind` in place of the one init() started, recording it.
    void useServer(vptest::SoundServer::Kind kind);
    // Waits until the recording so far holds `seconds` of sound after frame `from` (or from its first
    // sound when `from` is 0).
    bool waitForSound(double seconds, size_t from = 0);
    QVector<SinkInput> playerStreams();
    QString serverLog() const { return QString::fromStdString(m_server->log()); }

    QTemporaryDir m_fixtures;
    std::unique_ptr<QTemporaryDir> m_work;
    std::unique_ptr<vptest::SoundServer> m_server;
    std::unique_ptr<PlayerProcess> m_player;
};

void TestPlayerPulse::initTestCase()
{
    if (!vptest::SoundServer::available(vptest::SoundServer::Kind::PulseAudio))
        QSKIP("pulseaudio, pactl or parec is missing: run scripts/install-deps.sh");
    QVERIFY(m_fixtures.isValid());
    QVERIFY(makeTone(fixture("first 440.wav"), 3, 440) && makeTone(fixture("second 660.wav"), 3, 660)
            && makeTone(fixture("third 880.wav"), 3, 880));
    QVERIFY(makeTone(fixture("mono 440.wav"), 3, 440, 44100, 1)
            && makeTone(fixture("fast 660.wav"), 3, 660, 48000, 2));
    QVERIFY(makeTone(fixture("long 440.wav"), 6, 440) && makeTone(fixture("beta.wav"), 3, 660));
    // A title and an artist of its own, so the stream's name is the caption and not the file name.
    QVERIFY(run("lame", {"--quiet", "--tt", "Beta", "--ta", "Ann", fixture("beta.wav"), fixture("beta.mp3")}));
    QVERIFY(makeTone(fixture("endless 440.wav"), 60, 440));
}

void TestPlayerPulse::init()
{
    m_work = std::make_unique<QTemporaryDir>();
    QVERIFY(m_work->isValid());
    useServer(vptest::SoundServer::Kind::PulseAudio);
}

void TestPlayerPulse::useServer(vptest::SoundServer::Kind kind)
{
    m_player.reset();
    m_server.reset();
    // The server's children die with the thread that made it: this, the main thread.
    m_server = std::make_unique<vptest::SoundServer>(kind);
    QVERIFY2(m_server->ok(), m_server->error().c_str());
    m_player = std::make_unique<PlayerProcess>();
    QVERIFY2(m_player->isValid(), qPrintable(m_player->errorString()));
    m_player->setDeviceArgument(false);
    for (const auto& variable : m_server->clientEnvironment())
        m_player->setEnvironment(QString::fromStdString(variable.first), QString::fromStdString(variable.second));
    QVERIFY2(m_server->startRecording(recording().toStdString()), m_server->error().c_str());
}

void TestPlayerPulse::cleanup()
{
    if (QTest::currentTestFailed() && m_player)
        qInfo().noquote() << "Player output:\n" + m_player->transcript() + "\nServer log:\n" + serverLog();
    m_player.reset(); // quits the player, or kills it
    m_server.reset(); // stops the recorder and the server
    m_work.reset();
}

void TestPlayerPulse::startPlayer(const QStringList& entries, const QString& output)
{
    QVERIFY(m_player->start(QStringList{"--log=1"} + entries));
    QVERIFY2(m_player->waitForLine("initialization done") >= 0, qPrintable(m_player->transcriptEnd()));
    const int opened = m_player->findLine(QStringLiteral("Sound device opened:"));
    QVERIFY2(opened >= 0, qPrintable(m_player->transcriptEnd()));
    // Device 1 names the output it opened; the ALSA PCM "pulse" further down the list is not it.
    QCOMPARE(m_player->lines().at(opened), QStringLiteral("Sound device opened: 1 \"Default\" \"%1\"").arg(output));
}

bool TestPlayerPulse::waitForSound(double seconds, size_t from)
{
    return waitUntil([&] {
        const Heard h = recordingSoFar(recording());
        const size_t start = firstSound(h, from);
        return start < h.frames() && h.frames() - start >= size_t(seconds * kRate)
               && longestSilence(h, start, h.frames()) < size_t(kRate / 10);
    });
}

QVector<SinkInput> TestPlayerPulse::playerStreams()
{
    QVector<SinkInput> ours;
    for (const SinkInput& input : parseSinkInputs(m_server->sinkInputs())) {
        if (input.properties.value("application.name") == QLatin1String("Velmor Player"))
            ours.append(input);
    }
    return ours;
}

void TestPlayerPulse::entriesPlayWithoutGaps_data()
{
    QTest::addColumn<QStringList>("files");
    QTest::addColumn<QVector<int>>("hertz");
    QTest::addColumn<double>("longestGapMs");
    QTest::addColumn<bool>("pipewire"); // else PulseAudio
    // Each file is 3 s long. The list wraps, so the first entry follows the last, linked as well.
    QTest::newRow("one format") << QStringList{"first 440.wav", "second 660.wav", "third 880.wav"}
                                << QVector<int>{440, 660, 880} << 5.0 << false;
    // The output keeps its format; a new rate and channel count must not cost an output period.
    QTest::newRow("44.1 kHz mono, then 48 kHz stereo")
        << QStringList{"mono 440.wav", "fast 660.wav"} << QVector<int>{440, 660} << 250.0 << false;
    // Device 1 prefers PipeWire where one runs.
    QTest::newRow("one format, PipeWire") << QStringList{"first 440.wav", "second 660.wav", "third 880.wav"}
                                          << QVector<int>{440, 660, 880} << 5.0 << true;
}

void TestPlayerPulse::entriesPlayWithoutGaps()
{
    QFETCH(QStringList, files);
    QFETCH(QVector<int>, hertz);
    QFETCH(double, longestGapMs);
    QFETCH(bool, pipewire);
    const double seconds = 3.0 * files.size();
    if (pipewire) {
        if (!vptest::SoundServer::available(vptest::SoundServer::Kind::PipeWire))
            QSKIP("pipewire, wireplumber or pw-record is missing: run scripts/install-deps.sh");
        useServer(vptest::SoundServer::Kind::PipeWire);
        if (QTest::currentTestFailed())
            return;
    }

    QStringList entries;
    for (const QString& file : files)
        entries += fixture(file);
    startPlayer(entries, pipewire ? QStringLiteral("pipewire") : QStringLiteral("pulse"));
    if (QTest::currentTestFailed())
        return;
    // Until the wrap to the first entry has been heard for half a second (a gap makes it later).
    QVERIFY2(waitUntil([&] {
                 const Heard h = recordingSoFar(recording());
                 const size_t start = firstSound(h);
                 return start < h.frames() && h.frames() - start > size_t((seconds + 0.5) * kRate);
             }, 60000),
             qPrintable(m_player->transcriptEnd()));
    QVERIFY2(m_server->stopRecording(), m_server->error().c_str());
    const Heard heard = recorded(recording());

    const size_t start = firstSound(heard);
    QVERIFY2(start < heard.frames(), "nothing was heard");
    QVector<ToneRun> runs;
    for (const ToneRun& r : toneRuns(heard, hertz)) {
        if (r.tone >= 0)
            runs.append(r);
    }
    QVERIFY2(runs.size() >= files.size() + 1, qPrintable(QStringLiteral("%1 tone runs").arg(runs.size())));
    for (int i = 0; i <= files.size(); ++i) {
        QCOMPARE(runs[i].tone, i % files.size());
        if (i < files.size()) // the last one is cut off by the end of the recording
            QVERIFY2(std::abs(ms(runs[i].frames) - 3000) <= 50,
                     qPrintable(QStringLiteral("%1 played for %2 ms").arg(files[i]).arg(ms(runs[i].frames))));
    }
    // From the first sound to the wrap: the entries' lengths and nothing more.
    const double sounding = ms(runs[files.size()].from - start);
    qInfo("sounding from the first sound to the wrap: %.0f ms (expected %.0f)", sounding, seconds * 1000);
    QVERIFY2(std::abs(sounding - seconds * 1000) <= 60, qPrintable(QString::number(sounding)));
    // Each join, sample by sample: no silence but the zero crossings of a sine.
    for (int i = 0; i < files.size(); ++i) {
        const size_t from = runs[i].from + runs[i].frames - std::min<size_t>(kRate / 5, runs[i].frames);
        const size_t to = runs[i + 1].from + kRate / 5;
        const double gap = ms(longestSilence(heard, from, to));
        qInfo("join %d (%s -> %s): longest silence %.2f ms", i + 1, qPrintable(files[i]),
              qPrintable(files[(i + 1) % files.size()]), gap);
        QVERIFY2(gap <= longestGapMs, qPrintable(QStringLiteral("join %1: %2 ms of silence").arg(i + 1).arg(gap)));
    }
    QVERIFY2(m_player->isRunning(), qPrintable(m_player->transcriptEnd()));
}

void TestPlayerPulse::streamPropertiesFollowTheEntry()
{
    startPlayer({fixture("long 440.wav"), fixture("beta.mp3")});
    if (QTest::currentTestFailed())
        return;
    QVector<SinkInput> streams;
    QVERIFY2(waitUntil([&] {
                 streams = playerStreams();
                 return streams.size() == 1 && streams[0].properties.value("media.name") == "long 440";
             }),
             qPrintable(QString::fromStdString(m_server->sinkInputs()) + m_player->transcriptEnd()));
    const SinkInput first = streams[0];
    QCOMPARE(first.properties.value("media.role"), QStringLiteral("music"));
    QCOMPARE(first.properties.value("application.icon_name"), QStringLiteral(VP_APP_ID));

    // The next entry's caption ("artist - title") once it is heard, on the same stream: it is
    // prepared 5 s ahead of the end, which must not show, and a new stream would be a gap.
    QVERIFY2(waitUntil([&] {
                 streams = playerStreams();
                 return streams.size() != 1 || streams[0].properties.value("media.name") != "long 440";
             }),
             qPrintable(QString::fromStdString(m_server->sinkInputs())));
    const double heardWhenRenamed = [&] {
        const Heard h = recordingSoFar(recording());
        return double(h.frames() - std::min(h.frames(), firstSound(h))) / kRate;
    }();
    QCOMPARE(streams.size(), 1);
    QCOMPARE(streams[0].properties.value("media.name"), QStringLiteral("Ann - Beta"));
    QCOMPARE(streams[0].index, first.index);
    qInfo("renamed after %.2f s of the 6 s first entry had been recorded", heardWhenRenamed);
    QVERIFY2(heardWhenRenamed >= 5.0, qPrintable(QString::number(heardWhenRenamed)));
}

void TestPlayerPulse::playsOnAfterTheServerCameBack()
{
    startPlayer({fixture("endless 440.wav")});
    if (QTest::currentTestFailed())
        return;
    QVERIFY2(waitForSound(1.0), qPrintable(m_player->transcriptEnd()));
    // Down long enough for several reopen attempts to fail, each of which must not be reported.
    m_server->kill();
    const size_t killedAt = recordingSoFar(recording()).frames();
    QTest::qWait(1500);
    QVERIFY2(m_server->start(), m_server->error().c_str());
    QVERIFY2(waitForSound(2.0, killedAt), qPrintable(m_player->transcriptEnd() + serverLog()));
    QVERIFY2(m_server->stopRecording(), m_server->error().c_str());

    // Music again, at the level it had. (Where the entry went on cannot be told here: the recorder
    // comes back with the server and may start after the player has.)
    const Heard heard = recorded(recording());
    const size_t back = firstSound(heard, killedAt);
    QVERIFY(back < heard.frames());
    qInfo("recorded before the kill: %.2f s of sound; after the new start: %.0f ms silence, %.2f s sound",
          ms(killedAt - firstSound(heard)) / 1000, ms(back - killedAt), ms(heard.frames() - back) / 1000);
    const double before = toneAmplitude(heard, killedAt - kRate / 2, kRate / 2, 440);
    const double after = toneAmplitude(heard, heard.frames() - kRate, kRate, 440);
    QVERIFY2(before > 0.4 && std::abs(after - before) < 0.05,
             qPrintable(QStringLiteral("440 Hz at %1 before, %2 after").arg(before).arg(after)));

    // Still running, and the failure said once, on the terminal and in the debug log.
    QVERIFY2(m_player->isRunning(), qPrintable(m_player->transcriptEnd()));
    QCOMPARE(m_player->lines().filter(QStringLiteral("Sound output failed")).size(), 1);
    const QStringList logs = QDir(m_player->dataFolder() + "logs").entryList({"*.log"}, QDir::Files);
    QCOMPARE(logs.size(), 1);
    QFile log(m_player->dataFolder() + "logs/" + logs.first());
    QVERIFY(log.open(QIODevice::ReadOnly));
    QCOMPARE(QString::fromUtf8(log.readAll()).count(QStringLiteral("Sound output failed")), 1);
    QCOMPARE(m_player->quit(), 0);
}

void TestPlayerPulse::stopIsHeardAtOnce()
{
    startPlayer({fixture("endless 440.wav")});
    if (QTest::currentTestFailed())
        return;
    QVERIFY2(waitForSound(1.5), qPrintable(m_player->transcriptEnd()));
    QCOMPARE(m_player->secondStart({"--cmd-stop"}), 0);
    // The command has been handed over; the player stops at some moment after this.
    const size_t handedOver = recordingSoFar(recording()).frames();
    QVERIFY(waitUntil([&] { return recordingSoFar(recording()).frames() > handedOver + 9 * kRate / 2; }));
    QVERIFY2(m_server->stopRecording(), m_server->error().c_str());

    const Heard heard = recorded(recording());
    const size_t end = endOfSound(heard);
    const double after = end > handedOver ? ms(end - handedOver) : 0;
    qInfo("sound after the stop was handed over: %.0f ms", after);
    // Had the second queued been played out, this would be at least that; a busy machine may delay the
    // command itself, so only the queue and a generous margin bound it.
    QVERIFY2(after < 1000 + 1500, qPrintable(QString::number(after)));
    // And it stays stopped: no tail of the dropped queue later on.
    QVERIFY2(heard.frames() - end > size_t(2 * kRate), qPrintable(QString::number(ms(heard.frames() - end))));
    QVERIFY2(m_player->isRunning(), qPrintable(m_player->transcriptEnd()));
}

QTEST_GUILESS_MAIN(TestPlayerPulse)
#include "tst_player_pulse.moc"
