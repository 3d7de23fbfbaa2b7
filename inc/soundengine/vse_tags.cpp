/*
 * Turns the tag blocks the audio library hands out into a title, an artist and record details.
 * ID3v2 readers go through forEachId3v2Frame, which walkId3v2 wraps to decode and, outside version
 * 2, trim each frame's text. Comment-list readers go through walkComments, which splits
 * NUL-terminated "KEY=value" strings. Readers write only through their output pointers. The only
 * shared state is function-local statics built on first use: the 8-bit codec, the stream-title
 * pattern and the key lists.
 */
#include "soundengine/vse_tags.h"

#include <QRegularExpression>
#include <QStringList>
#include <QTextCodec>

#include <algorithm>
#include <climits>

namespace {

// Frame identifiers are upper-case ASCII letters and digits only, so a zero padding byte fails
// here and ends the frame walk.
bool isFrameIdChar(unsigned char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

// The system's 8-bit code page. Where the locale is UTF-8 (every current Linux desktop) that is no
// fallback for text that just failed as UTF-8, so take the code page such tags are written in.
QTextCodec* eightBitCodec()
{
    // Chosen once on the first call; every later call returns the same codec.
    static QTextCodec* const codec = [] {
        QTextCodec* locale = QTextCodec::codecForLocale();
        if (locale && locale->mibEnum() != 106) // 106 = UTF-8
            return locale;
        return QTextCodec::codecForName("Windows-1252");
    }();
    return codec;
}

// Walks the text frames of an ID3v2 block, handing each identifier and decoded value to `frame`
// until it answers false.
template<class Frame>
void walkId3v2(const char* data, qint64 size, Frame&& frame)
{
    // data[3] is the ID3v2 major version; values of version 2 blocks are passed on untrimmed.
    const bool trim = data && size > 3 && data[3] != 2;
    VSE_Tags::forEachId3v2Frame(data, size, [&](const QByteArray& id, const char* body, qint64 length, bool) {
        // Past the encoding byte; a text cut at the tag's end is still the start of the text.
        QString value = length > 1 ? VSE_Tags::decodeText(body + 1, length - 1) : QString();
        if (trim)
            value = value.trimmed();
        return frame(id, value);
    });
}

// Hands each "KEY=value" of a comment list to `entry`, the key trimmed and upper-cased.
template<class Entry>
void walkComments(const char* data, qint64 size, Entry&& entry)
{
    if (!data)
        return;
    qint64 pos = 0;
    for (;;) {
        // A negative size means no bound, so only the empty terminating string ends the list.
        if (size >= 0 && pos >= size)
            break;
        const qint64 limit = size >= 0 ? size - pos : -1;
        const char* text = data + pos;
        qint64 length = 0;
        // Scans to the NUL, or to the bound when the last string has none.
        while ((limit < 0 || length < limit) && text[length] != '\0')
            ++length;
        if (length == 0)
            break;
        // Only the key is trimmed and upper-cased; the value is passed on as it is. A string
        // without '=' is skipped.
        const QString line = QString::fromUtf8(text, int(std::min<qint64>(length, INT_MAX)));
        const int equals = line.indexOf(QLatin1Char('='));
        if (equals >= 0)
            entry(line.left(equals).trimmed().toUpper(), line.mid(equals + 1));
        // Steps past the NUL. For "TITLE=A\0ARTIST=B\0\0", pos goes 0, 8, 17, and the empty string
        // at 17 ends the walk.
        pos += length + 1;
    }
}

} // namespace

namespace VSE_Tags {

quint32 bigEndian(const unsigned char* p, int bytes)
{
    // Example: bytes 01 02 with bytes = 2 give 0x0102 = 258.
    quint32 value = 0;
    for (int i = 0; i < bytes; ++i)
        value = (value << 8) | p[i];
    return value;
}

quint32 syncsafe(const unsigned char* p)
{
    // Each byte adds its low 7 bits and drops the top one. Example: 00 00 02 01 give (2 << 7) | 1
    // = 257.
    return (quint32(p[0] & 0x7F) << 21) | (quint32(p[1] & 0x7F) << 14) | (quint32(p[2] & 0x7F) << 7)
           | quint32(p[3] & 0x7F);
}

bool isValidUtf8(const char* data, qint64 size)
{
    const auto* p = reinterpret_cast<const unsigned char*>(data);
    for (qint64 i = 0; i < size;) {
        const unsigned char c = p[i++];
        int continuation = 0;
        // The lead byte's high bits tell how many continuation bytes follow: 110xxxxx one,
        // 1110xxxx two, 11110xxx three, 111110xx four.
        if ((c & 0xE0) == 0xC0)
            continuation = 1;
        else if ((c & 0xF0) == 0xE0)
            continuation = 2;
        else if ((c & 0xF8) == 0xF0)
            continuation = 3;
        else if ((c & 0xFC) == 0xF8)
            continuation = 4;
        else if (c >= 0x80)
            return false; // a continuation byte without its lead, or 0xFC to 0xFF: 8-bit text
        // Each continuation byte must lie inside size and match 10xxxxxx, so a sequence cut off at
        // the end fails.
        for (; continuation > 0; --continuation, ++i)
            if (i >= size || (p[i] & 0xC0) != 0x80)
                return false;
    }
    return true;
}

QString decodeText(const char* data, qint64 size)
{
    if (size <= 0)
        return QString();
    const auto* p = reinterpret_cast<const unsigned char*>(data);
    // A byte-order mark FF FE means little-endian and FE FF big-endian; the mark itself is not
    // added to the text.
    if (size >= 2 && ((p[0] == 0xFF && p[1] == 0xFE) || (p[0] == 0xFE && p[1] == 0xFF))) {
        const bool littleEndian = p[0] == 0xFF;
        QString text;
        text.reserve(int(size / 2));
        // An odd last byte has no partner and is dropped.
        for (qint64 i = 2; i + 1 < size; i += 2)
            text.append(QChar(littleEndian ? ushort(p[i] | (p[i + 1] << 8))
                                           : ushort((p[i] << 8) | p[i + 1])));
        return text;
    }
    if (isValidUtf8(data, size))
        return QString::fromUtf8(data, int(size));
    return eightBitCodec()->toUnicode(data, int(size));
}

void forEachId3v2Frame(const char* data, qint64 size, const Id3v2Frame& visit)
{
    if (!data || size < 10)
        return;
    const auto* p = reinterpret_cast<const unsigned char*>(data);
    const int version = p[3];
    if (version < 2 || version > 4)
        return;
    // The walk stops at whichever comes first, the given size or the size the block declares.
    const qint64 end = std::min(size, id3v2BlockSize(data, size));
    // Version 2 frame headers are a 3-byte id and a 3-byte size; versions 3 and 4 have a 4-byte
    // id, a 4-byte size and 2 flag bytes.
    const int idLength = version == 2 ? 3 : 4;
    const int headerLength = version == 2 ? 6 : 10;
    qint64 pos = 10;
    // An extended header (versions 3 and 4) comes before the frames.
    if (version > 2 && (p[5] & 0x40) && pos + 4 <= end)
        pos += version == 4 ? qint64(syncsafe(p + pos)) : 4 + qint64(bigEndian(p + pos, 4));
    while (pos + headerLength <= end) {
        for (int i = 0; i < idLength; ++i) {
            if (!isFrameIdChar(p[pos + i]))
                return; // padding, or not a frame
        }
        const QByteArray id(data + pos, idLength);
        const qint64 frameSize = version == 2   ? bigEndian(p + pos + 3, 3)
                                 : version == 4 ? syncsafe(p + pos + 4)
                                                : bigEndian(p + pos + 4, 4);
        const qint64 body = pos + headerLength;
        // A body running past the end is handed on cut short, with whole false.
        const qint64 held = std::min(frameSize, end - body);
        if (!visit(id, data + body, held, held == frameSize) || frameSize == 0)
            return;
        // A body that ran past the end puts pos past it, which ends the loop.
        pos = body + frameSize;
    }
}

qint64 id3v2BlockSize(const char* data, qint64 available)
{
    if (!data || available < 10)
        return 0;
    const auto* p = reinterpret_cast<const unsigned char*>(data);
    // The declared size is not checked against available, so the result may exceed it;
    // forEachId3v2Frame clamps it.
    return 10 + qint64(syncsafe(p + 6));
}

bool readId3v2(const char* data, qint64 size, QString* title, QString* artist)
{
    if (!data)
        return false;
    // Version 2 uses 3-character frame ids.
    const bool version2 = size >= 10 && data[3] == 2;
    const QByteArray titleId = version2 ? "TT2" : "TIT2";
    const QByteArray artistId = version2 ? "TP1" : "TPE1";
    const QByteArray albumArtistId = version2 ? "TP2" : "TPE2";
    QString albumArtist;
    // Both texts already set: found, and the block is not read.
    if (!title->isEmpty() && !artist->isEmpty())
        return true;
    walkId3v2(data, size, [&](const QByteArray& id, const QString& value) {
        if (id == titleId)
            *title = value;
        else if (id == artistId)
            *artist = value;
        else if (id == albumArtistId)
            albumArtist = value;
        // Asks for more frames until both texts are set, so the first title and first artist found
        // are kept.
        return title->isEmpty() || artist->isEmpty();
    });
    // The album artist fills in only for a missing artist, not for a missing title.
    if (artist->isEmpty())
        *artist = albumArtist;
    return true;
}

namespace {

// A MusicBrainz id as the services take it: 36 characters, hex digits in 8-4-4-4-12 groups.
QString musicBrainzId(const QString& text)
{
    const QString id = text.trimmed().toLower();
    if (id.size() != 36)
        return QString();
    for (int i = 0; i < id.size(); ++i) {
        const QChar c = id.at(i);
        // Dashes at 8, 13, 18 and 23 make the 8-4-4-4-12 groups; every other position must be a
        // lower-case hex digit, after the toLower above.
        const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
        if (dash ? c != QLatin1Char('-') : !((c >= QLatin1Char('0') && c <= QLatin1Char('9'))
                                               || (c >= QLatin1Char('a') && c <= QLatin1Char('f'))))
            return QString();
    }
    return id;
}

} // namespace

void readId3v2Details(const char* data, qint64 size, Details* details)
{
    // The null check only guards data[3]; forEachId3v2Frame itself returns on null data.
    const bool version2 = data && size >= 10 && data[3] == 2;
    const QByteArray albumId = version2 ? "TAL" : "TALB";
    const QByteArray trackId = version2 ? "TRK" : "TRCK";
    const QByteArray albumArtistId = version2 ? "TP2" : "TPE2";
    walkId3v2(data, size, [&](const QByteArray& id, const QString& value) {
        if (id == albumId)
            details->album = value;
        else if (id == trackId)
            details->trackNumber = trackNumber(value);
        else if (id == albumArtistId)
            details->albumArtist = value;
        // Every frame is walked, so a repeated frame overwrites the value of the earlier one.
        return true;
    });
    // UFID is no text frame: the owner, a NUL, then the identifier's bytes.
    const QByteArray ufidId = version2 ? "UFI" : "UFID";
    forEachId3v2Frame(data, size, [&](const QByteArray& id, const char* body, qint64 length, bool) {
        if (id != ufidId)
            return true;
        // At most 256 bytes of the UFID body are looked at.
        const QByteArray frame(body, int(std::min<qint64>(length, 256)));
        const int nul = frame.indexOf('\0');
        // The owner must match exactly, up to its NUL.
        if (nul < 0 || frame.left(nul) != "http://musicbrainz.org")
            return true;
        details->recordingId = musicBrainzId(QString::fromLatin1(frame.mid(nul + 1)));
        // The first MusicBrainz UFID ends the search, even when its id is malformed and
        // recordingId becomes empty.
        return false;
    });
}

bool readId3v1(const char* data, qint64 size, QString* title, QString* artist)
{
    if (!data)
        return false;
    // Past the 3-byte "TAG" marker, title is bytes 3 to 32 and artist 33 to 62, decoded as UTF-8
    // with any NUL padding kept. A shorter block sets nothing but still counts as found.
    if (size >= 63) {
        *title = QString::fromUtf8(data + 3, 30);
        *artist = QString::fromUtf8(data + 33, 30);
    }
    return true;
}

void readId3v1Details(const char* data, qint64 size, Details* details)
{
    // Needs the full 128-byte block, since byte 126 is read.
    if (!data || size < 128)
        return;
    details->album = QString::fromUtf8(data + 63, 30);
    const int nul = details->album.indexOf(QChar(0));
    if (nul >= 0)
        details->album.truncate(nul);
    // In ID3v1.1 the comment field ends early with a zero at byte 125, and byte 126 holds the
    // track number.
    if (data[125] == 0 && data[126] != 0)
        details->trackNumber = static_cast<unsigned char>(data[126]);
}

bool readCommentList(const char* data, qint64 size, const QString& artistKey, QString* title,
                     QString* artist)
{
    if (!data)
        return false;
    // Keys arrive upper-cased, so artistKey matches only when it is upper-case. A later entry
    // overwrites an earlier one.
    walkComments(data, size, [&](const QString& key, const QString& value) {
        if (key == QLatin1String("TITLE"))
            *title = value;
        else if (key == artistKey)
            *artist = value;
    });
    return !title->isEmpty() && !artist->isEmpty();
}

void readCommentDetails(const char* data, qint64 size, Details* details)
{
    static const QStringList albumKeys{"ALBUM", "WM/ALBUMTITLE"};
    static const QStringList trackKeys{"TRACKNUMBER", "TRACK", "WM/TRACKNUMBER"};
    static const QStringList albumArtistKeys{"ALBUMARTIST", "ALBUM_ARTIST", "ALBUM ARTIST", "WM/ALBUMARTIST"};
    static const QStringList recordingKeys{"MUSICBRAINZ_TRACKID", "MUSICBRAINZ TRACK ID", "MUSICBRAINZ/TRACK ID"};
    walkComments(data, size, [&](const QString& key, const QString& value) {
        if (albumKeys.contains(key))
            details->album = value;
        else if (trackKeys.contains(key))
            details->trackNumber = trackNumber(value);
        else if (albumArtistKeys.contains(key))
            details->albumArtist = value;
        else if (recordingKeys.contains(key))
            details->recordingId = musicBrainzId(value);
    });
}

int trackNumber(const QString& text)
{
    const QString trimmed = text.trimmed();
    int digits = 0;
    // Only ASCII digits count, and at most 9, so toInt cannot overflow. Example: " 07/12" trims to
    // "07/12" and gives 7; with no leading digit the empty text gives 0.
    while (digits < trimmed.size() && digits < 9 && trimmed.at(digits).isDigit()
           && trimmed.at(digits).unicode() < 0x80)
        ++digits;
    return trimmed.leftRef(digits).toInt();
}

bool readStreamTitle(const char* data, QString* title)
{
    if (!data)
        return false;
    static const QRegularExpression pattern(QStringLiteral("StreamTitle\\=\\'([^\\']*)\\'(?:\\;)?"),
                                            QRegularExpression::CaseInsensitiveOption);
    // data is read up to its NUL, with no size bound.
    const QRegularExpressionMatch match = pattern.match(QString::fromUtf8(data));
    // Without a match the title is left alone, and the text still counts as found.
    if (match.hasMatch())
        *title = match.captured(1);
    return true;
}

void splitStreamTitle(QString* title, QString* artist)
{
    const QLatin1String separator(" - ");
    // Splits at the first separator: "A - B - C" gives artist "A" and title "B - C".
    const int at = title->indexOf(separator);
    if (at < 0)
        return;
    const QString before = title->left(at).trimmed();
    const QString after = title->mid(at + separator.size()).trimmed();
    if (before.isEmpty() || after.isEmpty())
        return;
    *artist = before;
    *title = after;
}

QString stationName(const char* headers)
{
    // The headers are NUL-terminated lines ended by an empty one; the first icy-name line decides,
    // whatever its case.
    for (const char* line = headers; line && *line; line += qstrlen(line) + 1) {
        if (qstrnicmp(line, "icy-name:", 9) != 0)
            continue;
        const QString name = decodeText(line + 9, qstrlen(line + 9)).trimmed(); // often Latin-1
        // What Icecast and SHOUTcast send for a mount nobody named.
        if (name.compare(QLatin1String("no name"), Qt::CaseInsensitive) == 0
            || name.compare(QLatin1String("Unspecified name"), Qt::CaseInsensitive) == 0)
            return QString();
        return name;
    }
    return QString();
}

} // namespace VSE_Tags

QString VSE_Tags::cleaned(const QString& text)
{
    const int nul = text.indexOf(QChar(0));
    // Text after the first NUL is dropped before trimming, such as the padding of ID3v1 fields.
    return (nul >= 0 ? text.left(nul) : text).trimmed();
}
