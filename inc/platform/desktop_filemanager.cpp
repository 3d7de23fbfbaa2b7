// The file manager through the freedesktop FileManager1 interface, which the common file managers
// (Nautilus, Dolphin, Nemo, Caja, Thunar, PCManFM-Qt) implement on the session bus, and xdg-open
// for a folder.
#include "platform/desktop.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryFile>
#include <QUrl>
#include <QtDebug>

namespace Desktop {

void openFolder(const QString& folder, const std::function<void(bool, const QString&)>& done)
{
    auto* process = new QProcess(QCoreApplication::instance());
    // Error output goes to a file, not a pipe: a file manager the opener leaves running may write
    // there long after we have stopped reading, and a closed pipe would kill it.
    auto* errors = new QTemporaryFile(process);
    if (errors->open())
        process->setStandardErrorFile(errors->fileName());
    else
        process->setStandardErrorFile(QProcess::nullDevice());
    process->setStandardOutputFile(QProcess::nullDevice());
    process->setStandardInputFile(QProcess::nullDevice());
    const auto finish = [process, errors, done](bool opened, QString why) {
        if (!opened && why.isEmpty()) {
            const QStringList lines = QString::fromLocal8Bit(errors->readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
            why = lines.isEmpty() ? QStringLiteral("xdg-open ended with exit status %1").arg(process->exitCode())
                                  : lines.last().trimmed();
        }
        process->deleteLater();
        if (done)
            done(opened, why);
    };
    QObject::connect(process, &QProcess::errorOccurred, process, [process, finish](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart)
            finish(false, QStringLiteral("xdg-open cannot be started: ") + process->errorString());
    });
    QObject::connect(process, qOverload<int, QProcess::ExitStatus>(&QProcess::finished), process,
                     [finish](int code, QProcess::ExitStatus status) {
                         if (status != QProcess::NormalExit)
                             finish(false, QStringLiteral("xdg-open crashed"));
                         else
                             finish(code == 0, QString());
                     });
    // A URL, as desktops hand folders over: a path beginning with "-" is no option then.
    process->start(QStringLiteral("xdg-open"), {QUrl::fromLocalFile(folder).toString()});
}

void showFileInFileManager(const QString& filePath, const QDBusConnection& bus, const FileManagerDone& done)
{
    const QFileInfo file(filePath);
    const auto openItsFolder = [folder = file.absolutePath(), done] {
        openFolder(folder, [folder, done](bool opened, const QString& why) {
            if (!opened)
                qDebug("Could not open the folder %s: %s", qUtf8Printable(QDir::toNativeSeparators(folder)),
                       qUtf8Printable(why));
            if (done)
                done(opened ? FolderOpened : FolderNotOpened, why);
        });
    };

    if (!bus.isConnected()) {
        openItsFolder();
        return;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("/org/freedesktop/FileManager1"),
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItems"));
    // The file manager takes URIs (spaces and non-ASCII percent-encoded) and a start-up notification
    // id, which a tray menu entry does not have.
    call << QStringList{QString::fromLatin1(QUrl::fromLocalFile(file.absoluteFilePath()).toEncoded())}
         << QString();
    // Asynchronous: starting a file manager by D-Bus activation can take seconds, and the GUI thread
    // must not wait for it.
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call), QCoreApplication::instance());
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, [openItsFolder, done](QDBusPendingCallWatcher* w) {
        w->deleteLater();
        if (w->isError()) {
            qDebug("No file manager to show the file (%s); opening its folder",
                   qUtf8Printable(w->error().message()));
            openItsFolder();
        } else if (done) {
            done(FileShownSelected, QString());
        }
    });
}

void showFileInFileManager(const QString& filePath, const FileManagerDone& done)
{
    showFileInFileManager(filePath, QDBusConnection::sessionBus(), done);
}

} // namespace Desktop
