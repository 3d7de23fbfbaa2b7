/*
 * Runs KDE desktop services on a given private bus: the global accelerator daemon, the permission
 * store, the KDE portal backend and the desktop portal. start launches them one by one from their
 * installed D-Bus service files, with home, config, data and runtime folders taken from m_home. It
 * waits until each owns its name before starting the next. shortcutNames and invokeShortcut then
 * call kglobalaccel's component interface on that bus, and the destructor stops the services in
 * reverse order.
 */
#include "desktopportal.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusReply>
#include <QFile>
#include <QSettings>
#include <QtTest>

#include <csignal>
#include <sys/prctl.h>

namespace {

// Ties a program's life to ours: a crashed test leaves none of the desktop behind.
class ServiceProcess : public QProcess
{
protected:
    // Each service gets SIGTERM when the test process dies.
    void setupChildProcess() override { ::prctl(PR_SET_PDEATHSIG, SIGTERM); }
};

// The program a D-Bus service file starts for `serviceName`; empty when there is none.
QString serviceProgram(const QString& serviceName)
{
    // Only the system service folder is read. The Exec value in the "D-BUS Service" group is split
    // on spaces and only its first word is kept, so any arguments in the file are dropped.
    const QString path = QStringLiteral("/usr/share/dbus-1/services/%1.service").arg(serviceName);
    if (!QFile::exists(path))
        return QString();
    QSettings file(path, QSettings::IniFormat);
    return file.value(QStringLiteral("D-BUS Service/Exec")).toString().split(QLatin1Char(' ')).value(0);
}

QString componentPath(const QString& component)
{
    return QStringLiteral("/component/") + component;
}

} // namespace

// Naming the connection after the address gives each bus its own connection, and Qt returns the
// existing connection when the name is already in use.
DesktopPortal::DesktopPortal(const QString& busAddress)
    : m_address(busAddress)
    , m_bus(QDBusConnection::connectToBus(busAddress, QStringLiteral("desktop-portal-") + busAddress))
{
}

DesktopPortal::~DesktopPortal()
{
    // The portal first, the daemon it talks to last.
    for (auto it = m_processes.rbegin(); it != m_processes.rend(); ++it) {
        (*it)->terminate();
        // Each process gets five seconds to end after SIGTERM before it is killed.
        if (!(*it)->waitForFinished(5000))
            (*it)->kill();
    }
    // Removes the named connection from Qt's list of connections.
    QDBusConnection::disconnectFromBus(m_bus.name());
}

bool DesktopPortal::start()
{
    if (!m_bus.isConnected()) {
        m_error = QStringLiteral("no bus at %1").arg(m_address);
        return false;
    }
    if (!m_home.isValid()) {
        m_error = m_home.errorString();
        return false;
    }
    // The first failure stops the loop with m_error set. Services already started stay in
    // m_processes, so the destructor still stops them.
    for (const char* name : {"org.kde.kglobalaccel", "org.freedesktop.impl.portal.PermissionStore",
                             "org.freedesktop.impl.portal.desktop.kde", "org.freedesktop.portal.Desktop"}) {
        if (!startService(QLatin1String(name)))
            return false;
    }
    return true;
}

bool DesktopPortal::startService(const QString& serviceName)
{
    const QString program = serviceProgram(serviceName);
    if (program.isEmpty()) {
        m_error = QStringLiteral("no D-Bus service file for %1 (scripts/install-deps.sh installs it)").arg(serviceName);
        return false;
    }
    // The service inherits this process's environment, but it is pointed at the private bus and
    // the temporary home. The config and data paths are built by joining strings directly, so
    // home() must end with a separator.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), m_address);
    environment.insert(QStringLiteral("HOME"), m_home.home());
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_home.runtime());
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), m_home.home() + QLatin1String(".config"));
    environment.insert(QStringLiteral("XDG_DATA_HOME"), m_home.home() + QLatin1String(".local/share"));
    environment.insert(QStringLiteral("XDG_CURRENT_DESKTOP"), QStringLiteral("KDE"));
    // Forcing xcb and removing WAYLAND_DISPLAY keeps the service's Qt on the X server.
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
    auto process = std::make_unique<ServiceProcess>();
    process->setProcessEnvironment(environment);
    // The service's error output shows in the test log, and its standard output is thrown away.
    process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process->setStandardOutputFile(QProcess::nullDevice());
    process->start(program, QStringList());
    if (!process->waitForStarted(kTimeoutMs)) {
        m_error = QStringLiteral("%1: %2").arg(program, process->errorString());
        return false;
    }
    // The process is stored before the wait, so the destructor stops it even when the wait fails.
    QProcess* started = process.get();
    m_processes.push_back(std::move(process));
    // The wait also ends when the process exits. The check that follows then treats an exited
    // process as a failure, even if the wait itself succeeded.
    const bool owned = QTest::qWaitFor(
        [&] {
            return started->state() != QProcess::Running
                   || m_bus.interface()->isServiceRegistered(serviceName).value();
        },
        kTimeoutMs);
    if (!owned || started->state() != QProcess::Running) {
        m_error = QStringLiteral("%1 did not take %2 on the bus").arg(program, serviceName);
        return false;
    }
    return true;
}

QStringList DesktopPortal::shortcutNames(const QString& component) const
{
    const QDBusReply<QStringList> reply = m_bus.call(QDBusMessage::createMethodCall(
        QStringLiteral("org.kde.kglobalaccel"), componentPath(component),
        QStringLiteral("org.kde.kglobalaccel.Component"), QStringLiteral("shortcutNames")));
    // An error reply, for example for an unknown component, gives an empty list.
    return reply.isValid() ? reply.value() : QStringList();
}

bool DesktopPortal::invokeShortcut(const QString& component, const QString& shortcutId) const
{
    QDBusMessage call = QDBusMessage::createMethodCall(QStringLiteral("org.kde.kglobalaccel"),
                                                       componentPath(component),
                                                       QStringLiteral("org.kde.kglobalaccel.Component"),
                                                       QStringLiteral("invokeShortcut"));
    call << shortcutId;
    // Only a normal method reply counts as success. An error reply, or no reply within the call's
    // timeout, gives false.
    return m_bus.call(call).type() == QDBusMessage::ReplyMessage;
}
