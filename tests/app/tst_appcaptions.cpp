// The tray tool tip's caption: the play state's mark on the first line and the playing time as a
// line of its own, composed from the caption the player makes of what plays.
#include "app_captions.h"

#include <QtTest>

class TestAppCaptions : public QObject
{
    Q_OBJECT

private slots:
    void toolTipCaption_data();
    void toolTipCaption();
};

void TestAppCaptions::toolTipCaption_data()
{
    QTest::addColumn<QString>("caption");
    QTest::addColumn<int>("mark");        // PlayMark
    QTest::addColumn<double>("position"); // seconds
    QTest::addColumn<double>("length");   // seconds; -1 unknown
    QTest::addColumn<QString>("expected");

    // The caption's lines are separated by CR LF, and the time is added as one more CR LF line.
    const QString caption = QStringLiteral("[Album] - 80%\r\n1. One");
    const int playing = int(PlayMark::Playing);
    const int paused = int(PlayMark::Paused);
    const int stopped = int(PlayMark::Stopped);
    // Playing adds no mark; seconds are cut, not rounded, so 83.9 shows as 1:23 and 296 as 4:56.
    QTest::newRow("playing: no mark, the time")
        << caption << playing << 83.9 << 296.0 << "[Album] - 80%\r\n1. One\r\n1:23 / 4:56";
    // Paused puts U+23F8 and a space before the first line; stopped uses U+23F9.
    QTest::newRow("paused") << caption << paused << 83.0 << 296.0 << "\u23F8 [Album] - 80%\r\n1. One\r\n1:23 / 4:56";
    QTest::newRow("stopped: at the start")
        << caption << stopped << 0.0 << 296.0 << "\u23F9 [Album] - 80%\r\n1. One\r\n0:00 / 4:56";
    // A length of -1 drops the time line, leaving the caption with only its mark.
    QTest::newRow("live stream: no time") << caption << playing << 12.0 << -1.0 << caption;
    QTest::newRow("paused live stream") << caption << paused << 12.0 << -1.0 << "\u23F8 " + caption;
    // 3599.5 is cut to 59:59 and stays minutes and seconds, while 3723 seconds, over an hour,
    // reads 1:02:03.
    QTest::newRow("an hour and more")
        << caption << playing << 3599.5 << 3723.0 << "[Album] - 80%\r\n1. One\r\n59:59 / 1:02:03";
    // An unknown position of -1 shows as 0:00 while the length is known.
    QTest::newRow("position unknown") << caption << paused << -1.0 << 30.0 << "\u23F8 " + caption + "\r\n0:00 / 0:30";
    QTest::newRow("short caption, one line") << "One" << paused << 5.0 << 30.0 << "\u23F8 One\r\n0:05 / 0:30";
}

void TestAppCaptions::toolTipCaption()
{
    QFETCH(QString, caption);
    QFETCH(int, mark);
    QFETCH(double, position);
    QFETCH(double, length);
    QFETCH(QString, expected);
    QCOMPARE(::toolTipCaption(caption, PlayMark(mark), position, length), expected);
}

QTEST_GUILESS_MAIN(TestAppCaptions)

#include "tst_appcaptions.moc"
