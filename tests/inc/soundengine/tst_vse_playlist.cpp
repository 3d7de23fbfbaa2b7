// Playlist model and navigation: loop order, the random order and its invariants, folder moves,
// addresses.
#include "playlist_fixtures.h"
#include "soundengine/vse_playlist.h"
#include "utils.h"

#include <QSignalSpy>
#include <QtTest>

#include <memory>
#include <vector>

// Checks how VSE_Playlist moves between entries, in list order and in random order, and also
// covers folder moves, the queued next entry, address lookup, clear, replaceWith and how entries
// keep their paths. Each slot builds a throwaway playlist of path-only entries with playlistOf and
// numbered, steps through it, and compares currentIndex and the peeked indexes with expected
// values. The random-order tests expect the order to be made of blocks, each holding every entry
// once, with no entry played twice in a row; blocksArePermutations and hasImmediateRepeat check
// this. PlayMode is registered as a metatype so upNext_data can use it as a QTest column.
Q_DECLARE_METATYPE(PlayMode)

namespace {

// A playlist of plain entries with the given paths (no files needed: navigation never opens them).
std::unique_ptr<VSE_Playlist> playlistOf(const QStringList& paths)
{
    // The playlist has no parent and is owned by the returned unique_ptr. Each entry's kind is set
    // to SourceFile by hand because nothing probes the path.
    auto playlist = std::make_unique<VSE_Playlist>(nullptr);
    for (const QString& path : paths) {
        auto* entry = new VSE_PlaylistItem;
        entry->setPath(path);
        entry->kind = SourceFile;
        playlist->appendItem(entry);
    }
    return playlist;
}

// Gives "/m/0.mp3" through "/m/{n-1}.mp3". For example, n = 3 gives three paths and n = 0 gives an
// empty list.
QStringList numbered(int n)
{
    QStringList paths;
    for (int i = 0; i < n; ++i)
        paths << QStringLiteral("/m/%1.mp3").arg(i);
    return paths;
}

// Every run of n consecutive indexes starting at a multiple of n holds each entry once.
bool blocksArePermutations(const QList<int>& indexes, int n)
{
    // Only whole blocks are checked, so a partial block at the end is ignored. For example, with 7
    // indexes and n = 3, the blocks start at 0 and 3 and the seventh index is never examined.
    // Sorting a copy of the block and matching it to 0..n-1 catches both a duplicate and an
    // out-of-range index.
    for (int start = 0; start + n <= indexes.size(); start += n) {
        QList<int> block = indexes.mid(start, n);
        std::sort(block.begin(), block.end());
        for (int i = 0; i < n; ++i) {
            if (block.at(i) != i)
                return false;
        }
    }
    return true;
}

// Compares each index with the one before it. An empty list or a one-element list gives false.
bool hasImmediateRepeat(const QList<int>& indexes)
{
    for (int i = 1; i < indexes.size(); ++i) {
        if (indexes.at(i) == indexes.at(i - 1))
            return true;
    }
    return false;
}

// `n` paths of about 120 characters in `folder`, every fifth beyond Latin-1, so that a few
// thousand fill several of the playlist's blocks of paths.
QStringList longPaths(const QString& folder, int n)
{
    QStringList paths;
    for (int i = 0; i < n; ++i) {
        const QString name = QString(100, QLatin1Char('x')) + (i % 5 == 0 ? QStringLiteral(" \u266b ") : QString());
        // The two arg calls fill %1 and %2 with the strings and then %3 with the number. For
        // example, longPaths("old", 1) gives "/old/" followed by 100 x's, " ♫ ", " 0.mp3".
        paths << QStringLiteral("/%1/%2 %3.mp3").arg(folder, name).arg(i);
    }
    return paths;
}

// The folders form three runs: A (indexes 0–1), B (2) and A again (3). Because the last entry
// shares a folder with the first, wrapping around could join them into one run.
const QStringList kFolders{"/A/1.mp3", "/A/2.mp3", "/B/1.mp3", "/A/3.mp3"};

} // namespace

