#include "soundengine/vse_playlist.h"
#include "soundengine/vse_sound.h"
#include "soundengine/vse_tags.h"
#include "soundtestsupport.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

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

    void captionOfRealFiles_data();
    void captionOfRealFiles();
    void captionOfCueTracks();

private:
    QString file(const QString& name) const { return m_dir.filePath(name); }
    QTemporaryDir m_dir;
};

namespace {

QByteArray syncsafe(int size)
{
    QByteArray bytes(4, 0);
    for (int i = 3; i >= 0; --i, size >>= 7)
        bytes[i] = char(size & 0x7F);
    return bytes;
}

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
    const QByteArray body = QByteArray(1, '\0') + text;
    if (version == 2)
        return id + bigEndian(quint32(body.size()), 3) + body;
    return id + bigEndian(quint32(body.size()), 4) + QByteArray(2, '\0') + body;
}

QByteArray tag(const QByteArray& frames, int version = 3, int extraDeclared = 0)
{
    return "ID3" + QByteArray(1, char(version)) + QByteArray(2, '\0')
           + syncsafe(frames.size() + extraDeclared) + frames;
}

} // namespace

void TestVseTags::initTestCase()
{
    QVERIFY(m_dir.isValid());
    QVERIFY(SoundTest::makeTone(file("tone.wav"), 0.5));
    QVERIFY(SoundTest::startEngine());
}

void TestVseTags::cleanupTestCase()
{
    delete VSE_Engine::instance();
}

void TestVseTags::decodeText_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("text");
    QTest::newRow("ascii") << QByteArray("Song") << "Song";
    QTest::newRow("utf-8") << QByteArray("Gr\xC3\xBC\xC3\x9F" "e") << QString::fromUtf8("Grüße");
    QTest::newRow("utf-16le bom") << QByteArray("\xFF\xFE" "C\0a\0f\0\xE9\0", 10) << QString::fromUtf8("Café");
    QTest::newRow("utf-16be bom") << QByteArray("\xFE\xFF\0C\0a\0f\0\xE9", 10) << QString::fromUtf8("Café");
    QTest::newRow("utf-16 odd length") << QByteArray("\xFF\xFE" "A\0B", 5) << "A";
    QTest::newRow("latin-1 falls back") << QByteArray("Caf\xE9") << QString::fromUtf8("Café");
    QTest::newRow("cp1252 quotes") << QByteArray("\x93hi\x94") << QString::fromUtf8("“hi”");
    QTest::newRow("cut sequence") << QByteArray("ab\xC3") << QString::fromUtf8("abÃ");
    QTest::newRow("five-byte sequence is utf-8")
        << QByteArray("a\xF8\x88\x80\x80\x80") << QString::fromUtf8("a\xF8\x88\x80\x80\x80");
    QTest::newRow("continuation without lead is 8-bit") << QByteArray("a\x80" "b") << QString::fromUtf8("a€b");
    QTest::newRow("bom alone is not enough bytes") << QByteArray("\xFF") << QString::fromUtf8("ÿ");
}

void TestVseTags::decodeText()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, text);
    QCOMPARE(VSE_Tags::decodeText(bytes.constData(), bytes.size()), text);
}

