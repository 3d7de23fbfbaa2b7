// CUE sheets: parsing and track bounds, the sheet cache, finding the audio files, track addresses.
#include "iodevices.h"
#include "playlist_fixtures.h"
#include "soundengine/vse_cuesheet.h"
#include "soundengine/vse_playlist.h"

#include <QTemporaryDir>
#include <QtTest>

namespace {

// The sheet of the worked example: sheet-level PERFORMER and TITLE, two tracks.
const QByteArray kExample = "PERFORMER \"A\"\r\n"
                            "TITLE \"Album\"\r\n"
                            "FILE \"whatever.wav\" WAVE\r\n"
                            "  TRACK 01 AUDIO\r\n"
                            "    TITLE \"One\"\r\n"
                            "    INDEX 01 00:00:00\r\n"
                            "  TRACK 02 AUDIO\r\n"
                            "    PERFORMER \"B\"\r\n"
                            "    INDEX 00 03:20:00\r\n"
                            "    INDEX 01 03:25:40\r\n";

// Expected values of one parsed track. A row that gives only four values leaves file at 0, the
// first FILE line.
struct TrackFields
{
    QString title;
    QString performer;
    // In seconds. CUE times are minutes:seconds:frames at 75 frames a second, so 03:25:40 is 205 +
    // 40/75.
    double start;
    // 0 here stands for no end within the sheet: the track runs to the end of its audio file.
    double end;
    int file = 0; // the FILE line the track plays from
};

// Feeds raw bytes to CueSheet::parse through a read-only QBufferEx. The sheet keeps the tracks
// read before a failure, so the parse rows can check what was kept even when parsing returns
// false.
bool parseBytes(const QByteArray& bytes, VSE_CueSheet& sheet)
{
    QBufferEx buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    return CueSheet::parse(buffer, sheet);
}

} // namespace

// Needed so QTest columns can carry these types through QFETCH.
Q_DECLARE_METATYPE(QList<TrackFields>)
Q_DECLARE_METATYPE(PlaylistFormat)

class TestCueSheet : public QObject
{
    Q_OBJECT

private slots:
    // QtTest runs the private slots in the order declared, and each _data slot fills the rows of
    // the slot after it.
    void parse_data();
    void parse();
    void hostileSheetsEnd_data();
    void hostileSheetsEnd();
    void splitTrackAddress_data();
    void splitTrackAddress();
    void loadErrorsAndCache_data();
    void loadErrorsAndCache();
    void cacheKeepsSheetsAndFailures();
    void findsTheAudioFileByName_data();
    void findsTheAudioFileByName();
    void findsTheAudioByFileLines_data();
    void findsTheAudioByFileLines();
    void createItemFromTrackAddress_data();
    void createItemFromTrackAddress();
    void sheetTracksAsEntriesAndAddresses();
    void trackAddressesSurviveSaving_data();
    void trackAddressesSurviveSaving();
};

