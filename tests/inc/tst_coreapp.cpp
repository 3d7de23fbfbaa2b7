/*
 * Runs a separate probe program under Qt's offscreen platform and checks how each run ends: the
 * exit status, the exit code, the lines on standard output and the text on standard error.
 * runProbe starts the probe with the given arguments. When a callback is given, it waits for the
 * probe's first output line and passes the callback the pid, which the tests use to send signals.
 * It then waits for the probe to finish. The cases cover three endings: a start routine's result
 * ending the run, a signal that quits through the quit hook, and a signal that ends a start
 * blocked on opening a named pipe.
 */
#include <QProcess>
#include <QtTest>

#include <csignal>

#include <sys/stat.h>

namespace {

// These defaults are returned unchanged when the probe fails to start or is killed after the time
// limit, so -1000 with CrashExit marks a run that never ended by itself.
struct ProbeRun {
    int exitCode = -1000;
    QProcess::ExitStatus status = QProcess::CrashExit;
    QStringList out;
    QString err;
};

// Starts the probe; `whileRunning` gets its pid once it printed "ready".
ProbeRun runProbe(const QStringList& args, const std::function<void(qint64)>& whileRunning = {})
{
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The offscreen platform lets the probe create its application without a display.
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    process.setProcessEnvironment(env);
    process.start(QStringLiteral(PROBE_PATH), args);
    ProbeRun run;
    if (!process.waitForStarted(10000))
        return run;
    if (whileRunning) {
        // This waits for a whole line, or for the probe to stop running, in steps of up to 10 s.
        // The line is not consumed here, so "ready" still shows up in run.out. The callback is
        // also called if the probe stopped before printing.
        while (!process.canReadLine() && process.state() == QProcess::Running)
            process.waitForReadyRead(10000);
        whileRunning(process.processId());
    }
    // A probe still running after 20 s is killed, and the default ProbeRun is returned.
    if (!process.waitForFinished(20000)) {
        process.kill();
        process.waitForFinished();
        return run;
    }
    run.exitCode = process.exitCode();
    run.status = process.exitStatus();
    // SkipEmptyParts drops the empty piece after the final newline, so "ready\nonQuit\n" becomes
    // exactly two entries.
    run.out = QString::fromUtf8(process.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
    run.err = QString::fromUtf8(process.readAllStandardError());
    return run;
}

} // namespace

class TestCoreApp : public QObject
{
    Q_OBJECT

private slots:
    void startRoutineEndsTheRun_data();
    void startRoutineEndsTheRun();
    void interruptQuitsThroughTheQuitHook_data();
    void interruptQuitsThroughTheQuitHook();
    void interruptEndsABlockedStart_data();
    void interruptEndsABlockedStart();
};

void TestCoreApp::startRoutineEndsTheRun_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("exitCode");

    QTest::newRow("exitAfterMain set, qMain 3") << QStringList{"return", "3"} << 3;
    QTest::newRow("exitAfterMain set, qMain 0") << QStringList{"return", "0"} << 0;
    // Example: a run result of -1 gives the process exit code -1 & 0xff = 255, while standard
    // error still reports "exited with code -1".
    QTest::newRow("exitAfterMain clear, qMain -1") << QStringList{"keep", "-1"} << -1;
}

void TestCoreApp::startRoutineEndsTheRun()
{
    QFETCH(QStringList, args);
    QFETCH(int, exitCode);

    const ProbeRun run = runProbe(args);
    QCOMPARE(run.status, QProcess::NormalExit);
    // The process exit code is the low byte of the run's result.
    QCOMPARE(run.exitCode, exitCode & 0xff);
    QCOMPARE(run.out, (QStringList{"ready", "onQuit"}));
    QVERIFY2(run.err.contains(QStringLiteral("exited with code %1").arg(exitCode)), qPrintable(run.err));
}

void TestCoreApp::interruptQuitsThroughTheQuitHook_data()
{
    QTest::addColumn<int>("signalNumber");

    QTest::newRow("SIGINT") << int(SIGINT);
    QTest::newRow("SIGTERM") << int(SIGTERM);
}

void TestCoreApp::interruptQuitsThroughTheQuitHook()
{
    QFETCH(int, signalNumber);

    // With qMain() answering 0 and exitAfterMain clear the probe keeps running until the signal.
    const ProbeRun run = runProbe({"keep", "0"}, [signalNumber](qint64 pid) {
        // A failing QVERIFY returns only from this lambda; runProbe and the test go on, and the
        // failure is still recorded.
        QVERIFY(pid > 0);
        ::kill(static_cast<pid_t>(pid), signalNumber);
    });
    QCOMPARE(run.status, QProcess::NormalExit);
    QCOMPARE(run.exitCode, 0);
    QCOMPARE(run.out, (QStringList{"ready", "onQuit"}));
    QVERIFY2(run.err.contains(QLatin1String("exited with code 0")), qPrintable(run.err));
}

void TestCoreApp::interruptEndsABlockedStart_data()
{
    QTest::addColumn<int>("signalNumber");
    QTest::addColumn<int>("times");

    QTest::newRow("SIGTERM, once: after the grace") << int(SIGTERM) << 1;
    QTest::newRow("SIGINT, once: after the grace") << int(SIGINT) << 1;
    // The row names state the expected timing, but only the outcome is checked below; no time is
    // measured.
    QTest::newRow("SIGINT, twice: at once") << int(SIGINT) << 2;
}

// A start that waits on the system (here an open of a named pipe nobody writes) cannot serve its
// event loop: the request is not lost, the signal's own action ends the process.
void TestCoreApp::interruptEndsABlockedStart()
{
    QFETCH(int, signalNumber);
    QFETCH(int, times);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString pipe = dir.filePath("pipe");
    // A 0 result means the pipe was made, with read and write for the owner only. Since no process
    // ever opens it for writing, the probe's open of it for reading does not return.
    QCOMPARE(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
    const ProbeRun run = runProbe({"block", pipe}, [&](qint64 pid) {
        QVERIFY(pid > 0);
        for (int i = 0; i < times; ++i)
            ::kill(static_cast<pid_t>(pid), signalNumber);
    });
    QCOMPARE(run.status, QProcess::CrashExit); // ended by the signal, not by the probe's timeout
    QCOMPARE(run.exitCode, signalNumber);
    // There is no "onQuit" line, because the quit hook never ran before the signal ended the
    // process.
    QCOMPARE(run.out, QStringList{"ready"});
}

QTEST_GUILESS_MAIN(TestCoreApp)
#include "tst_coreapp.moc"
