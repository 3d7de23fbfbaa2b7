#include "soundengine/vse_cuesheet.h"

#include "iodevices.h"

#include <QRegularExpression>

#include <climits>

namespace CueSheet {

namespace {

// A track without its own TITLE or PERFORMER takes the sheet's.
void completeTrack(VSE_CueTrack* track, const QString& sheetPerformer, const QString& sheetTitle)
{
    if (!track)
        return;
    if (track->performer.isEmpty())
        track->performer = sheetPerformer;
    if (track->title.isEmpty())
        track->title = sheetTitle;
}

bool isDecimal(const QStringRef& text)
{
    for (const QChar c : text) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return false;
    }
    return true;
}

} // namespace

bool parse(QIODevice& device, VSE_CueSheet& sheet)
{
    // Keywords are matched case-sensitively, as the sheets are written; lines matching none of
    // these (FILE, REM, PREGAP, FLAGS, INDEX 00 ...) carry nothing the player uses.
    static const QRegularExpression performerLine(QStringLiteral("^\\s*PERFORMER\\s*\"([^\"]*)\"\\s*$"));
    static const QRegularExpression titleLine(QStringLiteral("^\\s*TITLE\\s*\"([^\"]*)\"\\s*$"));
    static const QRegularExpression trackLine(QStringLiteral("^\\s*TRACK\\s*(\\d+)\\s*AUDIO\\s*$"));
    static const QRegularExpression indexLine(
        QStringLiteral("^\\s*INDEX\\s*0?1\\s*(\\d+)\\:(\\d+)\\:(\\d+)\\s*$"));

    char bom[3];
    if (device.peek(bom, 3) == 3 && bom[0] == '\xEF' && bom[1] == '\xBB' && bom[2] == '\xBF')
        device.read(bom, 3);

    // The sheet's own lines, those before its first TRACK.
    QString& sheetPerformer = sheet.performer;
    QString& sheetTitle = sheet.title;
    sheetPerformer.clear();
    sheetTitle.clear();
    VSE_CueTrack* current = nullptr;
    while (!device.atEnd()) {
        const QString line = LineIO::readLineUtf8(device);
        QRegularExpressionMatch match = performerLine.match(line);
        if (match.hasMatch()) {
            (current ? current->performer : sheetPerformer) = match.captured(1).trimmed();
            continue;
        }
        match = titleLine.match(line);
        if (match.hasMatch()) {
            (current ? current->title : sheetTitle) = match.captured(1).trimmed();
            continue;
        }
        match = trackLine.match(line);
        if (match.hasMatch()) {
            completeTrack(current, sheetPerformer, sheetTitle);
            bool ok = false;
            const int number = match.captured(1).toInt(&ok);
            if (!ok || number - 1 != sheet.tracks.size() || number > kMaxTracks)
                return false;
            current = new VSE_CueTrack;
            current->index = sheet.tracks.size();
            current->sheet = &sheet;
            sheet.tracks.append(current);
            continue;
        }
        match = indexLine.match(line);
        if (match.hasMatch() && current) {
            bool okMinutes = false;
            bool okSeconds = false;
            bool okFrames = false;
            const qlonglong minutes = match.captured(1).toLongLong(&okMinutes);
            const qlonglong seconds = match.captured(2).toLongLong(&okSeconds);
            const qlonglong frames = match.captured(3).toLongLong(&okFrames);
            // Numbers too long for 64 bits are no time at all: the line is dropped.
            if (!okMinutes || !okSeconds || !okFrames)
                continue;
            // 75 CD frames to the second.
            const double start = minutes * 60.0 + seconds + frames / 75.0;
            current->start = start;
            if (current->index > 0)
                sheet.tracks.at(current->index - 1)->end = start;
        }
    }
    completeTrack(current, sheetPerformer, sheetTitle);
    return true;
}

bool splitTrackAddress(const QString& address, QString* sheetPath, int* trackIndex)
{
    // The track number is decimal, so a marker's colon is the last colon of the address: one
    // plain search for it, then the four characters before it, instead of a case-insensitive
    // search for the whole marker (this runs for every entry added).
    const int colon = address.lastIndexOf(QLatin1Char(':'));
    const int at = colon - 4;
    if (at <= 0 || address.midRef(at, 4).compare(QLatin1String(".cue"), Qt::CaseInsensitive) != 0)
        return false;
    const QStringRef digits = address.midRef(colon + 1);
    if (!isDecimal(digits))
        return false;
    bool ok = true;
    const int index = digits.isEmpty() ? 0 : digits.toInt(&ok);
    *sheetPath = address.left(colon);
    // A number too large for an int names no track of any sheet.
    *trackIndex = ok ? index : INT_MAX;
    return true;
}

QString trackAddress(const VSE_CueTrack& track)
{
    return track.sheet->path + QLatin1Char(':') + QString::number(track.index);
}

} // namespace CueSheet