void TestCueSheet::parse_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QList<TrackFields>>("tracks");

    // Track 2 starts at its INDEX 01 (03:25:40 = 205 s + 40 frames), not at its INDEX 00
    // (03:20:00). Track 1 ends at that same point, because within one file the pregap stays with
    // the track before.
    const double second = 205.0 + 40.0 / 75.0;
    // Track 1 takes the sheet's PERFORMER "A". Track 2 has no TITLE of its own, so it shows the
    // sheet's "Album", and its own PERFORMER "B" replaces the sheet's.
    QTest::newRow("worked example") << kExample << true
                                    << QList<TrackFields>{{"One", "A", 0.0, second}, {"Album", "B", second, 0.0}};
    // The UTF-8 BOM is skipped, "\n\r" ends lines, and "INDEX 1" counts as INDEX 01: 01:02:03
    // gives 62 + 3/75 s.
    QTest::newRow("BOM, LF CR line ends, INDEX 1")
        << QByteArray("\xEF\xBB\xBFTITLE \"T\"\n\rTRACK 01 AUDIO\n\rINDEX 1 01:02:03\n\r") << true
        << QList<TrackFields>{{"T", "", 62.0 + 3.0 / 75.0, 0.0}};
    // Sheets written by hand or by lax tools.
    QTest::newRow("lower-case keywords")
        << QByteArray("file \"a.wav\" wave\ntitle \"x\"\ntrack 01 audio\nperformer \"p\"\nindex 01 00:01:00\n"
                      "Track 02 Audio\nIndex 1 00:02:00\n")
        << true << QList<TrackFields>{{"x", "p", 1.0, 2.0}, {"x", "", 2.0, 0.0}};
    // Unquoted values take the rest of the line, trimmed at both ends with inner blanks kept. No
    // INDEX leaves start and end at 0.
    QTest::newRow("values without quotes")
        << QByteArray("PERFORMER The Band\nTITLE Album\nTRACK 01 AUDIO\nTITLE  One Two \n") << true
        << QList<TrackFields>{{"One Two", "The Band", 0, 0}};
    // REM lines are skipped wherever they stand and in any case, so "rem TITLE" does not replace
    // "T". Tabs separate fields like spaces.
    QTest::newRow("tabs, REM anywhere")
        << QByteArray("REM GENRE Rock\r\n\tTRACK\t01\tAUDIO\r\n\t\tREM COMMENT \"x\"\r\n\t\tTITLE\t\"T\"\r\n"
                      "rem TITLE \"not this\"\r\n\t\tINDEX\t01\t00:02:00\r\n")
        << true << QList<TrackFields>{{"T", "", 2.0, 0.0}};
    // The track's empty quoted title leaves the sheet's "Album" showing. Text after a closing
    // quote makes the PERFORMER line count for nothing, so performer stays empty.
    QTest::newRow("empty quoted title stays empty, text after the quotes spoils the line")
        << QByteArray("TITLE \"Album\"\nTRACK 01 AUDIO\nTITLE \"\"\nPERFORMER \"A\" x\n") << true
        << QList<TrackFields>{{"Album", "", 0, 0}};
    // The INDEX before any TRACK leaves no trace. Track 2's later INDEX 01 (3 s) replaces its
    // first one, and track 1 ends at that later value.
    QTest::newRow("INDEX before any track ignored, second INDEX 01 wins")
        << QByteArray("INDEX 01 00:09:00\nTRACK 01 AUDIO\nINDEX 01 00:01:00\nTRACK 02 AUDIO\nINDEX 01 00:02:00\n"
                      "INDEX 01 00:03:00\n")
        << true << QList<TrackFields>{{"", "", 1.0, 3.0}, {"", "", 3.0, 0.0}};
    // Trimming applies inside the quotes too. The lone 0xE9 byte is not UTF-8, so the text is read
    // as Windows-1252.
    QTest::newRow("values trimmed, 8-bit text read as Windows-1252")
        << QByteArray("TRACK 01 AUDIO\nTITLE \"  Caf\xE9  \"\n") << true
        << QList<TrackFields>{{QString::fromUtf8("Café"), "", 0, 0}};
    // The decision is made for the whole sheet: the 0x92 byte switches to Windows-1252, so the
    // valid UTF-8 pair C3 A9 further on becomes the two characters "Ã©".
    QTest::newRow("one byte that is not UTF-8 makes the whole sheet 8-bit")
        << QByteArray("PERFORMER \"Don\x92t \xC3\xA9\"\nTRACK 01 AUDIO\nTITLE \"Premi\xE8re\"\n") << true
        << QList<TrackFields>{{QString::fromUtf8("Première"), QString::fromUtf8("Don’t Ã©"), 0, 0}};
    QTest::newRow("valid UTF-8 stays UTF-8")
        << QByteArray("TRACK 01 AUDIO\nTITLE \"Premi\xC3\xA8re\"\n") << true
        << QList<TrackFields>{{QString::fromUtf8("Première"), "", 0, 0}};
    // A pregap left at the end of the file before stays with the track before, which then runs to
    // that file's end; a track ends at the next INDEX 01 only within its own file.
    QTest::newRow("three files, a pregap in the file before, an unquoted name")
        << QByteArray("FILE \"a.wav\" WAVE\nTRACK 01 AUDIO\nINDEX 01 00:00:00\nTRACK 02 AUDIO\nINDEX 01 00:10:00\n"
                      "TRACK 03 AUDIO\nINDEX 00 00:20:00\nFILE \"b c.wav\" WAVE\nINDEX 01 00:00:00\n"
                      "FILE d.flac WAVE\nTRACK 04 AUDIO\nINDEX 01 00:00:30\nTRACK 05 AUDIO\nINDEX 01 00:02:00\n")
        << true
        << QList<TrackFields>{{"", "", 0.0, 10.0, 0}, {"", "", 10.0, 0.0, 0}, {"", "", 0.0, 0.0, 1},
                              {"", "", 0.4, 2.0, 2}, {"", "", 2.0, 0.0, 2}};
    // A pregap at the head of its own file (one file per track, gaps prepended) is heard at the
    // start of the track, as nothing else can play it; within one file it stays with the track before.
    QTest::newRow("pregap at the head of a track's own file")
        << QByteArray("FILE \"01.wav\" WAVE\nTRACK 01 AUDIO\nINDEX 00 00:00:00\nINDEX 01 00:00:40\n"
                      "TRACK 02 AUDIO\nINDEX 00 00:30:00\nINDEX 01 00:31:00\n"
                      "FILE \"03.wav\" WAVE\nTRACK 03 AUDIO\nINDEX 00 00:00:00\nINDEX 01 00:01:30\n")
        << true
        << QList<TrackFields>{{"", "", 40.0 / 75.0, 31.0, 0}, {"", "", 31.0, 0.0, 0}, {"", "", 0.0, 0.0, 1}};
    // The first track must be numbered 01; the parse fails and keeps no track.
    QTest::newRow("TRACK 02 first") << QByteArray("TRACK 02 AUDIO\nTRACK 01 AUDIO\n") << false << QList<TrackFields>{};
    // Numbering starts at 01, so TRACK 00 is refused.
    QTest::newRow("TRACK 00") << QByteArray("TRACK 00 AUDIO\n") << false << QList<TrackFields>{};
    // The MODE1 track is not kept, so TRACK 02 AUDIO comes where 01 is expected and the parse
    // fails with no tracks.
    QTest::newRow("data track throws the numbering off")
        << QByteArray("TRACK 01 MODE1/2352\nTRACK 02 AUDIO\n") << false << QList<TrackFields>{};
    // The first TRACK 01 is kept before the repeat makes the parse fail.
    QTest::newRow("repeated number") << QByteArray("TRACK 01 AUDIO\nTRACK 01 AUDIO\n") << false
                                     << QList<TrackFields>{{"", "", 0, 0}};
    // A number that overflows int is refused, not wrapped into range.
    QTest::newRow("number too large for an int") << QByteArray("TRACK 99999999999999999999 AUDIO\n") << false
                                                 << QList<TrackFields>{};
    // Empty input is not a parse error; it just yields no tracks.
    QTest::newRow("empty") << QByteArray() << true << QList<TrackFields>{};
}

