// What a command line asked for, in a form the tests compare: "flags:path" an entry. Header only:
// it needs the application's headers, which only the tests that link velmorapp have.
#pragma once

#include "app_actions.h"

#include <QStringList>

inline QStringList entriesOf(const CommandRequest& request)
{
    QStringList entries;
    for (const QueuedEntry& entry : request.entries)
        entries << QString::number(entry.addFlags) + QLatin1Char(':') + entry.path;
    return entries;
}
