// The playlist inside its player, on the real library's silent device: clearing or destroying it
// while an entry plays makes the player let go of that entry first.
#include "soundtestsupport.h"
#include "soundengine/vse_playlist.h"
#include "soundengine/vse_sound.h"

#include <QTemporaryDir>
#include <QtTest>

class TestPlaylistInPlayer : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void clearClosesThePlayingEntry_data();
    void clearClosesThePlayingEntry();
    void playerDeletedWhilePlaying();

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

QTEST_GUILESS_MAIN(TestPlaylistInPlayer)
#include "tst_vse_playlist_sound.moc"