// Beside the expected fields, every track must carry its 0-based position as index and point back
// to the sheet it was parsed into.
void TestCueSheet::parse()
{
    QFETCH(QByteArray, bytes);
    QFETCH(bool, ok);
    QFETCH(QList<TrackFields>, tracks);

    VSE_CueSheet sheet;
    QCOMPARE(parseBytes(bytes, sheet), ok);
    QCOMPARE(sheet.tracks.size(), tracks.size());
    for (int i = 0; i < tracks.size(); ++i) {
        const VSE_CueTrack* track = sheet.tracks.at(i);
        QCOMPARE(track->index, i);
        QCOMPARE(track->sheet, &sheet);
        QCOMPARE(track->title, tracks.at(i).title);
        QCOMPARE(track->performer, tracks.at(i).performer);
        QCOMPARE(track->start, tracks.at(i).start);
        QCOMPARE(track->end, tracks.at(i).end);
        QCOMPARE(track->file, tracks.at(i).file);
    }
}

// Inputs meant to wear the parser down: each must end with a bounded number of tracks, and none
// may get a start other than 0.
void TestCueSheet::hostileSheetsEnd_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<int>("count");

    QByteArray many;
    // kMaxTracks + 1 correctly numbered tracks: the parse fails on the last one and keeps exactly
    // kMaxTracks.
    for (int i = 1; i <= CueSheet::kMaxTracks + 1; ++i)
        many += "TRACK " + QByteArray::number(i) + " AUDIO\n";
    QTest::newRow("one track past the limit") << many << false << CueSheet::kMaxTracks;
    // An INDEX time that overflows is dropped: the track stays, with start 0, and the parse still
    // succeeds.
    QTest::newRow("huge INDEX numbers are dropped")
        << QByteArray("TRACK 01 AUDIO\nINDEX 01 99999999999999999999999:00:00\n") << true << 1;
    // A 10 MiB TITLE line with no closing quote must still be read through, leaving the one track.
    QTest::newRow("10 MB line") << "TRACK 01 AUDIO\nTITLE \"" + QByteArray(10 * 1024 * 1024, ' ') + "x\n" << true << 1;
    // The explicit length 21 keeps the NUL bytes. The NUL right after TRACK stops the line from
    // being read as a track, so the result is success with no tracks.
    QTest::newRow("binary") << QByteArray("\x00\xff\r\r\n\x01TRACK\x00 01 AUDIO", 21) << true << 0;
}

// None of these rows has a usable INDEX, so every kept track must start at 0.
void TestCueSheet::hostileSheetsEnd()
{
    QFETCH(QByteArray, bytes);
    QFETCH(bool, ok);
    QFETCH(int, count);

    VSE_CueSheet sheet;
    QCOMPARE(parseBytes(bytes, sheet), ok);
    QCOMPARE(sheet.tracks.size(), count);
    for (const VSE_CueTrack* track : qAsConst(sheet.tracks))
        QCOMPARE(track->start, 0.0);
}

