/*
 * Tests the sound engine's tag reading at two levels. The first level feeds raw parsers with byte
 * blocks built by hand: ID3v2 frames, key=value comment lists, stream metadata, station headers
 * and record details. The second level makes whole files with external encoders, opens them
 * through a VSE_Sound and reads them again through VSE_Engine::fileTags. The helpers in the
 * anonymous namespace build ID3v2 headers and frames byte by byte, so each edge of the frame walk
 * can be set exactly. initTestCase must run first: it writes the shared tone and cover images and
 * starts the engine that later tests reach through VSE_Engine::instance(). cleanupTestCase deletes
 * that engine.
 */
#include "soundengine/vse_playlist.h"
#include "soundengine/vse_sound.h"
#include "soundengine/vse_tags.h"
#include "soundtestsupport.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QFileInfo>
#include <QtTest>

// Qt Test runs these slots in declaration order, with initTestCase before all others and
// cleanupTestCase after all others. Every real-file test relies on the files that initTestCase
// leaves in m_dir.
class TestVseTags : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();

    void decodeText_data();
    void decodeText();
    void id3v2Frames_data();
    void id3v2Frames();
    void commentLists_data();
    void commentLists();
    void streamTitle_data();
    void streamTitle();
    void splitStreamTitle_data();
    void splitStreamTitle();
    void stationName_data();
    void stationName();
    void recordDetails_data();
    void recordDetails();

    void captionOfRealFiles_data();
    void captionOfRealFiles();
    void captionOfCueTracks();
    void fileTagsOfNoAudio_data();
    void fileTagsOfNoAudio();
    void recordOfRealFiles_data();
    void recordOfRealFiles();
    void coverOfRealFiles_data();
    void coverOfRealFiles();
    void recordOfCueTracks();

private:
    // Gives the absolute path of a name inside the shared temporary directory. Relative tool
    // arguments such as "tone.wav" resolve to the same place because the tools run with m_dir as
    // their working directory.
    QString file(const QString& name) const { return m_dir.filePath(name); }
    // One directory for the whole run, so each row's outputs stay beside tone.wav and the images
    // until the test object is destroyed.
    QTemporaryDir m_dir;
};

namespace {

// Packs the low 28 bits of size into four bytes of 7 bits each, most significant first, with the
// top bit of every byte clear. For example, 200 becomes 00 00 01 48, because 200 & 0x7F is 0x48
// and 200 >> 7 is 1. Read as a plain 32-bit number, those bytes give 0x148, which is 328.
QByteArray syncsafe(int size)
{
    QByteArray bytes(4, 0);
    for (int i = 3; i >= 0; --i, size >>= 7)
        bytes[i] = char(size & 0x7F);
    return bytes;
}

// Writes the low `bytes` bytes of value, most significant first. For example, bigEndian(6, 4)
// gives 00 00 00 06. Higher bytes are dropped without notice when value does not fit.
QByteArray bigEndian(quint32 value, int bytes)
{
    QByteArray out(bytes, 0);
    for (int i = bytes - 1; i >= 0; --i, value >>= 8)
        out[i] = char(value & 0xFF);
    return out;
}

// A frame of version 3/4 (or 2) holding encoding byte 0 and `text`.
QByteArray frame(const QByteArray& id, const QByteArray& text, int version = 3)
{
    // The declared size counts the encoding byte, so frame("TIT2", "Song") declares 5 and is 4 + 4
    // + 2 + 5 = 15 bytes long. A version-2 frame has no flag bytes and only a 3-byte size, so the
    // caller must pass a 3-letter id.
    const QByteArray body = QByteArray(1, '\0') + text;
    if (version == 2)
        return id + bigEndian(quint32(body.size()), 3) + body;
    const QByteArray size = version == 4 ? syncsafe(body.size()) : bigEndian(quint32(body.size()), 4);
    return id + size + QByteArray(2, '\0') + body;
}

// Writes the 10-byte tag header: the magic bytes, the major version, a zero revision and zero
// flags, then the syncsafe body size. extraDeclared makes the header claim more bytes than follow,
// which tests a reader that is bounded by the buffer rather than by the declared size.
QByteArray tag(const QByteArray& frames, int version = 3, int extraDeclared = 0)
{
    return "ID3" + QByteArray(1, char(version)) + QByteArray(2, '\0')
           + syncsafe(frames.size() + extraDeclared) + frames;
}

} // namespace

void TestVseTags::initTestCase()
{
    QVERIFY(m_dir.isValid());
    // The tone is half a second long, and captionOfRealFiles checks the decoded durations against
    // that length.
    QVERIFY(SoundTest::makeTone(file("tone.wav"), 0.5));
    // Covers: a JPEG and a PNG, told apart by their bytes.
    QVERIFY(SoundTest::run("ffmpeg", {"-v", "error", "-f", "lavfi", "-i", "color=c=red:s=24x16", "-frames:v", "1",
                                      file("front.jpg")}));
    // Both images are a single frame of a solid colour. The cover tests compare bytes, so only the
    // file format matters, and it is chosen by the extension.
    QVERIFY(SoundTest::run("ffmpeg", {"-v", "error", "-f", "lavfi", "-i", "color=c=blue:s=16x16", "-frames:v", "1",
                                      file("back.png")}));
    // Later tests call VSE_Engine::instance() directly, so the engine must be running before any
    // of them.
    QVERIFY(SoundTest::startEngine());
}

