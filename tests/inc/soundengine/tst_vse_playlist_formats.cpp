// Playlist formats: names, detection by content, the five readers and writers, saving.
#include "filesizelimit.h"
#include "iodevices.h"
#include "playlist_fixtures.h"
#include "soundengine/vse_playlist.h"

#include <QTemporaryDir>
#include <QtTest>

#include <unistd.h>

// Tests the playlist layer through QtTest's data-driven slots, where each `_data` slot fills a
// table and the slot of the same name fetches one row at a time. Reading and detection tests use a
// fresh in-memory buffer per call from `bufferOver`, because detection and reading move the device
// position. Writer tests capture output with `written`. Save tests work on real files in a
// `QTemporaryDir`, using a hard link, a file size limit and a named pipe. `Q_DECLARE_METATYPE` is
// what lets `PlaylistFormat` serve as a column type in the data tables.
Q_DECLARE_METATYPE(PlaylistFormat)

namespace {

// Returns a buffer already opened read-only at position 0. Its parent owns it and deletes it with
// the test object, so callers can dereference the result inline inside a `QCOMPARE` without
// deleting it.
QBufferEx* bufferOver(const QByteArray& bytes, QObject* parent)
{
    auto* buffer = new QBufferEx;
    buffer->setParent(parent);
    buffer->setData(bytes);
    buffer->open(QIODevice::ReadOnly);
    return buffer;
}

// Runs one writer into an empty write-only buffer. If the writer fails, the marker text is
// returned instead of the output, and it cannot equal any expected playlist, so a failing writer
// shows up as a plain byte mismatch.
QByteArray written(bool (*writer)(QIODevice&, const playlistformat::EntrySource&), const QStringList& entries)
{
    QBufferEx buffer;
    buffer.open(QIODevice::WriteOnly);
    if (!writer(buffer, entries))
        return "(writer failed)";
    return buffer.data();
}

// Returns a marker in place of the contents when the file cannot be opened, so a missing file
// fails the byte comparison rather than comparing equal to empty content.
QByteArray fileBytes(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(missing)");
}

// A failing `QVERIFY` or `QCOMPARE` here returns only from this helper; QtTest has already
// recorded the failure, and the calling test goes on.
void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(bytes), bytes.size());
}

// The formats that have a writer, with `FormatCUE` absent; `everyWriterReadsBack_data` makes two
// rows for each one, and `saveWithoutWriterLeavesFile` expects a CUE save to fail.
const QList<PlaylistFormat> kWritable = {FormatASX, FormatM3U, FormatXSPF, FormatPLS, FormatWPL};

} // namespace

class TestPlaylistFormats : public QObject
{
    Q_OBJECT

private slots:
    void namesAndExtensions_data();
    void namesAndExtensions();
    void isPlaylistFile_data();
    void isPlaylistFile();
    void detectFormat_data();
    void detectFormat();
    void plainM3uWhereNameOrTypeSaysSo_data();
    void plainM3uWhereNameOrTypeSaysSo();
    void namesAndTypesThatSayM3u_data();
    void namesAndTypesThatSayM3u();
    void hlsPlaylists_data();
    void hlsPlaylists();
    void readers_data();
    void readers();
    void stationNames_data();
    void stationNames();
    void writersWriteExactly_data();
    void writersWriteExactly();
    void everyWriterReadsBack_data();
    void everyWriterReadsBack();
    void saveReplacesTheFileWhole();
    void fullDiskKeepsTheOldFile();
    void saveWithoutWriterLeavesFile_data();
    void saveWithoutWriterLeavesFile();
    void readPlaylistFile();
    void hostileInputEnds_data();
    void hostileInputEnds();
};

// Only the exact upper-case names map to a format: "xspf" gives `FormatNone`, and "M3U8" is no
// name of its own. `FormatNone` has an empty extension.
void TestPlaylistFormats::namesAndExtensions_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<PlaylistFormat>("format");
    QTest::addColumn<QString>("extension");

    QTest::newRow("ASX") << "ASX" << FormatASX << ".asx";
    QTest::newRow("M3U") << "M3U" << FormatM3U << ".m3u";
    QTest::newRow("XSPF") << "XSPF" << FormatXSPF << ".xspf";
    QTest::newRow("PLS") << "PLS" << FormatPLS << ".pls";
    QTest::newRow("WPL") << "WPL" << FormatWPL << ".wpl";
    QTest::newRow("CUE") << "CUE" << FormatCUE << ".cue";
    QTest::newRow("lower case is no name") << "xspf" << FormatNone << "";
    QTest::newRow("m3u8 is no format of its own") << "M3U8" << FormatNone << "";
    QTest::newRow("empty") << "" << FormatNone << "";
}

void TestPlaylistFormats::namesAndExtensions()
{
    QFETCH(QString, name);
    QFETCH(PlaylistFormat, format);
    QFETCH(QString, extension);

    QCOMPARE(VSE_Playlist::formatFromName(name), format);
    QCOMPARE(VSE_Playlist::formatExtension(format), extension);
}

