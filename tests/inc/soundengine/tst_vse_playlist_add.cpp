// Adding entries: paths, folders (walk order, CUE sheets hiding their audio, the add flags),
// playlist files (relative entries, self-inclusion), addresses, natural order.
#include "playlist_fixtures.h"
#include "soundengine/vse_playlist.h"

#include <QTemporaryDir>
#include <QUrl>
#include <QtTest>

#include <memory>

#include <sys/stat.h>

namespace {

// Checks how VSE_Playlist gains entries: single paths, folder walks with their ordering, CUE
// sheets hiding the audio they stand for, the add flags, playlist files (M3U, PLS, XSPF),
// addresses, and the natural order of names. Each slot builds a file tree in a QTemporaryDir with
// makeFile, adds a path, and compares the resulting entries with an expected list while an
// ErrorLog collects the reported error codes. addressesOf gathers every entry's itemAddress in
// list order. relativeAddresses cuts the fixture's canonical root off those addresses so that
// expected lists can stay short. pathsThroughSaving saves a playlist, adds the saved file into a
// fresh playlist and returns the paths that come back.
QStringList addressesOf(const VSE_Playlist& playlist)
{
    QStringList list;
    for (int i = 0; i < playlist.count(); ++i)
        list << VSE_Playlist::itemAddress(playlist.item(i));
    return list;
}

// The addresses with the fixture folder's canonical path cut off the front.
QStringList relativeAddresses(const VSE_Playlist& playlist, const QTemporaryDir& dir)
{
    const QString root = QFileInfo(dir.path()).canonicalFilePath() + QLatin1Char('/');
    QStringList list = addressesOf(playlist);
    for (QString& address : list) {
        if (address.startsWith(root))
            address.remove(0, root.size());
    }
    return list;
}

// The paths of the entries that `playlist`, saved as `list` in `format`, gives when added again
// (with addPlaylistFile answering their number).
QStringList pathsThroughSaving(const VSE_Playlist& playlist, const QString& list, PlaylistFormat format)
{
    // On failure it returns a marker string instead of paths, so the QCOMPARE against the expected
    // paths fails and shows the reason in its output.
    if (!playlist.save(list, format))
        return {"(not saved)"};
    VSE_Playlist again(nullptr);
    // addPlaylistFile's return value must equal the number of entries in the fresh playlist, which
    // started empty.
    if (again.addPlaylistFile(list) != again.count())
        return {"(the answer is not the number of entries added)"};
    QStringList paths;
    for (int i = 0; i < again.count(); ++i)
        paths << again.item(i)->path();
    return paths;
}

// A sheet with no FILE line and two tracks, the second starting at one minute, which shows up as
// the entries ":0" and ":1".
const QByteArray kTwoTrackCue = "TITLE \"Album\"\nTRACK 01 AUDIO\n INDEX 01 00:00:00\nTRACK 02 AUDIO\n INDEX 01 01:00:00\n";

} // namespace

class TestPlaylistAdd : public QObject
{
    Q_OBJECT

private slots:
    void naturalOrder_data();
    void naturalOrder();
    void naturalOrderSortsNames();
    void folderWalkOrder_data();
    void folderWalkOrder();
    void folderWalkHidesTheFilesASheetNames_data();
    void folderWalkHidesTheFilesASheetNames();
    void folderWalkSkipsWhatTheListingSkips();
    void addFlagsSteerTheWalk_data();
    void addFlagsSteerTheWalk();
    void addPathKinds_data();
    void addPathKinds();
    void fileUrlPrefixActsAsPlainPath();
    void escapedFileUrlsOfOtherPlayers();
    void awkwardNamesSurviveSaving();
    void namesOfAnyScriptSurviveSaving_data();
    void namesOfAnyScriptSurviveSaving();
    void playlistEntriesResolveAgainstItsFolder();
    void playlistEntryFolderWithPlayableName();
    void headerlessM3uFilesAreLines_data();
    void headerlessM3uFilesAreLines();
    void linksAndSelfIncludingPlaylistsEnd_data();
    void linksAndSelfIncludingPlaylistsEnd();
    void addPlaylistFileErrors_data();
    void addPlaylistFileErrors();
    void addFileOfEmptyPath();
    void addUrlErrors();
    void duplicatesAndTotals();

private:
    QTemporaryDir m_dir;
};