class TestPlaylist : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void loopSteps_data();
    void loopSteps();
    void emptyListHasNothing();
    void setCurrentIndexOutOfRange_data();
    void setCurrentIndexOutOfRange();
    void randomOrderIsBlocksOfPermutations_data();
    void randomOrderIsBlocksOfPermutations();
    void randomTwoEntriesAlternate();
    void randomOneEntryStays();
    void switchingToRandomKeepsCurrent();
    void randomNeverRepeatsAfterSetCurrentIndex();
    void randomBackwardAfterAppend();
    void appendKeepsCurrentAndRedrawsOrder();
    void loopFolderMoves_data();
    void loopFolderMoves();
    void folderStartAndEndAtListEnds();
    void randomFolderMoves();
    void upNext_data();
    void upNext();
    void indexOfAddress();
    void clearForgetsEverything();
    void replaceWith_data();
    void replaceWith();
    void packedPathsCompareAndCopy_data();
    void packedPathsCompareAndCopy();
    void replaceWithFreesTheOldPaths();
};

void TestPlaylist::initTestCase()
{
    seedRandom();
}

// A start of -1 means setCurrentIndex is never called. The result column is goNext's or
// goPrevious's return value, and current is the index expected afterwards.
void TestPlaylist::loopSteps_data()
{
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("start");
    QTest::addColumn<bool>("forward");
    QTest::addColumn<bool>("result");
    QTest::addColumn<int>("current");

    QTest::newRow("next wraps to first") << 3 << 2 << true << true << 0;
    QTest::newRow("previous wraps to last") << 3 << 0 << false << true << 2;
    QTest::newRow("next in the middle") << 3 << 1 << true << true << 2;
    QTest::newRow("previous in the middle") << 3 << 2 << false << true << 1;
    QTest::newRow("next without current is the first") << 3 << -1 << true << true << 0;
    QTest::newRow("previous without current fails") << 3 << -1 << false << false << -1;
    QTest::newRow("one entry: next stays") << 1 << 0 << true << true << 0;
    QTest::newRow("one entry: previous stays") << 1 << 0 << false << true << 0;
}

void TestPlaylist::loopSteps()
{
    QFETCH(int, count);
    QFETCH(int, start);
    QFETCH(bool, forward);
    QFETCH(bool, result);
    QFETCH(int, current);

    auto playlist = playlistOf(numbered(count));
    if (start >= 0)
        QVERIFY(playlist->setCurrentIndex(start));
    // The peek happens before the move and must name the entry the move lands on, so peeking must
    // not change the position.
    const int peeked = forward ? playlist->peekNextIndex() : playlist->peekPreviousIndex();
    QCOMPARE(forward ? playlist->goNext() : playlist->goPrevious(), result);
    QCOMPARE(playlist->currentIndex(), current);
    // This also runs for the -1 row, where currentItem and item(-1) must agree.
    QCOMPARE(playlist->currentItem(), playlist->item(current));
    QCOMPARE(peeked, current);
}

void TestPlaylist::emptyListHasNothing()
{
    // Every move must fail and every peek must give -1 or nullptr, in both modes.
    auto playlist = playlistOf({});
    for (PlayMode mode : {PlayModeLoop, PlayModeRandom}) {
        playlist->setPlayMode(mode);
        QVERIFY(!playlist->goNext());
        QVERIFY(!playlist->goPrevious());
        QVERIFY(!playlist->stepNext());
        QCOMPARE(playlist->peekNextItem(), nullptr);
        QCOMPARE(playlist->peekPreviousIndex(), -1);
        QCOMPARE(playlist->currentIndex(), -1);
        QVERIFY(!playlist->goNextFolder());
    }
}

void TestPlaylist::setCurrentIndexOutOfRange_data()
{
    QTest::addColumn<int>("index");
    QTest::newRow("count") << 3;
    QTest::newRow("negative") << -1;
    QTest::newRow("far off") << 1000;
}

