// The cover cache and the pictures beside audio files, on real folders in a temporary place.
#include "soundengine/vse_covers.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QDateTime>
#include <QImage>
#include <QTemporaryDir>
#include <QtTest>

#include <functional>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// A PNG of `size` pixels in `color`, as files carry them.
QByteArray png(const QSize& size, QRgb color)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(color);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// A picture of exactly `bytes` bytes with a PNG signature, different for each `seed`.
QByteArray sized(int bytes, char seed)
{
    return QByteArray("\x89PNG\r\n\x1A\n", 8) + QByteArray(bytes - 8, seed);
}

QStringList filesIn(const QString& folder)
{
    return QDir(folder).entryList(QDir::Files, QDir::Name);
}

qint64 bytesIn(const QString& folder)
{
    qint64 total = 0;
    for (const QFileInfo& file : QDir(folder).entryInfoList(QDir::Files))
        total += file.size();
    return total;
}

} // namespace

class TestVseCovers : public QObject
{
    Q_OBJECT

private slots:
    void imageExtension_data();
    void imageExtension();
    void onePictureOneFile();
    void cacheStaysUnderItsBound();
    void unwritableFolder();
    void linkedFolderIsLeftAlone();
    void linksInTheCacheAreNotFollowed_data();
    void linksInTheCacheAreNotFollowed();
    void trimSparesForeignFiles();
    void besideFile_data();
    void besideFile();
};

void TestVseCovers::imageExtension_data()
{
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<QString>("mime");
    QTest::addColumn<QString>("extension");

    QTest::newRow("png declared as jpeg: the bytes win") << png({4, 4}, 0xff0000) << "image/jpeg" << "png";
    QTest::newRow("jpeg without a type") << QByteArray("\xFF\xD8\xFF\xE0rest", 8) << "" << "jpg";
    QTest::newRow("gif") << QByteArray("GIF89a....") << "" << "gif";
    QTest::newRow("webp") << QByteArray("RIFF\x10\0\0\0WEBPVP8 ", 16) << "" << "webp";
    QTest::newRow("unknown bytes, image type") << QByteArray("????") << "IMAGE/PNG" << "png";
    QTest::newRow("id3 link to a picture elsewhere") << QByteArray("http://example.com/a.jpg") << "-->" << "";
    QTest::newRow("text") << QByteArray("hello") << "text/plain" << "";
}

void TestVseCovers::imageExtension()
{
    QFETCH(QByteArray, data);
    QFETCH(QString, mime);
    QFETCH(QString, extension);
    QCOMPARE(VSE_Covers::imageExtension(data, mime), extension);
}

void TestVseCovers::onePictureOneFile()
{
    QTemporaryDir dir;
    const QString folder = dir.filePath("cache/velmorplayer/covers"); // made on the first write
    const QByteArray red = png({8, 8}, 0xff0000), blue = png({8, 8}, 0x0000ff);

    const QString first = VSE_Covers::store(red, "image/png", folder);
    QCOMPARE(first, folder + "/" + QCryptographicHash::hash(red, QCryptographicHash::Sha1).toHex() + ".png");
    QFile file(first);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), red);
    // What the user listens to is nobody else's business.
    QCOMPARE(int(file.permissions()), int(QFileDevice::ReadOwner | QFileDevice::WriteOwner
                                                   | QFileDevice::ReadUser | QFileDevice::WriteUser));
    QCOMPARE(int(QFile::permissions(folder)),
             int(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner | QFileDevice::ReadUser
                 | QFileDevice::WriteUser | QFileDevice::ExeUser));
    // The same picture again (another track of the album) is the same file.
    QCOMPARE(VSE_Covers::store(red, "image/png", folder), first);
    const QString second = VSE_Covers::store(blue, "image/png", folder);
    QVERIFY(second != first && !second.isEmpty());
    // No image: nothing written.
    QCOMPARE(VSE_Covers::store("not a picture", "text/plain", folder), QString());
    QCOMPARE(filesIn(folder).size(), 2);
    // Atomic writes leave no temporary files behind.
    QCOMPARE(QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot).size(), 2);
}