void TestPlaylistAdd::naturalOrder_data()
{
    QTest::addColumn<QString>("a");
    QTest::addColumn<QString>("b");
    QTest::addColumn<bool>("less");

    // Runs of digits compare by numeric value, and text compares without regard to case. For
    // example, "track2" sorts before "track10" because 2 < 10.
    QTest::newRow("track2 < track10") << "track2" << "track10" << true;
    QTest::newRow("track10 > track2") << "track10" << "track2" << false;
    QTest::newRow("Disc 1 < disc 2") << "Disc 1" << "disc 2" << true;
    QTest::newRow("text ignores case both ways") << "ABC" << "abc" << false;
    QTest::newRow("text ignores case, other way") << "abc" << "ABC" << false;
    QTest::newRow("a < a1") << "a" << "a1" << true;
    QTest::newRow("a1 > a") << "a1" << "a" << false;
    QTest::newRow("empty first") << "" << "a" << true;
    QTest::newRow("nothing before empty") << "a" << "" << false;
    QTest::newRow("two empty") << "" << "" << false;
    // A digit run with more digits sorts later even when its value is smaller. For example, "10"
    // (two digits) comes before "007" (three digits), and runs of equal length compare digit by
    // digit, so 09 comes before 10.
    QTest::newRow("more digits later: 007 after 10") << "10" << "007" << true;
    QTest::newRow("007 not before 10") << "007" << "10" << false;
    QTest::newRow("same length by digits") << "09" << "10" << true;
    QTest::newRow("9.mp3 < 10.mp3") << "9.mp3" << "10.mp3" << true;
    // Outside digit runs, characters compare by code unit. '1' (0x31) sorts before 'a', and '_'
    // (0x5F) sorts after '1'.
    QTest::newRow("digit against letter by code unit") << "1" << "a" << true;
    QTest::newRow("underscore after digit") << "_x" << "1" << false;
    QTest::newRow("later runs decide") << "a2b10" << "a2b9" << false;
    QTest::newRow("equal names") << "x1" << "x1" << false;
}

void TestPlaylistAdd::naturalOrder()
{
    QFETCH(QString, a);
    QFETCH(QString, b);
    QFETCH(bool, less);
    QCOMPARE(VSE_Playlist::naturalLessThan(a, b), less);
}

void TestPlaylistAdd::naturalOrderSortsNames()
{
    QStringList names{"track10.mp3", "Track9.mp3", "track1.mp3", "", "track007.mp3", "track10b.mp3", "10", "a"};
    // stable_sort keeps equal names in their input order. "Track9" sorts among the lowercase names
    // because case is ignored, and "track007" comes last because its digit run is the longest.
    std::stable_sort(names.begin(), names.end(), VSE_Playlist::naturalLessThan);
    QCOMPARE(names, (QStringList{"", "10", "a", "track1.mp3", "Track9.mp3", "track10.mp3", "track10b.mp3",
                                 "track007.mp3"}));
}

void TestPlaylistAdd::folderWalkOrder_data()
{
    QTest::addColumn<QStringList>("files");
    QTest::addColumn<QStringList>("expected");

    // addPath is called here without flags, and these rows still walk subfolders and read
    // list.m3u, which flags 0 in addFlagsSteerTheWalk do not.
    QTest::newRow("subfolder first, then natural order, text skipped")
        << QStringList{"10.mp3", "9.mp3", "notes.txt", "b/1.mp3"} << QStringList{"b/1.mp3", "9.mp3", "10.mp3"};
    QTest::newRow("subfolders in natural order, at every depth")
        << QStringList{"sub10/x.mp3", "sub9/y/z.ogg", "sub9/a.wav", "Sub2/m.mod", "top.mp3"}
        << QStringList{"Sub2/m.mod", "sub9/y/z.ogg", "sub9/a.wav", "sub10/x.mp3", "top.mp3"};
    // Names that differ only in case fall back to code-unit order, and 'B' comes before 'b'.
    QTest::newRow("names alike but for case: code-unit order")
        << QStringList{"b.mp3", "B.mp3", "a.mp3"} << QStringList{"a.mp3", "B.mp3", "b.mp3"};
    QTest::newRow("hidden files and folders left out")
        << QStringList{".hidden.mp3", ".git/a.mp3", "seen.mp3"} << QStringList{"seen.mp3"};
    // Album.cue hides Album.mp3, Album.log and Album.cue.bak, but not album.ogg, whose name
    // differs in case, or Album2.mp3.
    QTest::newRow("CUE sheet hides its audio, log and backup")
        << QStringList{"Album.cue", "Album.mp3", "Album.log", "Album.cue.bak", "Album2.mp3", "album.ogg"}
        << QStringList{"Album2.mp3", "Album.cue:0", "Album.cue:1", "album.ogg"};
    QTest::newRow("playlist next to its songs adds them again")
        << QStringList{"a.mp3", "list.m3u"} << QStringList{"a.mp3", "a.mp3"};
}