void TestVseTags::cleanupTestCase()
{
    // Deleting the singleton stops the engine that startEngine brought up, after the last test has
    // run.
    delete VSE_Engine::instance();
}

void TestVseTags::decodeText_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("text");
    QTest::newRow("ascii") << QByteArray("Song") << "Song";
    // Text that is valid UTF-8 is taken as UTF-8 even when its bytes would also make sense as
    // 8-bit text.
    QTest::newRow("utf-8") << QByteArray("Gr\xC3\xBC\xC3\x9F" "e") << QString::fromUtf8("Grüße");
    QTest::newRow("utf-16le bom") << QByteArray("\xFF\xFE" "C\0a\0f\0\xE9\0", 10) << QString::fromUtf8("Café");
    QTest::newRow("utf-16be bom") << QByteArray("\xFE\xFF\0C\0a\0f\0\xE9", 10) << QString::fromUtf8("Café");
    // The 2-byte mark plus 3 bytes leaves one whole 16-bit unit, 'A'. The trailing odd byte is
    // dropped instead of being read past.
    QTest::newRow("utf-16 odd length") << QByteArray("\xFF\xFE" "A\0B", 5) << "A";
    QTest::newRow("latin-1 falls back") << QByteArray("Caf\xE9") << QString::fromUtf8("Café");
    // 0x93 and 0x94 are not valid UTF-8, so the text falls back to an 8-bit code page. In that
    // page these bytes are curly quotes, not the C1 control codes of Latin-1.
    QTest::newRow("cp1252 quotes") << QByteArray("\x93hi\x94") << QString::fromUtf8("“hi”");
    // A lead byte with no continuation fails UTF-8 decoding, so the whole text is read as 8-bit:
    // 0xC3 becomes Ã.
    QTest::newRow("cut sequence") << QByteArray("ab\xC3") << QString::fromUtf8("abÃ");
    // The expected string is whatever QString::fromUtf8 makes of the same bytes, so this row
    // checks that the decoder hands such a sequence to the UTF-8 path.
    QTest::newRow("five-byte sequence is utf-8")
        << QByteArray("a\xF8\x88\x80\x80\x80") << QString::fromUtf8("a\xF8\x88\x80\x80\x80");
    QTest::newRow("continuation without lead is 8-bit") << QByteArray("a\x80" "b") << QString::fromUtf8("a€b");
    // A single 0xFF is shorter than a 2-byte byte-order mark, so it decodes as one 8-bit
    // character.
    QTest::newRow("bom alone is not enough bytes") << QByteArray("\xFF") << QString::fromUtf8("ÿ");
}

void TestVseTags::decodeText()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, text);
    // The length is passed explicitly, so embedded NUL bytes in the UTF-16 rows are decoded and do
    // not end the text.
    QCOMPARE(VSE_Tags::decodeText(bytes.constData(), bytes.size()), text);
}

void TestVseTags::id3v2Frames_data()
{
    QTest::addColumn<QByteArray>("block");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("artist");

    QTest::newRow("v3 title and artist")
        << tag(frame("TIT2", "Song") + frame("TPE1", "Singer")) << "Song" << "Singer";
    // TPE2 fills the artist only when no TPE1 frame is present. The next row shows that TPE1 wins
    // even when TPE2 comes first.
    QTest::newRow("v3 album artist stands in")
        << tag(frame("TIT2", "Song") + frame("TPE2", "Band")) << "Song" << "Band";
    QTest::newRow("v3 artist beats album artist")
        << tag(frame("TPE2", "Band") + frame("TIT2", "Song") + frame("TPE1", "Singer"))
        << "Song" << "Singer";
    // Blanks and newlines around values are trimmed in version-3 frames. The version-2 row further
    // down expects " Two " kept as it is.
    QTest::newRow("v3 values trimmed") << tag(frame("TIT2", "  Song \n")) << "Song" << "";
    QTest::newRow("v4 plain size") << tag(frame("TIT2", "Four"), 4) << "Four" << "";
    // 200 as a syncsafe size reads as 328 when taken for a plain one: the walk would skip the title.
    QTest::newRow("v4 syncsafe size above 127")
        << tag(frame("COMM", QByteArray(199, 'c'), 4) + frame("TIT2", "After", 4), 4) << "After" << "";
    // Header flag 0x40 announces an extended header. Here it is a 4-byte size of 6 followed by 6
    // zero bytes, 10 bytes in all. That is why the tag size is 10 plus the frame's 15.
    QTest::newRow("v3 extended header skipped")
        << QByteArray("ID3\3\0\x40", 6) + syncsafe(10 + frame("TIT2", "Song").size()) + bigEndian(6, 4)
               + QByteArray(6, '\0') + frame("TIT2", "Song")
        << "Song" << "";
    QTest::newRow("v2 short frames")
        << tag(frame("TT2", " Two ", 2) + frame("TP1", "Old", 2), 2) << " Two " << "Old";
    // A zero byte where a frame id should start is taken as padding, so frames after it are never
    // reached.
    QTest::newRow("scan ends at padding")
        << tag(frame("TIT2", "Song") + QByteArray(20, '\0') + frame("TPE1", "Lost")) << "Song" << "";
    QTest::newRow("scan ends at a lower-case id")
        << tag(frame("TIT2", "Song") + frame("tpe1", "Lost") + frame("TPE1", "Also lost"))
        << "Song" << "";
    // The frame declares 1000 bytes, but only the encoding byte and "Cut" remain in the block. The
    // reader keeps what is there and stops at the block's end.
    QTest::newRow("frame past the end is cut")
        << tag("TIT2" + bigEndian(1000, 4) + QByteArray(2, '\0') + QByteArray(1, '\0') + "Cut")
        << "Cut" << "";
    QTest::newRow("declared size past the block")
        << tag(frame("TIT2", "Song") + frame("TPE1", "Singer"), 3, 5000) << "Song" << "Singer";
    // A frame that declares size 0 stops the walk, so the valid TPE1 frame after it is not read
    // either.
    QTest::newRow("size 0 ends the scan")
        << tag("TIT2" + bigEndian(0, 4) + QByteArray(2, '\0') + frame("TPE1", "Lost")) << "" << "";
    // A tag that holds no frames still counts as read: the row expects true with both fields
    // empty.
    QTest::newRow("header only") << QByteArray("ID3\3\0\0\0\0\0\0", 10) << "" << "";
    // The literal stops at its first NUL when it becomes a QByteArray, so only a 4-byte id follows
    // the header. That is fewer bytes than a 10-byte frame header needs.
    QTest::newRow("frame header cut off") << tag("TIT2\0\0", 3) << "" << "";
}