// An address is a sheet path, then the last ".cue:" (any case), then optional digits. No digits
// means track 0, and anything else after the marker means it is no address.
void TestCueSheet::splitTrackAddress_data()
{
    QTest::addColumn<QString>("address");
    QTest::addColumn<bool>("isTrack");
    QTest::addColumn<QString>("sheet");
    QTest::addColumn<int>("index");

    QTest::newRow("third track") << "D:/Rips/Disc.cue:2" << true << "D:/Rips/Disc.cue" << 2;
    QTest::newRow("no digits: first track") << "/r/Disc.cue:" << true << "/r/Disc.cue" << 0;
    QTest::newRow("upper-case CUE") << "/r/Disc.CUE:1" << true << "/r/Disc.CUE" << 1;
    // Only the last marker splits, so an earlier ".cue:" stays in the sheet path.
    QTest::newRow("last marker counts") << "/r/a.cue:/b.cue:3" << true << "/r/a.cue:/b.cue" << 3;
    QTest::newRow("digits then text: no track address") << "/r/Disc.cue:1x" << false << "" << 0;
    // At least one character must come before the marker.
    QTest::newRow("marker at the start") << ".cue:1" << false << "" << 0;
    QTest::newRow("no marker") << "/r/Disc.cue" << false << "" << 0;
    // Too many digits clamp to INT_MAX rather than refusing the address; loading such a track then
    // fails as out of range (see the "huge index" row below).
    QTest::newRow("number past int") << "/r/Disc.cue:99999999999" << true << "/r/Disc.cue" << INT_MAX;
    QTest::newRow("colon after the track number") << "/r/Disc.cue:1:2" << false << "" << 0;
    QTest::newRow("marker then a later colon") << "/r/Disc.cue:1/x:2" << false << "" << 0;
    // Colons before the marker, as in drive letters, belong to the path.
    QTest::newRow("colons before the marker") << "/r/a:b/Disc.cue:4" << true << "/r/a:b/Disc.cue" << 4;
    QTest::newRow("marker right after the first character") << "x.cue:1" << true << "x.cue" << 1;
}

// The outputs are checked only when the address is accepted.
void TestCueSheet::splitTrackAddress()
{
    QFETCH(QString, address);
    QFETCH(bool, isTrack);
    QFETCH(QString, sheet);
    QFETCH(int, index);

    QString sheetPath;
    int trackIndex = 0;
    QCOMPARE(CueSheet::splitTrackAddress(address, &sheetPath, &trackIndex), isTrack);
    if (isTrack) {
        QCOMPARE(sheetPath, sheet);
        QCOMPARE(trackIndex, index);
    }
}

// error -1 means the load succeeds. Otherwise it is the one code the playlist must report, and
// detail is what the report adds after the sheet path.
void TestCueSheet::loadErrorsAndCache_data()
{
    QTest::addColumn<QByteArray>("sheet");
    QTest::addColumn<QStringList>("audio");
    QTest::addColumn<int>("error");
    QTest::addColumn<QString>("detail");

    // The playlist made here without a kind function does not take Disc.flac (the row with only
    // Disc.flac and Disc.log fails), so Disc.mp3 becomes the source.
    QTest::newRow("valid") << kExample << QStringList{"Disc.flac", "Disc.mp3"} << -1 << "";
    QTest::newRow("out of sequence")
        << QByteArray("REM x\r\nTRACK 01 AUDIO\r\n\r\nTRACK 03 AUDIO\r\n") << QStringList{"Disc.mp3"} << 33
        << ": line 4: TRACK 03 where TRACK 02 was expected";
    QTest::newRow("TRACK 00") << QByteArray("TRACK 00 AUDIO\n") << QStringList{"Disc.mp3"} << 33
                              << ": line 1: TRACK 00 where TRACK 01 was expected";
    QTest::newRow("no audio track") << QByteArray("FILE \"Disc.mp3\" MP3\nTRACK 01 MODE1/2352\n")
                                    << QStringList{"Disc.mp3"} << 19 << ": no TRACK nn AUDIO line";
    QTest::newRow("only an unplayable audio file") << kExample << QStringList{"Disc.flac", "Disc.log"} << 35 << "";
    QTest::newRow("no audio file at all") << kExample << QStringList{} << 35 << "";
    // Rows with error 15 write no sheet file at all.
    QTest::newRow("missing sheet") << QByteArray() << QStringList{"Disc.mp3"} << 15 << "";
}

