// The find index on a made-up playlist of N entries: the bytes it adds per entry, and the time of
// each keystroke of typed queries (every prefix in turn, as the popup asks: 12 results).
// Usage: find-bench ENTRIES TEXT_OUT QUERY...
//   TEXT_OUT receives each entry's texts as one line, for a peer to search the same data.
// Prints "bytes_per_entry=B", then per query "query=Q keys=K total_ms=T worst_ms=W matches=M".
#include "findindex.h"

#include <QElapsedTimer>
#include <QFile>
#include <QRandomGenerator>
#include <QStringList>

#include <cstdio>

namespace {

const char* const kWords[] = {
    "love", "night", "dance", "heart", "blue", "river", "fire", "dream", "city", "light", "rain",
    "summer", "road", "angel", "shadow", "golden", "wild", "sky", "home", "ocean", "café", "mañana",
    "Straße", "über", "naïve", "señorita", "garçon", "Ærø", "Łódź", "Björk", "Beyoncé", "stone",
    "electric", "silver", "midnight", "sugar", "paper", "ghost", "velvet", "thunder", "echo",
};
constexpr int kWordCount = int(sizeof(kWords) / sizeof(kWords[0]));

QString words(QRandomGenerator& random, int count)
{
    QStringList parts;
    for (int i = 0; i < count; ++i) {
        QString word = QString::fromUtf8(kWords[random.bounded(kWordCount)]);
        if (random.bounded(3) == 0)
            word[0] = word[0].toUpper();
        parts << word;
    }
    return parts.join(QLatin1Char(' '));
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 4) {
        std::fprintf(stderr, "usage: find-bench ENTRIES TEXT_OUT QUERY...\n");
        return 2;
    }
    const int count = QString::fromLocal8Bit(argv[1]).toInt();
    QRandomGenerator random(20261217);
    FindIndex index;
    index.reset(count);
    QFile text(QString::fromLocal8Bit(argv[2]));
    if (!text.open(QIODevice::WriteOnly))
        return 1;
    for (int i = 0; i < count; ++i) {
        FindTags tags;
        tags.title = words(random, 1 + random.bounded(4));
        tags.artist = words(random, 1 + random.bounded(2));
        tags.album = words(random, 1 + random.bounded(3));
        tags.seconds = 60 + random.bounded(400);
        const QString name = QStringLiteral("%1 %2.mp3").arg(i % 20 + 1, 2, 10, QLatin1Char('0')).arg(tags.title);
        index.setName(i, name);
        index.setTags(i, tags);
        text.write((name + QLatin1Char('\t') + tags.title + QLatin1Char('\t') + tags.artist
                    + QLatin1Char('\t') + tags.album + QLatin1Char('\n')).toUtf8());
    }
    text.close();
    // As the player has it once the tags are all read.
    index.squeeze();
    std::printf("bytes_per_entry=%.1f\n", double(index.bytes()) / count);

    for (int q = 3; q < argc; ++q) {
        const QString query = QString::fromUtf8(argv[q]);
        double total = 0;
        double worst = 0;
        int matches = 0;
        // Keystrokes: each prefix in turn, then the query deleted back to its first letter.
        QStringList typed;
        for (int n = 1; n <= query.size(); ++n)
            typed << query.left(n);
        for (int n = query.size() - 1; n >= 1; --n)
            typed << query.left(n);
        for (const QString& keys : typed) {
            QElapsedTimer timer;
            timer.start();
            const QVector<int> found = index.match(keys, 12);
            const double ms = timer.nsecsElapsed() / 1e6;
            total += ms;
            worst = qMax(worst, ms);
            if (keys == query)
                matches = index.match(keys).size();
            (void)found;
        }
        std::printf("query=%s keys=%d total_ms=%.3f worst_ms=%.3f matches=%d\n", argv[q],
                    int(typed.size()), total, worst, matches);
    }
    return 0;
}