void TestPlaylistAdd::folderWalkOrder()
{
    QFETCH(QStringList, files);
    QFETCH(QStringList, expected);

    QTemporaryDir dir;
    // Only .cue and .m3u files get content; all other files are created empty.
    for (const QString& file : files) {
        QByteArray content;
        if (file.endsWith(".cue"))
            content = kTwoTrackCue;
        else if (file.endsWith(".m3u"))
            content = "#EXTM3U\na.mp3\n";
        QVERIFY(makeFile(dir.filePath(file), content));
    }
    VSE_Playlist playlist(nullptr);
    ErrorLog errors(&playlist);
    // What the first entry is when the list first has one: it may start playing then.
    QStringList firstSeen;
    // The addresses are recorded at each emission, so the later check also requires the signal to
    // fire exactly once, when the first entry arrives.
    connect(&playlist, &VSE_Playlist::firstEntryAdded, &playlist, [&] {
        firstSeen << relativeAddresses(playlist, dir);
    });
    QCOMPARE(playlist.addPath(dir.path()), expected.size());
    QCOMPARE(relativeAddresses(playlist, dir), expected);
    QCOMPARE(firstSeen, expected.mid(0, 1));
    QCOMPARE(errors.codes(), QList<int>{});
}

void TestPlaylistAdd::folderWalkHidesTheFilesASheetNames_data()
{
    QTest::addColumn<QString>("sheetName");
    QTest::addColumn<QByteArray>("sheet");
    QTest::addColumn<QStringList>("files");
    QTest::addColumn<QStringList>("expected");
    QTest::addColumn<QList<int>>("errors");

    const QByteArray two = "TRACK 01 AUDIO\nINDEX 01 00:00:00\nTRACK 02 AUDIO\nINDEX 01 01:00:00\n";
    // The sheet names CDImage.wav, and the folder's CDImage.flac is the file it hides.
    QTest::newRow("ripper-named sheet stands in for its image")
        << "Artist - Album.cue" << "FILE \"CDImage.wav\" WAVE\n" + two
        << QStringList{"CDImage.flac", "bonus.mp3"}
        << QStringList{"Artist - Album.cue:0", "Artist - Album.cue:1", "bonus.mp3"}
        << QList<int>{};
    QTest::newRow("sheet of three files stands in for all three")
        << "Album.cue"
        << QByteArray("FILE \"01.flac\" WAVE\nTRACK 01 AUDIO\nINDEX 01 00:00:00\nFILE \"02.flac\" WAVE\n"
                      "TRACK 02 AUDIO\nINDEX 01 00:00:00\nFILE \"03.flac\" WAVE\nTRACK 03 AUDIO\nINDEX 01 00:00:00\n")
        << QStringList{"01.flac", "02.flac", "03.flac", "04.flac"}
        << QStringList{"04.flac", "Album.cue:0", "Album.cue:1", "Album.cue:2"} << QList<int>{};
    // These tracks have no INDEX lines, so the sheet yields no entries, reports 35 and leaves
    // 01.flac in the list.
    QTest::newRow("a sheet that cannot play hides no file it names")
        << "Album.cue"
        << QByteArray("FILE \"01.flac\" WAVE\nTRACK 01 AUDIO\nFILE \"02.flac\" WAVE\nTRACK 02 AUDIO\n")
        << QStringList{"01.flac"} << QStringList{"01.flac"} << QList<int>{35};
}

void TestPlaylistAdd::folderWalkHidesTheFilesASheetNames()
{
    QFETCH(QString, sheetName);
    QFETCH(QByteArray, sheet);
    QFETCH(QStringList, files);
    QFETCH(QStringList, expected);
    QFETCH(QList<int>, errors);

    QTemporaryDir dir;
    QVERIFY(makeFile(dir.filePath(sheetName), sheet));
    for (const QString& file : files)
        QVERIFY(makeFile(dir.filePath(file)));
    // The expected lists include .flac files, and they are added under kindWithFlacPlugin.
    VSE_Playlist playlist(nullptr, &kindWithFlacPlugin);
    ErrorLog log(&playlist);
    QCOMPARE(playlist.addPath(dir.path()), expected.size());
    QCOMPARE(relativeAddresses(playlist, dir), expected);
    // Reported once, though the sheet is read before the walk reaches it.
    QCOMPARE(log.codes(), errors);
}

void TestPlaylistAdd::folderWalkSkipsWhatTheListingSkips()
{
    // Links count as what they point to (a folder link is walked under its own path), broken links,
    // special files and dot names are left out.
    QTemporaryDir dir;
    QVERIFY(makeFile(dir.filePath("real/a.mp3")));
    QVERIFY(makeFile(dir.filePath("b.mp3")));
    QVERIFY(makeFile(dir.filePath(".dot.mp3")));
    QVERIFY(QFile::link(dir.filePath("real"), dir.filePath("linked")));
    QVERIFY(QFile::link(dir.filePath("b.mp3"), dir.filePath("link.mp3")));
    QVERIFY(QFile::link(dir.filePath("gone.mp3"), dir.filePath("broken.mp3")));
    QCOMPARE(::mkfifo(QFile::encodeName(dir.filePath("fifo.mp3")).constData(), 0600), 0);
    QVERIFY(QFile::link(dir.filePath("fifo.mp3"), dir.filePath("fifolink.mp3")));

    VSE_Playlist playlist(nullptr);
    ErrorLog errors(&playlist);
    // The entry reached through "linked" has the address real/a.mp3. The link to the pipe is
    // listed, while fifo.mp3 itself and the broken link are not.
    const QStringList expected{"real/a.mp3", "real/a.mp3", "b.mp3", "fifolink.mp3", "link.mp3"};
    QCOMPARE(playlist.addPath(dir.path()), expected.size());
    QCOMPARE(relativeAddresses(playlist, dir), expected);
    QCOMPARE(errors.codes(), QList<int>{});
}

