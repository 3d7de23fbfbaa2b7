// "Show this file in the file manager" against a private D-Bus daemon started by the test, with a
// small FileManager1 service of the test's own on it, and the folder fallback caught by a URL handler
// so that no real file manager opens.
#include "dbusdaemon.h"
#include "platform/desktop.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusContext>
#include <QDBusError>
#include <QDBusMessage>
#include <QDesktopServices>
#include <QFile>
#include <QTemporaryDir>
#include <QUrl>
#include <QtTest>

namespace {

// The file manager's side of org.freedesktop.FileManager1, as far as ShowItems goes.
class FakeFileManager : public QObject, protected QDBusContext
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.FileManager1")

public:
    QList<QStringList> shownItems;
    QStringList startupIds;
    bool refuse = false;

public slots:
    void ShowItems(const QStringList& uris, const QString& startupId)
    {
        shownItems.append(uris);
        startupIds.append(startupId);
        if (refuse)
            sendErrorReply(QDBusError::Failed, QStringLiteral("cannot show that"));
    }
};

// Stands in for the desktop's URL opener.
class OpenedUrls : public QObject
{
    Q_OBJECT

public:
    QList<QUrl> urls;

public slots:
    void open(const QUrl& url) { urls.append(url); }
};

} // namespace

class TestDesktopFileManager : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void showFile_data();
    void showFile();

private:
    QTemporaryDir dir;
    DBusDaemon bus;
    QString busAddress;
    OpenedUrls opened;
};

void TestDesktopFileManager::initTestCase()
{
    QVERIFY(dir.isValid());
    // A bus of our own, without service activation: a file manager installed on the machine cannot
    // be started by the "no file manager" case.
    QVERIFY2(bus.isRunning(), qPrintable(bus.errorString()));
    busAddress = bus.address();

    QDesktopServices::setUrlHandler(QStringLiteral("file"), &opened, "open");
}

void TestDesktopFileManager::cleanupTestCase()
{
    QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
    QDBusConnection::disconnectFromBus(QStringLiteral("player"));
    QDBusConnection::disconnectFromBus(QStringLiteral("filemanager"));
    QDBusConnection::disconnectFromBus(QStringLiteral("nobus"));
}

void TestDesktopFileManager::showFile_data()
{
    QTest::addColumn<QString>("fileManager"); // none, answers, refuses; or nobus for no bus at all
    QTest::addColumn<int>("outcome");
    QTest::newRow("no session bus") << "nobus" << int(Desktop::FolderOpened);
    QTest::newRow("bus without a file manager") << "none" << int(Desktop::FolderOpened);
    QTest::newRow("file manager shows the file") << "answers" << int(Desktop::FileShownSelected);
    QTest::newRow("file manager refuses") << "refuses" << int(Desktop::FolderOpened);
}

void TestDesktopFileManager::showFile()
{
    QFETCH(QString, fileManager);
    QFETCH(int, outcome);

    // Characters a naive "file://" + path would get wrong: a space, '#', a non-ASCII letter.
    const QString folder = dir.filePath(QStringLiteral("Música/Live #2"));
    QVERIFY(QDir().mkpath(folder));
    const QString path = folder + QStringLiteral("/01 Intro.mp3");
    QFile audio(path);
    QVERIFY(audio.open(QIODevice::WriteOnly));
    audio.close();

    FakeFileManager service;
    service.refuse = fileManager == QLatin1String("refuses");
    QDBusConnection serviceBus = QDBusConnection::connectToBus(busAddress, QStringLiteral("filemanager"));
    QVERIFY(serviceBus.isConnected());
    if (fileManager == QLatin1String("answers") || fileManager == QLatin1String("refuses")) {
        QVERIFY(serviceBus.registerObject(QStringLiteral("/org/freedesktop/FileManager1"), &service,
                                          QDBusConnection::ExportAllSlots));
        QVERIFY(serviceBus.registerService(QStringLiteral("org.freedesktop.FileManager1")));
    }

    const QDBusConnection playerBus = fileManager == QLatin1String("nobus")
        ? QDBusConnection::connectToBus(QStringLiteral("unix:path=%1").arg(dir.filePath(QStringLiteral("no-bus"))),
                                        QStringLiteral("nobus"))
        : QDBusConnection::connectToBus(busAddress, QStringLiteral("player"));
    QCOMPARE(playerBus.isConnected(), fileManager != QLatin1String("nobus"));

    opened.urls.clear();
    int result = -1;
    Desktop::showFileInFileManager(path, playerBus, [&result](Desktop::FileManagerOutcome o) { result = o; });
    QTRY_VERIFY_WITH_TIMEOUT(result != -1, 10000);
    QCOMPARE(result, outcome);

    if (fileManager == QLatin1String("answers") || fileManager == QLatin1String("refuses")) {
        QCOMPARE(service.shownItems.size(), 1);
        QCOMPARE(service.shownItems.first().size(), 1);
        const QString uri = service.shownItems.first().first();
        QVERIFY2(uri.startsWith(QLatin1String("file:///"))
                     && uri.endsWith(QLatin1String("/M%C3%BAsica/Live%20%232/01%20Intro.mp3")),
                 qPrintable(uri));
        QCOMPARE(QUrl(uri).toLocalFile(), path);
        QCOMPARE(service.startupIds, QStringList{QString()});
    }
    if (outcome == Desktop::FolderOpened)
        QCOMPARE(opened.urls, QList<QUrl>{QUrl::fromLocalFile(folder)});
    else
        QVERIFY(opened.urls.isEmpty());

    serviceBus.unregisterService(QStringLiteral("org.freedesktop.FileManager1"));
    serviceBus.unregisterObject(QStringLiteral("/org/freedesktop/FileManager1"));
}

QTEST_MAIN(TestDesktopFileManager)
#include "tst_desktop_filemanager.moc"