// The rows expect a playlist suffix in any case, with M3U8 among them. Only the last path
// component counts, and a name with no dot at all has no suffix.
void TestPlaylistFormats::isPlaylistFile_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("playlist");

    QTest::newRow("M3U8 in capitals") << "/music/A.M3U8" << true;
    QTest::newRow("Cue mixed case") << "b.Cue" << true;
    QTest::newRow("xspf") << "/x/list.xspf" << true;
    QTest::newRow("wpl, asx, pls") << "a.b.wpl" << true;
    QTest::newRow("text file") << "c.txt" << false;
    QTest::newRow("bare m3u has no suffix") << "m3u" << false;
    QTest::newRow("suffix of a folder name only") << "/lists.m3u/song" << false;
}

void TestPlaylistFormats::isPlaylistFile()
{
    QFETCH(QString, path);
    QFETCH(bool, playlist);
    QCOMPARE(VSE_Playlist::isPlaylistFile(path), playlist);
}

// The `consumed` column is the buffer position after detection. A UTF-8 byte-order mark is the
// only thing consumed (3 bytes); every other row expects detection to look ahead without moving,
// leaving the position at 0.
void TestPlaylistFormats::detectFormat_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<PlaylistFormat>("format");
    QTest::addColumn<int>("consumed");

    // The M3U header must be in exact upper case and followed by a line end, either LF or CR, so
    // the bare `#EXTM3U` with nothing after it is not enough.
    QTest::newRow("BOM and M3U header: BOM consumed") << QByteArray("\xEF\xBB\xBF#EXTM3U\nx") << FormatM3U << 3;
    QTest::newRow("M3U header with CR") << QByteArray("#EXTM3U\ra") << FormatM3U << 0;
    QTest::newRow("M3U header alone, no line end") << QByteArray("#EXTM3U") << FormatNone << 0;
    QTest::newRow("M3U header in lower case") << QByteArray("#extm3u\n") << FormatNone << 0;
    QTest::newRow("M3U list without header") << QByteArray("a.mp3\nb.mp3\n") << FormatNone << 0;
    QTest::newRow("PLS with CR LF") << QByteArray("[playlist]\r\nFile1=a\r\n") << FormatPLS << 0;
    QTest::newRow("XSPF with declaration") << QByteArray("<?xml version=\"1.0\"?>\n<playlist version=\"1\">") << FormatXSPF << 0;
    QTest::newRow("ASX") << QByteArray("<asx version=\"3.0\">") << FormatASX << 0;
    QTest::newRow("ASX root in capitals") << QByteArray("<ASX VERSION=\"3.0\">") << FormatASX << 0;
    QTest::newRow("WPL") << QByteArray("<?wpl version=\"1.0\"?>\n<smil>") << FormatWPL << 0;
    QTest::newRow("WPL in capitals") << QByteArray("<?WPL version=\"1.0\"?>\n<SMIL>") << FormatWPL << 0;
    QTest::newRow("XSPF root in capitals is not XSPF") << QByteArray("<PLAYLIST version=\"1\">") << FormatNone << 0;
    QTest::newRow("the word wpl is not WPL") << QByteArray("about wpl files\n") << FormatNone << 0;
    // The declaration (22 bytes) plus the comment (307 bytes) puts `<playlist>` beyond byte 300,
    // outside the head that detection examines, so the result is `FormatNone`.
    QTest::newRow("playlist element after 256 bytes")
        << QByteArray("<?xml version=\"1.0\"?>\n<!--" + QByteArray(300, 'x') + "-->\n<playlist>") << FormatNone << 0;
    // The explicit length keeps the NUL and the bytes after it inside the array; a plain literal
    // would stop at the NUL.
    QTest::newRow("NUL ends the head") << QByteArray("#EXTM\0U3\n", 9) << FormatNone << 0;
    QTest::newRow("two bytes") << QByteArray("#E") << FormatNone << 0;
    QTest::newRow("empty") << QByteArray() << FormatNone << 0;
    // The explicit length of 12 is needed because the literal starts with a NUL byte.
    QTest::newRow("binary") << QByteArray("\x00\xff\xfe\x01\x80garbage", 12) << FormatNone << 0;
    // The header on the first line decides the format before any later markup is looked at.
    QTest::newRow("M3U wins over a later asx element") << QByteArray("#EXTM3U\n<asx>\n") << FormatM3U << 0;
}

void TestPlaylistFormats::detectFormat()
{
    QFETCH(QByteArray, bytes);
    QFETCH(PlaylistFormat, format);
    QFETCH(int, consumed);

    // Checking the position as well as the result catches a detector that reads its input instead
    // of only looking ahead.
    QBufferEx* buffer = bufferOver(bytes, this);
    QCOMPARE(VSE_Playlist::detectFormat(*buffer), format);
    QCOMPARE(buffer->pos(), qint64(consumed));
}