void TestPlaylistAdd::addFlagsSteerTheWalk_data()
{
    QTest::addColumn<QString>("start");
    QTest::addColumn<int>("flags");
    QTest::addColumn<QStringList>("expected");

    const QStringList disc{"walk/Disc.cue:0", "walk/Disc.cue:1"};
    QTest::newRow("no flags: the folder's own files, its CUE sheet instead of the audio")
        << "walk" << 0 << QStringList{"walk/a.mp3"} + disc;
    QTest::newRow("subfolders")
        << "walk" << int(AddSubdirs) << QStringList{"walk/sub/b.mp3", "walk/a.mp3"} + disc;
    QTest::newRow("playlists in the folder")
        << "walk" << int(AddAutoloadPlaylists) << QStringList{"walk/a.mp3"} + disc + QStringList{"other.mp3"};
    QTest::newRow("both")
        << "walk" << int(AddSubdirs | AddAutoloadPlaylists)
        << QStringList{"walk/sub/b.mp3", "walk/a.mp3"} + disc + QStringList{"other.mp3"};
    QTest::newRow("a playlist named directly is read")
        << "walk/list.m3u" << 0 << QStringList{"other.mp3"};
    // outer.m3u names the folder "walk", and walking it with flags 0 gives only that folder's own
    // files.
    QTest::newRow("flags go down through a playlist to its folder")
        << "outer.m3u" << 0 << QStringList{"walk/a.mp3"} + disc;
}

void TestPlaylistAdd::addFlagsSteerTheWalk()
{
    QFETCH(QString, start);
    QFETCH(int, flags);
    QFETCH(QStringList, expected);

    QTemporaryDir dir;
    // The same tree serves every row; only the starting path and the flags change.
    QVERIFY(makeFile(dir.filePath("other.mp3")));
    QVERIFY(makeFile(dir.filePath("outer.m3u"), "#EXTM3U\nwalk\n"));
    QVERIFY(makeFile(dir.filePath("walk/a.mp3")));
    QVERIFY(makeFile(dir.filePath("walk/sub/b.mp3")));
    QVERIFY(makeFile(dir.filePath("walk/list.m3u"), "#EXTM3U\n../other.mp3\n"));
    QVERIFY(makeFile(dir.filePath("walk/Disc.cue"), kTwoTrackCue));
    QVERIFY(makeFile(dir.filePath("walk/Disc.wav")));

    VSE_Playlist playlist(nullptr);
    ErrorLog errors(&playlist);
    QCOMPARE(playlist.addPath(dir.filePath(start), flags), expected.size());
    QCOMPARE(relativeAddresses(playlist, dir), expected);
    QCOMPARE(errors.codes(), QList<int>{});
}

void TestPlaylistAdd::addPathKinds_data()
{
    QTest::addColumn<QString>("path");  // "@" stands for the fixture folder
    QTest::addColumn<int>("flags");
    QTest::addColumn<int>("added");
    QTest::addColumn<int>("kind");
    QTest::addColumn<QList<int>>("errors");

    // The kind column is compared only when something was added. Rows with -1 add nothing.
    QTest::newRow("stream address") << "http://radio.example:8000/live" << 0 << 1 << int(SourceUrl) << QList<int>{};
    QTest::newRow("file") << "@/a.mp3" << 0 << 1 << int(SourceFile) << QList<int>{};
    QTest::newRow("module") << "@/song.xm" << 0 << 1 << int(SourceModule) << QList<int>{};
    QTest::newRow("missing file of a playable kind is still added") << "@/gone.mp3" << 0 << 1 << int(SourceFile) << QList<int>{};
    QTest::newRow("unplayable file skipped quietly") << "@/notes.txt" << 0 << 0 << -1 << QList<int>{};
    QTest::newRow("folder with AddNoFolders") << "@" << int(AddNoFolders) << 0 << -1 << QList<int>{};
    QTest::newRow("application bits change nothing") << "@/a.mp3" << 3 << 1 << int(SourceFile) << QList<int>{};
    QTest::newRow("missing playlist") << "@/nope.m3u" << 0 << 0 << -1 << QList<int>{9};
    // Track numbers in the address start at 0, so ":1" is the second track of the two-track sheet
    // and ":2" is past the end.
    QTest::newRow("CUE track address") << "@/Disc.cue:1" << 0 << 1 << int(SourceFile) << QList<int>{};
    QTest::newRow("CUE track address past the end") << "@/Disc.cue:2" << 0 << 0 << -1 << QList<int>{34};
}