void TestPlaylist::setCurrentIndexOutOfRange()
{
    QFETCH(int, index);
    auto playlist = playlistOf(numbered(3));
    QVERIFY(playlist->setCurrentIndex(1));
    // The log is attached after the valid call, so it holds only the reports from the failing
    // call.
    ErrorLog errors(playlist.get());
    QVERIFY(!playlist->setCurrentIndex(index));
    QCOMPARE(errors.codes(), QList<int>{32});
    QVERIFY(!errors.reports.at(0).hasData);
    QCOMPARE(errors.reports.at(0).file, QString("inc/soundengine/vse_playlist.cpp"));
    QCOMPARE(playlist->lastError(), 32);
    // The failed call must leave the earlier current entry in place.
    QCOMPARE(playlist->currentIndex(), 1);
}

void TestPlaylist::randomOrderIsBlocksOfPermutations_data()
{
    QTest::addColumn<int>("count");
    QTest::newRow("2") << 2;
    QTest::newRow("3") << 3;
    QTest::newRow("7") << 7;
    QTest::newRow("64") << 64;
}

void TestPlaylist::randomOrderIsBlocksOfPermutations()
{
    QFETCH(int, count);
    auto playlist = playlistOf(numbered(count));
    playlist->setPlayMode(PlayModeRandom);

    // Forward from no current entry walks order[0], order[1], ...
    QList<int> forward;
    // Steps forward 20 times the entry count. For example, count 2 gives 40 steps, or 20 full
    // blocks.
    for (int i = 0; i < 20 * count; ++i) {
        const int peeked = playlist->peekNextIndex();
        QVERIFY(playlist->goNext());
        QCOMPARE(playlist->currentIndex(), peeked);
        forward << playlist->currentIndex();
    }
    QVERIFY(blocksArePermutations(forward, count));
    // No repeat across block boundaries means a new block never starts with the entry that ended
    // the previous one.
    QVERIFY(!hasImmediateRepeat(forward));

    // Backward retraces the same entries, then walks blocks put in front.
    QList<int> backward{playlist->currentIndex()};
    // Takes twice as many backward steps as forward ones. With count 2, backward ends up with 81
    // entries: the first 40 must be forward in reverse, and the remaining 41 must form 20 whole
    // blocks placed before the start.
    for (int i = 0; i < 40 * count; ++i) {
        QVERIFY(playlist->goPrevious());
        backward << playlist->currentIndex();
    }
    std::reverse(forward.begin(), forward.end());
    QCOMPARE(backward.mid(0, forward.size()), forward);
    QVERIFY(blocksArePermutations(backward.mid(forward.size()), count));
    QVERIFY(!hasImmediateRepeat(backward));
}

void TestPlaylist::randomTwoEntriesAlternate()
{
    auto playlist = playlistOf(numbered(2));
    playlist->setPlayMode(PlayModeRandom);
    QVERIFY(playlist->goNext());
    const int first = playlist->currentIndex();
    for (int i = 1; i < 200; ++i) {
        QVERIFY(playlist->goNext());
        // With two entries, blocks of permutations and no immediate repeats can only alternate.
        QCOMPARE(playlist->currentIndex(), (first + i) % 2);
    }
    for (int i = 198; i >= -200; --i) {
        QVERIFY(playlist->goPrevious());
        // Adding 1000 keeps the dividend non-negative, because i goes down to -200 and % of a
        // negative value is negative in C++. For example, first = 0 and i = -1 give 999 % 2 = 1.
        QCOMPARE(playlist->currentIndex(), (first + 1000 + i) % 2);
    }
}

void TestPlaylist::randomOneEntryStays()
{
    auto playlist = playlistOf(numbered(1));
    playlist->setPlayMode(PlayModeRandom);
    // With a single entry, the no-repeat rule cannot hold, so every move succeeds and stays at 0.
    for (int i = 0; i < 5; ++i) {
        QVERIFY(playlist->goNext());
        QCOMPARE(playlist->currentIndex(), 0);
        QVERIFY(playlist->goPrevious());
        QCOMPARE(playlist->currentIndex(), 0);
    }
}