void TestVseTags::id3v2Frames()
{
    QFETCH(QByteArray, block);
    QFETCH(QString, title);
    QFETCH(QString, artist);
    QString gotTitle, gotArtist;
    // The reader gets exactly the bytes there are: a sanitizer build catches any read past them.
    const QByteArray exact = block;
    // Every row expects true, including the truncated ones, so the result alone cannot tell a
    // complete tag from a broken one.
    QVERIFY(VSE_Tags::readId3v2(exact.constData(), exact.size(), &gotTitle, &gotArtist));
    QCOMPARE(gotTitle, title);
    QCOMPARE(gotArtist, artist);
}

void TestVseTags::commentLists_data()
{
    QTest::addColumn<QByteArray>("list");
    QTest::addColumn<QString>("artistKey");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("artist");
    QTest::addColumn<bool>("found");
    // Each entry ends in a NUL, and an extra NUL marks the end of the list.
    const QByteArray end("\0", 1);
    QTest::newRow("both") << QByteArray("TITLE=Song\0ARTIST=Singer\0", 25) + end << "ARTIST"
                          << "Song" << "Singer" << true;
    // Keys match without regard to case. The expected result is false here even though a title was
    // found; only rows that also yield an artist expect true.
    QTest::newRow("title only") << QByteArray("title=Song\0", 11) + end << "ARTIST" << "Song" << ""
                                << false;
    // Keys are trimmed before they are compared, but values are kept as they are, so the artist
    // keeps its leading blank.
    QTest::newRow("keys trimmed, upper-cased") << QByteArray(" Title =Song\0artist= Singer\0", 28) + end
                                               << "ARTIST" << "Song" << " Singer" << true;
    // The caller chooses which key holds the artist. With "AUTHOR", the Artist entry is ignored.
    QTest::newRow("wma author") << QByteArray("Title=Song\0Author=Writer\0Artist=No\0", 36) + end
                                << "AUTHOR" << "Song" << "Writer" << true;
    // An entry without '=' is skipped. A later TITLE replaces an earlier one, and only the first
    // '=' splits key from value, so "New=er" survives whole.
    QTest::newRow("later wins, no = skipped")
        << QByteArray("TITLE=Old\0junk\0TITLE=New=er\0ARTIST=A\0", 38) + end << "ARTIST" << "New=er"
        << "A" << true;
    QTest::newRow("empty list") << end << "ARTIST" << "" << "" << false;
    // No terminator at all: the last entry ends at the given size, and "Sing" is still read.
    QTest::newRow("unterminated") << QByteArray("TITLE=Song\0ARTIST=Sing", 22) << "ARTIST" << "Song"
                                  << "Sing" << true;
}

void TestVseTags::commentLists()
{
    QFETCH(QByteArray, list);
    QFETCH(QString, artistKey);
    QFETCH(QString, title);
    QFETCH(QString, artist);
    QFETCH(bool, found);
    QString gotTitle, gotArtist;
    const QByteArray exact = list;
    QCOMPARE(VSE_Tags::readCommentList(exact.constData(), exact.size(), artistKey, &gotTitle,
                                       &gotArtist),
             found);
    QCOMPARE(gotTitle, title);
    QCOMPARE(gotArtist, artist);
}

void TestVseTags::streamTitle_data()
{
    QTest::addColumn<QByteArray>("meta");
    QTest::addColumn<QString>("title");
    QTest::newRow("with station url") << QByteArray("StreamTitle='Artist - Song';StreamUrl='x';")
                                      << "Artist - Song";
    // The key is matched without regard to case, and the value ends at the closing quote even when
    // no ';' follows.
    QTest::newRow("any case, no semicolon") << QByteArray("streamtitle='Song'") << "Song";
    QTest::newRow("empty") << QByteArray("StreamTitle='';") << "";
    QTest::newRow("utf-8") << QByteArray("StreamTitle='Caf\xC3\xA9';") << QString::fromUtf8("Café");
    // The call still returns true when the key is absent, leaving the title empty.
    QTest::newRow("no title") << QByteArray("StreamUrl='x';") << "";
}

