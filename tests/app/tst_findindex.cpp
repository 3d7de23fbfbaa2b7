// The match index of the find popup and "--find": which entries a query finds, case and accents
// ignored, every word required, and what narrowing a query keeps.
#include "findindex.h"

#include <QtTest>

namespace {

struct Fixture {
    QString name;
    QString title;
    QString artist;
    QString album;
};

// A small playlist whose texts hold the faults: accents, ß, case, words in different fields.
const Fixture kEntries[] = {
    {"01 Crazy in Love.mp3", "Crazy in Love", "Beyoncé", "Dangerously in Love"},       // 0
    {"Straßenbahn.ogg", "", "", ""},                                                     // 1
    {"track02.flac", "Ærø Ølstue", "Sigur Rós", "Takk…"},                                // 2
    {"radio", "", "", ""},                                                               // 3
    {"SHOUTING.WAV", "Łódź Nights", "KRAFTWERK", "Mix"},                                 // 4
    {"love-letter.mp3", "Letter", "Other Artist", ""},                                   // 5
};

FindIndex makeIndex()
{
    FindIndex index;
    index.reset(int(std::size(kEntries)));
    for (int i = 0; i < int(std::size(kEntries)); ++i) {
        index.setName(i, kEntries[i].name);
        if (!kEntries[i].title.isEmpty())
            index.setTags(i, {kEntries[i].title, kEntries[i].artist, kEntries[i].album, 180});
    }
    return index;
}

} // namespace

class TestFindIndex : public QObject
{
    Q_OBJECT

private slots:
    void match_data();
    void match();
    void narrowingAndWidening();
    void tagsArriveLater();
    void readBack();
};

void TestFindIndex::match_data()
{
    QTest::addColumn<QString>("query");
    QTest::addColumn<QVector<int>>("expected");
    QTest::newRow("title, other case") << "CRAZY" << QVector<int>{0};
    QTest::newRow("artist without accent") << "beyonce" << QVector<int>{0};
    QTest::newRow("accent typed, plain text") << "lóve" << QVector<int>{0, 5};
    QTest::newRow("every word, two fields") << "love beyonce" << QVector<int>{0};
    QTest::newRow("one word missing") << "love kraftwerk" << QVector<int>{};
    QTest::newRow("album") << "dangerously" << QVector<int>{0};
    QTest::newRow("file name") << "strassenbahn" << QVector<int>{1};
    QTest::newRow("sharp s typed") << "straß" << QVector<int>{1};
    QTest::newRow("letters that do not decompose") << "aero olstue" << QVector<int>{2};
    QTest::newRow("stroke l") << "lodz" << QVector<int>{4};
    QTest::newRow("upper-case name") << "shouting" << QVector<int>{4};
    QTest::newRow("extension") << ".wav" << QVector<int>{4};
    QTest::newRow("no word spans two fields") << "lovebeyonce" << QVector<int>{};
    QTest::newRow("no word spans title and artist") << "nightskraft" << QVector<int>{};
    QTest::newRow("spaces only") << "   " << QVector<int>{};
    QTest::newRow("every entry once") << "o" << QVector<int>{0, 1, 2, 3, 4, 5};
}

void TestFindIndex::match()
{
    QFETCH(QString, query);
    QFETCH(QVector<int>, expected);
    const FindIndex index = makeIndex();
    QCOMPARE(index.match(query), expected);
    QCOMPARE(index.match(query, 1), expected.mid(0, 1));
}

void TestFindIndex::narrowingAndWidening()
{
    // Each step's answer must be what a fresh index answers, whichever query came before and
    // however few results it asked for (a short answer stops its scan early).
    const FindIndex index = makeIndex();
    const QStringList steps = {"l", "lo", "lov", "love", "love l", "love le", "love", "lo", "o", "rós", "ro", "o", "ol", "r"};
    int limit = 1;
    for (const QString& query : steps) {
        QCOMPARE(index.match(query, limit), makeIndex().match(query).mid(0, limit < 0 ? 99 : limit));
        limit = limit == 1 ? -1 : limit == -1 ? 2 : 1;
    }
}

void TestFindIndex::tagsArriveLater()
{
    FindIndex index = makeIndex();
    QCOMPARE(index.match("radio"), QVector<int>{3});
    QCOMPARE(index.match("nirvana"), QVector<int>{});
    QVERIFY(!index.hasTags(3));
    index.setTags(3, {"Smells Like Teen Spirit", "Nirvana", "Nevermind", -1});
    QVERIFY(index.hasTags(3));
    QCOMPARE(index.match("nirvana"), QVector<int>{3});
    // A narrower query after new tags must not go by the old matches.
    QCOMPARE(index.match("nirvana teen"), QVector<int>{3});
}

void TestFindIndex::readBack()
{
    const FindIndex index = makeIndex();
    const FindTags tags = index.tags(2);
    QCOMPARE(tags.title, QStringLiteral("Ærø Ølstue"));
    QCOMPARE(tags.artist, QStringLiteral("Sigur Rós"));
    QCOMPARE(tags.album, QStringLiteral("Takk…"));
    QCOMPARE(tags.seconds, 180.0);
    QCOMPARE(index.tags(1).title, QString());
    QCOMPARE(index.tags(99).title, QString());
}

QTEST_GUILESS_MAIN(TestFindIndex)
#include "tst_findindex.moc"
