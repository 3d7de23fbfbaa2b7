// A real desktop portal with global shortcuts for tests: xdg-desktop-portal with KDE's backend
// (xdg-desktop-portal-kde) and the shortcut daemon behind it (kglobalaccel5), on a bus of the test's
// own (DBusDaemon) and the display this process uses (start an XvfbServer first).
//
// The programs are the ones the machine's D-Bus service files name, each started here in the order
// the next one needs it (the test bus activates nothing), with XDG_CURRENT_DESKTOP=KDE so that the
// portal picks the KDE backend, and a private HOME and XDG_RUNTIME_DIR of their own. They die with
// the test process; the destructor stops them.
//
// GUI thread, after the QApplication exists. Failure is not fatal: start() answers false and
// errorString() says why (a program missing, or not on the bus in time).
#pragma once

#include "privatehome.h"

#include <QDBusConnection>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

class DesktopPortal
{
public:
    static constexpr int kTimeoutMs = 30000;

    explicit DesktopPortal(const QString& busAddress);
    ~DesktopPortal();

    DesktopPortal(const DesktopPortal&) = delete;
    DesktopPortal& operator=(const DesktopPortal&) = delete;

    bool start();
    QString errorString() const { return m_error; }

    // The shortcut ids the shortcut daemon holds for a component (KDE's portal names it after the
    // session token); empty while the component does not exist.
    QStringList shortcutNames(const QString& component) const;
    // Presses the shortcut as the daemon does when its key is pressed; false when the daemon
    // refused the call.
    bool invokeShortcut(const QString& component, const QString& shortcutId) const;

private:
    // Starts the program of the service file for `serviceName` and waits until it owns that name.
    bool startService(const QString& serviceName);

    QString m_address;
    QDBusConnection m_bus;
    PrivateHome m_home;
    std::vector<std::unique_ptr<QProcess>> m_processes;
    QString m_error;
};
