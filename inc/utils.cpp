/*
 * Keeps the program's one shared random generator, seeds it from the UTC time of day, and waits a
 * given time while the event loop keeps serving events.
 */
#include "utils.h"

#include <QEventLoop>
#include <QTimer>

QRandomGenerator& playerRandom()
{
    static QRandomGenerator generator;
    return generator;
}

quint32 randomSeedFor(const QDateTime& utc)
{
    return static_cast<quint32>(utc.time().msecsSinceStartOfDay());
}

void seedRandom()
{
    playerRandom().seed(randomSeedFor(QDateTime::currentDateTimeUtc()));
}

void waitWithEvents(int milliseconds)
{
    QEventLoop loop;
    QTimer::singleShot(milliseconds, &loop, &QEventLoop::quit);
    loop.exec();
}
