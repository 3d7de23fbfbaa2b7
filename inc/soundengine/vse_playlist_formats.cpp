// The playlist file formats: their names and extensions, detection by content, and reading and
// writing through the one table below. The single formats live in vse_playlist_m3u_pls.cpp and
// vse_playlist_xml.cpp.
#include "soundengine/vse_playlist_formats.h"

#include "iodevices.h"

#include <QRegularExpression>
#include <QSaveFile>

#include <iterator>
#include <utility>

namespace playlistformat {

namespace {

using Reader = bool (*)(QIODevice&, const EntrySink&);
using Writer = bool (*)(QIODevice&, const EntrySource&);

struct FormatInfo
{
    PlaylistFormat format;
    const char* name;       // as the settings name it
    const char* extension;  // with its dot, for files this program writes
    Reader read;
    Writer write;
};

// CUE sheets are read only by VSE_Playlist::addPlaylistFile: they describe tracks, not a list of addresses.
const FormatInfo kFormats[] = {
    {FormatASX, "ASX", ".asx", readASX, writeASX},
    {FormatM3U, "M3U", ".m3u", readM3U, writeM3U},
    {FormatXSPF, "XSPF", ".xspf", readXSPF, writeXSPF},
    {FormatPLS, "PLS", ".pls", readPLS, writePLS},
    {FormatWPL, "WPL", ".wpl", readWPL, writeWPL},
    {FormatCUE, "CUE", ".cue", nullptr, nullptr},
};

const FormatInfo* infoOf(PlaylistFormat format)
{
    for (const FormatInfo& info : kFormats) {
        if (info.format == format)
            return &info;
    }
    return nullptr;
}

// Bytes of the start of a file that detection looks at.
constexpr qint64 kHeadSize = 256;

} // namespace

PlaylistFormat formatFromName(const QString& name)
{
    for (const FormatInfo& info : kFormats) {
        if (name == QLatin1String(info.name))
            return info.format;
    }
    return FormatNone;
}

QString formatName(PlaylistFormat format)
{
    const FormatInfo* info = infoOf(format);
    return info ? QString::fromLatin1(info->name) : QString();
}

QString formatExtension(PlaylistFormat format)
{
    const FormatInfo* info = infoOf(format);
    return info ? QString::fromLatin1(info->extension) : QString();
}

bool isPlaylistFile(const QString& path)
{
    static const char* const suffixes[] = {"m3u", "m3u8", "asx", "pls", "xspf", "wpl", "cue"};
    // The suffix is what follows the last dot of the file name (called for every file of a folder
    // walk, so without building a QFileInfo).
    const int dot = path.lastIndexOf(QLatin1Char('.'));
    if (dot < 0 || path.indexOf(QLatin1Char('/'), dot) >= 0)
        return false;
    const QStringRef suffix = path.midRef(dot + 1);
    for (const char* known : suffixes) {
        if (suffix.compare(QLatin1String(known), Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

namespace {

// Whether the head of the content reads as text: no NUL and no control character but white space.
// Any other bytes pass, so 8-bit text does as well as UTF-8.
bool isTextHead(const QByteArray& head)
{
    for (const char c : head) {
        const uchar u = uchar(c);
        if (u < 0x20 && u != '\t' && u != '\n' && u != '\r' && u != '\f' && u != '\v')
            return false;
    }
    return !head.isEmpty();
}

// The format of the content and its reader; the reader is null for FormatNone.
std::pair<PlaylistFormat, Reader> recognise(QIODevice& device, PlaylistFormat plainFormat)
{
    static const QRegularExpression asxRoot(QStringLiteral("(\\<\\?xml[^\\?]+\\?\\>)?[\\r\\n\\s]*\\<asx[\\s\\>]"),
                                            QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression wplStart(QStringLiteral("<\\?wpl[\\s>]"), QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression xspfRoot(
        QStringLiteral("(\\<\\?xml[^\\?]+\\?\\>)?[\\r\\n\\s]*\\<playlist[\\s\\>]"));
    const std::pair<PlaylistFormat, Reader> none{FormatNone, nullptr};

    char bom[3];
    if (device.peek(bom, 3) < 3)
        return none;
    if (bom[0] == '\xEF' && bom[1] == '\xBB' && bom[2] == '\xBF')
        device.read(bom, 3);

    const QByteArray bytes = device.peek(kHeadSize);
    const QString head = QString::fromUtf8(bytes.constData(), static_cast<int>(qstrnlen(bytes.constData(), bytes.size())));
    PlaylistFormat format = FormatNone;
    if (head.startsWith(QLatin1String("#EXTM3U\r")) || head.startsWith(QLatin1String("#EXTM3U\n")))
        format = FormatM3U;
    else if (head.startsWith(QLatin1String("[playlist]\r")) || head.startsWith(QLatin1String("[playlist]\n")))
        format = FormatPLS;
    else if (asxRoot.match(head).hasMatch())
        format = FormatASX;
    else if (wplStart.match(head).hasMatch())
        format = FormatWPL;
    else if (xspfRoot.match(head).hasMatch())
        format = FormatXSPF;
    else if (plainFormat == FormatM3U && isTextHead(bytes))
        return {FormatM3U, readPlainM3U};
    const FormatInfo* info = infoOf(format);
    return info ? std::make_pair(format, info->read) : none;
}

} // namespace

PlaylistFormat plainFormatOfName(const QString& path)
{
    return path.endsWith(QLatin1String(".m3u"), Qt::CaseInsensitive)
                   || path.endsWith(QLatin1String(".m3u8"), Qt::CaseInsensitive)
               ? FormatM3U
               : FormatNone;
}

PlaylistFormat plainFormatOfContentType(const QByteArray& contentType)
{
    static const char* const types[] = {"audio/x-mpegurl", "audio/mpegurl", "application/x-mpegurl"};
    const int semicolon = contentType.indexOf(';');
    const QByteArray type = (semicolon < 0 ? contentType : contentType.left(semicolon)).trimmed();
    for (const char* known : types) {
        if (qstricmp(type.constData(), known) == 0)
            return FormatM3U;
    }
    return FormatNone;
}

PlaylistFormat detectFormat(QIODevice& device, PlaylistFormat plainFormat)
{
    return recognise(device, plainFormat).first;
}

namespace {

// `take`, refusing entries once kMaxEntries have been taken.
EntrySink capped(EntrySink take)
{
    return [take = std::move(take), taken = 0](const QString& entry) mutable {
        return taken++ < kMaxEntries && take(entry);
    };
}

EntrySink appendingTo(QStringList& entries)
{
    return [&entries](const QString& entry) {
        entries.append(entry);
        return true;
    };
}

} // namespace

bool readPlaylist(QIODevice& device, QStringList& entries, PlaylistFormat plainFormat)
{
    const Reader read = recognise(device, plainFormat).second;
    return read && read(device, capped(appendingTo(entries)));
}

bool readPlaylistEntries(QIODevice& device, const EntrySink& take, PlaylistFormat plainFormat)
{
    const auto [format, read] = recognise(device, plainFormat);
    if (!read)
        return false;
    // The line formats fail only before their first entry.
    if (format == FormatM3U || format == FormatPLS)
        return read(device, capped(take));
    QStringList entries;
    if (!read(device, capped(appendingTo(entries))))
        return false;
    for (const QString& entry : qAsConst(entries)) {
        if (!take(entry))
            break;
    }
    return true;
}

bool isHlsPlaylist(const QByteArray& content)
{
    // A tag line begins a line: at the start or after a line end.
    for (int at = content.indexOf("#EXT-X-"); at >= 0; at = content.indexOf("#EXT-X-", at + 1)) {
        if (at == 0 || content.at(at - 1) == '\n' || content.at(at - 1) == '\r')
            return true;
    }
    return false;
}

bool readPlaylistFile(const QString& path, QStringList& entries)
{
    QFileEx file;
    if (!DataFile::openForReading(file, path, kMaxFileSize))
        return false;
    return readPlaylist(file, entries, plainFormatOfName(path));
}

bool writePlaylist(QIODevice& device, const EntrySource& entries, PlaylistFormat format)
{
    const FormatInfo* info = infoOf(format);
    return info && info->write && info->write(device, entries);
}

bool savePlaylistFile(const QString& path, const EntrySource& entries,
                                    PlaylistFormat format)
{
    const FormatInfo* info = infoOf(format);
    if (!info || !info->write)
        return false;
    // The old playlist is replaced only once the new one is completely on disk.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    if (!info->write(file, entries)) {
        file.cancelWriting();
        return false;
    }
    return DataFile::commitWhole(file);
}

} // namespace playlistformat
