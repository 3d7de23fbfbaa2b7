/*
 * Starts a private dbus-daemon in a temporary folder and learns its address. The constructor
 * writes a session-bus configuration, starts the daemon with --print-address and takes the first
 * line it prints as the address. Any failure records the reason and returns early, so isRunning
 * stays false. makeSessionBus points DBUS_SESSION_BUS_ADDRESS at the daemon, or at a path where
 * nothing listens; the destructor sends SIGTERM and kills the daemon after five seconds.
 */
#include "dbusdaemon.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <csignal>
#include <sys/prctl.h>

namespace {

constexpr int kStartTimeoutMs = 10000;

// Ties the daemon's life to ours: a crashed or killed test leaves no daemon behind.
class DaemonProcess : public QProcess
{
protected:
    // setupChildProcess runs in the child between fork and exec, so the kernel sends SIGTERM to
    // the daemon when this process dies.
    void setupChildProcess() override { ::prctl(PR_SET_PDEATHSIG, SIGTERM); }
};

} // namespace

DBusDaemon::DBusDaemon()
    : m_dir(std::make_unique<QTemporaryDir>())
{
    if (!m_dir->isValid()) {
        m_error = QStringLiteral("no temporary folder: %1").arg(m_dir->errorString());
        return;
    }
    const QString config = m_dir->filePath(QStringLiteral("bus.conf"));
    QFile file(config);
    if (!file.open(QIODevice::WriteOnly)) {
        m_error = file.errorString();
        return;
    }
    // The daemon chooses a socket name inside the temporary folder. The default policy lets any
    // connection send, receive and own any name. No service directory is listed, so no name is
    // started on demand.
    file.write(QStringLiteral("<busconfig><type>session</type><listen>unix:dir=%1</listen>"
                              "<auth>EXTERNAL</auth><policy context=\"default\">"
                              "<allow send_destination=\"*\"/><allow receive_type=\"*\"/><allow own=\"*\"/>"
                              "</policy></busconfig>\n")
                   .arg(m_dir->path())
                   .toUtf8());
    file.close();

    m_process = std::make_unique<DaemonProcess>();
    m_process->start(QStringLiteral("dbus-daemon"), {QStringLiteral("--config-file=") + config,
                                                     QStringLiteral("--nofork"), QStringLiteral("--print-address")});
    if (!m_process->waitForStarted(kStartTimeoutMs)) {
        m_error = QStringLiteral("dbus-daemon: %1").arg(m_process->errorString());
        return;
    }
    // The address is the first line the daemon prints, once it listens.
    QByteArray line;
    // readLine may return part of a line, so pieces are joined until a newline arrives. If the
    // daemon exits or stays silent, the wait fails and the address stays empty.
    while (!line.endsWith('\n') && m_process->waitForReadyRead(kStartTimeoutMs))
        line += m_process->readLine();
    m_address = QString::fromUtf8(line).trimmed();
    if (m_address.isEmpty())
        m_error = QStringLiteral("dbus-daemon printed no address: %1")
                      .arg(QString::fromLocal8Bit(m_process->readAllStandardError()));
}

DBusDaemon::~DBusDaemon()
{
    if (m_process && m_process->state() != QProcess::NotRunning) {
        m_process->terminate();
        if (!m_process->waitForFinished(5000))
            m_process->kill();
    }
}

bool DBusDaemon::isRunning() const
{
    // A daemon that started but never printed an address counts as not running.
    return m_process && m_process->state() == QProcess::Running && !m_address.isEmpty();
}

void DBusDaemon::makeSessionBus() const
{
    if (isRunning())
        qputenv("DBUS_SESSION_BUS_ADDRESS", m_address.toUtf8());
    else
        hideSessionBus();
}

void DBusDaemon::hideSessionBus()
{
    // Set, so that no bus is launched on demand; a path that cannot exist, so that none answers.
    qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/velmorplayer-test-bus");
}