// `readWithoutHint` is what `readPlaylist` returns with no format given. The rows where it is
// false show text that only the M3U hint makes readable.
void TestPlaylistFormats::plainM3uWhereNameOrTypeSaysSo_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<PlaylistFormat>("format");
    QTest::addColumn<QStringList>("entries");
    QTest::addColumn<bool>("readWithoutHint");  // by the content alone

    QTest::newRow("a list of names") << QByteArray("a.mp3\nb.mp3\n") << FormatM3U
                                     << QStringList{"a.mp3", "b.mp3"} << false;
    // In plain lines every `#` line is dropped as a comment, `#EXTINF` included. Lines are
    // trimmed, and lines that are blank or only white space give no entry.
    QTest::newRow("comments, blank lines, spaces, CR LF, relative and absolute")
        << QByteArray("# my list\r\n\r\n  sub/a.mp3 \r\n/m/b.mp3\r\n#EXTINF:1,x\r\n\t\r\nhttp://h/s")
        << FormatM3U << QStringList{"sub/a.mp3", "/m/b.mp3", "http://h/s"} << false;
    // The line holding the single 8-bit byte and the line holding UTF-8 both come back as the same
    // name, so decoding is chosen line by line.
    QTest::newRow("an 8-bit line beside a UTF-8 one")
        << QByteArray("K\xE4se.mp3\nK\xC3\xA4se.mp3\n") << FormatM3U
        << QStringList{"K\u00e4se.mp3", "K\u00e4se.mp3"} << false;
    QTest::newRow("byte-order mark") << QByteArray("\xEF\xBB\xBF" "a.mp3\n") << FormatM3U << QStringList{"a.mp3"} << false;
    // A space before the line end stops this header from being recognized, so the file is read
    // only with the hint, and then as plain lines where the header is a comment.
    QTest::newRow("header with a space after it")
        << QByteArray("#EXTM3U \na.mp3\n") << FormatM3U << QStringList{"a.mp3"} << false;
    QTest::newRow("PLS content stays PLS")
        << QByteArray("[playlist]\nFile1=x\n") << FormatPLS << QStringList{"x"} << true;
    // Detected extended M3U keeps its `#` lines other than `#EXTINF`, unlike the plain lines
    // above.
    QTest::newRow("extended M3U keeps its # lines")
        << QByteArray("#EXTM3U\n#EXTGRP:Rock\na.mp3\n") << FormatM3U << QStringList{"#EXTGRP:Rock", "a.mp3"} << true;
    // A NUL byte or control bytes mark the content as binary, so even the M3U hint yields
    // `FormatNone` and no entries.
    QTest::newRow("a NUL: not text")
        << QByteArray("ID3\x03\x00\x00\x00\x00\x00\x10" "a.mp3\n", 16) << FormatNone << QStringList{} << false;
    QTest::newRow("control bytes: not text")
        << QByteArray("a.mp3\n\x01\x02\x1b") << FormatNone << QStringList{} << false;
    QTest::newRow("empty") << QByteArray() << FormatNone << QStringList{} << false;
}

// Content no rule knows is read as plain lines only when the caller says M3U, and only when it is
// text; what a rule knows is read as before.
void TestPlaylistFormats::plainM3uWhereNameOrTypeSaysSo()
{
    QFETCH(QByteArray, bytes);
    QFETCH(PlaylistFormat, format);
    QFETCH(QStringList, entries);
    QFETCH(bool, readWithoutHint);

    // Each call gets a fresh buffer, since detection and reading both move the position. The list
    // seeded with "kept" shows that `readPlaylist` appends to its list rather than replacing it.
    QCOMPARE(VSE_Playlist::detectFormat(*bufferOver(bytes, this), FormatM3U), format);
    QStringList read{"kept"};
    QCOMPARE(VSE_Playlist::readPlaylist(*bufferOver(bytes, this), read, FormatM3U), format != FormatNone);
    QCOMPARE(read, QStringList{"kept"} + entries);
    QStringList byContent;
    QCOMPARE(VSE_Playlist::readPlaylist(*bufferOver(bytes, this), byContent), readWithoutHint);
}

void TestPlaylistFormats::namesAndTypesThatSayM3u_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("isName");  // else a Content-Type value
    QTest::addColumn<PlaylistFormat>("format");

    QTest::newRow(".m3u") << "/m/list.m3u" << true << FormatM3U;
    QTest::newRow(".M3U8") << "/m/LIST.M3U8" << true << FormatM3U;
    QTest::newRow(".pls") << "/m/list.pls" << true << FormatNone;
    QTest::newRow("bare m3u") << "m3u" << true << FormatNone;
    QTest::newRow("a folder named .m3u") << "/m/lists.m3u/song" << true << FormatNone;
    QTest::newRow("audio/x-mpegurl") << "audio/x-mpegurl" << false << FormatM3U;
    QTest::newRow("any case, parameters") << "Audio/MPEGURL; charset=UTF-8" << false << FormatM3U;
    QTest::newRow("spaces") << " application/x-mpegurl " << false << FormatM3U;
    QTest::newRow("HLS's own type") << "application/vnd.apple.mpegurl" << false << FormatNone;
    QTest::newRow("a longer type") << "audio/x-mpegurl2" << false << FormatNone;
    QTest::newRow("audio") << "audio/mpeg" << false << FormatNone;
    QTest::newRow("none") << "" << false << FormatNone;
}

