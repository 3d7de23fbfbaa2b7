/*
 * Tests LineIO's UTF-8 line reading and writing on QBufferEx and QFileEx, and DataFile's guarded
 * access to data files. Reading is checked two ways on the same bytes: line by line with
 * readLineUtf8, and in one pass with forEachLineBytes. Both must give the same lines and leave the
 * device at its end. Writing must produce UTF-8 with an LF after each line and no BOM, and must
 * answer false on a device that refuses it. The DataFile cases set up each kind of object at one
 * path and check that reading, replacing, snapshotting and writing are all refused together, with
 * a warning, for anything that is not a regular file within its bound.
 */
#include "iodevices.h"

#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// An empty device gives an empty list. The loop ends only because each readLineUtf8 call moves the
// device forward.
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
    void dataFilesOnlyWhenRegular_data();
    void dataFilesOnlyWhenRegular();
};

void TestIODevices::readsEveryLineEnd_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QStringList>("lines");

    // Trace: CR LF ends "a" and LF CR ends "b", each counting as a single line end. The lone CR
    // ends "c", and "d" ends at the end of the data, so there are four lines.
    QTest::newRow("CR LF, LF CR, CR, no end") << QByteArray("a\r\nb\n\rc\rd") << QStringList{"a", "b", "c", "d"};
    QTest::newRow("LF LF is an empty line") << QByteArray("a\n\nb") << QStringList{"a", "", "b"};
    QTest::newRow("CR CR is an empty line") << QByteArray("a\r\rb") << QStringList{"a", "", "b"};
    // LF CR is taken as one pair, so the LF after it ends a second, empty line.
    QTest::newRow("LF CR LF: two line ends") << QByteArray("a\n\r\nb") << QStringList{"a", "", "b"};
    QTest::newRow("trailing LF adds no line") << QByteArray("a\n") << QStringList{"a"};
    // The explicit size 5 keeps the NUL and what follows it. The "b" after the NUL is dropped from
    // the line, and "c" still follows.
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
    // Each line arrives as a pointer and a byte count and is decoded with that count. The callback
    // answers true for every line.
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
    // A single CR at the very end still ends the line.
    QCOMPARE(buffer.readLineUtf8(), QStringLiteral("x"));
    QVERIFY(buffer.atEnd());
    // QCOMPARE on QString treats null and empty as equal, so this only checks that nothing more is
    // read.
    QCOMPARE(buffer.readLineUtf8(), QString());
}

void TestIODevices::writesUtf8WithLfAndNoBom_data()
{
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<QByteArray>("bytes");

    // An LF follows every line, so no lines give no bytes and one empty line gives a single LF.
    // "é" becomes C3 A9, and nothing comes before "#EXTM3U".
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
    // Both calls write to the same open file in order. The same QFileEx is then reopened
    // read-only.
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
    // The expected Qt warning must be seen here. The buffer's contents stay "kept", so nothing was
    // partly written.
    QTest::ignoreMessage(QtWarningMsg, "QIODevice::write (QBuffer): ReadOnly device");
    QCOMPARE(readOnly.writeLinesUtf8({QStringLiteral("a"), QStringLiteral("b")}), false);
    QCOMPARE(readOnly.data(), QByteArray("kept"));
}

// What stands in a data file's place, as `lstat` sees it: type, size and modification time.
QByteArray fingerprint(const QString& path)
{
    // lstat does not follow links, so for either link the fingerprint describes the link itself.
    // Comparing the fingerprint before and after proves the object was neither written nor
    // replaced.
    struct stat info {};
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0)
        return "absent";
    return QByteArray::number(info.st_mode) + ' ' + QByteArray::number(qint64(info.st_size)) + ' '
           + QByteArray::number(qint64(info.st_mtim.tv_sec)) + '.' + QByteArray::number(qint64(info.st_mtim.tv_nsec));
}

