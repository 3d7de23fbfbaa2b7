// The line-based playlist formats, M3U (also M3U8: always UTF-8) and PLS.
#include "soundengine/vse_playlist_formats.h"

#include "iodevices.h"
#include "soundengine/vse_tags.h"

#include <QHash>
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

QString firstEntryTitle(const QByteArray& content, PlaylistFormat format)
{
    static const QRegularExpression plsFile(QStringLiteral("^File(\\d+)\\s*\\=\\s*\\S"));
    static const QRegularExpression plsTitleLine(QStringLiteral("^Title(\\d+)\\s*\\=(.*)$"),
                                                 QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression sessionTitle(
        QStringLiteral("^#EXT-X-SESSION-DATA:.*DATA-ID=\"com\\.apple\\.hls\\.title\".*VALUE=\"([^\"]*)\""));
    const bool hls = format == FormatM3U && isHlsPlaylist(content);
    QString entryTitle;   // of the next entry (M3U), or of the entry named (PLS)
    QString playlistName;
    QString plsNumber;
    QHash<QString, QString> plsTitles;  // by entry number
    for (const QByteArray& bytes : content.split('\n')) {
        const QString raw = VSE_Tags::decodeText(bytes.constData(), bytes.size());
        const QString line = raw.trimmed();
        if (line.isEmpty())
            continue;
        if (format == FormatPLS) {
            // As readPLS takes them: keys at the start of the line.
            const QRegularExpressionMatch file = plsFile.match(raw);
            if (file.hasMatch() && plsNumber.isEmpty())
                plsNumber = file.captured(1);
            const QRegularExpressionMatch title = plsTitleLine.match(raw);
            if (title.hasMatch() && !plsTitles.contains(title.captured(1)))
                plsTitles.insert(title.captured(1), title.captured(2).trimmed());
            continue;
        }
        if (format != FormatM3U)
            return QString();
        if (line.startsWith(QLatin1String("#PLAYLIST:"))) {
            playlistName = line.mid(10).trimmed();
        } else if (hls) {
            const QRegularExpressionMatch match = sessionTitle.match(line);
            if (match.hasMatch() && playlistName.isEmpty())
                playlistName = match.captured(1).trimmed();
        } else if (line.startsWith(QLatin1String("#EXTINF:"))) {
            const int comma = line.indexOf(QLatin1Char(','));
            entryTitle = comma < 0 ? QString() : line.mid(comma + 1).trimmed();
        } else if (!line.startsWith(QLatin1Char('#'))) {
            // The first entry: its own title, else the playlist's name.
            return entryTitle.isEmpty() ? playlistName : entryTitle;
        }
    }
    // A Title of another number than the first File's is not the station's.
    if (format == FormatPLS)
        return plsTitles.value(plsNumber);
    return playlistName;
}

} // namespace playlistformat
