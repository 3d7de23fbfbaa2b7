// Moving through the playlist with skipping, and the end-of-track continuation, on the real
// library's silent device 0 with real files; broken entries are files the library cannot read.
#include "soundtestsupport.h"
#include "soundengine/vse_playlist.h"
#include "soundengine/vse_sound.h"

#include <QTemporaryDir>
#include <QtTest>

namespace {

// Folder runs A (2 entries), B (3), C (1), in list order.
const QStringList kEntries = {"A/a1", "A/a2", "B/b1", "B/b2", "B/b3", "C/c1"};

// Returns true only when the file opens and every byte is written.
bool writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

} // namespace

class TestNavigation : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void moves_data();
    void moves();
    void brokenEntrySkippedAtTheEndOfATrack();
    void cueTracksJoinOnOneChannel();

private:
    // Fills `playlist` from kEntries; an 'x' at position i of `broken` takes entry i's unreadable twin.
    bool fill(VSE_Playlist* playlist, const QString& broken);

    // Holds the A, B and C folders with each entry's .wav and .bad.wav twin, plus Disc.wav,
    // Disc.cue and after.wav.
    QTemporaryDir m_dir;
};

void TestNavigation::initTestCase()
{
    QVERIFY(m_dir.isValid());
    for (const QString& name : kEntries) {
        // QFileInfo("A/a1").path() is "A", so this creates each entry's folder.
        QVERIFY(QDir(m_dir.path()).mkpath(QFileInfo(name).path()));
        QVERIFY(SoundTest::makeTone(m_dir.filePath(name + ".wav"), 0.2));
        // 4096 bytes of 'z' have no WAV header, which gives each entry an unreadable twin.
        QVERIFY(writeFile(m_dir.filePath(name + ".bad.wav"), QByteArray(4096, 'z')));
    }
    // One file of four CUE tracks of one second each, then a plain entry of silence.
    QVERIFY(SoundTest::makeTone(m_dir.filePath("Disc.wav"), 4.0));
    // CUE indexes are minutes:seconds:frames, so the four tracks start at 0, 1, 2 and 3 seconds of
    // the 4-second Disc.wav.
    QVERIFY(writeFile(m_dir.filePath("Disc.cue"),
                      "PERFORMER \"Band\"\nFILE \"Disc.wav\" WAVE\n"
                      "TRACK 01 AUDIO\nTITLE \"One\"\nINDEX 01 00:00:00\n"
                      "TRACK 02 AUDIO\nTITLE \"Two\"\nINDEX 01 00:01:00\n"
                      "TRACK 03 AUDIO\nTITLE \"Three\"\nINDEX 01 00:02:00\n"
                      "TRACK 04 AUDIO\nTITLE \"Four\"\nINDEX 01 00:03:00\n"));
    QVERIFY(SoundTest::makeTone(m_dir.filePath("after.wav"), 1.0, 0));
    QVERIFY(SoundTest::startEngine("0"));
}

void TestNavigation::cleanupTestCase()
{
    delete VSE_Engine::instance();
}

bool TestNavigation::fill(VSE_Playlist* playlist, const QString& broken)
{
    for (int i = 0; i < kEntries.size(); ++i) {
        // Positions past the end of `broken` give empty strings, so those entries stay readable.
        // For example, ".x...." swaps only entry 1 for a2.bad.wav.
        const QString suffix = broken.mid(i, 1) == "x" ? ".bad.wav" : ".wav";
        if (!playlist->addFile(m_dir.filePath(kEntries.at(i) + suffix)))
            return false;
    }
    return true;
}