void TestVseTags::streamTitle()
{
    QFETCH(QByteArray, meta);
    QFETCH(QString, title);
    QString got;
    // Only a pointer is passed, so the metadata must be NUL-terminated. A QByteArray's constData
    // always is.
    QVERIFY(VSE_Tags::readStreamTitle(meta.constData(), &got));
    QCOMPARE(got, title);
}

void TestVseTags::splitStreamTitle_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("artist");
    QTest::addColumn<QString>("title");
    QTest::newRow("artist and title") << "Band - Song" << "Band" << "Song";
    // Only the first " - " splits the text. Later separators stay in the title.
    QTest::newRow("first separator splits") << "Band - Song - Live Mix" << "Band" << "Song - Live Mix";
    QTest::newRow("no separator") << "Station Jingle" << "" << "Station Jingle";
    // The separator needs a blank on each side, so a bare hyphen inside a name does not split it.
    QTest::newRow("hyphen without blanks") << "Jay-Z" << "" << "Jay-Z";
    // When either side of the separator would be empty, the text is left whole as the title and
    // the artist stays empty.
    QTest::newRow("nothing before") << " - Song" << "" << " - Song";
    QTest::newRow("nothing after") << "Band - " << "" << "Band - ";
}

void TestVseTags::splitStreamTitle()
{
    QFETCH(QString, text);
    QFETCH(QString, artist);
    QFETCH(QString, title);
    // The call works in place: the title pointer carries the full text in and the title part out.
    QString gotTitle = text;
    QString gotArtist;
    VSE_Tags::splitStreamTitle(&gotTitle, &gotArtist);
    QCOMPARE(gotArtist, artist);
    QCOMPARE(gotTitle, title);
}

void TestVseTags::stationName_data()
{
    QTest::addColumn<QByteArray>("headers");
    QTest::addColumn<QString>("name");
    QTest::newRow("among others, any case")
        << QByteArray("icy-br:128\0ICY-Name:  Radio Eins \0icy-genre:Pop\0\0", 50) << "Radio Eins";
    // 0xE9 is not valid UTF-8 here, so the name falls back to 8-bit decoding and becomes é.
    QTest::newRow("latin-1") << QByteArray("icy-name:Caf\xE9 FM\0\0", 19) << QString::fromUtf8("Café FM");
    // The name "no name" counts as no name at all and yields an empty string.
    QTest::newRow("icecast placeholder") << QByteArray("icy-name:no name\0\0", 18) << "";
    QTest::newRow("none") << QByteArray("icy-br:128\0\0", 12) << "";
}

void TestVseTags::stationName()
{
    QFETCH(QByteArray, headers);
    QFETCH(QString, name);
    QCOMPARE(VSE_Tags::stationName(headers.constData()), name);
    // A null header list gives a null QString, checked in every row regardless of the row's data.
    QCOMPARE(VSE_Tags::stationName(nullptr), QString());
}

void TestVseTags::recordDetails_data()
{
    QTest::addColumn<QByteArray>("block");
    // Chooses the reader: readId3v2Details when true, readCommentDetails when false.
    QTest::addColumn<bool>("id3v2"); // else a comment list
    QTest::addColumn<QString>("album");
    QTest::addColumn<QString>("albumArtist");
    QTest::addColumn<int>("trackNumber");
    QTest::addColumn<QString>("recordingId");

    QTest::newRow("id3v2.3")
        << tag(frame("TIT2", "Song") + frame("TALB", " Record ") + frame("TRCK", "07/12") + frame("TPE2", "Band"))
        << true << "Record" << "Band" << 7 << "";
    // Found after title and artist: the walk goes on past them.
    QTest::newRow("id3v2.4, record frames last")
        << tag(frame("TIT2", "Song") + frame("TPE1", "Singer") + frame("TRCK", "3") + frame("TALB", "Four"), 4)
        << true << "Four" << "" << 3 << "";
    QTest::newRow("id3v2.2") << tag(frame("TAL", "Two", 2) + frame("TRK", "11", 2) + frame("TP2", "Old", 2), 2)
                             << true << "Two" << "Old" << 11 << "";
    // A track value with no leading digits gives 0, and the album still comes through.
    QTest::newRow("id3v2 track without a number") << tag(frame("TRCK", "side A") + frame("TALB", "X")) << true
                                                  << "X" << "" << 0 << "";
    QTest::newRow("id3v2 frame running past the tag")
        << tag(frame("TALB", "Cut short")).left(25) << true << "Cut" << "" << 0 << "";
    const QByteArray end("\0", 1);
    QTest::newRow("vorbis comments")
        << QByteArray("ALBUM=Record\0TRACKNUMBER=04\0ALBUMARTIST=Band\0", 46) + end << false << "Record"
        << "Band" << 4 << "";
    // The same fields under lower-case names, with "track" holding "5/9". The following rows use
    // other spellings of the same three fields.
    QTest::newRow("mp4 names as FFmpeg gives them")
        << QByteArray("album=Record\0track=5/9\0album_artist=Band\0", 42) + end << false << "Record" << "Band" << 5 << "";
    QTest::newRow("ape names") << QByteArray("Album=Record\0Track=6\0Album Artist=Band\0", 40) + end << false
                               << "Record" << "Band" << 6 << "";
    QTest::newRow("wma names") << QByteArray("WM/AlbumTitle=Record\0WM/TrackNumber=8\0WM/AlbumArtist=Band\0", 58) + end
                               << false << "Record" << "Band" << 8 << "";
    // A track number too long for an int is capped at 999999999 rather than wrapping.
    QTest::newRow("huge track number") << QByteArray("TRACKNUMBER=99999999999999\0", 27) + end << false << ""
                                       << "" << 999999999 << "";

    // The MusicBrainz recording id, sent with listens: only its owner's UFID, only a well-formed id.
    const QString id = "b1a9c0e9-d987-4042-ae91-78d6a3267d69";
    // Builds a version-3 UFID frame: the owner, a NUL, then the identifier. There is no encoding
    // byte, and the plain 4-byte size counts owner, NUL and value together.
    const auto ufid = [](const QByteArray& owner, const QByteArray& value) {
        const QByteArray body = owner + '\0' + value;
        return "UFID" + bigEndian(quint32(body.size()), 4) + QByteArray(2, '\0') + body;
    };
    QTest::newRow("id3v2 UFID") << tag(ufid("http://musicbrainz.org", id.toLatin1()) + frame("TALB", "X")) << true
                                << "X" << "" << 0 << id;
    QTest::newRow("id3v2 UFID of another owner") << tag(ufid("http://example.org", id.toLatin1())) << true << ""
                                                 << "" << 0 << "";
    // The identifier is accepted in upper case and comes back in lower case, matching id.
    QTest::newRow("vorbis recording id, upper case")
        << "MUSICBRAINZ_TRACKID=" + id.toUpper().toLatin1() + QByteArray("\0", 1) + end << false << "" << "" << 0
        << id;
    QTest::newRow("mp4 recording id as FFmpeg gives it")
        << "MusicBrainz Track Id=" + id.toLatin1() + QByteArray("\0", 1) + end << false << "" << "" << 0 << id;
    // A value that is not a well-formed identifier is dropped entirely, leaving recordingId empty.
    QTest::newRow("malformed recording id") << QByteArray("MUSICBRAINZ_TRACKID=not-an-id; DROP\0", 36) + end
                                            << false << "" << "" << 0 << "";
}