void TestPlaylist::switchingToRandomKeepsCurrent()
{
    // The order is random, so the checks are repeated over 50 fresh playlists.
    for (int trial = 0; trial < 50; ++trial) {
        auto playlist = playlistOf(numbered(5));
        QVERIFY(playlist->setCurrentIndex(3));
        playlist->setPlayMode(PlayModeRandom);
        QCOMPARE(playlist->currentIndex(), 3);
        // The new order starts at the current entry, so stepping back from its second entry lands
        // on it again.
        QVERIFY(playlist->goNext());
        QVERIFY(playlist->currentIndex() != 3);
        QVERIFY(playlist->goPrevious());
        QCOMPARE(playlist->currentIndex(), 3);
        // Back to the list order from where it stands.
        playlist->setPlayMode(PlayModeLoop);
        QVERIFY(playlist->goNext());
        QCOMPARE(playlist->currentIndex(), 4);
    }
}

void TestPlaylist::randomNeverRepeatsAfterSetCurrentIndex()
{
    auto playlist = playlistOf(numbered(4));
    playlist->setPlayMode(PlayModeRandom);
    // The chosen entry cycles 0, 1, 2, 3 over 400 rounds, each round picking the current entry by
    // hand inside the random order.
    for (int i = 0; i < 400; ++i) {
        const int chosen = i % 4;
        QVERIFY(playlist->setCurrentIndex(chosen));
        QVERIFY(playlist->goNext());
        QVERIFY(playlist->currentIndex() != chosen);
        QVERIFY(playlist->goPrevious());
        QCOMPARE(playlist->currentIndex(), chosen);
    }
}

void TestPlaylist::randomBackwardAfterAppend()
{
    auto playlist = playlistOf(numbered(3));
    playlist->setPlayMode(PlayModeRandom);
    // No current entry and no order: nothing comes before.
    QCOMPARE(playlist->peekPreviousIndex(), -1);
    QVERIFY(!playlist->stepPrevious());
    QVERIFY(!playlist->goPrevious());

    QVERIFY(playlist->setCurrentIndex(1));
    auto* entry = new VSE_PlaylistItem;
    entry->setPath("/m/new.mp3");
    playlist->appendItem(entry);
    // The append dropped the order; stepping back finds the current entry in a new one first.
    const int peeked = playlist->peekPreviousIndex();
    // The entry before the current one in the new order must exist and must not be the current
    // entry itself.
    QVERIFY(peeked >= 0 && peeked != 1);
    QVERIFY(playlist->goPrevious());
    QCOMPARE(playlist->currentIndex(), peeked);
    QVERIFY(playlist->goNext());
    // Going forward again returns to entry 1, so the new order keeps it right after the entry just
    // visited.
    QCOMPARE(playlist->currentIndex(), 1);
}

void TestPlaylist::appendKeepsCurrentAndRedrawsOrder()
{
    auto playlist = playlistOf(numbered(3));
    QVERIFY(playlist->setCurrentIndex(2));
    auto* entry = new VSE_PlaylistItem;
    entry->setPath("/m/3.mp3");
    QVERIFY(playlist->appendItem(entry));
    // The appended entry takes the next index, 3, and the current entry stays at 2.
    QCOMPARE(entry->index, 3);
    QCOMPARE(playlist->currentIndex(), 2);
    QVERIFY(playlist->goNext());
    QCOMPARE(playlist->currentIndex(), 3);

    // After an append in random mode the first forward step may land on the current entry again:
    // the order is drawn afresh without regard to it. Over many draws both kinds of step show up.
    bool sawSame = false;
    bool sawOther = false;
    // The loop stops as soon as both outcomes have been seen, or after 300 trials.
    for (int trial = 0; trial < 300 && !(sawSame && sawOther); ++trial) {
        auto shuffled = playlistOf(numbered(2));
        shuffled->setPlayMode(PlayModeRandom);
        QVERIFY(shuffled->setCurrentIndex(0));
        auto* more = new VSE_PlaylistItem;
        more->setPath("/m/more.mp3");
        shuffled->appendItem(more);
        QVERIFY(shuffled->goNext());
        (shuffled->currentIndex() == 0 ? sawSame : sawOther) = true;
    }
    QVERIFY(sawSame);
    QVERIFY(sawOther);
}