void TestNavigation::moves_data()
{
    QTest::addColumn<QString>("broken");
    QTest::addColumn<int>("start"); // -1: no current entry
    QTest::addColumn<QString>("operation");
    QTest::addColumn<bool>("result");
    QTest::addColumn<int>("landed"); // -1: nothing open
    QTest::addColumn<QList<int>>("errors");

    const QList<int> none;
    // Six failed attempts, one per entry, each report 37, and a final 14 follows once none opens.
    const QList<int> allFail = {37, 37, 37, 37, 37, 37, 14};
    // Stepping.
    QTest::newRow("next skips a broken entry") << ".x...." << 0 << "playNext" << true << 2 << QList<int>{37};
    QTest::newRow("next wraps to the first") << "......" << 5 << "playNext" << true << 0 << none;
    QTest::newRow("previous skips a broken entry") << ".x...." << 2 << "playPrev" << true << 0 << QList<int>{37};
    QTest::newRow("nothing opens: one attempt per entry") << "xxxxxx" << -1 << "playNext" << false << -1 << allFail;
    QTest::newRow("nothing opens, backwards from the middle") << "xxxxxx" << 3 << "playPrev" << false << -1 << allFail;
    QTest::newRow("previous with no current entry: end of the order")
        << "......" << -1 << "playPrev" << false << -1 << QList<int>{14};
    // Jumps.
    QTest::newRow("index plays it") << "......" << -1 << "playIndex 4" << true << 4 << none;
    // Index 3 and then 4 fail, giving two 37s, and 5 plays.
    QTest::newRow("index broken: the next one plays") << "...xx." << -1 << "playIndex 3" << true << 5 << QList<int>{37, 37};
    // 6 equals the entry count, one past the last valid index.
    QTest::newRow("index out of range") << "......" << 1 << "playIndex 6" << false << -1 << QList<int>{32};
    QTest::newRow("open index does not skip") << "..x..." << -1 << "openIndex 2" << false << -1 << QList<int>{37};
    // Folder moves.
    QTest::newRow("folder start from inside a run") << "......" << 4 << "folderStart" << true << 2 << none;
    QTest::newRow("folder start on a run's first entry reopens it") << "......" << 2 << "folderStart" << true << 2 << none;
    QTest::newRow("folder start broken: the next entry") << "..x..." << 4 << "folderStart" << true << 3 << QList<int>{37};
    QTest::newRow("folder start with no current entry") << "......" << -1 << "folderStart" << false << -1 << QList<int>{14};
    QTest::newRow("next folder") << "......" << 0 << "nextFolder" << true << 2 << none;
    QTest::newRow("next folder wraps") << "......" << 5 << "nextFolder" << true << 0 << none;
    QTest::newRow("next folder broken: the next entry") << "..x..." << 1 << "nextFolder" << true << 3 << QList<int>{37};
    QTest::newRow("next folder, nothing opens") << "xxxxxx" << 0 << "nextFolder" << false << -1 << allFail;
    QTest::newRow("previous folder") << "......" << 3 << "prevFolder" << true << 0 << none;
    // From run A the move wraps to run C, whose only entry is index 5.
    QTest::newRow("previous folder from the first run wraps to the last") << "......" << 0 << "prevFolder" << true << 5 << none;
    // From index 2 the previous run is A. a1 is tried first and fails, so a2 at index 1 opens.
    QTest::newRow("previous folder tries its run in list order") << "x....." << 2 << "prevFolder" << true << 1 << QList<int>{37};
    // From C, run B (indexes 2 to 4) fails three times, and then run A opens at index 0.
    QTest::newRow("previous folder whose run fails: the run before it")
        << "..xxx." << 5 << "prevFolder" << true << 0 << QList<int>{37, 37, 37};
    QTest::newRow("previous folder, nothing opens") << "xxxxxx" << 2 << "prevFolder" << false << -1 << allFail;
}

void TestNavigation::moves()
{
    QFETCH(QString, broken);
    QFETCH(int, start);
    QFETCH(QString, operation);
    QFETCH(bool, result);
    QFETCH(int, landed);
    QFETCH(QList<int>, errors);

    // A new VSE_Sound per row keeps the current entry and channel from carrying over between rows.
    VSE_Sound sound;
    QVERIFY(sound.init());
    VSE_Playlist* playlist = sound.playlist();
    QVERIFY(fill(playlist, broken));
    if (start >= 0)
        QVERIFY(playlist->setCurrentIndex(start));
    // Errors is attached after the start position is set, so only the operation's own errors are
    // counted.
    SoundTest::Errors reported(&sound);

    const QStringList words = operation.split(' ');
    const int index = words.value(1).toInt();
    bool answer = false;
    bool plays = true;
    if (words[0] == "playNext") {
        answer = sound.playNextValid();
    } else if (words[0] == "playPrev") {
        answer = sound.playPrevValid();
    } else if (words[0] == "playIndex") {
        answer = sound.playIndexValid(index);
    } else if (words[0] == "nextFolder") {
        answer = sound.playNextFolderValid();
    } else {
        // The open operations load without playing, so a row that lands expects StateStopped for
        // them.
        plays = false;
        if (words[0] == "openIndex")
            answer = sound.openIndex(index);
        else if (words[0] == "folderStart")
            answer = sound.openFolderStartValid();
        else if (words[0] == "prevFolder")
            answer = sound.openPrevFolderValid();
        else
            QFAIL("unknown operation");
    }

    QCOMPARE(answer, result);
    QCOMPARE(reported.codes, errors);
    if (landed >= 0) {
        QCOMPARE(playlist->currentIndex(), landed);
        QCOMPARE(sound.currentItem(), playlist->item(landed));
        QVERIFY(sound.channel() != 0);
        QCOMPARE(sound.state(), plays ? VSE_Sound::StatePlaying : VSE_Sound::StateStopped);
    } else {
        QCOMPARE(sound.currentItem(), nullptr);
        QCOMPARE(sound.channel(), 0u);
        QCOMPARE(sound.state(), VSE_Sound::StateStopped);
    }
}