void TestPlaylistAdd::addPathKinds()
{
    QFETCH(QString, path);
    QFETCH(int, flags);
    QFETCH(int, added);
    QFETCH(int, kind);
    QFETCH(QList<int>, errors);

    // m_dir is shared by all rows, so each row writes the same files again before adding.
    QVERIFY(makeFile(m_dir.filePath("a.mp3")));
    QVERIFY(makeFile(m_dir.filePath("song.xm")));
    QVERIFY(makeFile(m_dir.filePath("notes.txt")));
    QVERIFY(makeFile(m_dir.filePath("Disc.cue"), kTwoTrackCue));
    QVERIFY(makeFile(m_dir.filePath("Disc.wav")));

    VSE_Playlist playlist(nullptr);
    ErrorLog log(&playlist);
    // Each "@" in the row's path is replaced by the shared fixture folder.
    path.replace('@', m_dir.path());
    QCOMPARE(playlist.addPath(path, flags), added);
    QCOMPARE(playlist.count(), added);
    if (added > 0)
        QCOMPARE(int(playlist.item(0)->kind), kind);
    QCOMPARE(log.codes(), errors);
}

void TestPlaylistAdd::fileUrlPrefixActsAsPlainPath()
{
    QTemporaryDir dir;
    QVERIFY(makeFile(dir.filePath("f/a.mp3")));
    QVERIFY(makeFile(dir.filePath("list.m3u"), "#EXTM3U\nf/a.mp3\n"));
    const QString canonical = QFileInfo(dir.path()).canonicalFilePath();

    const QString prefix = QStringLiteral("file://") + canonical;
    for (const QString& name : {QStringLiteral("/f"), QStringLiteral("/list.m3u"), QStringLiteral("/f/a.mp3")}) {
        VSE_Playlist playlist(nullptr);
        playlist.addPath(prefix + name);
        QCOMPARE(VSE_Playlist::itemAddress(playlist.item(0)), canonical + "/f/a.mp3");
    }
}

void TestPlaylistAdd::escapedFileUrlsOfOtherPlayers()
{
    // XSPF locations are URIs, and other players write M3U entries as file URLs too.
    QTemporaryDir dir;
    const QString song = dir.filePath(QStringLiteral("My Song #1 \u00e9.mp3"));
    QVERIFY(makeFile(song));
    // toEncoded percent-encodes the space and the '#'. The check that follows makes sure the URL
    // really carries escapes, so decoding them is actually exercised.
    const QByteArray url = QUrl::fromLocalFile(song).toEncoded();
    QVERIFY(url.contains("%20") && url.contains("%23"));
    QVERIFY(makeFile(dir.filePath("list.xspf"), "<?xml version=\"1.0\"?><playlist version=\"1\" "
                     "xmlns=\"http://xspf.org/ns/0/\"><trackList><track><location>" + url
                     + "</location></track></trackList></playlist>\n"));
    QVERIFY(makeFile(dir.filePath("list.m3u"), "#EXTM3U\n" + url + "\n"));
    for (const char* list : {"list.xspf", "list.m3u"}) {
        VSE_Playlist playlist(nullptr);
        QCOMPARE(playlist.addPath(dir.filePath(list)), 1);
        // Both formats must give back the plain local path, with the escapes undone.
        QCOMPARE(playlist.item(0)->path(), song);
    }
}

void TestPlaylistAdd::awkwardNamesSurviveSaving()
{
    // Names Linux allows that a line-based playlist could split or trim.
    QTemporaryDir dir;
    // The names contain a newline, a leading space with a percent sign, and nothing unusual, one
    // each.
    const QStringList songs{dir.filePath("a\nb.mp3"), dir.filePath(" c 100%.mp3"), dir.filePath("d.mp3")};
    for (const QString& song : songs)
        QVERIFY(makeFile(song));
    VSE_Playlist playlist(nullptr);
    QCOMPARE(playlist.addPaths(songs), 3);
    // Each of the three formats must return all three paths unchanged when saved and added again.
    for (const PlaylistFormat format : {FormatM3U, FormatPLS, FormatXSPF})
        QCOMPARE(pathsThroughSaving(playlist, dir.filePath("saved"), format), songs);
}

