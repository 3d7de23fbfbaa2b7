// The queue of listens not yet sent, on a real file: what a full disk and the bound do to it.
#include "filesizelimit.h"
#include "scrobblequeue.h"

#include <QtTest>

class TestListenQueue : public QObject
{
    Q_OBJECT

private slots:
    void fullDiskKeepsTheOldFile();
    void boundDropsTheOldest();

private:
    static Listen listen(int number);
    static QList<Listen> loaded(const QString& path);
};

Listen TestListenQueue::listen(int number)
{
    Listen listen;
    listen.track.artist = QStringLiteral("Band");
    listen.track.title = QStringLiteral("Song %1").arg(number);
    listen.track.length = 200;
    listen.startedAt = 1700000000 + number;
    return listen;
}

QList<Listen> TestListenQueue::loaded(const QString& path)
{
    ListenQueue queue(path, QStringLiteral("test"));
    queue.load();
    return queue.head(queue.size());
}

// A file size limit makes the writes fail as a full disk does (EFBIG instead of ENOSPC; both are a
// short write): the file keeps the listens last written, whole, and the queue keeps the new one in
// memory and writes it once the disk has room.
void TestListenQueue::fullDiskKeepsTheOldFile()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath("test.queue");
    ListenQueue queue(path, QStringLiteral("test"));
    for (int i = 1; i <= 3; ++i)
        queue.append(listen(i));
    QVERIFY(queue.waitForSaved(10000));
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray before = file.readAll();
    file.close();

    FileSizeLimit full(rlim_t(before.size() + 10));
    QVERIFY(full.isSet());
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("test listen queue: cannot write"));
    queue.append(listen(4));
    const bool saved = queue.waitForSaved(10000);
    QVERIFY(full.lift());
    QVERIFY(saved);

    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray now = file.readAll();
    QVERIFY2(now == before, qPrintable(QString("%1 bytes, were %2").arg(now.size()).arg(before.size())));
    file.close();
    QCOMPARE(loaded(path).size(), 3);
    QCOMPARE(queue.size(), 4);

    queue.append(listen(5));
    QVERIFY(queue.waitForSaved(10000));
    const QList<Listen> after = loaded(path);
    QCOMPARE(after.size(), 5);
    QCOMPARE(after.last().track.title, QStringLiteral("Song 5"));
}

// Past the bound the oldest goes, said in a log line; the ones being sent stay.
void TestListenQueue::boundDropsTheOldest()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath("test.queue");
    ListenQueue queue(path, QStringLiteral("test"));
    for (int i = 0; i < ListenQueue::kMaxListens; ++i)
        queue.append(listen(i));
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("Song 2"));
    queue.append(listen(ListenQueue::kMaxListens), 2);
    QVERIFY(queue.waitForSaved(10000));
    QCOMPARE(queue.size(), ListenQueue::kMaxListens);
    const QList<Listen> kept = loaded(path);
    QCOMPARE(kept.size(), ListenQueue::kMaxListens);
    QCOMPARE(kept.value(0).track.title, QStringLiteral("Song 0"));
    QCOMPARE(kept.value(1).track.title, QStringLiteral("Song 1"));
    QCOMPARE(kept.value(2).track.title, QStringLiteral("Song 3"));
    QCOMPARE(kept.last().track.title, QStringLiteral("Song %1").arg(ListenQueue::kMaxListens));
}

QTEST_GUILESS_MAIN(TestListenQueue)
#include "tst_listenqueue.moc"
