// What the player says when something the user named does not open: the real program on a private
// X server with a real tray host, so that it shows balloons; its debug output tells the tool tip
// and balloon texts it gave them. The fixtures are made here, each showing one cause.
#include "dbusdaemon.h"
#include "httptestserver.h"
#include "playerprocess.h"
#include "testfiles.h"
#include "trayhost.h"
#include "xvfbserver.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTcpServer>
#include <QtTest>

#include <unistd.h>

namespace {

} // namespace

class TestPlayerErrors : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void openFailureSaysWhy_data();
    void openFailureSaysWhy();

private:
    TrayHost m_trayHost;
    QTemporaryDir m_fixtures;
    HttpTestServer m_station;
    QString m_refusing; // an address on a loopback port nothing listens on
};

void TestPlayerErrors::initTestCase()
{
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        QSKIP("needs an X server");
    QVERIFY(m_fixtures.isValid());
    // A desktop session's StatusNotifierItem host would take the icon away from trayer.
    DBusDaemon::hideSessionBus();
    QVERIFY2(m_trayHost.start(), qPrintable(m_trayHost.errorString()));

    const QString wav = m_fixtures.filePath("tone.wav");
    QVERIFY(run("sox", {"-n", "-r", "8000", "-c", "1", wav, "synth", "1", "sine", "440"}));
    // The header cut off in the middle of its format chunk.
    QVERIFY(writeFile(m_fixtures.filePath("cut.wav"), readFile(wav).left(30)));
    // A picture under an audio file's name.
    QVERIFY(run("ffmpeg", {"-loglevel", "error", "-f", "lavfi", "-i", "color=c=red:s=16x16", "-frames:v", "1",
                           m_fixtures.filePath("cover.jpg")}));
    QVERIFY(QFile::rename(m_fixtures.filePath("cover.jpg"), m_fixtures.filePath("cover.mp3")));
    QVERIFY(writeFile(m_fixtures.filePath("locked.wav"), readFile(wav)));
    QVERIFY(QFile::setPermissions(m_fixtures.filePath("locked.wav"), QFileDevice::Permissions()));

    QVERIFY(m_station.start());
    m_station.setSilent("/silent");
    QTcpServer closed;
    QVERIFY(closed.listen(QHostAddress::LocalHost));
    m_refusing = QStringLiteral("http://127.0.0.1:%1/live").arg(closed.serverPort());
    closed.close();
}

void TestPlayerErrors::openFailureSaysWhy_data()
{
    QTest::addColumn<QString>("entry");    // a fixture's name, or "%refusing" / "%silent"
    QTest::addColumn<QString>("language"); // LANGUAGE of the player; empty: English
    QTest::addColumn<QString>("words");    // the tool tip's second line, the balloon's too

    QTest::newRow("missing file") << "missing.mp3" << "" << "missing.mp3: File not found";
    QTest::newRow("missing file, in German") << "missing.mp3" << "de" << "missing.mp3: Datei nicht gefunden";
    QTest::newRow("unreadable file") << "locked.wav" << "" << "locked.wav: Permission denied";
    QTest::newRow("truncated file") << "cut.wav" << "" << "cut.wav: Damaged file";
    QTest::newRow("picture named .mp3") << "cover.mp3" << "" << "cover.mp3: Not a supported audio format";
    QTest::newRow("picture named .mp3, in German")
        << "cover.mp3" << "de" << "cover.mp3: Kein unterstütztes Audioformat";
    QTest::newRow("station refuses") << "%refusing" << ""
                                     << "%refusing: Station not reachable (connection refused)";
    QTest::newRow("station never answers") << "%silent" << "" << "%silent: Station not reachable (time-out)";
    QTest::newRow("station never answers, in German")
        << "%silent" << "de" << "%silent: Sender nicht erreichbar (Zeitüberschreitung)";
}

// An entry that does not open names itself and the cause, in the balloon and in the tool tip
// (where "file not loaded" stood), in the user's language.
void TestPlayerErrors::openFailureSaysWhy()
{
    QFETCH(QString, entry);
    QFETCH(QString, language);
    QFETCH(QString, words);

    if (entry == QLatin1String("locked.wav") && ::geteuid() == 0)
        QSKIP("root reads a file of mode 000");
    const QString silent = m_station.url("/silent");
    words.replace("%refusing", m_refusing).replace("%silent", silent);
    const QString argument = entry == QLatin1String("%refusing") ? m_refusing
                             : entry == QLatin1String("%silent") ? silent
                                                                 : m_fixtures.filePath(entry);

    PlayerProcess player(QString::fromLocal8Bit(qgetenv("DISPLAY")));
    QVERIFY2(player.isValid(), qPrintable(player.errorString()));
    player.setEnvironment("DBUS_SESSION_BUS_ADDRESS", QString::fromLocal8Bit(qgetenv("DBUS_SESSION_BUS_ADDRESS")));
    if (!language.isEmpty()) {
        player.setEnvironment("LC_ALL", "de_DE.UTF-8");
        player.setEnvironment("LANGUAGE", language);
    }
    // A silent station is given up after three times net-timeout.
    QVERIFY(player.start({"--net-timeout=300", argument}));
    QVERIFY2(player.waitForLine("initialization done") >= 0, qPrintable(player.transcriptEnd()));
    QVERIFY2(player.waitForLine("balloon: Velmor Player [100%] | [???] | " + words) >= 0, qPrintable(player.transcriptEnd()));
    // The tool tip line is the whole line.
    const QString toolTip = "[???] - 100% | " + words;
    QVERIFY2(player.lines().contains(toolTip), qPrintable(player.transcriptEnd()));
    // Once: one balloon for the one failure.
    QCOMPARE(player.lines().filter("balloon:").size(), 1);
    QVERIFY(player.isRunning());
    QCOMPARE(player.quit(), 0);
}

VP_XVFB_TEST_MAIN(TestPlayerErrors)
#include "tst_player_errors.moc"
