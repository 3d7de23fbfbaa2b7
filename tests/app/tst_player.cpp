// The player program end to end: build/bin/velmorplayer started in an environment of its own
// (PlayerProcess), driven by its command line and by second starts, observed through its debug
// output, its saved state and what device 0 would have played.
#include "playerprocess.h"

#include <QtTest>

class TestPlayer : public QObject
{
    Q_OBJECT

private slots:
    void startsAndQuits();
};

void TestPlayer::startsAndQuits()
{
    PlayerProcess player;
    QVERIFY2(player.isValid(), qPrintable(player.errorString()));
    QVERIFY(player.start());
    QVERIFY2(player.waitForLine(QStringLiteral("initialization done")) >= 0,
             qPrintable(player.lines().join(QLatin1Char('\n'))));
    QCOMPARE(player.quit(), 0);
    // A first run saves what it had: full volume, nothing played.
    QCOMPARE(player.state(QStringLiteral("volume")).toInt(), 100);
    QCOMPARE(player.state(QStringLiteral("play")).toBool(), false);
}

QTEST_GUILESS_MAIN(TestPlayer)
#include "tst_player.moc"
