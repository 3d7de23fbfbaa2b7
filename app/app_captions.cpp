/*
 * Builds the tray tool tip's text: playTime turns seconds into a clock reading, toolTipCaption
 * puts a state sign before the caption and a time line after it, and reconnectingMark puts a
 * translated word before the text while a stream reconnects.
 */
#include "app_captions.h"

#include <QCoreApplication>

QString reconnectingMark(const QString& text, bool reconnecting)
{
    if (!reconnecting)
        return text;
    return QCoreApplication::translate("App", "reconnecting") + QStringLiteral(": ") + text;
}

QString playTime(double seconds)
{
    // Truncates toward zero, and a negative or NaN time becomes 0: -3.7 gives "0:00", 125.9 gives
    // "2:05".
    const qint64 whole = seconds > 0 ? qint64(seconds) : 0;
    const QString secs = QString::number(whole % 60).rightJustified(2, QLatin1Char('0'));
    if (whole < 3600)
        return QString::number(whole / 60) + QLatin1Char(':') + secs;
    return QString::number(whole / 3600) + QLatin1Char(':')
           + QString::number(whole / 60 % 60).rightJustified(2, QLatin1Char('0')) + QLatin1Char(':') + secs;
}

QString toolTipCaption(const QString& caption, PlayMark mark, double position, double length)
{
    QString text = caption;
    if (mark == PlayMark::Paused)
        text.prepend(QStringLiteral("\u23F8 "));
    else if (mark == PlayMark::Stopped)
        text.prepend(QStringLiteral("\u23F9 "));
    if (length > 0)
        text += QStringLiteral("\r\n") + playTime(position) + QStringLiteral(" / ") + playTime(length);
    return text;
}