void TestPlaylist::loopFolderMoves_data()
{
    QTest::addColumn<int>("start");
    QTest::addColumn<QString>("move");
    QTest::addColumn<bool>("result");
    QTest::addColumn<int>("current");

    // Each row lists the start index, the move, the expected return value and the expected index,
    // all over kFolders. From A/3, "next folder" goes to A/1 at index 0, so the two A runs remain
    // separate folders.
    QTest::newRow("A/1 next folder is B/1") << 0 << "next" << true << 2;
    QTest::newRow("B/1 next folder is A/3") << 2 << "next" << true << 3;
    QTest::newRow("A/3 next folder is A/1: no wrap into one run") << 3 << "next" << true << 0;
    QTest::newRow("B/1 previous folder is A/1") << 2 << "previous" << true << 0;
    QTest::newRow("A/1 previous folder is A/3") << 0 << "previous" << true << 3;
    // A rewind goes to the first entry of the current run. B/1 is already first in its run, so it
    // stays put.
    QTest::newRow("A/2 rewinds to A/1") << 1 << "rewind" << true << 0;
    QTest::newRow("B/1 rewinds to itself") << 2 << "rewind" << true << 2;
}

void TestPlaylist::loopFolderMoves()
{
    QFETCH(int, start);
    QFETCH(QString, move);
    QFETCH(bool, result);
    QFETCH(int, current);

    auto playlist = playlistOf(kFolders);
    QVERIFY(playlist->setCurrentIndex(start));
    bool moved = false;
    // Any move other than "next" or "previous" is treated as a rewind.
    if (move == "next")
        moved = playlist->goNextFolder();
    else if (move == "previous")
        moved = playlist->goPreviousFolder();
    else
        moved = playlist->rewindToFolderStart();
    QCOMPARE(moved, result);
    QCOMPARE(playlist->currentIndex(), current);
}

void TestPlaylist::folderStartAndEndAtListEnds()
{
    auto playlist = playlistOf(kFolders);
    QVERIFY(playlist->isFolderStart());  // no current entry
    QVERIFY(playlist->setCurrentIndex(0));
    // The last entry lies in the same folder, yet the list's start is a folder start in loop mode.
    QVERIFY(playlist->isFolderStart());
    QVERIFY(!playlist->isFolderEnd());
    // A/3 is a folder end because it is the last entry. It is also a folder start because the
    // entry before it is B/1.
    QVERIFY(playlist->setCurrentIndex(3));
    QVERIFY(playlist->isFolderEnd());
    QVERIFY(playlist->isFolderStart());
    // A/2 is a folder end because B/1 follows it. It is not a start because A/1 comes before it.
    QVERIFY(playlist->setCurrentIndex(1));
    QVERIFY(!playlist->isFolderStart());
    QVERIFY(playlist->isFolderEnd());
}

void TestPlaylist::randomFolderMoves()
{
    auto playlist = playlistOf({"/A/1.mp3", "/A/2.mp3", "/A/3.mp3", "/B/1.mp3", "/B/2.mp3", "/B/3.mp3"});
    playlist->setPlayMode(PlayModeRandom);
    QVERIFY(playlist->goNext());
    // The first two characters of a path, "/A" or "/B", identify its folder.
    const auto folderOf = [&](int index) { return playlist->item(index)->path().left(2); };
    for (int i = 0; i < 200; ++i) {
        // The entry played before the one a folder move lands on lies in another folder.
        if (i % 3 == 2) {
            QVERIFY(playlist->goPreviousFolder());
            QVERIFY(playlist->isFolderStart());
        } else {
            QVERIFY(playlist->goNextFolder());
            const int landed = playlist->currentIndex();
            QVERIFY(playlist->goPrevious());
            QVERIFY(folderOf(playlist->currentIndex()) != folderOf(landed));
            // Stepping back and then forward again must return to the landing entry, so the check
            // itself does not disturb the order.
            QVERIFY(playlist->goNext());
            QCOMPARE(playlist->currentIndex(), landed);
        }
    }
}