void TestVseTags::recordDetails()
{
    QFETCH(QByteArray, block);
    QFETCH(bool, id3v2);
    QFETCH(QString, album);
    QFETCH(QString, albumArtist);
    QFETCH(int, trackNumber);
    QFETCH(QString, recordingId);
    VSE_Tags::Details details;
    const QByteArray exact = block;
    if (id3v2)
        VSE_Tags::readId3v2Details(exact.constData(), exact.size(), &details);
    else
        VSE_Tags::readCommentDetails(exact.constData(), exact.size(), &details);
    QCOMPARE(details.album, album);
    QCOMPARE(details.albumArtist, albumArtist);
    QCOMPARE(details.trackNumber, trackNumber);
    QCOMPARE(details.recordingId, recordingId);
}

void TestVseTags::captionOfRealFiles_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("program");
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("caption");

    // Shared ffmpeg input arguments. Each row appends its metadata and output name, and all of
    // them run inside m_dir.
    const QStringList ffmpeg = {"-v", "error", "-i", "tone.wav"};
    QTest::newRow("id3v2.3 album artist")
        << "band.mp3" << "ffmpeg"
        << ffmpeg + QStringList{"-metadata", "title=Song", "-metadata", "album_artist=Band",
                                "-id3v2_version", "3", "band.mp3"}
        << "Band - Song";
    QTest::newRow("id3v2.3 utf-16")
        << "utf16.mp3" << "ffmpeg"
        << ffmpeg + QStringList{"-metadata", "title=Grüße", "-metadata", "artist=Café",
                                "-id3v2_version", "3", "utf16.mp3"}
        << "Café - Grüße";
    QTest::newRow("id3v2.4 utf-8")
        << "utf8.mp3" << "ffmpeg"
        << ffmpeg + QStringList{"-metadata", "title=Grüße", "-metadata", "artist=Café",
                                "-id3v2_version", "4", "utf8.mp3"}
        << "Café - Grüße";
    // An ID3v1 tag holds fixed-size, padded fields, so the padding must be stripped to get "Short"
    // and "Artist".
    QTest::newRow("id3v1 only, padded")
        << "v1.mp3" << "lame"
        << QStringList{"--quiet", "--id3v1-only", "--tt", "Short", "--ta", "Artist", "tone.wav", "v1.mp3"}
        << "Artist - Short";
    QTest::newRow("no tags: base name")
        << "a.b.mp3" << "lame" << QStringList{"--quiet", "tone.wav", "a.b.mp3"} << "a.b";
    QTest::newRow("ogg title only")
        << "title.ogg" << "oggenc" << QStringList{"-Q", "-t", "Only Title", "-o", "title.ogg", "tone.wav"}
        << "Only Title";
    QTest::newRow("ogg both")
        << "both.ogg" << "oggenc"
        << QStringList{"-Q", "-t", "Song", "-a", "Singer", "-o", "both.ogg", "tone.wav"}
        << "Singer - Song";
    QTest::newRow("wma author")
        << "tagged.wma" << "ffmpeg"
        << ffmpeg + QStringList{"-c:a", "wmav2", "-metadata", "title=Song", "-metadata",
                                "author=Writer", "tagged.wma"}
        << "Writer - Song";
    QTest::newRow("m4a")
        << "tagged.m4a" << "ffmpeg"
        << ffmpeg + QStringList{"-c:a", "aac", "-metadata", "title=Song", "-metadata", "artist=Singer",
                                "tagged.m4a"}
        << "Singer - Song";
    // The module is made by a script rather than from tone.wav, so its duration is not expected to
    // be 0.5 seconds.
    QTest::newRow("module name")
        << "tune.mod" << "python3" << QStringList{VP_MAKE_MOD, "tune.mod", "--title", "sine tune"}
        << "sine tune";
}