void TestPlaylistAdd::namesOfAnyScriptSurviveSaving_data()
{
    QTest::addColumn<QString>("folder");
    QTest::addColumn<QString>("name");

    QTest::newRow("Latin-1") << "Caf\u00e9" << "\u00dcn\u00efc\u00f8d\u00e9.mp3";
    QTest::newRow("beyond Latin-1") << "Caf\u00e9" << "\u00dcn\u00efc\u00f8d\u00e9 \u266b.mp3";
    QTest::newRow("CJK") << "\u97f3\u697d" << "\u30c8\u30e9\u30c3\u30af 1.mp3";
    QTest::newRow("outside the BMP") << "plain" << "\U0001f3b5 \U0001d11e.mp3";
    QTest::newRow("Latin-1 name in a Greek folder") << "\u03a9\u03b4\u03ae" << "song.mp3";
}

void TestPlaylistAdd::namesOfAnyScriptSurviveSaving()
{
    QFETCH(QString, folder);
    QFETCH(QString, name);

    QTemporaryDir dir;
    // The song path is built from the canonical directory, so the entries' paths can be compared
    // with it as strings.
    const QString canonical = QFileInfo(dir.path()).canonicalFilePath();
    QVERIFY(QDir(canonical).mkdir(folder));
    const QString song = canonical + "/" + folder + "/" + name;
    QVERIFY(makeFile(song));
    VSE_Playlist playlist(nullptr);
    // Once by the folder walk, once named directly.
    QCOMPARE(playlist.addPath(canonical + "/" + folder), 1);
    QCOMPARE(playlist.addPath(song), 1);
    for (int i = 0; i < 2; ++i)
        QCOMPARE(playlist.item(i)->path(), song);
    // Both entries hold the same path, so the lookup returns the first, at 0.
    QCOMPARE(playlist.indexOfAddress(song), 0);
    for (const PlaylistFormat format : {FormatM3U, FormatPLS, FormatXSPF})
        QCOMPARE(pathsThroughSaving(playlist, dir.filePath("saved"), format), QStringList({song, song}));
}

void TestPlaylistAdd::playlistEntriesResolveAgainstItsFolder()
{
    QTemporaryDir dir;
    QVERIFY(makeFile(dir.filePath("lists/sub/a.mp3")));
    QVERIFY(makeFile(dir.filePath("b.mp3")));
    QVERIFY(makeFile(dir.filePath("lists/inner.pls"), "[playlist]\nFile1=sub/a.mp3\n"));
    QVERIFY(makeFile(dir.filePath("lists/p.m3u"),
                     "#EXTM3U\nsub/a.mp3\n../b.mp3\n" + QFile::encodeName(dir.filePath("b.mp3"))
                         + "\nhttp://h/s\ninner.pls\n#EXTGRP:Rock\n"));

    const QString before = QDir::currentPath();
    // The working directory is moved elsewhere so that the relative entries can only resolve
    // against the list's own folder. The next check shows that addPath leaves the working
    // directory as it found it.
    QVERIFY(QDir::setCurrent(QDir::tempPath()));
    VSE_Playlist playlist(nullptr);
    ErrorLog errors(&playlist);
    // Five entries are expected: sub/a.mp3, ../b.mp3, the absolute b.mp3, the http address and
    // inner.pls's one entry. The #EXTGRP line adds nothing.
    QCOMPARE(playlist.addPath(dir.filePath("lists/p.m3u")), 5);
    QCOMPARE(QDir::currentPath(), QDir::tempPath());
    QVERIFY(QDir::setCurrent(before));

    const QStringList addresses = relativeAddresses(playlist, dir);
    QCOMPARE(addresses.size(), 5);
    QCOMPARE(addresses.at(0), QString("lists/sub/a.mp3"));
    // The "../b.mp3" entry is compared by canonical path because its stored path may keep the
    // "..". The absolute entry that follows must match exactly.
    QCOMPARE(QFileInfo(playlist.item(1)->path()).canonicalFilePath(), QFileInfo(dir.filePath("b.mp3")).canonicalFilePath());
    QCOMPARE(playlist.item(2)->path(), dir.filePath("b.mp3"));
    QCOMPARE(addresses.at(3), QString("http://h/s"));
    QCOMPARE(addresses.at(4), QString("lists/sub/a.mp3"));
    QCOMPARE(errors.codes(), QList<int>{});
}

void TestPlaylistAdd::headerlessM3uFilesAreLines_data()
{
    QTest::addColumn<QString>("name");
    QTest::newRow(".m3u") << "list.m3u";
    QTest::newRow(".M3U8") << "LIST.M3U8";
}

