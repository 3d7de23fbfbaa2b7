/*
 * Tests the engine's master volume against a private PulseAudio daemon that has a single null sink
 * named vptest, and reads the sink back with pactl to check each result. initTestCase points HOME,
 * the XDG folders and PULSE_SERVER into a temporary folder and routes ALSA's default PCM and
 * control to the pulse plugin. QtTest runs the slots in declaration order, and the order matters
 * because all of them share the one VSE_Engine singleton. withoutAnyMixer leaves behind an engine
 * with no mixer, pulseSinkFollows rebuilds it once, and changesFromElsewhereAreSeen reuses the
 * engine that pulseSinkFollows leaves.
 */
#include "soundengine/vse_engine.h"
#include "soundtestsupport.h"

#include <QDeadlineTimer>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

// The engine's master volume on the ALSA mixer: once against a real PulseAudio server with a null
// sink, reached through ALSA's pulse plugin as on a desktop, and once on a machine without any mixer.
class TestVseMasterVolume : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void withoutAnyMixer();
    void pulseSinkFollows_data();
    void pulseSinkFollows();
    void changesFromElsewhereAreSeen();

private:
    bool startPulse(QString* why);
    int sinkPercent();
    bool setSinkPercent(int percent);

    QTemporaryDir m_home;
    QProcess m_pulse;
    bool m_pulseUp = false;
    QString m_pulseProblem;
};

void TestVseMasterVolume::initTestCase()
{
    QVERIFY(m_home.isValid());
    // Everything ALSA and PulseAudio look for lives in the test's own folder.
    qputenv("HOME", m_home.path().toLocal8Bit());
    qputenv("XDG_RUNTIME_DIR", m_home.path().toLocal8Bit());
    qputenv("XDG_CONFIG_HOME", m_home.filePath("config").toLocal8Bit());
    // The socket path matches where the daemon puts its native socket under the XDG_RUNTIME_DIR
    // set above, so pactl and the ALSA plugin both reach this daemon.
    qputenv("PULSE_SERVER", ("unix:" + m_home.filePath("pulse/native")).toLocal8Bit());
    QFile asoundrc(m_home.filePath(".asoundrc"));
    QVERIFY(asoundrc.open(QIODevice::WriteOnly));
    asoundrc.write("pcm.!default { type pulse }\nctl.!default { type pulse }\n");
    asoundrc.close();
    // withoutAnyMixer uses this empty file as ALSA_CONFIG_PATH, so ALSA loads no definitions and
    // finds no mixer.
    QFile empty(m_home.filePath("empty-alsa.conf"));
    QVERIFY(empty.open(QIODevice::WriteOnly));
    empty.close();
    // A daemon that fails to start does not fail the run: the PulseAudio tests skip and report
    // m_pulseProblem.
    m_pulseUp = startPulse(&m_pulseProblem);
}

void TestVseMasterVolume::cleanupTestCase()
{
    // The engine is deleted before the daemon is stopped, so its mixer never outlives the server.
    delete VSE_Engine::instance();
    if (m_pulse.state() != QProcess::NotRunning) {
        m_pulse.terminate();
        if (!m_pulse.waitForFinished(5000))
            m_pulse.kill();
        m_pulse.waitForFinished(5000);
    }
}

bool TestVseMasterVolume::startPulse(QString* why)
{
    // -n skips the default script, so only the two listed modules load; daemonize=no keeps the
    // daemon a child of m_pulse; exit-idle-time=-1 keeps it up between tests.
    QStringList arguments = {"-n", "--daemonize=no", "--exit-idle-time=-1", "--disable-shm=yes",
                             "--log-target=stderr", "-L", "module-null-sink sink_name=vptest",
                             "-L", "module-native-protocol-unix"};
    m_pulse.setProcessChannelMode(QProcess::MergedChannels);
    m_pulse.start("pulseaudio", arguments);
    if (!m_pulse.waitForStarted(10000)) {
        *why = m_pulse.errorString();
        return false;
    }
    // Up when its socket answers; a loaded machine may take a while to get it there.
    const QDeadlineTimer deadline(60000);
    while (!deadline.hasExpired()) {
        if (m_pulse.state() == QProcess::NotRunning)
            break;
        QProcess probe;
        probe.start("pactl", {"info"});
        // pactl info exits with 0 only once the server accepts clients, so it serves as the
        // readiness check.
        if (probe.waitForFinished(10000) && probe.exitStatus() == QProcess::NormalExit
            && probe.exitCode() == 0)
            return true;
        QTest::qWait(100);
    }
    *why = QString::fromLocal8Bit(m_pulse.readAll()).right(400);
    return false;
}

int TestVseMasterVolume::sinkPercent()
{
    QProcess pactl;
    pactl.start("pactl", {"get-sink-volume", "vptest"});
    if (!pactl.waitForFinished(10000))
        return -1;
    // Takes the first number that is followed by a percent sign, so a sink at a quarter gives 25;
    // a timeout or no match gives -1.
    const QRegularExpressionMatch match =
        QRegularExpression(QStringLiteral("(\\d+)%")).match(QString::fromLocal8Bit(pactl.readAll()));
    return match.hasMatch() ? match.captured(1).toInt() : -1;
}