// A data file is read, and replaced, only while it is a regular file within its bound. Anything else
// is told in a warning and left as it is; and nothing here may wait (a named pipe with no writer
// would hang a plain open for ever, so a hang shows as the test's time-out).
void TestIODevices::dataFilesOnlyWhenRegular_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("warning"); // empty: the file is used

    QTest::newRow("regular file") << "file" << "";
    QTest::newRow("named pipe") << "fifo" << "is a named pipe, not a regular file";
    QTest::newRow("folder") << "folder" << "is a folder, not a regular file";
    QTest::newRow("link to /dev/zero") << "zero" << "is a device, not a regular file";
    QTest::newRow("link to nothing") << "dangling" << "is a link to nothing";
    QTest::newRow("larger than its bound") << "large" << "is larger than 1048576 bytes";
}

void TestIODevices::dataFilesOnlyWhenRegular()
{
    QFETCH(QString, kind);
    QFETCH(QString, warning);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath("state.ini");
    const QByteArray native = QFile::encodeName(path);
    const QByteArray ini = "[state]\nvolume=30\n";
    const auto write = [&](const QByteArray& bytes) {
        QFile file(path);
        return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
    };
    // One object of the row's kind is placed at the path. The oversized file is the 18-byte ini
    // followed by kMaxIniBytes '#' bytes, which puts it 18 bytes over the bound.
    if (kind == "file")
        QVERIFY(write(ini));
    else if (kind == "fifo")
        QCOMPARE(::mkfifo(native.constData(), 0600), 0);
    else if (kind == "folder")
        QVERIFY(QDir().mkdir(path));
    else if (kind == "zero")
        QCOMPARE(::symlink("/dev/zero", native.constData()), 0);
    else if (kind == "dangling")
        QCOMPARE(::symlink(QFile::encodeName(dir.filePath("gone")).constData(), native.constData()), 0);
    else if (kind == "large")
        QVERIFY(write(ini + QByteArray(DataFile::kMaxIniBytes, '#')));
    const QByteArray before = fingerprint(path);

    // Each check warns once per path and fault, however often it is asked.
    if (!warning.isEmpty())
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QRegularExpression::escape(path + " " + warning)));
    QFileEx file;
    // Opening succeeds, and the file is left open, only for the usable file. The second call
    // repeats the same path and fault.
    QCOMPARE(DataFile::openForReading(file, path, DataFile::kMaxIniBytes), warning.isEmpty());
    QCOMPARE(file.isOpen(), warning.isEmpty());
    QCOMPARE(DataFile::openForReading(file, path, DataFile::kMaxIniBytes), warning.isEmpty());
    QCOMPARE(DataFile::mayReplace(path, DataFile::kMaxIniBytes), warning.isEmpty());
    {
        // The snapshot's scope ends before the file is closed and written below. For a refused
        // path its settings are empty, so the value is a null string.
        DataFile::IniSnapshot snapshot(path);
        QCOMPARE(snapshot.settings().value("state/volume").toString(), warning.isEmpty() ? QString("30") : QString());
    }
    file.close();
    if (!warning.isEmpty()) {
        // The log is opened for writing without waiting and without writing through a link.
        if (kind != "large")
            QVERIFY(!DataFile::openForWriting(file, path));
        QCOMPARE(fingerprint(path), before);
    } else {
        // Reading back gives only "new", so opening for writing replaced all 18 bytes of the old
        // contents.
        QVERIFY(DataFile::openForWriting(file, path));
        QVERIFY(file.write("new") == 3);
        file.close();
        QFile written(path);
        QVERIFY(written.open(QIODevice::ReadOnly));
        QCOMPARE(written.readAll(), QByteArray("new"));
    }
    // Absent is no fault: nothing to read, free to be made.
    const QString absent = dir.filePath("playlist");
    // Every row also checks an absent path in the same folder: it cannot be read, yet it may be
    // replaced.
    QVERIFY(!DataFile::openForReading(file, absent, DataFile::kMaxIniBytes));
    QVERIFY(DataFile::mayReplace(absent, DataFile::kMaxIniBytes));
}

QTEST_GUILESS_MAIN(TestIODevices)
#include "tst_iodevices.moc"
