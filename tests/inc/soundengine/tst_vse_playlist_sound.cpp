// The playlist inside its player, on the real library's silent device: clearing or destroying it
// while an entry plays makes the player let go of that entry first; files named with a suffix no
// decoder claims are told by their content.
#include "soundtestsupport.h"
#include "soundengine/vse_playlist.h"
#include "soundengine/vse_sound.h"

#include <QTemporaryDir>
#include <QtTest>

#include <utility>

class TestPlaylistInPlayer : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void clearClosesThePlayingEntry_data();
    void clearClosesThePlayingEntry();
    void playerDeletedWhilePlaying();
    void contentDecidesUnknownSuffixes_data();
    void contentDecidesUnknownSuffixes();

private:
    QTemporaryDir m_dir;
};

void TestPlaylistInPlayer::initTestCase()
{
    QVERIFY(SoundTest::makeTone(m_dir.filePath("Disc.wav"), 4.0));
    QFile sheet(m_dir.filePath("Disc.cue"));
    QVERIFY(sheet.open(QIODevice::WriteOnly));
    sheet.write("TRACK 01 AUDIO\nINDEX 01 00:00:00\nTRACK 02 AUDIO\nINDEX 01 00:02:00\n");
    sheet.close();
    QVERIFY(SoundTest::makeTone(m_dir.filePath("plain.wav"), 2.0));
    // Playable content under names that say nothing of it, and text under such a name.
    QVERIFY(SoundTest::run("lame", {"--quiet", m_dir.filePath("plain.wav"), m_dir.filePath("song.dat")}));
    QVERIFY(QFile::copy(m_dir.filePath("plain.wav"), m_dir.filePath("tone")));
    QVERIFY(QDir().mkpath(m_dir.filePath("walk")));
    QVERIFY(QFile::copy(m_dir.filePath("song.dat"), m_dir.filePath("walk/song.dat")));
    QVERIFY(QFile::copy(m_dir.filePath("plain.wav"), m_dir.filePath("walk/plain.wav")));
    for (const auto& file : {std::make_pair("notes.dat", QByteArray("not a sound\n")),
                             std::make_pair("list.m3u", QByteArray("song.dat\r\nnotes.dat\r\n"))}) {
        QFile text(m_dir.filePath(file.first));
        QVERIFY(text.open(QIODevice::WriteOnly));
        text.write(file.second);
    }
    // Played at normal speed, so the entries are still playing when the playlist is cleared.
    QVERIFY(SoundTest::startEngine("1"));
}

void TestPlaylistInPlayer::cleanupTestCase()
{
    delete VSE_Engine::instance();
}

void TestPlaylistInPlayer::clearClosesThePlayingEntry_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<int>("entries");
    QTest::newRow("plain file") << "plain.wav" << 1;
    QTest::newRow("CUE sheet") << "Disc.cue" << 2;
}

void TestPlaylistInPlayer::clearClosesThePlayingEntry()
{
    QFETCH(QString, path);
    QFETCH(int, entries);

    VSE_Sound sound;
    QVERIFY(sound.init());
    VSE_Playlist* playlist = sound.playlist();
    QCOMPARE(playlist->parent(), &sound);
    QCOMPARE(playlist->addPath(m_dir.filePath(path)), entries);
    QVERIFY(playlist->goNext());
    QVERIFY(sound.openCurrent());
    QVERIFY(sound.playFromStart());
    QCOMPARE(sound.currentItem(), playlist->currentItem());
    QVERIFY(sound.channel() != 0);

    playlist->clear();
    QCOMPARE(sound.currentItem(), nullptr);
    QCOMPARE(sound.channel(), 0u);
    QCOMPARE(sound.state(), VSE_Sound::StateStopped);
    QCOMPARE(playlist->count(), 0);

    // The sheet stays cached: adding it again gives the same tracks.
    QCOMPARE(playlist->addPath(m_dir.filePath(path)), entries);
    QVERIFY(playlist->goNext());
    QVERIFY(sound.openCurrent());
}

void TestPlaylistInPlayer::playerDeletedWhilePlaying()
{
    auto* sound = new VSE_Sound;
    QVERIFY(sound->init());
    QCOMPARE(sound->playlist()->addPath(m_dir.filePath("Disc.cue")), 2);
    QVERIFY(sound->playlist()->setCurrentIndex(1));
    QVERIFY(sound->openCurrent());
    QVERIFY(sound->playFromStart());
    QPointer<VSE_Playlist> playlist = sound->playlist();
    delete sound;
    QVERIFY(playlist.isNull());
}

void TestPlaylistInPlayer::contentDecidesUnknownSuffixes_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QStringList>("added");      // names in the fixture folder
    QTest::addColumn<QStringList>("refused");    // reported with error 37, the library's refusal

    QTest::newRow("MP3 named .dat") << "song.dat" << QStringList{"song.dat"} << QStringList{};
    QTest::newRow("WAV without a suffix") << "tone" << QStringList{"tone"} << QStringList{};
    QTest::newRow("text named .dat") << "notes.dat" << QStringList{} << QStringList{"notes.dat"};
    QTest::newRow("entries of a list") << "list.m3u" << QStringList{"song.dat"} << QStringList{"notes.dat"};
    // A folder walk keeps to the suffixes it knows: no file of a tree is opened to look.
    QTest::newRow("folder walk skips it") << "walk" << QStringList{"walk/plain.wav"} << QStringList{};
}

void TestPlaylistInPlayer::contentDecidesUnknownSuffixes()
{
    QFETCH(QString, path);
    QFETCH(QStringList, added);
    QFETCH(QStringList, refused);

    VSE_Sound sound;
    QVERIFY(sound.init());
    SoundTest::Errors errors(&sound);
    VSE_Playlist* playlist = sound.playlist();
    QCOMPARE(playlist->addPath(m_dir.filePath(path)), added.size());
    QStringList paths;
    for (int i = 0; i < playlist->count(); ++i)
        paths << playlist->item(i)->path();
    QStringList expected;
    for (const QString& name : added)
        expected << m_dir.filePath(name);
    QCOMPARE(paths, expected);
    QList<int> codes;
    QStringList refusedPaths;
    for (const QString& name : refused) {
        codes << 37;
        refusedPaths << m_dir.filePath(name);
    }
    QCOMPARE(errors.codes, codes);
    QCOMPARE(errors.data, refusedPaths);

    // What was added plays.
    for (int i = 0; i < playlist->count(); ++i) {
        QCOMPARE(int(playlist->item(i)->kind), int(SourceFile));
        QVERIFY(sound.openItem(playlist->item(i)));
        QVERIFY(sound.playFromStart());
    }
}

QTEST_GUILESS_MAIN(TestPlaylistInPlayer)
#include "tst_vse_playlist_sound.moc"