void TestPlaylist::upNext_data()
{
    QTest::addColumn<PlayMode>("mode");
    QTest::newRow("loop") << PlayModeLoop;
    QTest::newRow("random") << PlayModeRandom;
}

void TestPlaylist::upNext()
{
    QFETCH(PlayMode, mode);
    auto playlist = playlistOf(numbered(6));
    playlist->setPlayMode(mode);
    QVERIFY(playlist->setCurrentIndex(1));
    const int wouldCome = playlist->peekNextIndex();
    // The queued entry is 4, or 5 if 4 would come next anyway, so it always differs from
    // wouldCome.
    const int enqueued = wouldCome == 4 ? 5 : 4;
    QSignalSpy next(playlist.get(), &VSE_Playlist::nextChanged);
    QVERIFY(playlist->setUpNext(enqueued));
    QCOMPARE(next.count(), 1); // a prepared next entry must be dropped
    QCOMPARE(playlist->peekNextIndex(), enqueued);
    // Loop play goes on from the enqueued entry; random play goes on with its order.
    const int after = mode == PlayModeLoop ? (enqueued + 1) % 6 : wouldCome;
    QCOMPARE(playlist->peekNextIndex(2), after);
    QVERIFY(playlist->goNext());
    QCOMPARE(playlist->currentIndex(), enqueued);
    // Playing the queued entry clears the queue.
    QCOMPARE(playlist->upNextIndex(), -1);
    QVERIFY(playlist->goNext());
    QCOMPARE(playlist->currentIndex(), after);

    // Out of range changes nothing; the entries' going drops it.
    QVERIFY(!playlist->setUpNext(6));
    QCOMPARE(playlist->upNextIndex(), -1);
    QVERIFY(playlist->setUpNext(0));
    playlist->clear();
    QCOMPARE(playlist->upNextIndex(), -1);
}

void TestPlaylist::indexOfAddress()
{
    auto playlist = playlistOf({"/m/a.mp3", "http://h/s", "/m/a.mp3"});
    // Duplicates resolve to the first match (0, not 2). The lookup is case-sensitive, and an empty
    // address finds nothing.
    QCOMPARE(playlist->indexOfAddress("/m/a.mp3"), 0);
    QCOMPARE(playlist->indexOfAddress("http://h/s"), 1);
    QCOMPARE(playlist->indexOfAddress("/M/A.mp3"), -1);
    QCOMPARE(playlist->indexOfAddress(""), -1);
    QCOMPARE(VSE_Playlist::itemAddress(playlist->item(1)), QString("http://h/s"));
    QCOMPARE(VSE_Playlist::itemAddress(nullptr), QString());
}

void TestPlaylist::clearForgetsEverything()
{
    auto playlist = playlistOf(numbered(4));
    playlist->setPlayMode(PlayModeRandom);
    QVERIFY(playlist->setCurrentIndex(2));
    // The clear happens in random mode with a current entry set, so any leftover state would show
    // in the steps that follow.
    playlist->clear();
    QCOMPARE(playlist->count(), 0);
    QCOMPARE(playlist->currentIndex(), -1);
    QCOMPARE(playlist->currentItem(), nullptr);
    QVERIFY(!playlist->goNext());
    auto* entry = new VSE_PlaylistItem;
    entry->setPath("/m/x.mp3");
    playlist->appendItem(entry);
    // Indexes restart at 0 after a clear, and goNext then works on the new entry alone.
    QCOMPARE(entry->index, 0);
    QVERIFY(playlist->goNext());
    QCOMPARE(playlist->currentIndex(), 0);
}