void TestPlaylistFormats::namesAndTypesThatSayM3u()
{
    QFETCH(QString, text);
    QFETCH(bool, isName);
    QFETCH(PlaylistFormat, format);
    // The Content-Type goes in as bytes, the form a header value has.
    QCOMPARE(isName ? playlistformat::plainFormatOfName(text) : playlistformat::plainFormatOfContentType(text.toUtf8()),
             format);
}

// The rows expect HLS to be recognized by a line that starts with `#EXT-X-`, with or without the
// `#EXTM3U` header. `#EXTINF` lines alone, as in a station list, do not make a file HLS, and
// neither does the tag text in the middle of a line.
void TestPlaylistFormats::hlsPlaylists_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<bool>("hls");
    QTest::newRow("media playlist") << QByteArray("#EXTM3U\n#EXT-X-TARGETDURATION:4\n#EXTINF:4,\nseg0.ts\n") << true;
    QTest::newRow("no header, CR LF") << QByteArray("#EXTINF:4,\r\n#EXT-X-ENDLIST\r\n") << true;
    QTest::newRow("a tag first") << QByteArray("#EXT-X-VERSION:3\n") << true;
    QTest::newRow("a station list") << QByteArray("#EXTM3U\n#EXTINF:-1,Radio\nhttp://h/live\n") << false;
    QTest::newRow("the text inside a line") << QByteArray("# about #EXT-X- tags\na.mp3\n") << false;
}

void TestPlaylistFormats::hlsPlaylists()
{
    QFETCH(QByteArray, content);
    QFETCH(bool, hls);
    QCOMPARE(playlistformat::isHlsPlaylist(content), hls);
}

// The expected name is the station's name. For PLS it is the `Title` whose number matches the
// first `File` line, in any order and trimmed. For M3U it is the comma title of the `#EXTINF`
// before the first entry, falling back to `#PLAYLIST`. For HLS only the session-data title counts,
// and XSPF gives none.
void TestPlaylistFormats::stationNames_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<PlaylistFormat>("format");
    QTest::addColumn<QString>("name");

    QTest::newRow("PLS: the first File's Title, wherever it stands")
        << QByteArray("[playlist]\r\nTitle2=Other\r\nTitle1= Radio One \r\nFile1=http://a/\r\nFile2=http://b/\r\n")
        << FormatPLS << "Radio One";
    // `File3` comes first, so `Title3` is used and `Title1` is ignored.
    QTest::newRow("PLS: the first File's number, not 1")
        << QByteArray("[playlist]\nFile3=http://a/\nTitle1=Wrong\nTitle3=Right\n") << FormatPLS << "Right";
    QTest::newRow("PLS: no Title") << QByteArray("[playlist]\nFile1=http://a/\n") << FormatPLS << "";
    QTest::newRow("M3U: the first entry's EXTINF over the list's name")
        << QByteArray("#EXTM3U\n#PLAYLIST:List\n#EXTINF:-1,Radio Two\nhttp://a/\n#EXTINF:-1,Not\nhttp://b/\n")
        << FormatM3U << "Radio Two";
    QTest::newRow("M3U: EXTINF without a title, then the list's name")
        << QByteArray("#EXTM3U\n#PLAYLIST:List\n#EXTINF:-1\nhttp://a/\n") << FormatM3U << "List";
    QTest::newRow("M3U: another tag between EXTINF and entry")
        << QByteArray("#EXTM3U\n#EXTINF:-1,Three\n#EXTGRP:News\nhttp://a/\n") << FormatM3U << "Three";
    QTest::newRow("HLS: segment titles are songs, not the station")
        << QByteArray("#EXTM3U\n#EXT-X-TARGETDURATION:2\n#EXTINF:2,Song\ns0.ts\n") << FormatM3U << "";
    QTest::newRow("HLS: session data title")
        << QByteArray("#EXTM3U\n#EXT-X-SESSION-DATA:DATA-ID=\"com.apple.hls.title\",VALUE=\"Four FM\"\n"
                      "#EXT-X-TARGETDURATION:2\n#EXTINF:2,Song\ns0.ts\n")
        << FormatM3U << "Four FM";
    QTest::newRow("XSPF: none") << QByteArray("<playlist><title>x</title></playlist>") << FormatXSPF << "";
}

void TestPlaylistFormats::stationNames()
{
    QFETCH(QByteArray, content);
    QFETCH(PlaylistFormat, format);
    QFETCH(QString, name);
    QCOMPARE(playlistformat::firstEntryTitle(content, format), name);
}