// What `ls > list.m3u` and many programs write: no header, one path a line, relative to the list.
void TestPlaylistAdd::headerlessM3uFilesAreLines()
{
    QFETCH(QString, name);
    QTemporaryDir dir;
    QVERIFY(makeFile(dir.filePath("lists/sub/a.mp3")));
    QVERIFY(makeFile(dir.filePath("b.mp3")));
    QVERIFY(makeFile(dir.filePath(QString::fromUtf8("lists/K\xC3\xA4se.mp3"))));
    const QString path = dir.filePath("lists/" + name);
    // The lines use CRLF endings, a comment, a blank line, a path padded with spaces, an #EXTINF
    // line, a line in a single-byte encoding and an unplayable name.
    QVERIFY(makeFile(path, "# written by hand\r\n\r\nsub/a.mp3\r\n  " + QFile::encodeName(dir.filePath("b.mp3"))
                               + "  \r\n#EXTINF:1,not a path\r\nK\xE4se.mp3\r\nmissing.txt\r\n"));

    VSE_Playlist playlist(nullptr);
    ErrorLog errors(&playlist);
    // Three entries result: comments and blank lines are skipped, the padding is trimmed, the 0xE4
    // byte (not valid UTF-8 on its own) comes out as "ä", and missing.txt is not added.
    QCOMPARE(playlist.addPath(path), 3);
    QCOMPARE(relativeAddresses(playlist, dir),
             (QStringList{"lists/sub/a.mp3", "b.mp3", QString::fromUtf8("lists/K\xC3\xA4se.mp3")}));
    QCOMPARE(errors.codes(), QList<int>{});

    // The same lines come back when the list is read as a file of its own.
    QStringList entries;
    QVERIFY(VSE_Playlist::readPlaylistFile(path, entries));
    // readPlaylistFile returns every path line, including missing.txt, which adding skips.
    QCOMPARE(entries, (QStringList{"sub/a.mp3", dir.filePath("b.mp3"), QString::fromUtf8("K\xC3\xA4se.mp3"), "missing.txt"}));
}

void TestPlaylistAdd::playlistEntryFolderWithPlayableName()
{
    // A playlist's entry with a playable suffix is taken for a file without asking the file system,
    // even when it is a folder (it then fails to play, as a missing file does); a folder named
    // otherwise is walked.
    QTemporaryDir dir;
    QVERIFY(makeFile(dir.filePath("Album.mp3/01.mp3")));
    QVERIFY(makeFile(dir.filePath("Album/02.mp3")));
    QVERIFY(makeFile(dir.filePath("list.m3u"), "#EXTM3U\nAlbum.mp3\nAlbum\n"));

    VSE_Playlist playlist(nullptr);
    ErrorLog errors(&playlist);
    QCOMPARE(playlist.addPath(dir.filePath("list.m3u")), 2);
    QCOMPARE(relativeAddresses(playlist, dir), (QStringList{"Album.mp3", "Album/02.mp3"}));
    // The entry made from the folder "Album.mp3" still has the kind SourceFile.
    QCOMPARE(playlist.item(0)->kind, SourceFile);
    QCOMPARE(errors.codes(), QList<int>{});
}

void TestPlaylistAdd::linksAndSelfIncludingPlaylistsEnd_data()
{
    QTest::addColumn<QString>("start");
    QTest::addColumn<int>("added");

    // walk/deep/loop links back to walk, so the walk adds a.mp3 and deep/b.mp3 once each and does
    // not enter the loop again.
    QTest::newRow("folder link to its own parent") << "walk" << 2;
    QTest::newRow("playlist including itself") << "self.m3u" << 1;
    QTest::newRow("playlists including each other") << "ping.m3u" << 2;
    // up.m3u names the folder that contains it. The walk adds the two songs without reading up.m3u
    // a second time.
    QTest::newRow("playlist including its own folder") << "walk/deep/up.m3u" << 2;
}

void TestPlaylistAdd::linksAndSelfIncludingPlaylistsEnd()
{
    QFETCH(QString, start);
    QFETCH(int, added);

    QTemporaryDir dir;
    QVERIFY(makeFile(dir.filePath("walk/a.mp3")));
    QVERIFY(makeFile(dir.filePath("walk/deep/b.mp3")));
    QVERIFY(QFile::link(dir.filePath("walk"), dir.filePath("walk/deep/loop")));
    QVERIFY(makeFile(dir.filePath("self.m3u"), "#EXTM3U\nself.m3u\nwalk/a.mp3\n"));
    QVERIFY(makeFile(dir.filePath("ping.m3u"), "#EXTM3U\npong.m3u\nwalk/a.mp3\n"));
    QVERIFY(makeFile(dir.filePath("pong.m3u"), "#EXTM3U\nping.m3u\nwalk/deep/b.mp3\n"));
    QVERIFY(makeFile(dir.filePath("walk/deep/up.m3u"), "#EXTM3U\n../../walk\n"));

    VSE_Playlist playlist(nullptr);
    QCOMPARE(playlist.addPath(dir.filePath(start)), added);
    QCOMPARE(playlist.count(), added);
}

