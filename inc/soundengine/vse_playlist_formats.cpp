// The playlist file formats: their names and extensions, detection by content, and reading and
// writing through the one table below. The single formats live in vse_playlist_m3u_pls.cpp and
// vse_playlist_xml.cpp.
#include "soundengine/vse_playlist_formats.h"

#include "iodevices.h"

#include <QRegularExpression>
#include <QSaveFile>

#include <iterator>

namespace playlistformat {

namespace {

using Reader = bool (*)(QIODevice&, QStringList&);
using Writer = bool (*)(QIODevice&, const QStringList&);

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

PlaylistFormat detectFormat(QIODevice& device)
{
    static const QRegularExpression asxRoot(QStringLiteral("(\\<\\?xml[^\\?]+\\?\\>)?[\\r\\n\\s]*\\<asx[\\s\\>]"));
    static const QRegularExpression wplStart(QStringLiteral("<\\?wpl[\\s>]"));
    static const QRegularExpression xspfRoot(
        QStringLiteral("(\\<\\?xml[^\\?]+\\?\\>)?[\\r\\n\\s]*\\<playlist[\\s\\>]"));

    char bom[3];
    if (device.peek(bom, 3) < 3)
        return FormatNone;
    if (bom[0] == '\xEF' && bom[1] == '\xBB' && bom[2] == '\xBF')
        device.read(bom, 3);

    const QByteArray bytes = device.peek(kHeadSize);
    const QString head = QString::fromUtf8(bytes.constData(), static_cast<int>(qstrnlen(bytes.constData(), bytes.size())));
    if (head.startsWith(QLatin1String("#EXTM3U\r")) || head.startsWith(QLatin1String("#EXTM3U\n")))
        return FormatM3U;
    if (head.startsWith(QLatin1String("[playlist]\r")) || head.startsWith(QLatin1String("[playlist]\n")))
        return FormatPLS;
    if (asxRoot.match(head).hasMatch())
        return FormatASX;
    if (wplStart.match(head).hasMatch())
        return FormatWPL;
    if (xspfRoot.match(head).hasMatch())
        return FormatXSPF;
    return FormatNone;
}

bool readPlaylist(QIODevice& device, QStringList& entries)
{
    const FormatInfo* info = infoOf(detectFormat(device));
    return info && info->read && info->read(device, entries);
}

bool readPlaylistFile(const QString& path, QStringList& entries)
{
    QFileEx file;
    file.setFileName(path);
    if (!file.openRegularForReading() || file.size() > kMaxFileSize)
        return false;
    return readPlaylist(file, entries);
}

bool writePlaylist(QIODevice& device, const QStringList& entries, PlaylistFormat format)
{
    const FormatInfo* info = infoOf(format);
    return info && info->write && info->write(device, entries);
}

bool savePlaylistFile(const QString& path, const QStringList& entries,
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
    return file.commit();
}

} // namespace playlistformat