void TestCueSheet::loadErrorsAndCache()
{
    QFETCH(QByteArray, sheet);
    QFETCH(QStringList, audio);
    QFETCH(int, error);
    QFETCH(QString, detail); // after the path: where and why the sheet was refused

    QTemporaryDir dir;
    const QString path = dir.filePath("Disc.cue");
    if (error != 15)
        QVERIFY(makeFile(path, sheet));
    for (const QString& name : audio)
        QVERIFY(makeFile(dir.filePath(name)));

    VSE_Playlist playlist(nullptr);
    ErrorLog errors(&playlist);
    VSE_CueSheet* loaded = playlist.loadCueSheet(path);
    // A sheet comes back exactly when no error is expected.
    QCOMPARE(loaded == nullptr, error != -1);
    QCOMPARE(errors.codes(), error == -1 ? QList<int>{} : QList<int>{error});
    if (error != -1) {
        // The report's data is the sheet path followed by the row's detail.
        QCOMPARE(errors.reports.at(0).data, path + detail);
    } else {
        QCOMPARE(loaded->sourcePath, dir.filePath("Disc.mp3"));
        QCOMPARE(loaded->sourceKind, SourceFile);
        QVERIFY(loaded->valid);
    }

    // Asked again: the cached answer, no second report. A sheet that could not be opened is not
    // cached, so it is tried (and reported) again.
    QCOMPARE(playlist.loadCueSheet(path), loaded);
    // A success reports nothing and a cached failure is not reported again. A sheet that could not
    // be opened is tried anew, giving a second report.
    QCOMPARE(errors.reports.size(), error == -1 ? 0 : (error == 15 ? 2 : 1));
}

// The cache is keyed by the path as spelled and holds failures as well as sheets.
void TestCueSheet::cacheKeepsSheetsAndFailures()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("Disc.cue");
    QVERIFY(makeFile(path, kExample));
    VSE_Playlist playlist(nullptr);
    ErrorLog errors(&playlist);

    // Audio missing: cached as not valid, and stays so after the audio appears.
    QCOMPARE(playlist.loadCueSheet(path), nullptr);
    // The audio now exists, but the failure is cached: the next load still returns null and files
    // no second report.
    QVERIFY(makeFile(dir.filePath("Disc.mp3")));
    QCOMPARE(playlist.loadCueSheet(path), nullptr);
    QCOMPARE(errors.codes(), QList<int>{35});

    // Another spelling of the same file is another key, parsed afresh, with other addresses.
    const QString otherSpelling = dir.path() + "/./Disc.cue";
    // "/./" names the same file under another key, so the sheet is parsed afresh and now finds
    // Disc.mp3.
    VSE_CueSheet* sheet = playlist.loadCueSheet(otherSpelling);
    QVERIFY(sheet);
    QCOMPARE(sheet->path, otherSpelling);
    // Addresses keep the spelling the sheet was loaded under; ":1" is the second track.
    QCOMPARE(CueSheet::trackAddress(*sheet->tracks.at(1)), otherSpelling + ":1");

    // clear() keeps the cache: the same sheet object, so entries made later share tracks.
    playlist.clear();
    // clear() empties the entries but not the sheet cache: the same object comes back, still with
    // no new error.
    QCOMPARE(playlist.loadCueSheet(otherSpelling), sheet);
    QCOMPARE(errors.codes(), QList<int>{35});
}

// With no FILE line, the audio file is the sheet's complete base name (all before ".cue") with any
// playable extension.
void TestCueSheet::findsTheAudioFileByName_data()
{
    QTest::addColumn<QString>("sheet");
    QTest::addColumn<QStringList>("files");
    QTest::addColumn<QString>("source");

    QTest::newRow("complete base name") << "Live.2001.cue" << QStringList{"Live.mp3", "Live.2001.mp3"} << "Live.2001.mp3";
    // Unplayable candidates are passed over, so D.ogg wins over D.log and D.txt.
    QTest::newRow("unplayable candidates passed over") << "D.cue" << QStringList{"D.log", "D.txt", "D.ogg"} << "D.ogg";
    // Brackets and '*' in the name are matched literally, not as a pattern.
    QTest::newRow("pattern characters in the name") << "Best [Live] *.cue" << QStringList{"Best L.mp3", "Best [Live] *.wav"}
                                                    << "Best [Live] *.wav";
    QTest::newRow("other case of the extension") << "X.cue" << QStringList{"X.MP3"} << "X.MP3";
    // Hidden files are not taken, so this load fails with 35.
    QTest::newRow("hidden file not taken") << ".h.cue" << QStringList{".h.mp3"} << "";
    QTest::newRow("a longer name is not the sheet's") << "Disc.cue" << QStringList{"Disc2.mp3"} << "";
}

// The sheet has one track and no FILE line, so the source can come from the sheet's name alone.
void TestCueSheet::findsTheAudioFileByName()
{
    QFETCH(QString, sheet);
    QFETCH(QStringList, files);
    QFETCH(QString, source);

    QTemporaryDir dir;
    QVERIFY(makeFile(dir.filePath(sheet), "TRACK 01 AUDIO\n"));
    for (const QString& name : files)
        QVERIFY(makeFile(dir.filePath(name)));
    VSE_Playlist playlist(nullptr);
    VSE_CueSheet* loaded = playlist.loadCueSheet(dir.filePath(sheet));
    if (source.isEmpty()) {
        QCOMPARE(loaded, nullptr);
        QCOMPARE(playlist.lastError(), 35);
    } else {
        QVERIFY(loaded);
        QCOMPARE(loaded->sourcePath, dir.filePath(source));
    }
}

