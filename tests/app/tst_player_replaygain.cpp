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

private:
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

void TestPlayerReplayGain::settingsReachWhatIsHeard()
{
    QFETCH(QVariantMap, settings);
    QFETCH(QStringList, options);
    QFETCH(double, expected);

    PlayerProcess player;
    QVERIFY2(player.isValid(), qPrintable(player.errorString()));
    if (!settings.isEmpty())
        QVERIFY(player.writeSettings(settings));
    const QString capture = player.homeFolder() + "capture.wav";
    player.setCapture(capture);
    player.setSpeed("4");
    QVERIFY(player.start(QStringList{"--volume=100"} << options << m_dir.filePath("album.flac")));
    QVERIFY2(player.waitForLine("1. album") >= 0, qPrintable(player.lines().join('\n')));
    // A second of the tone heard, then quit.
    QVERIFY(QTest::qWaitFor([&] { return SoundTest::capturedBytes(capture) > 44100 * 2 * 2; },
                            PlayerProcess::kTimeoutMs));
    QCOMPARE(player.quit(), 0);
    // The volume stays the one set: the correction lies beside it.
    QCOMPARE(player.state("volume").toInt(), 100);

    const double peak = SoundTest::capturedPeak(capture);
    QVERIFY(peak > 0);
    const double level = 20 * std::log10(peak / kToneAmplitude);
    QVERIFY2(std::abs(level - expected) <= 0.1,
             qPrintable(QStringLiteral("heard %1 dB, expected %2 dB").arg(level).arg(expected)));
}

QTEST_GUILESS_MAIN(TestPlayerReplayGain)
#include "tst_player_replaygain.moc"
