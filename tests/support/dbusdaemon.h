// A private D-Bus daemon for tests that talk over D-Bus (file manager, tray hosts).
//
// DBusDaemon starts `dbus-daemon --nofork` with a configuration of its own in a temporary folder:
// a session-type bus that anyone in this process may own names on, and with no service activation,
// so no program installed on the machine is ever started by a call to a missing name. The daemon
// dies with the test process. The destructor stops it. No QCoreApplication is needed, so it may run
// before one exists (as it must when Qt is to take it for the session bus: call
// makeSessionBus() before the application object).
//
// Failure is not fatal: isRunning() answers false and errorString() says why.
#pragma once

#include <QString>

#include <memory>

class QProcess;
class QTemporaryDir;

class DBusDaemon
{
public:
    DBusDaemon();
    ~DBusDaemon();

    DBusDaemon(const DBusDaemon&) = delete;
    DBusDaemon& operator=(const DBusDaemon&) = delete;

    bool isRunning() const;
    // The address to connect to (QDBusConnection::connectToBus), or empty when not running.
    QString address() const { return m_address; }
    QString errorString() const { return m_error; }

    // Sets DBUS_SESSION_BUS_ADDRESS of this process to this bus, or, when it is not running, to an
    // address where no bus answers: the tests never reach the desktop session's bus, and no bus is
    // launched on demand.
    void makeSessionBus() const;
    // Points DBUS_SESSION_BUS_ADDRESS where no bus answers, for tests that must not see one.
    static void hideSessionBus();

private:
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<QProcess> m_process;
    QString m_address;
    QString m_error;
};