// Rows where FILE lines name the audio. Each expected source is given per track, in playlist
// order.
void TestCueSheet::findsTheAudioByFileLines_data()
{
    QTest::addColumn<QString>("sheetName");
    QTest::addColumn<QByteArray>("sheet");  // "@" stands for the fixture folder
    QTest::addColumn<QStringList>("files");
    QTest::addColumn<QStringList>("sources"); // per track; none: error 35

    // Two tracks of one file, the second starting at 30 s.
    const QByteArray two = "TRACK 01 AUDIO\nINDEX 01 00:00:00\nTRACK 02 AUDIO\nINDEX 01 00:30:00\n";
    QTest::newRow("ripper-named sheet, FILE names the image")
        << "Artist - Album.cue" << "FILE \"CDImage.flac\" WAVE\n" + two
        << QStringList{"CDImage.flac", "Artist - Album.log"} << QStringList{"CDImage.flac", "CDImage.flac"};
    // With the kind function used below, FLAC plays. The named WAV is missing, so the same base
    // name with a playable extension is taken, and the .log is passed over.
    QTest::newRow("FILE names a WAV that is there only as FLAC")
        << "Disc.cue" << "FILE \"CDImage.wav\" WAVE\n" + two << QStringList{"CDImage.log", "CDImage.flac"}
        << QStringList{"CDImage.flac", "CDImage.flac"};
    QTest::newRow("FILE wins over the sheet's name")
        << "Disc.cue" << "FILE \"Image.ogg\" WAVE\n" + two << QStringList{"Disc.mp3", "Image.ogg"}
        << QStringList{"Image.ogg", "Image.ogg"};
    // The named file exists but cannot play, so the same base name with a playable extension is
    // taken.
    QTest::newRow("named file unplayable: same name, playable extension")
        << "Disc.cue" << "FILE \"Image.bin\" BINARY\n" + two << QStringList{"Image.bin", "Image.mp3"}
        << QStringList{"Image.mp3", "Image.mp3"};
    // When the FILE name leads nowhere, the sheet's own name is used as with no FILE line.
    QTest::newRow("FILE name not found: the sheet's name as before")
        << "Disc.cue" << "FILE \"gone.wav\" WAVE\n" + two << QStringList{"Disc.mp3"}
        << QStringList{"Disc.mp3", "Disc.mp3"};
    // No source is found either way: nothing is added and 35 is reported.
    QTest::newRow("neither found") << "Disc.cue" << "FILE \"gone.wav\" WAVE\n" + two << QStringList{"Other.mp3"}
                                   << QStringList{};
    // An unquoted name runs up to the type word and keeps its blanks; keywords and type word may
    // be lower case.
    QTest::newRow("lower-case, unquoted FILE name with blanks up to its type word")
        << "Disc.cue" << "file My Disc (2001).flac wave\n" + two << QStringList{"My Disc (2001).flac", "Disc.mp3"}
        << QStringList{"My Disc (2001).flac", "My Disc (2001).flac"};
    QTest::newRow("unquoted FILE name without a type word")
        << "Disc.cue" << "FILE\tside a.ogg\n" + two << QStringList{"side a.ogg", "Disc.mp3"}
        << QStringList{"side a.ogg", "side a.ogg"};
    // A relative FILE path is looked up from the sheet's folder. The absolute one is made from "@"
    // when the row runs.
    QTest::newRow("FILE in a subfolder, and an absolute one")
        << "Disc.cue"
        << QByteArray("FILE \"cd1/a.flac\" WAVE\nTRACK 01 AUDIO\nINDEX 01 00:00:00\n"
                      "FILE \"@/elsewhere/b.flac\" WAVE\nTRACK 02 AUDIO\nINDEX 01 00:00:00\n")
        << QStringList{"cd1/a.flac", "elsewhere/b.flac"} << QStringList{"cd1/a.flac", "elsewhere/b.flac"};
    // Tracks 2 and 3 share 02.wav, so three files hold four tracks.
    const QByteArray threeFiles = "FILE \"01.wav\" WAVE\nTRACK 01 AUDIO\nINDEX 01 00:00:00\n"
                                  "FILE \"02.wav\" WAVE\nTRACK 02 AUDIO\nINDEX 01 00:00:00\nTRACK 03 AUDIO\nINDEX 01 00:20:00\n"
                                  "FILE \"03.wav\" WAVE\nTRACK 04 AUDIO\nINDEX 01 00:00:00\n";
    // 01.wav is found as named; 02 and 03 are found by base name with another extension. Disc.mp3
    // is not used.
    QTest::newRow("three files, each found its own way")
        << "Disc.cue" << threeFiles << QStringList{"01.wav", "02.flac", "03.ogg", "Disc.mp3"}
        << QStringList{"01.wav", "02.flac", "02.flac", "03.ogg"};
    // The sheet's name cannot stand in for three files.
    QTest::newRow("three files, one missing") << "Disc.cue" << threeFiles << QStringList{"01.wav", "03.wav", "Disc.mp3"}
                                              << QStringList{};
}