// `ok` is the result of `readPlaylist`, and `entries` is what it appends. In the error rows the
// entries read before the error remain in the list.
void TestPlaylistFormats::readers_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QStringList>("entries");

    QTest::newRow("M3U: EXTINF, blank and spaced lines")
        << QByteArray("#EXTM3U\r\n#EXTINF:123,Artist - Title\r\nC:\\Music\\a.mp3\r\n\r\n  b.mp3  \r\n")
        << true << QStringList{"C:\\Music\\a.mp3", "b.mp3"};
    // `#EXTINF` lines are dropped even after leading tabs, spaces or a UTF-8 no-break space (C2
    // A0). The shorter `#EXTIN` is not a match and comes back as an entry.
    QTest::newRow("M3U: EXTINF after ASCII and other white space, a shorter #EXT line kept")
        << QByteArray("#EXTM3U\n\t #EXTINF:1,x\n\xC2\xA0#EXTINF:2,y\n#EXTIN\na.mp3")
        << true << QStringList{"#EXTIN", "a.mp3"};
    QTest::newRow("M3U: other # lines come back as entries")
        << QByteArray("#EXTM3U\n#EXTGRP:Rock\na.mp3\n") << true << QStringList{"#EXTGRP:Rock", "a.mp3"};
    QTest::newRow("M3U: UTF-8 after BOM") << QByteArray("\xEF\xBB\xBF#EXTM3U\n/m/K\xC3\xA4se.mp3\n")
                                          << true << QStringList{"/m/K\u00e4se.mp3"};
    // Spaces around `=` are skipped, but the rows at 326 show trailing spaces of the value kept.
    // Only `File` keys at the start of a line give entries, in the order the lines appear.
    QTest::newRow("PLS: spaces around =, other keys ignored")
        << QByteArray("[playlist]\nFile1=a.mp3\nTitle1=A\nFile2 = b.mp3\nNumberOfEntries=2\n")
        << true << QStringList{"a.mp3", "b.mp3"};
    QTest::newRow("PLS: lower-case key and leading space give nothing")
        << QByteArray("[playlist]\nfile3=c.mp3\n File4=d.mp3\n") << true << QStringList{};
    QTest::newRow("PLS: file order, not numbers") << QByteArray("[playlist]\nFile2=x\nFile1=y\n")
                                                  << true << QStringList{"x", "y"};
    QTest::newRow("PLS: header only") << QByteArray("[playlist]\n") << true << QStringList{};
    QTest::newRow("PLS: trailing space stays") << QByteArray("[playlist]\nFile1=a.mp3  \n")
                                               << true << QStringList{"a.mp3  "};
    // Each location is trimmed, one track may give several entries, and a track without a location
    // gives none.
    QTest::newRow("XSPF: two locations, a track without")
        << QByteArray("<?xml version=\"1.0\"?>\n<playlist version=\"1\" xmlns=\"http://xspf.org/ns/0/\"><trackList>"
                      "<track><location> a </location><title>T</title><location>b</location></track>"
                      "<track><title>none</title></track></trackList></playlist>")
        << true << QStringList{"a", "b"};
    QTest::newRow("XSPF: file URIs stay as written")
        << QByteArray("<playlist><trackList><track><location>file:///m/a%20b.mp3</location></track>"
                      "</trackList></playlist>")
        << true << QStringList{"file:///m/a%20b.mp3"};
    // Elements match by local name, so any namespace prefix is accepted; the row at 369 shows that
    // the names must be in lower case.
    QTest::newRow("XSPF: namespace prefix does not matter")
        << QByteArray("<playlist xmlns:x=\"http://xspf.org/ns/0/\"><x:trackList><x:track>"
                      "<x:location>p</x:location></x:track></x:trackList></playlist>")
        << true << QStringList{"p"};
    QTest::newRow("XSPF: location outside a track ignored")
        << QByteArray("<playlist><location>out</location><trackList/></playlist>") << true << QStringList{};
    // A child element inside a location ends the read with a failure, yet the "a" from the earlier
    // track stays in the list.
    QTest::newRow("XSPF: location with a child element is an error")
        << QByteArray("<playlist><trackList><track><location>a</location></track>"
                      "<track><location>b<i>c</i></location></track></trackList></playlist>")
        << false << QStringList{"a"};
    QTest::newRow("XSPF: cut off inside a track")
        << QByteArray("<playlist><trackList><track><location>a</location></track><track><loca")
        << false << QStringList{"a"};
    QTest::newRow("ASX: href of every ref, trimmed; ref without href")
        << QByteArray("<asx version=\"3.0\"><entry><ref href=\" http://h/s \"/><ref/></entry>"
                      "<entry><title>t</title><ref href=\"b.mp3\"/></entry></asx>")
        << true << QStringList{"http://h/s", "b.mp3"};
    // ASX and WPL match element and attribute names in any case, but the `href` or `src` value
    // keeps its own case, and only the spaces around it are trimmed.
    QTest::newRow("ASX: names in any case, values keep theirs")
        << QByteArray("<ASX VERSION=\"3.0\"><ENTRY><TITLE>T</TITLE><REF HREF=\" http://H/Live.MP3 \"/></ENTRY>"
                      "<Entry><Ref Href=\"B.mp3\"/></Entry></ASX>")
        << true << QStringList{"http://H/Live.MP3", "B.mp3"};
    QTest::newRow("ASX: entryref ignored")
        << QByteArray("<asx version=\"3.0\"><entryref href=\"other.asx\"/><entry><ref href=\"a\"/></entry></asx>")
        << true << QStringList{"a"};
    // Entities in attributes are decoded, and a media element without `src` gives no entry.
    QTest::newRow("WPL: media in seq")
        << QByteArray("<?wpl version=\"1.0\"?>\n<smil><body><seq><media src=\"a &amp; b.mp3\"/>"
                      "<media/><media src=\"c.mp3\"/></seq></body></smil>")
        << true << QStringList{"a & b.mp3", "c.mp3"};
    QTest::newRow("WPL: names in any case")
        << QByteArray("<?WPL version=\"1.0\"?>\n<Smil><Body><SEQ><Media SRC=\"A.mp3\"/><MEDIA src=\"b.mp3\"/>"
                      "</SEQ></Body></Smil>")
        << true << QStringList{"A.mp3", "b.mp3"};
    QTest::newRow("XSPF: names in capitals give nothing")
        << QByteArray("<playlist><trackList><TRACK><LOCATION>a</LOCATION></TRACK></trackList></playlist>")
        << true << QStringList{};
    QTest::newRow("WPL: media outside seq")
        << QByteArray("<?wpl version=\"1.0\"?>\n<smil><body><media src=\"a\"/></body></smil>") << true << QStringList{};
    QTest::newRow("WPL: cut off inside seq")
        << QByteArray("<?wpl version=\"1.0\"?>\n<smil><body><seq><media src=\"a\"/><med") << false << QStringList{"a"};
    // Without a hint, plain lines are not recognized, so nothing is read.
    QTest::newRow("no known format") << QByteArray("a.mp3\n") << false << QStringList{};
}