void TestVseTags::captionOfRealFiles()
{
    QFETCH(QString, name);
    QFETCH(QString, program);
    QFETCH(QStringList, arguments);
    QFETCH(QString, caption);
    // The tool runs in m_dir so that the relative input and output names in its arguments resolve
    // there.
    QVERIFY(SoundTest::run(program, arguments, m_dir.path()));

    VSE_Sound sound;
    QVERIFY(sound.init());
    // The spy is attached before openItem, so the count shows that opening emits onInfoChange
    // exactly once.
    QSignalSpy info(&sound, &VSE_Sound::onInfoChange);
    VSE_PlaylistItem item;
    item.setPath(file(name));
    // The engine decides the source kind from the path. Both openItem and fileTags get that kind,
    // and a module row skips the duration check because of it.
    item.kind = VSE_Engine::instance()->sourceKind(item.path());
    QVERIFY(sound.openItem(&item));
    QCOMPARE(info.count(), 1);
    QCOMPARE(sound.caption(), caption);
    QCOMPARE(sound.fileName(), item.path());

    // Read without playing, the file says the same (the base name is the player's, not the file's).
    const VSE_Engine::FileTags tags = VSE_Engine::instance()->fileTags(item.path(), item.kind);
    QVERIFY(tags.opened);
    QCOMPARE(tags.artist, sound.artist());
    // The base name fallback belongs to the player: fileTags leaves the title empty, and the
    // sound's title then equals the file name without its last extension.
    QCOMPARE(tags.title.isEmpty() ? QFileInfo(name).completeBaseName() : tags.title, sound.title());
    QVERIFY2(tags.seconds > 0, qPrintable(QString::number(tags.seconds)));
    // Half a second of tone, allowed 0.1 seconds either way for encoder padding.
    if (item.kind != SourceModule)
        QVERIFY2(qAbs(tags.seconds - 0.5) < 0.1, qPrintable(QString::number(tags.seconds)));
}

void TestVseTags::fileTagsOfNoAudio_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("content");
    // A null content means no file is written at all. The "empty" row's QByteArray("") is not
    // null, so it writes a zero-length file.
    QTest::newRow("missing") << "gone.mp3" << QByteArray();
    QTest::newRow("text named as audio") << "notes.mp3" << QByteArray("just some words\n");
    QTest::newRow("empty") << "empty.ogg" << QByteArray("");
}

void TestVseTags::fileTagsOfNoAudio()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, content);
    if (!content.isNull()) {
        QFile out(file(name));
        QVERIFY(out.open(QIODevice::WriteOnly));
        out.write(content);
    }
    // Called with SourceFile directly, since no kind can be detected for a file that is missing or
    // holds no audio.
    const VSE_Engine::FileTags tags = VSE_Engine::instance()->fileTags(file(name), SourceFile);
    QVERIFY(!tags.opened);
    QVERIFY(tags.title.isEmpty());
    // A duration of -1 marks an unknown duration for sources that did not open.
    QCOMPARE(tags.seconds, -1.0);
}

void TestVseTags::captionOfCueTracks()
{
    QFile cue(file("Sheet.cue"));
    QVERIFY(cue.open(QIODevice::WriteOnly));
    cue.write("FILE \"Sheet.wav\" WAVE\n"
              "  TRACK 01 AUDIO\n    TITLE \"First\"\n    PERFORMER \"Singer\"\n    INDEX 01 00:00:00\n"
              "  TRACK 02 AUDIO\n    INDEX 01 00:00:30\n");
    cue.close();
    QVERIFY(QFile::copy(file("tone.wav"), file("Sheet.wav")));

    VSE_Sound sound;
    QVERIFY(sound.init());
    // One cue sheet with two TRACK entries gives two playlist items over the same audio file.
    QCOMPARE(sound.playlist()->addPath(cue.fileName()), 2);
    QVERIFY(sound.openItem(sound.playlist()->item(0)));
    QCOMPARE(sound.caption(), QStringLiteral("Singer - First"));
    QCOMPARE(sound.title(), QStringLiteral("First"));
    QCOMPARE(sound.artist(), QStringLiteral("Singer"));
    // No title: the audio file's base name.
    QVERIFY(sound.openItem(sound.playlist()->item(1)));
    QCOMPARE(sound.caption(), QStringLiteral("Sheet"));
    sound.close();
}

