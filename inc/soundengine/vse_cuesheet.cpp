#include "soundengine/vse_cuesheet.h"

#include "soundengine/vse_tags.h"

#include <QIODevice>
#include <QRegularExpression>

#include <algorithm>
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

bool parse(QIODevice& device, VSE_CueSheet& sheet, QString* problem)
{
    // Sheets are written by hand as often as by rippers: keywords in any case, values quoted or
    // not, any blanks between the words. Lines matching none of these (REM, PREGAP, FLAGS, CATALOG
    // ...) carry nothing the player uses.
    constexpr auto anyCase = QRegularExpression::CaseInsensitiveOption;
    static const QRegularExpression remLine(QStringLiteral("^\\s*REM(\\s|$)"), anyCase);
    // A value in quotes, else the rest of the line.
    static const QRegularExpression textLine(
        QStringLiteral("^\\s*(PERFORMER|TITLE)(?:\\s*\"([^\"]*)\"|\\s+([^\"]*\\S))\\s*$"), anyCase);
    static const QRegularExpression trackLine(QStringLiteral("^\\s*TRACK\\s*(\\d+)\\s*(\\S+)\\s*$"), anyCase);
    static const QRegularExpression indexLine(
        QStringLiteral("^\\s*INDEX\\s*0?([01])\\s*(\\d+)\\:(\\d+)\\:(\\d+)\\s*$"), anyCase);
    // FILE "name" TYPE; unquoted, the name runs up to the type word, so it may hold blanks. A
    // name with no type word after it is the whole rest of the line.
    static const QRegularExpression fileLine(
        QStringLiteral("^\\s*FILE\\s+(?:\"([^\"]+)\"(?:\\s+\\S+)?|(.+?)(?:\\s+(?:WAVE|MP3|AIFF|BINARY|MOTOROLA|FLAC))?)\\s*$"),
        anyCase);
    const auto refuse = [problem](int lineNumber, const QString& why) {
        if (problem)
            *problem = QStringLiteral("line %1: %2").arg(lineNumber).arg(why);
        return false;
    };

    QByteArray bytes = device.readAll();
    if (bytes.startsWith("\xEF\xBB\xBF"))
        bytes.remove(0, 3);
    // Rippers on Windows write sheets in the 8-bit code page: decoded as the tag readers decode
    // tag text, so a sheet and its audio file's tags agree.
    const QString text = VSE_Tags::decodeText(bytes.constData(), bytes.size());
    bytes.clear();

    // The sheet's own lines, those before its first TRACK.
    QString& sheetPerformer = sheet.performer;
    QString& sheetTitle = sheet.title;
    sheetPerformer.clear();
    sheetTitle.clear();
    VSE_CueTrack* current = nullptr;
    // The current track's INDEX 00 and the file it came in, while no INDEX 01 followed.
    double pregap = -1.0;
    int pregapFile = -1;
    const int size = text.size();
    int lineNumber = 0;
    for (int from = 0; from < size;) {
        // Lines end at LF, CR, CR LF or LF CR (counted as one line end, for the line numbers).
        int end = from;
        while (end < size && text.at(end) != QLatin1Char('\n') && text.at(end) != QLatin1Char('\r'))
            ++end;
        // As the line readers do: a line ends for good at a NUL.
        int cut = from;
        while (cut < end && !text.at(cut).isNull())
            ++cut;
        const QStringRef line = text.midRef(from, cut - from);
        ++lineNumber;
        from = end + 1;
        // A CR LF or LF CR pair ends one line.
        if (from < size && (text.at(from) == QLatin1Char('\n') || text.at(from) == QLatin1Char('\r'))
            && text.at(from) != text.at(end))
            ++from;

        if (remLine.match(line).hasMatch())
            continue;
        QRegularExpressionMatch match = textLine.match(line);
        if (match.hasMatch()) {
            const QString value = (match.capturedLength(2) > 0 || match.capturedStart(3) < 0
                                       ? match.captured(2)
                                       : match.captured(3))
                                      .trimmed();
            const bool performer = match.capturedRef(1).compare(QLatin1String("PERFORMER"), Qt::CaseInsensitive) == 0;
            if (performer)
                (current ? current->performer : sheetPerformer) = value;
            else
                (current ? current->title : sheetTitle) = value;
            continue;
        }
        match = fileLine.match(line);
        if (match.hasMatch()) {
            sheet.files.append(match.captured(1).isEmpty() ? match.captured(2) : match.captured(1));
            continue;
        }
        const int file = std::max(0, int(sheet.files.size()) - 1);
        match = trackLine.match(line);
        // Data tracks are not counted: an audio track after one has the wrong number.
        if (match.hasMatch() && match.capturedRef(2).compare(QLatin1String("AUDIO"), Qt::CaseInsensitive) == 0) {
            completeTrack(current, sheetPerformer, sheetTitle);
            bool ok = false;
            const int number = match.captured(1).toInt(&ok);
            if (!ok || number > kMaxTracks)
                return refuse(lineNumber, QStringLiteral("TRACK %1: at most %2 tracks")
                                              .arg(match.captured(1)).arg(kMaxTracks));
            if (number - 1 != sheet.tracks.size())
                return refuse(lineNumber, QStringLiteral("TRACK %1 where TRACK %2 was expected")
                                              .arg(match.captured(1))
                                              .arg(sheet.tracks.size() + 1, 2, 10, QLatin1Char('0')));
            current = new VSE_CueTrack;
            current->index = sheet.tracks.size();
            current->sheet = &sheet;
            current->file = file;
            sheet.tracks.append(current);
            pregap = -1.0;
            continue;
        }
        match = indexLine.match(line);
        if (match.hasMatch() && current) {
            bool okMinutes = false;
            bool okSeconds = false;
            bool okFrames = false;
            const qlonglong minutes = match.captured(2).toLongLong(&okMinutes);
            const qlonglong seconds = match.captured(3).toLongLong(&okSeconds);
            const qlonglong frames = match.captured(4).toLongLong(&okFrames);
            // Numbers too long for 64 bits are no time at all: the line is dropped.
            if (!okMinutes || !okSeconds || !okFrames)
                continue;
            // 75 CD frames to the second.
            double start = minutes * 60.0 + seconds + frames / 75.0;
            if (match.capturedRef(1) == QLatin1String("0")) {
                pregap = start;
                pregapFile = file;
                continue;
            }
            // The track plays from the file its INDEX 01 is in. A pregap (INDEX 00) belongs to the
            // track before; left in the file before, it is heard at that track's end, but at the
            // head of this file the track before cannot reach it, so this track starts there.
            current->file = file;
            VSE_CueTrack* previous = current->index > 0 ? sheet.tracks.at(current->index - 1) : nullptr;
            if (previous && previous->file == file)
                previous->end = start;
            else if (previous && pregap >= 0 && pregapFile == file && pregap < start)
                start = pregap;
            current->start = start;
        }
    }
    completeTrack(current, sheetPerformer, sheetTitle);
    return true;
}

bool sameFile(const VSE_CueTrack* a, const VSE_CueTrack* b)
{
    return a && b && a->sheet == b->sheet && a->sourcePath == b->sourcePath;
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