void TestPlaylistFormats::readers()
{
    QFETCH(QByteArray, bytes);
    QFETCH(bool, ok);
    QFETCH(QStringList, entries);

    QStringList read{"kept"};
    QCOMPARE(VSE_Playlist::readPlaylist(*bufferOver(bytes, this), read), ok);
    QCOMPARE(read, QStringList{"kept"} + entries);

    // Entry by entry, for adding while reading: all or nothing, so a file that turns out malformed
    // adds nothing.
    QStringList given;
    // The callback accepts every entry it is given by returning true.
    const auto take = [&given](const QString& entry) {
        given.append(entry);
        return true;
    };
    QCOMPARE(playlistformat::readPlaylistEntries(*bufferOver(bytes, this), take), ok);
    // For the cut-off rows, `readPlaylist` above kept "a", while the callback here must have
    // received nothing.
    QCOMPARE(given, ok ? entries : QStringList());
}

// The writers run while the table is built. A failing writer therefore shows up in the row's
// output as the failure marker, not as a crash in the test slot.
void TestPlaylistFormats::writersWriteExactly_data()
{
    QTest::addColumn<QByteArray>("output");
    QTest::addColumn<QByteArray>("expected");

    const QStringList ab{"a", "b"};
    QTest::newRow("M3U") << written(playlistformat::writeM3U, ab) << QByteArray("#EXTM3U\na\nb\n");
    QTest::newRow("M3U empty") << written(playlistformat::writeM3U, {}) << QByteArray("#EXTM3U\n");
    // PLS writes the `File` lines numbered from 1, then `NumberOfEntries` and `Version=2`, even
    // for an empty list.
    QTest::newRow("PLS") << written(playlistformat::writePLS, ab)
                         << QByteArray("[playlist]\nFile1=a\nFile2=b\nNumberOfEntries=2\nVersion=2\n");
    QTest::newRow("PLS empty") << written(playlistformat::writePLS, {})
                               << QByteArray("[playlist]\nNumberOfEntries=0\nVersion=2\n");
    // Percent signs pass through unchanged, so the entry goes through no argument substitution.
    QTest::newRow("PLS keeps % signs") << written(playlistformat::writePLS, {"%1 %2"})
                                       << QByteArray("[playlist]\nFile1=%1 %2\nNumberOfEntries=1\nVersion=2\n");
    // Readers end an entry at a line break and trim it: such local paths go out as file URLs.
    QTest::newRow("M3U line break and end spaces")
        << written(playlistformat::writeM3U, {"/m/a\nb%.mp3", "/m/ c.mp3 "})
        << QByteArray("#EXTM3U\nfile:///m/a%0Ab%25.mp3\nfile:///m/%20c.mp3%20\n");
    QTest::newRow("PLS line break")
        << written(playlistformat::writePLS, {"/m/a\r\nb.mp3"})
        << QByteArray("[playlist]\nFile1=file:///m/a%0D%0Ab.mp3\nNumberOfEntries=1\nVersion=2\n");
    QTest::newRow("ASX") << written(playlistformat::writeASX, {"a"})
                         << QByteArray("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                                       "<asx version=\"3.0\">\n"
                                       "    <entry>\n"
                                       "        <ref href=\"a\"/>\n"
                                       "    </entry>\n"
                                       "</asx>\n");
    QTest::newRow("XSPF") << written(playlistformat::writeXSPF, {"a"})
                          << QByteArray("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                                        "<playlist version=\"1\" xmlns=\"http://xspf.org/ns/0/\">\n"
                                        "    <trackList>\n"
                                        "        <track>\n"
                                        "            <location>a</location>\n"
                                        "        </track>\n"
                                        "    </trackList>\n"
                                        "</playlist>\n");
    // The XML writer starts its layout with a line end of its own after the WPL line.
    QTest::newRow("WPL") << written(playlistformat::writeWPL, {"a"})
                         << QByteArray("<?wpl version=\"1.0\" encoding=\"UTF-8\"?>\n"
                                       "\n<smil>\n"
                                       "    <body>\n"
                                       "        <seq>\n"
                                       "            <media src=\"a\"/>\n"
                                       "        </seq>\n"
                                       "    </body>\n"
                                       "</smil>\n");
}