void TestVseTags::recordOfRealFiles_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("program");
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("album");
    // Album artist is checked separately from artist, since files carry it under different names.
    QTest::addColumn<QString>("albumArtist");
    QTest::addColumn<int>("trackNumber");

    // Each ffmpeg row gets album, album artist and track "3/12", so the expected number is 3.
    const QStringList ffmpeg = {"-v", "error", "-i", "tone.wav", "-metadata", "album=Record", "-metadata",
                                "album_artist=Band", "-metadata", "track=3/12"};
    QTest::newRow("mp3 by lame (id3v2.3)")
        << "record.mp3" << "lame"
        << QStringList{"--quiet", "--tt", "Song", "--tl", "Record", "--tn", "3/12", "--tv", "TPE2=Band",
                       "tone.wav", "record.mp3"}
        << "Record" << "Band" << 3;
    QTest::newRow("mp3 id3v2.4") << "record4.mp3" << "ffmpeg" << ffmpeg + QStringList{"-id3v2_version", "4", "record4.mp3"}
                                 << "Record" << "Band" << 3;
    QTest::newRow("flac")
        << "record.flac" << "flac"
        << QStringList{"-s", "-T", "ALBUM=Record", "-T", "TRACKNUMBER=3", "-T", "ALBUMARTIST=Band", "-o",
                       "record.flac", "tone.wav"}
        << "Record" << "Band" << 3;
    QTest::newRow("ogg vorbis")
        << "record.ogg" << "oggenc"
        << QStringList{"-Q", "-l", "Record", "-N", "3", "-c", "ALBUMARTIST=Band", "-o", "record.ogg", "tone.wav"}
        << "Record" << "Band" << 3;
    QTest::newRow("m4a") << "record.m4a" << "ffmpeg" << ffmpeg + QStringList{"-c:a", "aac", "record.m4a"} << "Record"
                         << "Band" << 3;
    QTest::newRow("wavpack (ape)") << "record.wv" << "ffmpeg" << ffmpeg + QStringList{"-c:a", "wavpack", "record.wv"}
                                   << "Record" << "Band" << 3;
    // ID3v1.1 keeps the track number in the last byte of the comment field, which lame fills from
    // --tn.
    QTest::newRow("mp3 with ID3v1.1 only")
        << "v11.mp3" << "lame"
        << QStringList{"--quiet", "--id3v1-only", "--tt", "Song", "--tl", "Old Record", "--tn", "7", "tone.wav",
                       "v11.mp3"}
        << "Old Record" << "" << 7;
    // A comment of the full 30 bytes leaves no room for a track number (ID3v1.0).
    QTest::newRow("mp3 with ID3v1.0 only")
        << "v10.mp3" << "lame"
        << QStringList{"--quiet", "--id3v1-only", "--tl", "Thirty Characters Long Album!!", "--tc",
                       "a comment of thirty characters", "tone.wav", "v10.mp3"}
        << "Thirty Characters Long Album!!" << "" << 0;
    QTest::newRow("none") << "plain.mp3" << "lame" << QStringList{"--quiet", "tone.wav", "plain.mp3"} << "" << ""
                          << 0;
}

void TestVseTags::recordOfRealFiles()
{
    QFETCH(QString, name);
    QFETCH(QString, program);
    QFETCH(QStringList, arguments);
    QFETCH(QString, album);
    QFETCH(QString, albumArtist);
    QFETCH(int, trackNumber);
    QVERIFY(SoundTest::run(program, arguments, m_dir.path()));

    VSE_Sound sound;
    QVERIFY(sound.init());
    VSE_PlaylistItem item;
    item.setPath(file(name));
    item.kind = VSE_Engine::instance()->sourceKind(item.path());
    QVERIFY(sound.openItem(&item));
    QCOMPARE(sound.album(), album);
    QCOMPARE(sound.albumArtist(), albumArtist);
    QCOMPARE(sound.trackNumber(), trackNumber);
    // The album read without playing must match the one read while opened.
    QCOMPARE(VSE_Engine::instance()->fileTags(item.path(), item.kind).album, album);
}

void TestVseTags::coverOfRealFiles_data()
{
    QTest::addColumn<QString>("name");     // in a folder of its own
    QTest::addColumn<QString>("program");  // run in that folder, with the images and tone.wav there
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("beside");   // an image file put beside it; empty: none
    QTest::addColumn<QString>("picture");  // the image whose bytes the cover holds; empty: no cover
    QTest::addColumn<bool>("cached");      // the cover is the cached embedded picture

    QTest::newRow("mp3 apic") << "a.mp3" << "lame" << QStringList{"--quiet", "--ti", "front.jpg", "tone.wav", "a.mp3"}
                              << "" << "front.jpg" << true;
    QTest::newRow("flac picture, front before back")
        << "a.flac" << "flac"
        << QStringList{"-s", "--picture=4|image/png|||back.png", "--picture=3|image/jpeg|||front.jpg", "-o",
                       "a.flac", "tone.wav"}
        << "" << "front.jpg" << true;
    QTest::newRow("embedded wins over the folder's")
        << "b.mp3" << "lame" << QStringList{"--quiet", "--ti", "front.jpg", "tone.wav", "b.mp3"} << "cover.png"
        << "front.jpg" << true;
    QTest::newRow("cover.jpg beside") << "c.mp3" << "lame" << QStringList{"--quiet", "tone.wav", "c.mp3"}
                                      << "cover.jpg" << "front.jpg" << false;
    QTest::newRow("FOLDER.PNG beside, any case") << "d.ogg" << "oggenc"
                                                 << QStringList{"-Q", "-o", "d.ogg", "tone.wav"} << "FOLDER.PNG"
                                                 << "back.png" << false;
    QTest::newRow("no picture anywhere") << "e.mp3" << "lame" << QStringList{"--quiet", "tone.wav", "e.mp3"} << ""
                                         << "" << false;
    QTest::newRow("other images are no cover") << "f.mp3" << "lame" << QStringList{"--quiet", "tone.wav", "f.mp3"}
                                               << "scan.jpg" << "" << false;
}