void TestCueSheet::findsTheAudioByFileLines()
{
    QFETCH(QString, sheetName);
    QFETCH(QByteArray, sheet);
    QFETCH(QStringList, files);
    QFETCH(QStringList, sources);

    QTemporaryDir dir;
    // replace() changes the fetched bytes in place, putting the fixture's encoded path where each
    // '@' is.
    QVERIFY(makeFile(dir.filePath(sheetName), sheet.replace('@', QFile::encodeName(dir.path()))));
    for (const QString& name : files)
        QVERIFY(makeFile(dir.filePath(name)));
    // The kind function used here makes FLAC playable, which some rows above rely on.
    VSE_Playlist playlist(nullptr, &kindWithFlacPlugin);
    ErrorLog errors(&playlist);
    const int added = playlist.addPlaylistFile(dir.filePath(sheetName));
    if (sources.isEmpty()) {
        QCOMPARE(added, 0);
        QCOMPARE(errors.codes(), QList<int>{35});
        // For this failure the report's data is the sheet path with nothing after it.
        QCOMPARE(errors.reports.at(0).data, dir.filePath(sheetName));
        return;
    }
    QCOMPARE(errors.codes(), QList<int>{});
    QCOMPARE(added, sources.size());
    for (int i = 0; i < sources.size(); ++i) {
        const VSE_PlaylistItem* entry = playlist.item(i);
        QCOMPARE(entry->path(), dir.filePath(sources.at(i)));
        QCOMPARE(entry->kind, kindWithFlacPlugin(entry->path()));
        QCOMPARE(entry->cueTrack->sourcePath, entry->path());
        // Addresses number the tracks across the whole sheet, whatever file holds them.
        QCOMPARE(VSE_Playlist::itemAddress(entry), dir.filePath(sheetName) + ":" + QString::number(i));
        // The address round-trips: createItem builds an entry on the same file that shares the
        // very same cached track object.
        std::unique_ptr<VSE_PlaylistItem> made(playlist.createItem(VSE_Playlist::itemAddress(entry)));
        QVERIFY(made);
        QCOMPARE(made->path(), entry->path());
        QCOMPARE(made->cueTrack, entry->cueTrack);
    }
    // The sheet's own source is its first track's.
    QCOMPARE(playlist.loadCueSheet(dir.filePath(sheetName))->sourcePath, dir.filePath(sources.first()));
    // Tracks of one file share a channel; the next file is opened as the next entry.
    for (int i = 1; i < sources.size(); ++i)
        QCOMPARE(CueSheet::sameFile(playlist.item(i - 1)->cueTrack, playlist.item(i)->cueTrack),
                 sources.at(i - 1) == sources.at(i));
}

// track -1 means createItem returns no entry; errors lists the codes it must report.
void TestCueSheet::createItemFromTrackAddress_data()
{
    QTest::addColumn<QString>("suffix");
    QTest::addColumn<int>("track");   // -1: no entry
    QTest::addColumn<QList<int>>("errors");

    QTest::newRow("colon and nothing: first track") << ".cue:" << 0 << QList<int>{};
    QTest::newRow("second track") << ".cue:1" << 1 << QList<int>{};
    // The split accepts ".CUE" (see splitTrackAddress), but no file of that spelling exists on a
    // case-sensitive file system, so the load reports 15.
    QTest::newRow("upper-case CUE is another key") << ".CUE:1" << -1 << QList<int>{15};
    // Five tracks hold indexes 0..4, so 7 is out of range and reports 34; the clamped INT_MAX of
    // the next row does too.
    QTest::newRow("index 7 of five") << ".cue:7" << -1 << QList<int>{34};
    QTest::newRow("huge index") << ".cue:99999999999" << -1 << QList<int>{34};
}