void TestPlaylistFormats::writersWriteExactly()
{
    QFETCH(QByteArray, output);
    QFETCH(QByteArray, expected);
    QCOMPARE(output, expected);
}

// The tricky entries mix XML special characters, a URL with a query string and `&`, a path with a
// colon suffix, non-ASCII text and a relative path. Each has to come back unchanged from every
// writer.
void TestPlaylistFormats::everyWriterReadsBack_data()
{
    QTest::addColumn<PlaylistFormat>("format");
    QTest::addColumn<QStringList>("entries");

    const QStringList tricky{"/music/Tom & Jerry/<1> \"a\" 'b'.mp3", "http://radio.example:8000/live?x=1&y=2",
                             "/rips/Disc.cue:12", "/m/K\u00e4se \u266b.ogg", "relative/x.mp3"};
    for (PlaylistFormat format : kWritable) {
        // The row names come from the extension, for example ".m3u tricky" and ".m3u empty".
        const QByteArray name = VSE_Playlist::formatExtension(format).toLatin1();
        QTest::newRow(name + " tricky") << format << tricky;
        QTest::newRow(name + " empty") << format << QStringList{};
    }
}

void TestPlaylistFormats::everyWriterReadsBack()
{
    QFETCH(PlaylistFormat, format);
    QFETCH(QStringList, entries);

    QBufferEx buffer;
    buffer.open(QIODevice::WriteOnly);
    QVERIFY(VSE_Playlist::writePlaylist(buffer, entries, format));
    // Closing and reopening read-only puts the position back at 0 while the written bytes stay in
    // the buffer.
    buffer.close();
    buffer.open(QIODevice::ReadOnly);
    QCOMPARE(VSE_Playlist::detectFormat(buffer), format);
    // The seek makes reading start at 0 wherever detection left the position.
    buffer.seek(0);
    QStringList read;
    QVERIFY(VSE_Playlist::readPlaylist(buffer, read));
    QCOMPARE(read, entries);
}

void TestPlaylistFormats::saveReplacesTheFileWhole()
{
    // A second (hard-linked) name for the old file keeps its bytes: the new playlist went to a new file that was
    // renamed over the path, never written into the old one.
    QTemporaryDir dir;
    const QString path = dir.filePath("list.m3u");
    const QString otherName = dir.filePath("old.m3u");
    writeFile(path, "#EXTM3U\nold.mp3\n");
    // Creates a POSIX hard link; both names refer to the same file until the save replaces one of
    // them.
    QCOMPARE(::link(QFile::encodeName(path).constData(), QFile::encodeName(otherName).constData()), 0);

    QVERIFY(VSE_Playlist::savePlaylistFile(path, {"new.mp3"}, FormatM3U));
    QCOMPARE(fileBytes(path), QByteArray("#EXTM3U\nnew.mp3\n"));
    QCOMPARE(fileBytes(otherName), QByteArray("#EXTM3U\nold.mp3\n"));
    // Exactly the two names remain: the new list.m3u and the old bytes under old.m3u.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files).size(), 2);  // no temporary file left behind
}

// A file size limit fails the write as a full disk does (a short write, then an error): the save
// says so and the old playlist stays whole.
void TestPlaylistFormats::fullDiskKeepsTheOldFile()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("list.m3u");
    const QByteArray old = "#EXTM3U\nold.mp3\n";
    writeFile(path, old);
    QStringList entries;
    // The new list comes to 8 + 10×10 + 90×11 = 1098 bytes, well beyond the limit set below.
    for (int i = 0; i < 100; ++i)
        entries << QStringLiteral("new-%1.mp3").arg(i);

    FileSizeLimit full(100);
    QVERIFY(full.isSet());
    const bool saved = VSE_Playlist::savePlaylistFile(path, entries, FormatM3U);
    // The limit is lifted before the checks, because a failed `QVERIFY` returns at once and would
    // otherwise leave the limit in force for the later tests.
    QVERIFY(full.lift());
    QVERIFY(!saved);
    QCOMPARE(fileBytes(path), old);
    // Only list.m3u remains.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files).size(), 1);  // no torn scratch file left behind
}

