// Playlist files as lists of addresses: the format names and extensions, detection by content, and
// the readers and writers of M3U (also M3U8), PLS, XSPF, ASX and WPL. CUE sheets are a format name
// here too, but describe tracks rather than addresses: they are read by VSE_Playlist (vse_cuesheet.h).
//
// Nothing here knows the playlist: an address is a string as written in the file (a path, possibly
// relative, a URL or a CUE track address). Reading goes by content, writing by the format the caller
// names; everything is UTF-8. None of these report errors: their callers do.
// Files: vse_playlist_formats.cpp (the table, detection, files), vse_playlist_m3u_pls.cpp and
// vse_playlist_xml.cpp (the single formats).
#pragma once

#include <QString>
#include <QStringList>

#include <functional>

class QIODevice;

enum PlaylistFormat {
    FormatNone = 0,
    FormatASX = 1,
    FormatM3U = 2,
    FormatXSPF = 3,
    FormatPLS = 4,
    FormatWPL = 5,
    FormatCUE = 6,   // read through VSE_Playlist::addPlaylistFile only, never written
};

namespace playlistformat {

// The readers stop taking entries here, more than a playlist can hold anyway.
constexpr int kMaxEntries = 1000000;
// Playlist files larger than this are not read (a playlist of kMaxEntries long paths is smaller).
constexpr qint64 kMaxFileSize = 256LL * 1024 * 1024;

// The entries a writer writes, taken one at a time into a string the writer keeps, so that a long
// list goes out without a string made for each entry: a QStringList, or a playlist's own entries.
class EntrySource
{
public:
    using Fill = std::function<void(int index, QString& text)>;
    EntrySource(const QStringList& list)  // implicit: any list of strings is a source
        : m_count(list.size())
        , m_fill([&list](int index, QString& text) { text = list.at(index); })
    {
    }
    // `fill` sets `text` to the entry at `index`, reusing the string's buffer where it can.
    EntrySource(int count, Fill fill)
        : m_count(count)
        , m_fill(std::move(fill))
    {
    }
    int count() const { return m_count; }
    void entry(int index, QString& text) const { m_fill(index, text); }

private:
    int m_count;
    Fill m_fill;
};

PlaylistFormat formatFromName(const QString& name);
// The name formatFromName reads ("M3U"); empty for FormatNone.
QString formatName(PlaylistFormat format);
QString formatExtension(PlaylistFormat format);
bool isPlaylistFile(const QString& path);
// What the content is read as when no detection rule knows it: FormatM3U (a plain list of lines)
// for a name ending in .m3u or .m3u8, or for an M3U content type such as "audio/x-mpegurl"
// (parameters and case do not matter); FormatNone otherwise.
PlaylistFormat plainFormatOfName(const QString& path);
PlaylistFormat plainFormatOfContentType(const QByteArray& contentType);
// Consumes a leading UTF-8 byte-order mark and nothing else. Content no rule recognises is
// `plainFormat` when its head is text (no NUL, no control characters but white space), else
// FormatNone.
PlaylistFormat detectFormat(QIODevice& device, PlaylistFormat plainFormat = FormatNone);
// Takes one entry as written in the file; false stops the reading.
using EntrySink = std::function<bool(const QString& entry)>;
// Appends the entries, as written in the file, to `entries`. `plainFormat` as for detectFormat.
bool readPlaylist(QIODevice& device, QStringList& entries, PlaylistFormat plainFormat = FormatNone);
// Gives the entries to `take` in file order, each as soon as it is read where the format allows, so
// that a long list can be used while it is read. All or nothing: a format whose content can still
// turn out malformed after its first entries (the XML ones) gives them once the whole file has read
// well, and a false answer means that nothing was given.
bool readPlaylistEntries(QIODevice& device, const EntrySink& take, PlaylistFormat plainFormat = FormatNone);
// Reads by content; a headerless list whose name says M3U is read as a plain M3U.
bool readPlaylistFile(const QString& path, QStringList& entries);
// Whether M3U content is an HLS playlist (it has an "#EXT-X-" tag line): the segments of one
// stream, not a list of entries.
bool isHlsPlaylist(const QByteArray& content);
// The name a remote playlist gives the station it leads to: for PLS the Title of its first File
// entry; for M3U the #EXTINF title of its first entry, else its #PLAYLIST name; for an HLS playlist
// (whose #EXTINF titles name segments) its #PLAYLIST name or its session data
// "com.apple.hls.title". Empty when it gives none, and for other formats.
QString firstEntryTitle(const QByteArray& content, PlaylistFormat format);
bool writePlaylist(QIODevice& device, const EntrySource& entries, PlaylistFormat format);
// Writes a temporary file beside `path` and renames it over `path`, so an interrupted save leaves
// the old playlist whole. False, with `path` untouched, for a format without a writer.
bool savePlaylistFile(const QString& path, const EntrySource& entries, PlaylistFormat format);

// The single formats, reached through readPlaylist and writePlaylist. A reader gives each entry to
// `take` as it reads it and may have given some before it answers false on malformed content; the
// line formats (M3U, PLS) fail only before their first entry.
bool readM3U(QIODevice& device, const EntrySink& take);
// M3U without the "#EXTM3U" line: every line, trimmed, that is not empty and does not begin with
// "#". A line that is not valid UTF-8 is 8-bit text (the system's code page, else Windows-1252).
bool readPlainM3U(QIODevice& device, const EntrySink& take);
bool writeM3U(QIODevice& device, const EntrySource& entries);
bool readPLS(QIODevice& device, const EntrySink& take);
bool writePLS(QIODevice& device, const EntrySource& entries);
bool readXSPF(QIODevice& device, const EntrySink& take);
bool writeXSPF(QIODevice& device, const EntrySource& entries);
bool readASX(QIODevice& device, const EntrySink& take);
bool writeASX(QIODevice& device, const EntrySource& entries);
bool readWPL(QIODevice& device, const EntrySink& take);
bool writeWPL(QIODevice& device, const EntrySource& entries);

} // namespace playlistformat