void TestVseTags::coverOfRealFiles()
{
    QFETCH(QString, name);
    QFETCH(QString, program);
    QFETCH(QStringList, arguments);
    QFETCH(QString, beside);
    QFETCH(QString, picture);
    QFETCH(bool, cached);
    // Each row gets a folder named after its data tag, so an image left for one row cannot become
    // another row's cover.
    const QString folder = file(QTest::currentDataTag());
    QVERIFY(QDir().mkpath(folder));
    for (const char* input : {"tone.wav", "front.jpg", "back.png"})
        QVERIFY(QFile::copy(file(input), folder + "/" + input));
    QVERIFY(SoundTest::run(program, arguments, folder));
    // The inputs are removed once encoding is done, so the only image left in the folder is the
    // one `beside` names.
    for (const char* input : {"tone.wav", "front.jpg", "back.png"})
        QVERIFY(QFile::remove(folder + "/" + input));
    if (!beside.isEmpty())
        QVERIFY(QFile::copy(file(beside.endsWith("png", Qt::CaseInsensitive) ? "back.png" : "front.jpg"),
                            folder + "/" + beside));

    // A fresh cache folder for each row, so a cover cached by an earlier row cannot answer this
    // one.
    QTemporaryDir cache;
    VSE_Sound sound;
    VSE_SoundOptions options;
    sound.defaultOptions(&options);
    options.coverFolder = cache.filePath("covers");
    QVERIFY(sound.init(&options));
    VSE_PlaylistItem item;
    item.setPath(folder + "/" + name);
    item.kind = VSE_Engine::instance()->sourceKind(item.path());
    QVERIFY(sound.openItem(&item));
    if (picture.isEmpty()) {
        QCOMPARE(sound.coverPath(), QString());
        return;
    }
    // An embedded picture is written into the cover folder. An image found next to the audio is
    // used from its own folder.
    QCOMPARE(QFileInfo(sound.coverPath()).path(), cached ? options.coverFolder : folder);
    // The cover must be the picture's bytes unchanged, whether it was extracted or found beside
    // the file.
    QFile cover(sound.coverPath()), expected(file(picture));
    QVERIFY(cover.open(QIODevice::ReadOnly) && expected.open(QIODevice::ReadOnly));
    QCOMPARE(cover.readAll(), expected.readAll());
}

void TestVseTags::recordOfCueTracks()
{
    const QString folder = file("cue-record");
    QVERIFY(QDir().mkpath(folder));
    QFile cue(folder + "/Album.cue");
    QVERIFY(cue.open(QIODevice::WriteOnly));
    // PERFORMER and TITLE before FILE belong to the whole sheet. Track 2's own PERFORMER overrides
    // the sheet's for that track only.
    cue.write("PERFORMER \"Band\"\nTITLE \"The Record\"\nFILE \"Album.flac\" WAVE\n"
              "  TRACK 01 AUDIO\n    TITLE \"First\"\n    INDEX 01 00:00:00\n"
              "  TRACK 02 AUDIO\n    TITLE \"Second\"\n    PERFORMER \"Guest\"\n    INDEX 01 00:00:30\n");
    cue.close();
    // The audio file's own tags give way to the sheet's; its picture is the tracks' cover.
    QVERIFY(SoundTest::run("flac", {"-s", "-T", "ALBUM=Other", "--picture=3|image/png|||" + file("back.png"), "-o",
                                    folder + "/Album.flac", file("tone.wav")}));

    QTemporaryDir cache;
    VSE_Sound sound;
    VSE_SoundOptions options;
    sound.defaultOptions(&options);
    // Here the cache is the temporary directory itself, not a subfolder of it as in
    // coverOfRealFiles.
    options.coverFolder = cache.path();
    QVERIFY(sound.init(&options));
    QCOMPARE(sound.playlist()->addPath(cue.fileName()), 2);
    struct Row {
        int index;
        const char* artist;
        int trackNumber;
    };
    // Both tracks share the sheet's album and album artist. Only the artist and the track number
    // from the TRACK line differ between them.
    for (const Row& row : {Row{0, "Band", 1}, Row{1, "Guest", 2}}) {
        QVERIFY(sound.openItem(sound.playlist()->item(row.index)));
        QCOMPARE(sound.album(), QStringLiteral("The Record"));
        QCOMPARE(sound.albumArtist(), QStringLiteral("Band"));
        QCOMPARE(sound.artist(), QString(row.artist));
        QCOMPARE(sound.trackNumber(), row.trackNumber);
        // The cached cover keeps an extension that matches the embedded picture's PNG format. The
        // path is printed when this check fails.
        QVERIFY2(sound.coverPath().endsWith(".png"), qPrintable(sound.coverPath()));
    }
    sound.close();
}

// Expands to a main that creates a QCoreApplication, which is enough for the signals and the
// engine, since no widgets are used.
QTEST_GUILESS_MAIN(TestVseTags)
#include "tst_vse_tags.moc"