void TestVseCovers::cacheStaysUnderItsBound()
{
    QTemporaryDir dir;
    const QString folder = dir.path();
    const qint64 bound = 10000;
    QVector<QByteArray> pictures;
    for (char seed = 'a'; seed <= 'e'; ++seed)
        pictures.append(sized(3000, seed));
    // Each write a second after the one before, however fast the test runs.
    const QDateTime start = QDateTime::currentDateTimeUtc().addSecs(-3600);
    int writes = 0;
    QHash<int, QString> paths;
    const auto store = [&](int index) {
        const QString path = VSE_Covers::store(pictures[index], "image/png", folder, bound);
        QFile file(path);
        if (path.isEmpty() || !file.open(QIODevice::ReadWrite)
            || !file.setFileTime(start.addSecs(++writes), QFileDevice::FileModificationTime))
            return false;
        paths[index] = QFileInfo(path).fileName();
        return bytesIn(folder) <= bound && QFile::exists(path);
    };
    const auto kept = [&](std::initializer_list<int> indices) {
        QStringList names;
        for (int index : indices)
            names << paths[index];
        names.sort();
        return names;
    };

    QVERIFY(store(0) && store(1) && store(2));
    QCOMPARE(filesIn(folder), kept({0, 1, 2}));
    // Past the bound: the oldest goes.
    QVERIFY(store(3));
    QCOMPARE(filesIn(folder), kept({1, 2, 3}));
    // A picture shown again is young again (its time is "now", after every test time above).
    QCOMPARE(VSE_Covers::store(pictures[1], "image/png", folder, bound), folder + "/" + paths[1]);
    QVERIFY(store(4));
    QCOMPARE(filesIn(folder), kept({1, 3, 4}));
    // A single picture larger than the bound is still stored: it is what is playing.
    const QString big = VSE_Covers::store(sized(12000, 'z'), "image/png", folder, bound);
    QVERIFY(QFile::exists(big));
    QCOMPARE(filesIn(folder), QStringList{QFileInfo(big).fileName()});
}

void TestVseCovers::unwritableFolder()
{
    QTemporaryFile notAFolder;
    QVERIFY(notAFolder.open());
    QCOMPARE(VSE_Covers::store(png({2, 2}, 0), "image/png", notAFolder.fileName() + "/covers"), QString());
    QCOMPARE(VSE_Covers::store(png({2, 2}, 0), "image/png", QString()), QString());
}

// The warnings of `run`, counted.
int warningsDuring(const std::function<void()>& run)
{
    static int count;
    count = 0;
    const QtMessageHandler previous = qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString&) {
        if (type == QtWarningMsg)
            ++count;
    });
    run();
    qInstallMessageHandler(previous);
    return count;
}

mode_t modeOf(const QString& path)
{
    struct stat info {};
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0 ? info.st_mode : 0;
}

// ~/.cache/velmorplayer/covers as a link to a folder of the user's own: the cache is off for the
// run (one warning), and the folder keeps its files and its mode.
void TestVseCovers::linkedFolderIsLeftAlone()
{
    QTemporaryDir dir;
    const QString own = dir.filePath("photos");
    QVERIFY(QDir().mkpath(own));
    QVERIFY(QFile::setPermissions(own, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner
                                           | QFileDevice::ReadGroup | QFileDevice::ExeGroup | QFileDevice::ReadOther
                                           | QFileDevice::ExeOther));
    QDateTime old = QDateTime::currentDateTimeUtc().addDays(-100);
    for (const char* name : {"a.jpg", "b.jpg"}) {
        QFile file(own + "/" + name);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(QByteArray(40000, 'p'));
        QVERIFY(file.setFileTime(old, QFileDevice::FileModificationTime));
    }
    const QString folder = dir.filePath("covers");
    QVERIFY(QFile::link(own, folder));
    const mode_t mode = modeOf(own);

    const int warnings = warningsDuring([&] {
        // A tiny bound: a trim would have taken the user's files first.
        QCOMPARE(VSE_Covers::store(png({4, 4}, 0xff0000), "image/png", folder, 100), QString());
        QCOMPARE(VSE_Covers::store(png({4, 4}, 0x00ff00), "image/png", folder, 100), QString());
    });
    QCOMPARE(warnings, 1);
    QCOMPARE(filesIn(own), (QStringList{"a.jpg", "b.jpg"}));
    QCOMPARE(modeOf(own), mode);
}

void TestVseCovers::linksInTheCacheAreNotFollowed_data()
{
    QTest::addColumn<bool>("sameSize"); // the link's target as large as the picture (read as cached)

    QTest::newRow("target of another size") << false;
    QTest::newRow("target of the picture's size") << true;
}

