// The line-based playlist formats, M3U (also M3U8: always UTF-8) and PLS.
#include "soundengine/vse_playlist_formats.h"

#include "iodevices.h"
#include "soundengine/vse_tags.h"

#include <QRegularExpression>

#include <cstring>

namespace playlistformat {

namespace {

// Reads the first line and answers whether it is exactly `header`.
bool readHeader(QIODevice& device, QLatin1String header)
{
    return !device.atEnd() && LineIO::readLineUtf8(device) == header;
}

// An entry as one line. Readers end an entry at a line break and trim its ends, so a local path with
// a line break or white space at an end goes out as a file URL with those characters (and "%")
// escaped; reading it back decodes them. Other entries go out as they are.
QString lineSafe(const QString& entry)
{
    const bool fits = !entry.contains(QLatin1Char('\n')) && !entry.contains(QLatin1Char('\r'))
                      && entry == entry.trimmed();
    if (fits || !entry.startsWith(QLatin1Char('/')))
        return entry;
    QString url = QStringLiteral("file://");
    for (const QChar c : entry) {
        if (c == QLatin1Char('%') || c.isSpace())
            url += QLatin1Char('%') + QString::number(c.unicode(), 16).rightJustified(2, QLatin1Char('0')).toUpper();
        else
            url += c;
    }
    return url;
}

} // namespace

bool readM3U(QIODevice& device, const EntrySink& take)
{
    if (!readHeader(device, QLatin1String("#EXTM3U")))
        return false;
    LineIO::forEachLineBytes(device, [&take](const char* bytes, int size) {
        // An #EXTINF line, half of an extended M3U, is passed over before it is decoded. Other
        // white space before it (not ASCII) takes the general way below, to the same end.
        const char* at = bytes;
        while (at < bytes + size && (*at == ' ' || (*at >= '\t' && *at <= '\r')))
            ++at;
        if (bytes + size - at >= 7 && memcmp(at, "#EXTINF", 7) == 0)
            return true;
        const QString line = QString::fromUtf8(bytes, size).trimmed();
        // Other "#" lines pass as addresses; nothing of that name is playable, so adding skips them.
        return line.isEmpty() || line.startsWith(QLatin1String("#EXTINF")) || take(line);
    });
    return true;
}

bool readPlainM3U(QIODevice& device, const EntrySink& take)
{
    LineIO::forEachLineBytes(device, [&take](const char* bytes, int size) {
        // Without a header nothing says the file is UTF-8: lists written by older programs are
        // 8-bit text, which decodeText takes when a line is not valid UTF-8.
        const QString line = VSE_Tags::decodeText(bytes, size).trimmed();
        return line.isEmpty() || line.startsWith(QLatin1Char('#')) || take(line);
    });
    return true;
}

bool writeM3U(QIODevice& device, const EntrySource& entries)
{
    if (!LineIO::writeLineUtf8(device, QStringLiteral("#EXTM3U")))
        return false;
    QString entry;
    for (int k = 0; k < entries.count(); ++k) {
        entries.entry(k, entry);
        if (!LineIO::writeLineUtf8(device, lineSafe(entry)))
            return false;
    }
    return true;
}

bool readPLS(QIODevice& device, const EntrySink& take)
{
    static const QRegularExpression fileLine(QStringLiteral("^File\\d+\\s*\\=\\s*(.+)\\s*$"));
    if (!readHeader(device, QLatin1String("[playlist]")))
        return false;
    // The numbers after "File" are neither checked nor used for the order: file order counts.
    while (!device.atEnd()) {
        const QRegularExpressionMatch match = fileLine.match(LineIO::readLineUtf8(device));
        if (match.hasMatch() && !take(match.captured(1)))
            break;
    }
    return true;
}

bool writePLS(QIODevice& device, const EntrySource& entries)
{
    if (!LineIO::writeLineUtf8(device, QStringLiteral("[playlist]")))
        return false;
    QString entry;
    for (int k = 0; k < entries.count(); ++k) {
        entries.entry(k, entry);
        const QString line = QLatin1String("File") + QString::number(k + 1) + QLatin1Char('=') + lineSafe(entry);
        if (!LineIO::writeLineUtf8(device, line))
            return false;
    }
    return LineIO::writeLineUtf8(device, QLatin1String("NumberOfEntries=") + QString::number(entries.count()))
        && LineIO::writeLineUtf8(device, QStringLiteral("Version=2"));
}

} // namespace playlistformat
