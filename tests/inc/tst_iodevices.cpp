#include "iodevices.h"

#include <QTemporaryDir>
#include <QtTest>

namespace {

QStringList readAllLines(QIODevice& device)
{
    QStringList lines;
    while (!device.atEnd())
        lines << LineIO::readLineUtf8(device);
    return lines;
}

} // namespace

class TestIODevices : public QObject
{
    Q_OBJECT

private slots:
    void readsEveryLineEnd_data();
    void readsEveryLineEnd();
    void readingPastTheEndAnswersEmpty();
    void writesUtf8WithLfAndNoBom_data();
    void writesUtf8WithLfAndNoBom();
    void fileAndBufferShareTheOperations();
    void failedWriteAnswersFalse();
};

void TestIODevices::readsEveryLineEnd_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QStringList>("lines");

    QTest::newRow("CR LF, LF CR, CR, no end") << QByteArray("a\r\nb\n\rc\rd") << QStringList{"a", "b", "c", "d"};
    QTest::newRow("LF LF is an empty line") << QByteArray("a\n\nb") << QStringList{"a", "", "b"};
    QTest::newRow("CR CR is an empty line") << QByteArray("a\r\rb") << QStringList{"a", "", "b"};
    QTest::newRow("LF CR LF: two line ends") << QByteArray("a\n\r\nb") << QStringList{"a", "", "b"};
    QTest::newRow("trailing LF adds no line") << QByteArray("a\n") << QStringList{"a"};
    QTest::newRow("NUL cuts the line") << QByteArray("a\0b\nc", 5) << QStringList{"a", "c"};
    QTest::newRow("UTF-8") << QByteArray("K\xc3\xa4se\n\xe2\x99\xab") << QStringList{"K\u00e4se", "\u266b"};
    QTest::newRow("invalid UTF-8 becomes replacement") << QByteArray("a\xff") << QStringList{"a\ufffd"};
    QTest::newRow("empty") << QByteArray() << QStringList{};
    // Reading looks ahead in blocks; lines and line ends across a block's end read the same.
    for (const int length : {511, 512, 513, 1500, 65535, 65536, 65537}) {
        const QByteArray line(length, 'x');
        QTest::addRow("line of %d bytes, CR LF", length) << line + "\r\n" + line + "\r\nz" << QStringList{line, line, "z"};
        QTest::addRow("line of %d bytes, no end", length) << "a\n" + line << QStringList{"a", line};
        QTest::addRow("line of %d bytes, NUL at its end", length) << line + '\0' + "y\nz" << QStringList{line, "z"};
    }
}

void TestIODevices::readsEveryLineEnd()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QStringList, lines);

    QBufferEx buffer;
    buffer.setData(bytes);
    QVERIFY(buffer.open(QIODevice::ReadOnly));
    QCOMPARE(readAllLines(buffer), lines);
    QVERIFY(buffer.atEnd());

    // The same lines as bytes, all at once.
    QBufferEx again;
    again.setData(bytes);
    QVERIFY(again.open(QIODevice::ReadOnly));
    QStringList taken;
    LineIO::forEachLineBytes(again, [&taken](const char* line, int size) {
        taken << QString::fromUtf8(line, size);
        return true;
    });
    QCOMPARE(taken, lines);
    QVERIFY(again.atEnd());
}

void TestIODevices::readingPastTheEndAnswersEmpty()
{
    QBufferEx buffer;
    buffer.setData("x\r");
    QVERIFY(buffer.open(QIODevice::ReadOnly));
    QCOMPARE(buffer.readLineUtf8(), QStringLiteral("x"));
    QVERIFY(buffer.atEnd());
    QCOMPARE(buffer.readLineUtf8(), QString());
}

void TestIODevices::writesUtf8WithLfAndNoBom_data()
{
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<QByteArray>("bytes");

    QTest::newRow("empty list writes nothing") << QStringList{} << QByteArray();
    QTest::newRow("empty string is one LF") << QStringList{""} << QByteArray("\n");
    QTest::newRow("UTF-8 lines") << QStringList{"#EXTM3U", "Caf\u00e9.mp3"} << QByteArray("#EXTM3U\nCaf\xc3\xa9.mp3\n");
}

void TestIODevices::writesUtf8WithLfAndNoBom()
{
    QFETCH(QStringList, lines);
    QFETCH(QByteArray, bytes);

    QBufferEx buffer;
    QVERIFY(buffer.open(QIODevice::WriteOnly));
    QVERIFY(buffer.writeLinesUtf8(lines));
    QCOMPARE(buffer.data(), bytes);
}

void TestIODevices::fileAndBufferShareTheOperations()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QFileEx file;
    file.setFileName(dir.filePath("lines.txt"));
    QVERIFY(file.open(QIODevice::WriteOnly));
    QVERIFY(file.writeLineUtf8(QStringLiteral("first")));
    QVERIFY(file.writeLinesUtf8({QStringLiteral("second"), QStringLiteral("\u00fcml")}));
    file.close();

    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(readAllLines(file), (QStringList{"first", "second", "\u00fcml"}));
}

void TestIODevices::failedWriteAnswersFalse()
{
    QBufferEx readOnly;
    readOnly.setData("kept");
    QVERIFY(readOnly.open(QIODevice::ReadOnly));
    QTest::ignoreMessage(QtWarningMsg, "QIODevice::write (QBuffer): ReadOnly device");
    QCOMPARE(readOnly.writeLinesUtf8({QStringLiteral("a"), QStringLiteral("b")}), false);
    QCOMPARE(readOnly.data(), QByteArray("kept"));
}

QTEST_GUILESS_MAIN(TestIODevices)
#include "tst_iodevices.moc"
