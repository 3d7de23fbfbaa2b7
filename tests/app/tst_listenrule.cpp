// The listen rule with a clock the test drives: each step is a reading of the position.
#include "listenrule.h"

#include <QtTest>

// Each row of counts_data is fed through counts, which replays its steps against one ListenRule
// and checks how many listens it reported and where the first one fell.
class TestListenRule : public QObject
{
    Q_OBJECT

private slots:
    void counts_data();
    void counts();
};

// Steps: "p N" plays on to position N (readings every second up to it), "pause", "play",
// "seek N", "jump N" (a seek not told), "again" (the same track starts anew at 0).
void TestListenRule::counts_data()
{
    QTest::addColumn<double>("length");
    QTest::addColumn<bool>("radio");
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<int>("listens");
    QTest::addColumn<double>("countedAt");   // position of the step that counted (first listen); -1 none

    // A 29 s track never counts even when played whole, while a 30 s track counts at its half, 15
    // s; the 1000 s row shows a cap: it counts at 240 s, not at 500.
    QTest::newRow("short track played whole") << 29.0 << false << QStringList{"p 29"} << 0 << -1.0;
    QTest::newRow("30 s counts at 15") << 30.0 << false << QStringList{"p 30"} << 1 << 15.0;
    QTest::newRow("half of 200") << 200.0 << false << QStringList{"p 200"} << 1 << 100.0;
    QTest::newRow("four minutes of 1000") << 1000.0 << false << QStringList{"p 1000"} << 1 << 240.0;
    QTest::newRow("stopped before half") << 200.0 << false << QStringList{"p 99"} << 0 << -1.0;
    QTest::newRow("paused time adds nothing")
        << 200.0 << false << QStringList{"p 60", "pause", "p 60", "p 60", "play", "p 100"} << 1 << 100.0;
    QTest::newRow("pause right at half counts")
        << 200.0 << false << QStringList{"p 100", "pause"} << 1 << 100.0;
    QTest::newRow("seek over the middle")
        << 200.0 << false << QStringList{"p 20", "seek 150", "p 200"} << 0 << -1.0;
    QTest::newRow("seek back hears again")
        << 200.0 << false << QStringList{"p 80", "seek 0", "p 20"} << 1 << 20.0;
    QTest::newRow("unseen jump is no play")
        << 200.0 << false << QStringList{"p 10", "jump 190", "p 200"} << 0 << -1.0;
    QTest::newRow("replay counts again")
        << 60.0 << false << QStringList{"p 60", "again", "p 60"} << 2 << 30.0;
    QTest::newRow("counted once per play")
        << 60.0 << false << QStringList{"p 60", "seek 0", "p 60"} << 1 << 30.0;
    // With radio set and no length, a title counts after 30 s of play rather than at a share of
    // its length.
    QTest::newRow("radio title after 30 s") << -1.0 << true << QStringList{"p 40"} << 1 << 30.0;
    QTest::newRow("radio title of 29 s") << -1.0 << true << QStringList{"p 29"} << 0 << -1.0;
    QTest::newRow("no length, not radio") << -1.0 << false << QStringList{"p 400"} << 0 << -1.0;
}

void TestListenRule::counts()
{
    QFETCH(double, length);
    QFETCH(bool, radio);
    QFETCH(QStringList, steps);
    QFETCH(int, listens);
    QFETCH(double, countedAt);

    ListenTrack track;
    track.artist = "Artist";
    track.title = "Title";
    track.length = length;
    track.radio = radio;
    ListenRule rule;
    rule.begin(track, 1000, 0, true);
    double position = 0;
    bool playing = true;
    int counted = 0;
    double firstAt = -1;
    // Every call that returns true is a listen; only the first records its position, and
    // `++counted` runs only when `now` is true.
    const auto count = [&](bool now) {
        if (now && ++counted == 1)
            firstAt = position;
    };
    for (const QString& step : steps) {
        const QStringList words = step.split(' ');
        if (words[0] == "p") {
            const double to = words[1].toDouble();
            // A paused player's position stands still; the readings go on.
            while (position < to) {
                // Steps of one second, with the last cut to `to`, so "p 29.5" ends exactly at
                // 29.5.
                if (playing)
                    position = qMin(to, position + 1);
                count(rule.advance(position));
                // A paused step takes one reading at the unchanged position and stops; without
                // this break the loop would never reach `to`.
                if (!playing)
                    break;
            }
        } else if (words[0] == "pause" || words[0] == "play") {
            playing = words[0] == "play";
            count(rule.setPlaying(playing, position));
        } else if (words[0] == "seek") {
            position = words[1].toDouble();
            // The seek is told to the rule but gives no reading, so only later readings can count.
            rule.seeked(position);
        } else if (words[0] == "jump") {
            position = words[1].toDouble();
            // The same leap without seeked: one reading far from the last, which the rows expect
            // not to count as play.
            count(rule.advance(position));
        } else if (words[0] == "again") {
            position = 0;
            // A new begin on the same track: "replay counts again" expects a second listen here,
            // while "seek 0" within one play does not.
            rule.begin(track, 2000, 0, true);
        }
    }
    QCOMPARE(counted, listens);
    // firstAt stays -1 when nothing counted, matching the rows' -1.
    QCOMPARE(firstAt, countedAt);
}

QTEST_GUILESS_MAIN(TestListenRule)
#include "tst_listenrule.moc"