void TestVseTags::id3v2Frames_data()
{
    QTest::addColumn<QByteArray>("block");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("artist");

    QTest::newRow("v3 title and artist")
        << tag(frame("TIT2", "Song") + frame("TPE1", "Singer")) << "Song" << "Singer";
    QTest::newRow("v3 album artist stands in")
        << tag(frame("TIT2", "Song") + frame("TPE2", "Band")) << "Song" << "Band";
    QTest::newRow("v3 artist beats album artist")
        << tag(frame("TPE2", "Band") + frame("TIT2", "Song") + frame("TPE1", "Singer"))
        << "Song" << "Singer";
    QTest::newRow("v3 values trimmed") << tag(frame("TIT2", "  Song \n")) << "Song" << "";
    QTest::newRow("v4 plain size") << tag(frame("TIT2", "Four"), 4) << "Four" << "";
    QTest::newRow("v2 short frames")
        << tag(frame("TT2", " Two ", 2) + frame("TP1", "Old", 2), 2) << " Two " << "Old";
    QTest::newRow("scan ends at padding")
        << tag(frame("TIT2", "Song") + QByteArray(20, '\0') + frame("TPE1", "Lost")) << "Song" << "";
    QTest::newRow("scan ends at a lower-case id")
        << tag(frame("TIT2", "Song") + frame("tpe1", "Lost") + frame("TPE1", "Also lost"))
        << "Song" << "";
    QTest::newRow("frame past the end is cut")
        << tag("TIT2" + bigEndian(1000, 4) + QByteArray(2, '\0') + QByteArray(1, '\0') + "Cut")
        << "Cut" << "";
    QTest::newRow("declared size past the block")
        << tag(frame("TIT2", "Song") + frame("TPE1", "Singer"), 3, 5000) << "Song" << "Singer";
    QTest::newRow("size 0 ends the scan")
        << tag("TIT2" + bigEndian(0, 4) + QByteArray(2, '\0') + frame("TPE1", "Lost")) << "" << "";
    QTest::newRow("header only") << QByteArray("ID3\3\0\0\0\0\0\0", 10) << "" << "";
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
    const QByteArray end("\0", 1);
    QTest::newRow("both") << QByteArray("TITLE=Song\0ARTIST=Singer\0", 25) + end << "ARTIST"
                          << "Song" << "Singer" << true;
    QTest::newRow("title only") << QByteArray("title=Song\0", 11) + end << "ARTIST" << "Song" << ""
                                << false;
    QTest::newRow("keys trimmed, upper-cased") << QByteArray(" Title =Song\0artist= Singer\0", 28) + end
                                               << "ARTIST" << "Song" << " Singer" << true;
    QTest::newRow("wma author") << QByteArray("Title=Song\0Author=Writer\0Artist=No\0", 36) + end
                                << "AUTHOR" << "Song" << "Writer" << true;
    QTest::newRow("later wins, no = skipped")
        << QByteArray("TITLE=Old\0junk\0TITLE=New=er\0ARTIST=A\0", 38) + end << "ARTIST" << "New=er"
        << "A" << true;
    QTest::newRow("empty list") << end << "ARTIST" << "" << "" << false;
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
    QTest::newRow("any case, no semicolon") << QByteArray("streamtitle='Song'") << "Song";
    QTest::newRow("empty") << QByteArray("StreamTitle='';") << "";
    QTest::newRow("utf-8") << QByteArray("StreamTitle='Caf\xC3\xA9';") << QString::fromUtf8("Café");
    QTest::newRow("no title") << QByteArray("StreamUrl='x';") << "";
}

void TestVseTags::streamTitle()
{
    QFETCH(QByteArray, meta);
    QFETCH(QString, title);
    QString got;
    QVERIFY(VSE_Tags::readStreamTitle(meta.constData(), &got));
    QCOMPARE(got, title);
}

void TestVseTags::captionOfRealFiles_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("program");
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("caption");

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
    QVERIFY(SoundTest::run(program, arguments, m_dir.path()));

    VSE_Sound sound;
    QVERIFY(sound.init());
    QSignalSpy info(&sound, &VSE_Sound::onInfoChange);
    VSE_PlaylistItem item;
    item.path = file(name);
    item.kind = VSE_Engine::instance()->sourceKind(item.path);
    QVERIFY(sound.openItem(&item));
    QCOMPARE(info.count(), 1);
    QCOMPARE(sound.caption(), caption);
    QCOMPARE(sound.fileName(), item.path);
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

QTEST_GUILESS_MAIN(TestVseTags)
#include "tst_vse_tags.moc"
