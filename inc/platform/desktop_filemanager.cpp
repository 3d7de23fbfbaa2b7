// The file manager through the freedesktop FileManager1 interface, which the common file managers
// (Nautilus, Dolphin, Nemo, Caja, Thunar, PCManFM-Qt) implement on the session bus.
#include "platform/desktop.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QUrl>
#include <QtDebug>

namespace Desktop {

void showFileInFileManager(const QString& filePath, const QDBusConnection& bus,
                           const std::function<void(FileManagerOutcome)>& done)
{
    const QFileInfo file(filePath);
    const auto openFolder = [folder = file.absolutePath(), done] {
        const bool opened = QDesktopServices::openUrl(QUrl::fromLocalFile(folder));
        if (!opened)
            qWarning("Could not open the folder %s", qUtf8Printable(QDir::toNativeSeparators(folder)));
        if (done)
            done(opened ? FolderOpened : FolderNotOpened);
    };

    if (!bus.isConnected()) {
        openFolder();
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
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, [openFolder, done](QDBusPendingCallWatcher* w) {
        w->deleteLater();
        if (w->isError()) {
            qDebug("No file manager to show the file (%s); opening its folder",
                   qUtf8Printable(w->error().message()));
            openFolder();
        } else if (done) {
            done(FileShownSelected);
        }
    });
}

void showFileInFileManager(const QString& filePath, const std::function<void(FileManagerOutcome)>& done)
{
    showFileInFileManager(filePath, QDBusConnection::sessionBus(), done);
}

} // namespace Desktop