// A link planted under a picture's name: the picture is written in its place, its target (a file of
// the user's, mode 0644) keeps its bytes, its mode and its time.
void TestVseCovers::linksInTheCacheAreNotFollowed()
{
    QFETCH(bool, sameSize);

    QTemporaryDir dir;
    const QString folder = dir.filePath("covers");
    QVERIFY(QDir().mkdir(folder));
    const QByteArray picture = png({8, 8}, 0x123456);
    const QString name = QCryptographicHash::hash(picture, QCryptographicHash::Sha1).toHex() + ".png";
    const QString target = dir.filePath("notes.txt");
    const QByteArray notes = sameSize ? QByteArray(picture.size(), 'n') : QByteArray("my notes\n");
    {
        QFile file(target);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(notes);
        QVERIFY(file.setFileTime(QDateTime::currentDateTimeUtc().addDays(-10), QFileDevice::FileModificationTime));
    }
    QVERIFY(QFile::setPermissions(target, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadUser
                                              | QFileDevice::WriteUser | QFileDevice::ReadGroup | QFileDevice::ReadOther));
    QVERIFY(QFile::link(target, folder + "/" + name));
    const mode_t mode = modeOf(target);
    const QDateTime modified = QFileInfo(target).lastModified();

    const QString path = VSE_Covers::store(picture, "image/png", folder);
    QCOMPARE(path, folder + "/" + name);
    QVERIFY(S_ISREG(modeOf(path)));
    QFile stored(path);
    QVERIFY(stored.open(QIODevice::ReadOnly));
    QCOMPARE(stored.readAll(), picture);
    QFile file(target);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), notes);
    QCOMPARE(modeOf(target), mode);
    QCOMPARE(QFileInfo(target).lastModified(), modified);
}

// Files of others' in the cache folder neither count towards its bound nor go when it is trimmed.
void TestVseCovers::trimSparesForeignFiles()
{
    QTemporaryDir dir;
    const QString folder = dir.path();
    const QDateTime old = QDateTime::currentDateTimeUtc().addDays(-100);
    const QStringList foreign = {"README", "cover.jpg", QString(40, 'a') + ".txt", QString(40, 'A') + ".png",
                                 QString(39, 'b') + ".png"};
    for (const QString& name : foreign) {
        QFile file(dir.filePath(name));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(QByteArray(5000, 'f'));
        QVERIFY(file.setFileTime(old, QFileDevice::FileModificationTime));
    }
    const QString first = VSE_Covers::store(sized(3000, 'a'), "image/png", folder, 5000);
    QVERIFY(!first.isEmpty());
    QFile firstFile(first);
    QVERIFY(firstFile.open(QIODevice::ReadWrite));
    QVERIFY(firstFile.setFileTime(old.addDays(1), QFileDevice::FileModificationTime));
    firstFile.close();
    const QString second = VSE_Covers::store(sized(3000, 'b'), "image/png", folder, 5000);
    QVERIFY(!second.isEmpty());
    // Ours: the older picture went for the newer; the others' stay, though older and larger.
    QVERIFY(!QFile::exists(first));
    QVERIFY(QFile::exists(second));
    for (const QString& name : foreign)
        QVERIFY2(QFile::exists(dir.filePath(name)), qPrintable(name));
}

void TestVseCovers::besideFile_data()
{
    QTest::addColumn<QStringList>("files"); // beside the audio file a.mp3
    QTest::addColumn<QString>("cover");     // empty: none

    QTest::newRow("cover.jpg") << QStringList{"a.mp3", "cover.jpg"} << "cover.jpg";
    QTest::newRow("any case") << QStringList{"a.mp3", "Folder.JPEG"} << "Folder.JPEG";
    QTest::newRow("cover before folder before front")
        << QStringList{"a.mp3", "front.png", "folder.jpg", "cover.webp"} << "cover.webp";
    QTest::newRow("front alone") << QStringList{"a.mp3", "front.png"} << "front.png";
    QTest::newRow("other names and types") << QStringList{"a.mp3", "albumart.jpg", "cover.txt", "cover.gif"} << "";
    QTest::newRow("a folder named like a cover") << QStringList{"a.mp3", "cover.jpg/"} << "";
}

void TestVseCovers::besideFile()
{
    QFETCH(QStringList, files);
    QFETCH(QString, cover);
    QTemporaryDir dir;
    for (const QString& name : files) {
        if (name.endsWith('/')) {
            QVERIFY(QDir(dir.path()).mkdir(name.chopped(1)));
            continue;
        }
        QFile file(dir.filePath(name));
        QVERIFY(file.open(QIODevice::WriteOnly));
    }
    QCOMPARE(VSE_Covers::besideFile(dir.filePath("a.mp3")), cover.isEmpty() ? QString() : dir.filePath(cover));
}

QTEST_GUILESS_MAIN(TestVseCovers)
#include "tst_vse_covers.moc"
