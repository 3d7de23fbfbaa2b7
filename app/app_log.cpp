#include "app.h"

#include <QtDebug>

void App::logLine(const QString& text)
{
    qDebug().noquote() << text;
}
