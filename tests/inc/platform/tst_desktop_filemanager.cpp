// "Show this file in the file manager" against a private D-Bus daemon started by the test, with a
// small FileManager1 service of the test's own on it, and the folder fallback caught by an xdg-open
// of the test's own (first on PATH) so that no real file manager opens.
#include "dbusdaemon.h"
#include "platform/desktop.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusContext>
#include <QDBusError>
#include <QDBusMessage>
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
    QString openedLog; // what the xdg-open of the test was asked to open, a line each
};

namespace {

QStringList readLines(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

} // namespace

void TestDesktopFileManager::initTestCase()
{
    QVERIFY(dir.isValid());
    // A bus of our own, without service activation: a file manager installed on the machine cannot
    // be started by the "no file manager" case.
    QVERIFY2(bus.isRunning(), qPrintable(bus.errorString()));
    busAddress = bus.address();

    // The desktop's opener: writes down what it was asked, and with VP_TEST_OPENER_FAILS set fails
    // as xdg-open does where it finds no method, with output of its own on both channels.
    openedLog = dir.filePath(QStringLiteral("opened"));
    const QString bin = dir.filePath(QStringLiteral("bin"));
    QVERIFY(QDir().mkpath(bin));
    QFile opener(bin + QStringLiteral("/xdg-open"));
    QVERIFY(opener.open(QIODevice::WriteOnly));
    opener.write("#!/bin/sh\necho \"$1\" >> '" + openedLog.toUtf8() + "'\n"
                 "if [ -n \"$VP_TEST_OPENER_FAILS\" ]; then\n"
                 "  echo 'gio: some chatter'\n"
                 "  echo 'gio: file:///x: no handler' >&2\n"
                 "  echo 'xdg-open: no method available for opening it' >&2\n"
                 "  exit 3\n"
                 "fi\n");
    opener.close();
    QVERIFY(opener.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    qputenv("PATH", QFile::encodeName(bin) + ':' + qgetenv("PATH"));
}

void TestDesktopFileManager::cleanupTestCase()
{
    QDBusConnection::disconnectFromBus(QStringLiteral("player"));
    QDBusConnection::disconnectFromBus(QStringLiteral("filemanager"));
    QDBusConnection::disconnectFromBus(QStringLiteral("nobus"));
}

void TestDesktopFileManager::showFile_data()
{
    QTest::addColumn<QString>("fileManager"); // none, answers, refuses; or nobus for no bus at all
    QTest::addColumn<bool>("openerFails");
    QTest::addColumn<int>("outcome");
    QTest::addColumn<QString>("why");
    QTest::newRow("no session bus") << "nobus" << false << int(Desktop::FolderOpened) << QString();
    QTest::newRow("bus without a file manager") << "none" << false << int(Desktop::FolderOpened) << QString();
    QTest::newRow("file manager shows the file") << "answers" << false << int(Desktop::FileShownSelected) << QString();
    QTest::newRow("file manager refuses") << "refuses" << false << int(Desktop::FolderOpened) << QString();
    // The opener's last error line says why; its exit status is what tells the failure.
    QTest::newRow("no file manager, and the opener fails")
        << "none" << true << int(Desktop::FolderNotOpened)
        << "xdg-open: no method available for opening it";
}

void TestDesktopFileManager::showFile()
{
    QFETCH(QString, fileManager);
    QFETCH(bool, openerFails);
    QFETCH(int, outcome);
    QFETCH(QString, why);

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

    QFile::remove(openedLog);
    if (openerFails)
        qputenv("VP_TEST_OPENER_FAILS", "1");
    else
        qunsetenv("VP_TEST_OPENER_FAILS");
    int result = -1;
    QString reason;
    Desktop::showFileInFileManager(path, playerBus, [&](Desktop::FileManagerOutcome o, const QString& w) {
        result = o;
        reason = w;
    });
    QTRY_VERIFY_WITH_TIMEOUT(result != -1, 10000);
    QCOMPARE(result, outcome);
    QCOMPARE(reason, why);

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
    if (outcome == Desktop::FileShownSelected)
        QVERIFY(readLines(openedLog).isEmpty());
    else
        QCOMPARE(readLines(openedLog), QStringList{QUrl::fromLocalFile(folder).toString()});

    serviceBus.unregisterService(QStringLiteral("org.freedesktop.FileManager1"));
    serviceBus.unregisterObject(QStringLiteral("/org/freedesktop/FileManager1"));
}

QTEST_MAIN(TestDesktopFileManager)
#include "tst_desktop_filemanager.moc"