void TestPlaylist::replaceWith_data()
{
    QTest::addColumn<QStringList>("added");  // what the replacement appends
    QTest::addColumn<bool>("replaced");

    // An empty callback adds nothing, so replaceWith returns false and the old list stays.
    QTest::newRow("nothing keeps the old list") << QStringList() << false;
    QTest::newRow("entries take its place") << QStringList{"/n/a.mp3", "/n/b.mp3"} << true;
}

void TestPlaylist::replaceWith()
{
    QFETCH(QStringList, added);
    QFETCH(bool, replaced);

    auto playlist = playlistOf(numbered(3));
    playlist->setPlayMode(PlayModeRandom);
    QVERIFY(playlist->setCurrentIndex(1));
    VSE_PlaylistItem* current = playlist->currentItem();
    // The callback appends to the same playlist while replaceWith runs. The return value tells
    // whether anything was added.
    QCOMPARE(playlist->replaceWith([&] {
        for (const QString& path : added) {
            auto* entry = new VSE_PlaylistItem;
            entry->setPath(path);
            entry->kind = SourceFile;
            playlist->appendItem(entry);
        }
    }), replaced);

    // If the list was replaced, the new paths are expected, indexed from 0 upwards. Otherwise the
    // original three paths are expected.
    const QStringList expected = replaced ? added : numbered(3);
    QCOMPARE(playlist->count(), expected.size());
    for (int i = 0; i < expected.size(); ++i) {
        QCOMPARE(playlist->item(i)->path(), expected.at(i));
        QCOMPARE(playlist->item(i)->index, i);
    }
    if (replaced) {
        // After a replacement no entry is current, and goNext lands somewhere in the new entries.
        QCOMPARE(playlist->currentIndex(), -1);
        QVERIFY(playlist->goNext());
        QCOMPARE(playlist->currentIndex() >= 0 && playlist->currentIndex() < added.size(), true);
    } else {
        // Untouched: same current entry, and the random order goes on from it.
        QCOMPARE(playlist->currentItem(), current);
        QVERIFY(playlist->goNext());
        QVERIFY(playlist->currentItem() != current);
    }
}

void TestPlaylist::packedPathsCompareAndCopy_data()
{
    QTest::addColumn<QStringList>("paths");

    // The repeated "/m/a.mp3" makes indexOfAddress return the first match, 0, for the third entry
    // as well.
    QTest::newRow("Latin-1") << QStringList{"/m/a.mp3", "/m/\u00dcn\u00efc\u00f8d\u00e9.mp3", "/m/a.mp3"};
    QTest::newRow("beyond Latin-1")
        << QStringList{"/m/\u00dcn\u00efc\u00f8d\u00e9 \u266b.mp3", "/m/\u97f3\u697d.mp3",
                       "/m/\U0001d11e.mp3"};
    // One character each, the same length either way: a lookup must not mix the two packings.
    QTest::newRow("same lengths, both packings") << QStringList{"/m/\u00e9.mp3", "/m/\u266b.mp3", "/m/e.mp3"};
    QTest::newRow("address") << QStringList{"http://h/\u266b?q=\u00e9"};
    // Where the characters beyond Latin-1 fall among the runs of 16 the packing takes at once.
    QTest::newRow("beyond Latin-1 last, after a run of 16")
        << QStringList{"/m/" + QString(20, 'a') + "\u266b.mp3", "/m/" + QString(20, 'a') + "\u00ff.mp3"};
    // U+AC00, the surrogate pair and U+FFFF all have code units at or above 0x8000.
    QTest::newRow("code units with the top bit set")
        << QStringList{"/m/\uac00\U0001d11e " + QString(30, 'b') + ".mp3", "/m/" + QString(13, 'c') + "\uffff.mp3"};
}