void TestPlaylistAdd::addPlaylistFileErrors_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<int>("error");

    // The rows give the file name, its content and the single error code expected.
    QTest::newRow("missing") << "missing.m3u" << QByteArray() << 9;
    // Only a name that says M3U makes headerless lines a list.
    QTest::newRow("list without header named .pls") << "plain.pls" << QByteArray("a.mp3\n") << 19;
    QTest::newRow("binary") << "junk.pls" << QByteArray("\x00\x01\xff\xfe", 4) << 19;
    QTest::newRow("binary named .m3u") << "song.m3u" << QByteArray("ID3\x03\x00\x00\x00\x00\x00\x10" "a.mp3\n", 16) << 19;
    QTest::newRow("cut-off XSPF") << "cut.xspf" << QByteArray("<playlist><trackList><track><location>a.mp3</location>") << 19;
    // A folder with a playlist name and two named pipes are made in the test body, not from the
    // content column.
    QTest::newRow("a folder") << "folder.m3u" << QByteArray() << 15;
    // Refused without waiting for a writer, for a playlist and a CUE sheet alike.
    QTest::newRow("a named pipe") << "pipe.m3u" << QByteArray() << 15;
    QTest::newRow("a named pipe as CUE sheet") << "pipe.cue" << QByteArray() << 15;
}

void TestPlaylistAdd::addPlaylistFileErrors()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, content);
    QFETCH(int, error);

    QTemporaryDir dir;
    QVERIFY(makeFile(dir.filePath("a.mp3")));
    const QString path = dir.filePath(name);
    std::unique_ptr<FifoGuard> pipe;
    // "missing.m3u" is never created. Every other name gets a folder, a pipe or a file with the
    // row's content.
    if (name == "folder.m3u")
        QVERIFY(QDir().mkpath(path));
    else if (name.startsWith("pipe."))
        QVERIFY((pipe = std::make_unique<FifoGuard>(path))->made());
    else if (name != "missing.m3u")
        QVERIFY(makeFile(path, content));

    VSE_Playlist playlist(nullptr);
    ErrorLog errors(&playlist);
    QCOMPARE(playlist.addPlaylistFile(path), 0);
    // finish must return false; otherwise the open waited on the pipe.
    if (pipe)
        QVERIFY2(!pipe->finish(), "the open waited on the pipe");
    QCOMPARE(playlist.count(), 0);
    QCOMPARE(errors.codes(), QList<int>{error});
    // The single report carries the playlist's path as data and names vse_playlist_add.cpp as its
    // file.
    QCOMPARE(errors.reports.at(0).data, path);
    QCOMPARE(errors.reports.at(0).file, QString("inc/soundengine/vse_playlist_add.cpp"));
}

void TestPlaylistAdd::addFileOfEmptyPath()
{
    VSE_Playlist playlist(nullptr);
    ErrorLog errors(&playlist);
    QVERIFY(!playlist.addFile(""));
    // An empty path is refused with code 11. The report has data, and that data is an empty
    // string.
    QCOMPARE(errors.codes(), QList<int>{11});
    QVERIFY(errors.reports.at(0).hasData);
    QCOMPARE(errors.reports.at(0).data, QString());
}

void TestPlaylistAdd::addUrlErrors()
{
    VSE_Playlist playlist(nullptr);
    ErrorLog errors(&playlist);
    QVERIFY(!playlist.addUrl("/music/a.mp3"));
    QVERIFY(playlist.addUrl("http://h/s?q=1"));
    // Only the plain path is refused, with the path as data. The http address is kept with its
    // query and gets the kind SourceUrl.
    QCOMPARE(errors.codes(), QList<int>{12});
    QCOMPARE(errors.reports.at(0).data, QString("/music/a.mp3"));
    QCOMPARE(playlist.item(0)->path(), QString("http://h/s?q=1"));
    QCOMPARE(playlist.item(0)->kind, SourceUrl);
}

void TestPlaylistAdd::duplicatesAndTotals()
{
    QTemporaryDir dir;
    QVERIFY(makeFile(dir.filePath("a.mp3")));
    QVERIFY(makeFile(dir.filePath("f/1.mp3")));
    QVERIFY(makeFile(dir.filePath("f/2.mp3")));
    VSE_Playlist playlist(nullptr);
    const QStringList paths{dir.filePath("a.mp3"), dir.filePath("a.mp3"), dir.filePath("f"), dir.filePath("x.txt")};
    // The total is 1 + 1 + 2 + 0 = 4: the file twice, the folder's two songs, and nothing for
    // x.txt.
    QCOMPARE(playlist.addPaths(paths), 4);
    QCOMPARE(playlist.item(0)->path(), playlist.item(1)->path());
    // The duplicate is kept as its own entry, and the indexes run on without gaps.
    QCOMPARE(playlist.item(1)->index, 1);
    QCOMPARE(playlist.item(3)->index, 3);
}

QTEST_GUILESS_MAIN(TestPlaylistAdd)
#include "tst_vse_playlist_add.moc"