bool TestVseMasterVolume::setSinkPercent(int percent)
{
    return SoundTest::run("pactl", {"set-sink-volume", "vptest", QString::number(percent) + "%"});
}

void TestVseMasterVolume::withoutAnyMixer()
{
    qputenv("ALSA_CONFIG_PATH", m_home.filePath("empty-alsa.conf").toLocal8Bit());
    // The singleton is rebuilt so that init runs again under the empty ALSA configuration.
    delete VSE_Engine::instance();
    VSE_Engine* engine = VSE_Engine::instance();
    SoundTest::Errors errors(engine);
    VSE_EngineOptions options;
    options.device = 0;
    QVERIFY(engine->init(&options)); // the set-up failing does not fail the engine
    // The variable is cleared right after init, so any engine built later sees the pulse setup
    // again.
    qunsetenv("ALSA_CONFIG_PATH");

    QCOMPARE(errors.count(), 1);
    // Accepts any code from 53 to 58 and prints the code if it falls outside.
    QVERIFY2(errors.codes[0] >= 53 && errors.codes[0] <= 58, qPrintable(QString::number(errors.codes[0])));
    QVERIFY(!engine->isMasterVolumeAvailable());

    QCOMPARE(engine->masterVolume(), -1.0f);
    QCOMPARE(engine->lastError(), 52);
    QVERIFY(!engine->setMasterVolume(0.5f));
    QCOMPARE(engine->lastError(), 52);
    QVERIFY(!engine->changeMasterVolume(0.1f));
    // After the set-up error, each of the three calls adds exactly one 52.
    QCOMPARE(errors.codes.mid(1), QList<int>({52, 52, 52}));
}

void TestVseMasterVolume::pulseSinkFollows_data()
{
    QTest::addColumn<float>("start");
    QTest::addColumn<float>("set");
    QTest::addColumn<float>("change");
    QTest::addColumn<int>("percent");
    // A start or set of -1 means "not used". For example, "change inside" sets 0.5 and then
    // changes by -0.1, which gives 0.4, or 40%. "change past 1" clamps 0.98 + 0.05 to 100.
    QTest::newRow("set a quarter") << -1.0f << 0.25f << 0.0f << 25;
    QTest::newRow("set above 1") << -1.0f << 1.5f << 0.0f << 100;
    QTest::newRow("set below 0") << -1.0f << -0.2f << 0.0f << 0;
    QTest::newRow("change past 1") << 0.98f << -1.0f << 0.05f << 100;
    QTest::newRow("change below 0") << 0.02f << -1.0f << -0.05f << 0;
    QTest::newRow("change inside") << 0.5f << -1.0f << -0.1f << 40;
}

void TestVseMasterVolume::pulseSinkFollows()
{
    if (!m_pulseUp)
        QSKIP(qPrintable("pulseaudio does not start here: " + m_pulseProblem));
    QFETCH(float, start);
    QFETCH(float, set);
    QFETCH(float, change);
    QFETCH(int, percent);

    VSE_Engine* engine = VSE_Engine::instance();
    // Only the first row finds the mixerless engine left by withoutAnyMixer; later rows reuse the
    // rebuilt one.
    if (!engine->isMasterVolumeAvailable()) {
        delete engine;
        engine = VSE_Engine::instance();
        SoundTest::Errors errors(engine);
        VSE_EngineOptions options;
        options.device = 0;
        QVERIFY(engine->init(&options));
        QVERIFY2(errors.count() == 0, qPrintable(QString::number(errors.codes.value(0))));
        QVERIFY(engine->isMasterVolumeAvailable());
    }
    SoundTest::Errors errors(engine);
    if (start >= 0)
        QVERIFY(engine->setMasterVolume(start));
    // -1 is the sentinel for "no set". The "set below 0" row uses -0.2, which is above it, so that
    // row still goes through setMasterVolume.
    if (set > -1.0f)
        QVERIFY(engine->setMasterVolume(set));
    else
        QVERIFY(engine->changeMasterVolume(change));
    QCOMPARE(sinkPercent(), percent);
    // The 1% tolerance allows for rounding between the engine's float and the sink's whole
    // percent.
    QVERIFY(qAbs(engine->masterVolume() - percent / 100.0f) < 0.01f);
    QCOMPARE(errors.count(), 0);
}

void TestVseMasterVolume::changesFromElsewhereAreSeen()
{
    if (!m_pulseUp)
        QSKIP(qPrintable("pulseaudio does not start here: " + m_pulseProblem));
    VSE_Engine* engine = VSE_Engine::instance();
    QVERIFY(engine->isMasterVolumeAvailable());
    QVERIFY(setSinkPercent(70));
    // The engine must notice a change made outside it; QTRY polls for up to 30 seconds.
    QTRY_VERIFY_WITH_TIMEOUT(qAbs(engine->masterVolume() - 0.70f) < 0.01f, 30000);
    QVERIFY(engine->changeMasterVolume(0.1f));
    // The relative change starts from the externally set 70%, so 0.1 lands on 80%.
    QCOMPARE(sinkPercent(), 80);
}

QTEST_GUILESS_MAIN(TestVseMasterVolume)
#include "tst_vse_mastervolume.moc"