void TestPlaylist::packedPathsCompareAndCopy()
{
    QFETCH(QStringList, paths);

    auto playlist = std::make_unique<VSE_Playlist>(nullptr);
    for (const QString& path : paths)
        QVERIFY(path.startsWith("http") ? playlist->addUrl(path) : playlist->addFile(path));
    QCOMPARE(playlist->count(), paths.size());
    std::vector<VSE_PlaylistItem> copies;
    for (int i = 0; i < paths.size(); ++i) {
        const VSE_PlaylistItem* entry = playlist->item(i);
        QCOMPARE(entry->path(), paths.at(i));
        QVERIFY(entry->pathEquals(paths.at(i)));
        // paths.indexOf also gives the first occurrence, so a duplicate path expects the index of
        // its first copy.
        QCOMPARE(playlist->indexOfAddress(paths.at(i)), paths.indexOf(paths.at(i)));
        // Near misses: one character more, one less, the last one another.
        QCOMPARE(playlist->indexOfAddress(paths.at(i) + "3"), -1);
        QCOMPARE(playlist->indexOfAddress(paths.at(i).chopped(1)), -1);
        QCOMPARE(playlist->indexOfAddress(paths.at(i).chopped(1) + "4"), -1);
        // Each copy is moved into the vector, which then must outlive the playlist.
        VSE_PlaylistItem copy = *entry;
        copies.push_back(std::move(copy));
    }
    // The copies own their paths: they outlast the playlist and its blocks.
    playlist.reset();
    for (int i = 0; i < paths.size(); ++i) {
        QCOMPARE(copies.at(i).path(), paths.at(i));
        // A copy keeps the entry's index along with its path.
        QCOMPARE(copies.at(i).index, i);
    }
    VSE_PlaylistItem assigned;
    assigned.setPath("/m/old.mp3");
    // Assigning over an entry that already holds a path must replace that path with the copy's.
    assigned = copies.front();
    QCOMPARE(assigned.path(), paths.first());
    assigned.setPath(QString());
    QCOMPARE(assigned.path(), QString());
    // An entry whose path is set to empty must compare equal to an empty string.
    QVERIFY(assigned.pathEquals(QString()));
}

void TestPlaylist::replaceWithFreesTheOldPaths()
{
    // The temporary directory holds only the saved .m3u files.
    QTemporaryDir dir;
    VSE_Playlist playlist(nullptr);
    // 2000 paths of about 120 characters each fill several blocks of path storage.
    const QStringList first = longPaths("old", 2000);
    for (const QString& path : first)
        QVERIFY(playlist.addFile(path));
    // An old entry is current when the replacement starts, and it must be gone afterwards.
    QVERIFY(playlist.setCurrentIndex(1500));

    // Twice: the second replacement drops the block that the first one shared with the old paths.
    QStringList previous = first;
    for (const char* folder : {"new", "newer"}) {
        const QStringList paths = longPaths(folder, 2000);
        QVERIFY(playlist.replaceWith([&] {
            for (const QString& path : paths) {
                QVERIFY(playlist.addFile(path));
                // A new entry current while the old ones are still there.
                if (playlist.count() == previous.size() + 10)
                    QVERIFY(playlist.setCurrentIndex(playlist.count() - 1));
            }
        }));
        QCOMPARE(playlist.count(), paths.size());
        // Even the current entry chosen inside the callback is dropped, so no entry is current
        // after replaceWith.
        QCOMPARE(playlist.currentItem(), nullptr);
        for (int i = 0; i < paths.size(); ++i)
            QCOMPARE(playlist.item(i)->path(), paths.at(i));
        // The last old path is no longer found, while the last new path is found at 1999.
        QCOMPARE(playlist.indexOfAddress(previous.last()), -1);
        QCOMPARE(playlist.indexOfAddress(paths.last()), paths.size() - 1);
        QVERIFY(playlist.setCurrentIndex(9));
        QCOMPARE(playlist.currentItem()->path(), paths.at(9));

        const QString saved = dir.filePath(QString(folder) + ".m3u");
        // Saving and reading back as M3U must give the new paths exactly, which shows the new
        // paths are intact after the old block is dropped.
        QVERIFY(playlist.save(saved, FormatM3U));
        QStringList read;
        QVERIFY(VSE_Playlist::readPlaylistFile(saved, read));
        QCOMPARE(read, paths);
        previous = paths;
    }
}

QTEST_GUILESS_MAIN(TestPlaylist)
#include "tst_vse_playlist.moc"
