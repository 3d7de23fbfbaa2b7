// Small helpers of the start-up sequence.
#pragma once

#include <QDateTime>
#include <QRandomGenerator>

// The program's random generator, drawn from by the playlist shuffle. Seeded by seedRandom().
QRandomGenerator& playerRandom();

// Seed for a moment: the milliseconds since midnight UTC, so always less than one day's worth.
quint32 randomSeedFor(const QDateTime& utc);

// Seeds playerRandom() from the current UTC time of day. Called once at start-up.
void seedRandom();

// Waits `milliseconds` while a local event loop serves timers, sockets and signals of the whole
// program. Any slot may run meanwhile, so the caller must hold no state that one could change.
void waitWithEvents(int milliseconds);
