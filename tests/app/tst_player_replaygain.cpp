// The loudness settings end to end: build/bin/velmorplayer with replaygain and replaygain-preamp from
// its settings file and command line, heard through device 0's capture.
#include "playerprocess.h"
#include "soundtestsupport.h"

#include <QTemporaryDir>
#include <QtTest>

#include <cmath>

namespace {

constexpr double kToneAmplitude = 0.25;

} // namespace

class TestPlayerReplayGain : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void settingsReachWhatIsHeard_data();
    void settingsReachWhatIsHeard();
    void volumeCurveIsHeard_data();
    void volumeCurveIsHeard();

private:
    // Plays `file` of the fixtures with these settings and options until a second of it is heard,
    // quits, and answers the peak heard in dB against the tone's own; `savedVolume` gets the
    // volume state.ini kept.
    double heardLevel(const QString& file, const QVariantMap& settings, const QStringList& options,
                      int* savedVolume);

    QTemporaryDir m_dir;
};

void TestPlayerReplayGain::initTestCase()
{
    QVERIFY(m_dir.isValid());
    const QString wav = m_dir.filePath("tone.wav");
    const QString flac = m_dir.filePath("album.flac");
    QVERIFY(SoundTest::run("sox", {"-n", "-r", "44100", "-c", "2", "-b", "16", wav, "synth", "1", "sine",
                                   "440", "vol", QString::number(kToneAmplitude)}));
    QVERIFY(SoundTest::run("flac", {"-s", "-f", "-o", flac, wav}));
    QVERIFY(SoundTest::run("metaflac", {"--set-tag=REPLAYGAIN_TRACK_GAIN=-3.00 dB",
                                        "--set-tag=REPLAYGAIN_TRACK_PEAK=0.25",
                                        "--set-tag=REPLAYGAIN_ALBUM_GAIN=-8.00 dB",
                                        "--set-tag=REPLAYGAIN_ALBUM_PEAK=0.3", flac}));
}

void TestPlayerReplayGain::settingsReachWhatIsHeard_data()
{
    QTest::addColumn<QVariantMap>("settings"); // the data folder's settings.ini
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<double>("expected");      // dB of the peak heard against the file's own

    QTest::newRow("track by default") << QVariantMap() << QStringList() << -3.0;
    QTest::newRow("album") << QVariantMap() << QStringList{"--replaygain=album"} << -8.0;
    QTest::newRow("off") << QVariantMap() << QStringList{"--replaygain=off"} << 0.0;
    QTest::newRow("preamp") << QVariantMap() << QStringList{"--replaygain-preamp=-2"} << -5.0;
    QTest::newRow("file and command line")
        << QVariantMap{{"replaygain", "album"}, {"replaygain-preamp", "9"}} << QStringList{"--replaygain-preamp=1"}
        << -7.0;
    QTest::newRow("unknown word is track") << QVariantMap{{"replaygain", "loud"}} << QStringList() << -3.0;
}

double TestPlayerReplayGain::heardLevel(const QString& file, const QVariantMap& settings,
                                        const QStringList& options, int* savedVolume)
{
    PlayerProcess player;
    if (!player.isValid())
        return qQNaN();
    if (!settings.isEmpty() && !player.writeSettings(settings))
        return qQNaN();
    const QString capture = player.homeFolder() + "capture.wav";
    player.setCapture(capture);
    player.setSpeed("4");
    if (!player.start(QStringList(options) << m_dir.filePath(file)))
        return qQNaN();
    if (player.waitForLine("1. " + QFileInfo(file).completeBaseName()) < 0) {
        qWarning().noquote() << player.transcript();
        return qQNaN();
    }
    // A second of the tone heard, then quit.
    if (!QTest::qWaitFor([&] { return SoundTest::capturedBytes(capture) > 44100 * 2 * 2; },
                         PlayerProcess::kTimeoutMs)
        || player.quit() != 0)
        return qQNaN();
    *savedVolume = player.state("volume").toInt();
    const double peak = SoundTest::capturedPeak(capture);
    return peak > 0 ? 20 * std::log10(peak / kToneAmplitude) : qQNaN();
}

void TestPlayerReplayGain::settingsReachWhatIsHeard()
{
    QFETCH(QVariantMap, settings);
    QFETCH(QStringList, options);
    QFETCH(double, expected);

    int volume = -1;
    const double level = heardLevel("album.flac", settings, QStringList{"--volume=100"} << options, &volume);
    // The volume stays the one set: the correction lies beside it.
    QCOMPARE(volume, 100);
    QVERIFY2(std::abs(level - expected) <= 0.1,
             qPrintable(QStringLiteral("heard %1 dB, expected %2 dB").arg(level).arg(expected)));
}

void TestPlayerReplayGain::volumeCurveIsHeard_data()
{
    QTest::addColumn<QVariantMap>("settings");
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<int>("volume");
    QTest::addColumn<double>("expected"); // dB heard against the file's own level

    // The cube: half the volume is a quarter of the way down in loudness, not a sixth.
    QTest::newRow("cubic by default, 50 %") << QVariantMap() << QStringList() << 50 << 60 * std::log10(0.5);
    QTest::newRow("cubic, 80 %") << QVariantMap() << QStringList() << 80 << 60 * std::log10(0.8);
    QTest::newRow("cubic, full volume") << QVariantMap() << QStringList() << 100 << 0.0;
    QTest::newRow("linear, 50 %") << QVariantMap() << QStringList{"--volume-curve=linear"} << 50
                                  << 20 * std::log10(0.5);
    QTest::newRow("linear from the settings file")
        << QVariantMap{{"volume-curve", "linear"}} << QStringList() << 50 << 20 * std::log10(0.5);
    QTest::newRow("the command line over the file")
        << QVariantMap{{"volume-curve", "linear"}} << QStringList{"--volume-curve=cubic"} << 50
        << 60 * std::log10(0.5);
}

void TestPlayerReplayGain::volumeCurveIsHeard()
{
    QFETCH(QVariantMap, settings);
    QFETCH(QStringList, options);
    QFETCH(int, volume);
    QFETCH(double, expected);

    int saved = -1;
    const double level = heardLevel("tone.wav", settings,
                                    QStringList{"--volume=" + QString::number(volume)} << options, &saved);
    // What is saved and shown stays the user's percent.
    QCOMPARE(saved, volume);
    QVERIFY2(std::abs(level - expected) <= 0.1,
             qPrintable(QStringLiteral("heard %1 dB, expected %2 dB").arg(level).arg(expected)));
}

QTEST_GUILESS_MAIN(TestPlayerReplayGain)
#include "tst_player_replaygain.moc"
