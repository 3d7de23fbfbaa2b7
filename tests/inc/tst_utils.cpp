/*
 * Checks three helpers: randomSeedFor turns a date-time into a seed, playerRandom is a shared
 * generator that can be reseeded to repeat a sequence, and waitWithEvents waits while still
 * dispatching events. The seed rows show that the seed is the milliseconds since midnight UTC, so
 * the date plays no part.
 */
#include "utils.h"

#include <QElapsedTimer>
#include <QTimer>
#include <QtTest>

class TestUtils : public QObject
{
    Q_OBJECT

private slots:
    void seedIsTheTimeOfDay_data();
    void seedIsTheTimeOfDay();
    void equalSeedsGiveEqualSequences();
    void waitServesOtherEvents();
    void zeroWaitReturnsAfterOnePass();
};

// Each row pairs a UTC time with its expected seed: 13:05:07.250 gives 46800000 + 300000 + 7000 +
// 250 = 47107250, the next day at that time gives the same value, and 23:59:59.999 gives 86399999,
// one below a day's 86400000.
void TestUtils::seedIsTheTimeOfDay_data()
{
    QTest::addColumn<QDateTime>("time");
    QTest::addColumn<quint32>("seed");

    const QDate day(2026, 12, 16);
    QTest::newRow("midnight") << QDateTime(day, QTime(0, 0), Qt::UTC) << quint32(0);
    QTest::newRow("afternoon") << QDateTime(day, QTime(13, 5, 7, 250), Qt::UTC)
                               << quint32(13 * 3600000 + 5 * 60000 + 7 * 1000 + 250);
    QTest::newRow("a day later, same time") << QDateTime(day.addDays(1), QTime(13, 5, 7, 250), Qt::UTC)
                                            << quint32(13 * 3600000 + 5 * 60000 + 7 * 1000 + 250);
    QTest::newRow("last millisecond") << QDateTime(day, QTime(23, 59, 59, 999), Qt::UTC) << quint32(86399999);
}

void TestUtils::seedIsTheTimeOfDay()
{
    QFETCH(QDateTime, time);
    QFETCH(quint32, seed);
    QCOMPARE(randomSeedFor(time), seed);
}

// The shared generator is reseeded before each draw, so the same seed must yield the same first
// number.
void TestUtils::equalSeedsGiveEqualSequences()
{
    const quint32 seed = randomSeedFor(QDateTime(QDate(2026, 1, 1), QTime(8, 0), Qt::UTC));
    playerRandom().seed(seed);
    const quint32 first = playerRandom().generate();
    playerRandom().seed(seed);
    QCOMPARE(playerRandom().generate(), first);
}

// A 10 ms timer must fire inside a 50 ms wait, which holds only if the wait runs the event loop
// rather than sleeping; at least 45 ms must still pass.
void TestUtils::waitServesOtherEvents()
{
    bool fired = false;
    QTimer::singleShot(10, this, [&] { fired = true; });
    QElapsedTimer clock;
    clock.start();
    waitWithEvents(50);
    QVERIFY(fired);
    QVERIFY(clock.elapsed() >= 45);
}

// A queued call must run even with a zero wait, so waitWithEvents processes pending events at
// least once before returning.
void TestUtils::zeroWaitReturnsAfterOnePass()
{
    bool posted = false;
    QMetaObject::invokeMethod(this, [&] { posted = true; }, Qt::QueuedConnection);
    waitWithEvents(0);
    QVERIFY(posted);
}

QTEST_GUILESS_MAIN(TestUtils)
#include "tst_utils.moc"