void TestCueSheet::createItemFromTrackAddress()
{
    QFETCH(QString, suffix);
    QFETCH(int, track);
    QFETCH(QList<int>, errors);

    QTemporaryDir dir;
    QByteArray five;
    // The "TRACK 0" prefix keeps the numbers two digits wide only because i stays below 10.
    for (int i = 1; i <= 5; ++i)
        five += "TRACK 0" + QByteArray::number(i) + " AUDIO\n";
    QVERIFY(makeFile(dir.filePath("Five.cue"), five));
    // With no FILE lines, the tracks play from Five.ogg, found by the sheet's name.
    QVERIFY(makeFile(dir.filePath("Five.ogg")));

    VSE_Playlist playlist(nullptr);
    ErrorLog log(&playlist);
    std::unique_ptr<VSE_PlaylistItem> entry(playlist.createItem(dir.filePath("Five") + suffix));
    QCOMPARE(entry == nullptr, track < 0);
    QCOMPARE(log.codes(), errors);
    if (entry) {
        QCOMPARE(entry->path(), dir.filePath("Five.ogg"));
        QCOMPARE(entry->kind, SourceFile);
        QCOMPARE(entry->cueTrack->index, track);
        // Addresses are rebuilt from the track index, so ".cue:" with no digits comes back as
        // ":0".
        QCOMPARE(VSE_Playlist::itemAddress(entry.get()), dir.filePath("Five.cue:") + QString::number(track));
    }
}

void TestCueSheet::sheetTracksAsEntriesAndAddresses()
{
    QTemporaryDir dir;
    QVERIFY(makeFile(dir.filePath("Disc.cue"), kExample));
    QVERIFY(makeFile(dir.filePath("Disc.mp3")));
    VSE_Playlist playlist(nullptr);
    // Adding the sheet adds one entry per track, both playing Disc.mp3.
    QCOMPARE(playlist.addPlaylistFile(dir.filePath("Disc.cue")), 2);
    for (int i = 0; i < 2; ++i) {
        QCOMPARE(playlist.item(i)->path(), dir.filePath("Disc.mp3"));
        QCOMPARE(playlist.item(i)->cueTrack->index, i);
        QCOMPARE(playlist.item(i)->kind, SourceFile);
    }
    // Only the exact track address matches. The bare audio path matches no entry, and another
    // spelling of the sheet matches nothing either.
    QCOMPARE(playlist.indexOfAddress(dir.filePath("Disc.cue:1")), 1);
    QCOMPARE(playlist.indexOfAddress(dir.filePath("Disc.mp3")), -1);
    QCOMPARE(playlist.indexOfAddress(dir.path() + "/./Disc.cue:1"), -1);
    // All tracks of a sheet lie in its audio file's folder: one folder run.
    QVERIFY(playlist.setCurrentIndex(1));
    // Both tracks lie in the audio file's folder, so rewinding from the second entry lands on the
    // first.
    QVERIFY(playlist.rewindToFolderStart());
    QCOMPARE(playlist.currentIndex(), 0);
}

// Each save format must write track addresses that read back the same.
void TestCueSheet::trackAddressesSurviveSaving_data()
{
    QTest::addColumn<PlaylistFormat>("format");
    QTest::newRow("M3U") << FormatM3U;
    QTest::newRow("PLS") << FormatPLS;
    QTest::newRow("XSPF") << FormatXSPF;
    QTest::newRow("ASX") << FormatASX;
    QTest::newRow("WPL") << FormatWPL;
}

void TestCueSheet::trackAddressesSurviveSaving()
{
    QFETCH(PlaylistFormat, format);

    QTemporaryDir dir;
    // "&" and "<>" in the name must survive the XML formats' escaping as well as the plain ones.
    QVERIFY(makeFile(dir.filePath("Disc & <Co>.cue"), kExample));
    QVERIFY(makeFile(dir.filePath("Disc & <Co>.mp3")));
    QVERIFY(makeFile(dir.filePath("x.mp3")));
    VSE_Playlist playlist(nullptr);
    // The sheet's two tracks and x.mp3 make 3. The sheet's own audio file is not listed again on
    // its own.
    QCOMPARE(playlist.addPath(dir.path()), 3);
    const QString saved = dir.filePath("saved") + VSE_Playlist::formatExtension(format);
    QVERIFY(playlist.save(saved, format));

    VSE_Playlist reloaded(nullptr);
    // Reloading the saved list yields the same 3 entries, with the same addresses in the same
    // order.
    QCOMPARE(reloaded.addPath(saved), 3);
    for (int i = 0; i < 3; ++i)
        QCOMPARE(VSE_Playlist::itemAddress(reloaded.item(i)), VSE_Playlist::itemAddress(playlist.item(i)));
    // The second entry must again be track 1 of the sheet, not just an entry on its audio file.
    QCOMPARE(reloaded.item(1)->cueTrack->index, 1);
}

// The test needs no GUI; the .moc include is needed because the Q_OBJECT class is declared in this
// .cpp.
QTEST_GUILESS_MAIN(TestCueSheet)
#include "tst_vse_cuesheet.moc"