void TestNavigation::brokenEntrySkippedAtTheEndOfATrack()
{
    VSE_Sound sound;
    QVERIFY(sound.init());
    VSE_Playlist* playlist = sound.playlist();
    QVERIFY(playlist->addFile(m_dir.filePath("A/a1.wav")));
    QVERIFY(playlist->addFile(m_dir.filePath("A/a2.bad.wav")));
    QVERIFY(playlist->addFile(m_dir.filePath("B/b1.wav")));
    SoundTest::Errors reported(&sound);
    // What was opened, with the number of errors seen by then; the list loops, so the third ends it.
    QList<int> opened;
    QList<int> errorsAtOpen;
    connect(&sound, &VSE_Sound::onOpen, this, [&] {
        opened << playlist->currentIndex();
        errorsAtOpen << reported.count();
        // The close is queued so that it runs after this handler returns, stopping playback before
        // the looping list comes back round to entry 0.
        if (opened.size() == 2)
            QMetaObject::invokeMethod(&sound, [&] { sound.close(); }, Qt::QueuedConnection);
    });

    QVERIFY(sound.playIndexValid(0));
    QTRY_VERIFY_WITH_TIMEOUT(opened.size() >= 2, 20000);
    // On a device that plays as fast as it can, the next end may come before the close: the first
    // two opens tell.
    QCOMPARE(opened.mid(0, 2), (QList<int>{0, 2}));
    // a1 opens with no errors, and b1 opens after the single 37 from a2.
    QCOMPARE(errorsAtOpen.mid(0, 2), (QList<int>{0, 1}));
    QCOMPARE(reported.codes.mid(0, 1), QList<int>{37});
}

void TestNavigation::cueTracksJoinOnOneChannel()
{
    const QString capture = m_dir.filePath("cue-capture.wav");
    // Restarts the engine on device 0 with a capture file that the checks after the block read.
    QVERIFY(SoundTest::startEngine("0", capture));
    {
        VSE_Sound sound;
        QVERIFY(sound.init());
        VSE_Playlist* playlist = sound.playlist();
        // The sheet adds one entry per track, indexes 0 to 3, so after.wav becomes index 4.
        QCOMPARE(playlist->addPath(m_dir.filePath("Disc.cue")), 4);
        QVERIFY(playlist->addFile(m_dir.filePath("after.wav")));
        SoundTest::Errors reported(&sound);

        struct Seen {
            int index;
            quint32 channel;
            QString caption;
        };
        QList<Seen> seen;
        QList<int> opened;
        connect(&sound, &VSE_Sound::onInfoChange, this, [&] {
            seen.append({playlist->currentIndex(), sound.channel(), sound.caption()});
        });
        // onOpen is recorded separately from info changes. Track 4 should appear in the info
        // changes without a new open.
        connect(&sound, &VSE_Sound::onOpen, this, [&] {
            opened << playlist->currentIndex();
            // The silent entry after the sheet ends what is heard.
            if (playlist->currentIndex() == 4)
                QMetaObject::invokeMethod(&sound, [&] { sound.close(); }, Qt::QueuedConnection);
        });

        // Starting at track 3 (index 2) leaves two seconds of tone until the end of Disc.wav.
        QVERIFY(sound.playIndexValid(2));
        QTRY_COMPARE_WITH_TIMEOUT(opened.size(), 2, 20000);
        QCOMPARE(opened, (QList<int>{2, 4}));
        QVERIFY(reported.codes.isEmpty());

        // Track 3, then 4 on the same channel with its own caption, then the next entry.
        QList<int> order;
        // Collapses repeated indexes; for example, 2, 2, 3, 4 becomes 2, 3, 4.
        for (const Seen& s : seen)
            if (order.isEmpty() || order.last() != s.index)
                order << s.index;
        QCOMPARE(order, (QList<int>{2, 3, 4}));
        // Returns the first record for an index, or {-1, 0, empty} when there is none.
        const auto first = [&](int index) {
            for (const Seen& s : seen)
                if (s.index == index)
                    return s;
            return Seen{-1, 0, QString()};
        };
        QCOMPARE(first(3).channel, first(2).channel);
        QVERIFY2(first(2).caption.contains("Three"), qPrintable(first(2).caption));
        QVERIFY2(first(3).caption.contains("Four"), qPrintable(first(3).caption));
        QVERIFY(first(4).channel != first(3).channel);
    }
    // The inner scope destroys the sound before the engine is deleted.
    delete VSE_Engine::instance(); // closes the capture

    // Two seconds of tone were heard in one piece: a restart between the tracks would leave
    // silence inside, a seek would shorten it.
    QVERIFY(SoundTest::capturedPeak(capture) > 0.2);
    int heard = 0;
    const int gap = SoundTest::capturedInnerSilence(capture, &heard);
    QVERIFY2(gap >= 0 && gap < 16, qPrintable(QString::number(gap)));
    // The bounds are 176400 within 5%, that is, above 167580 and below 185220.
    QVERIFY2(heard > 2 * 44100 * 2 * 95 / 100 && heard < 2 * 44100 * 2 * 105 / 100,
             qPrintable(QString::number(heard)));
    // Leaves the plain device-0 engine running, as initTestCase set it up, for cleanupTestCase to
    // delete.
    QVERIFY(SoundTest::startEngine("0"));
}

QTEST_MAIN(TestNavigation)
#include "tst_vse_navigation.moc"