void TestPlaylistFormats::saveWithoutWriterLeavesFile_data()
{
    QTest::addColumn<PlaylistFormat>("format");
    // Each row has no writer: CUE has none, `FormatNone` is no format, and the cast value is named
    // as lying past the table.
    QTest::newRow("CUE") << FormatCUE;
    QTest::newRow("none") << FormatNone;
    QTest::newRow("value past the table") << static_cast<PlaylistFormat>(7);
}

void TestPlaylistFormats::saveWithoutWriterLeavesFile()
{
    QFETCH(PlaylistFormat, format);
    QTemporaryDir dir;
    const QString path = dir.filePath("list.cue");
    writeFile(path, "TRACK 01 AUDIO\n");
    QVERIFY(!VSE_Playlist::savePlaylistFile(path, {"a"}, format));
    QCOMPARE(fileBytes(path), QByteArray("TRACK 01 AUDIO\n"));
    // Saving to a path that does not exist must fail without creating the file, not even an empty
    // one.
    QVERIFY(!VSE_Playlist::savePlaylistFile(dir.filePath("new.cue"), {"a"}, format));
    QVERIFY(!QFile::exists(dir.filePath("new.cue")));
}

void TestPlaylistFormats::readPlaylistFile()
{
    QTemporaryDir dir;
    QStringList entries;
    // A missing file gives false.
    QVERIFY(!VSE_Playlist::readPlaylistFile(dir.filePath("missing.pls"), entries));
    QVERIFY(VSE_Playlist::savePlaylistFile(dir.filePath("a.pls"), {"x", "y"}, FormatPLS));
    // Read by content: the extension says nothing.
    QVERIFY(QFile::rename(dir.filePath("a.pls"), dir.filePath("a.m3u")));
    // The file saved as PLS is read back correctly under the .m3u name.
    QVERIFY(VSE_Playlist::readPlaylistFile(dir.filePath("a.m3u"), entries));
    QCOMPARE(entries, (QStringList{"x", "y"}));
    // A named pipe is no playlist, and reading it must not wait for a writer.
    FifoGuard pipe(dir.filePath("pipe.m3u"));
    QVERIFY(pipe.made());
    // `entries` still holds x and y from the read above; this check looks only at the result.
    QVERIFY(!VSE_Playlist::readPlaylistFile(dir.filePath("pipe.m3u"), entries));
    QVERIFY2(!pipe.finish(), "the open waited on the pipe");
}

// `count` is the number of entries expected after reading, and `ok` the expected result.
void TestPlaylistFormats::hostileInputEnds_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<int>("count");

    const QByteArray longLine(10 * 1024 * 1024, 'a');
    // The 10 MB line and "b" both become entries, so a long line is kept whole rather than cut off
    // or rejected.
    QTest::newRow("M3U with a 10 MB line") << "#EXTM3U\n" + longLine + "\nb\n" << true << 2;
    QTest::newRow("PLS with a 1 MB line") << "[playlist]\nFile1=" + longLine.left(1024 * 1024) + "\n" << true << 1;
    // NUL bytes after the header give no entries, but the read still succeeds.
    QTest::newRow("1 MB of NUL bytes after M3U header") << "#EXTM3U\n" + QByteArray(1024 * 1024, '\0') << true << 0;
    QByteArray deep = "<playlist>";
    for (int i = 0; i < 100000; ++i)
        deep += "<track>";
    // Opening tags nested 100000 deep and never closed must end in failure with no entries.
    QTest::newRow("100000 nested tracks, never closed") << deep << false << 0;
    // Each entity repeats the one before it 10 times, starting from 10 characters. That makes
    // `&g;` 10^7 characters, so the single location would expand to 10 MB.
    QByteArray entities = "<?xml version=\"1.0\"?><!DOCTYPE p [<!ENTITY a \"aaaaaaaaaa\">"
                          "<!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\"><!ENTITY c \"&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;\">"
                          "<!ENTITY d \"&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;\"><!ENTITY e \"&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;\">"
                          "<!ENTITY f \"&e;&e;&e;&e;&e;&e;&e;&e;&e;&e;\"><!ENTITY g \"&f;&f;&f;&f;&f;&f;&f;&f;&f;&f;\">]>"
                          "<playlist><trackList><track><location>&g;</location></track></trackList></playlist>";
    QTest::newRow("entity expansion bomb") << entities << false << 0;
}

void TestPlaylistFormats::hostileInputEnds()
{
    QFETCH(QByteArray, bytes);
    QFETCH(bool, ok);
    QFETCH(int, count);

    QStringList entries;
    // Only the result and the entry count are checked; for the 10 MB case the list's contents are
    // not compared.
    QCOMPARE(VSE_Playlist::readPlaylist(*bufferOver(bytes, this), entries), ok);
    QCOMPARE(entries.size(), count);
}

// Supplies `main` with a `QCoreApplication`, no GUI. The moc include is needed because the
// `Q_OBJECT` class is defined in this source file.
QTEST_GUILESS_MAIN(TestPlaylistFormats)
#include "tst_vse_playlist_formats.moc"
