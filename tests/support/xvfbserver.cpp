#include "xvfbserver.h"

#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <xcb/xcb.h>

#include <csignal>
#include <sys/prctl.h>

namespace {

constexpr int kStartTimeoutMs = 15000;

// Ties the server's life to ours: a crashed or killed test leaves no Xvfb behind on the shared machine.
class ServerProcess : public QProcess
{
protected:
    void setupChildProcess() override { ::prctl(PR_SET_PDEATHSIG, SIGTERM); }
};

bool runXauth(const QStringList& args, QString* error)
{
    QProcess xauth;
    xauth.start(QStringLiteral("xauth"), args);
    if (!xauth.waitForFinished(10000) || xauth.exitStatus() != QProcess::NormalExit
        || xauth.exitCode() != 0) {
        *error = QStringLiteral("xauth failed: %1 %2")
                     .arg(xauth.errorString(), QString::fromLocal8Bit(xauth.readAllStandardError()));
        return false;
    }
    return true;
}

} // namespace

XvfbServer::XvfbServer(const QStringList& extraArgs)
{
    m_hadDisplay = qEnvironmentVariableIsSet("DISPLAY");
    m_savedDisplay = qgetenv("DISPLAY");
    m_hadAuthority = qEnvironmentVariableIsSet("XAUTHORITY");
    m_savedAuthority = qgetenv("XAUTHORITY");
    if (!start(extraArgs))
        stop();
}

XvfbServer::~XvfbServer()
{
    stop();
}

bool XvfbServer::isRunning() const
{
    return m_process && m_process->state() == QProcess::Running && !m_display.isEmpty();
}

bool XvfbServer::start(const QStringList& extraArgs)
{
    m_dir = std::make_unique<QTemporaryDir>();
    if (!m_dir->isValid()) {
        m_error = QStringLiteral("no temporary folder: %1").arg(m_dir->errorString());
        return false;
    }
    QByteArray secret(16, '\0');
    QRandomGenerator::system()->fillRange(reinterpret_cast<quint32*>(secret.data()), secret.size() / 4);
    m_cookie = secret.toHex();

    // The server accepts any cookie in its file whatever display the entry names; the real number is
    // known only once it runs, so the clients' file is written afterwards.
    const QString serverAuth = m_dir->filePath(QStringLiteral("server.auth"));
    if (!writeCookie(serverAuth, QStringLiteral(":0")))
        return false;

    m_process = std::make_unique<ServerProcess>();
    m_process->setProcessChannelMode(QProcess::SeparateChannels);
    m_process->setStandardErrorFile(m_dir->filePath(QStringLiteral("xvfb.log")));
    // -displayfd 1: the server picks a free display number and writes it to its standard output once
    // it accepts connections. -noreset: by default an X server starts afresh when its last client
    // leaves, and refuses connections meanwhile: the test's own connection, made after the check
    // that it answers, then failed on a busy machine.
    m_process->start(QStringLiteral("Xvfb"),
                     QStringList{"-displayfd", "1", "-nolisten", "tcp", "-noreset", "-screen", "0", "1280x800x24",
                                 "-auth", serverAuth}
                         + extraArgs);
    if (!m_process->waitForStarted(kStartTimeoutMs)) {
        m_error = QStringLiteral("Xvfb did not start: %1").arg(m_process->errorString());
        return false;
    }
    QByteArray number;
    while (!number.contains('\n') && m_process->waitForReadyRead(kStartTimeoutMs))
        number += m_process->readAllStandardOutput();
    bool ok = false;
    const int displayNumber = number.trimmed().toInt(&ok);
    if (!ok) {
        QFile log(m_dir->filePath(QStringLiteral("xvfb.log")));
        log.open(QIODevice::ReadOnly);
        m_error = QStringLiteral("Xvfb gave no display number: %1").arg(QString::fromLocal8Bit(log.readAll()));
        return false;
    }
    const QString display = QStringLiteral(":%1").arg(displayNumber);
    const QString clientAuth = m_dir->filePath(QStringLiteral("client.auth"));
    if (!writeCookie(clientAuth, display))
        return false;

    qputenv("DISPLAY", display.toLocal8Bit());
    qputenv("XAUTHORITY", clientAuth.toLocal8Bit());
    m_display = display;
    if (!answers()) {
        m_error = QStringLiteral("Xvfb on %1 does not answer").arg(display);
        m_display.clear();
        return false;
    }
    return true;
}

bool XvfbServer::writeCookie(const QString& authFile, const QString& display)
{
    return runXauth({"-q", "-f", authFile, "add", display, ".", QString::fromLatin1(m_cookie)}, &m_error);
}

bool XvfbServer::answers() const
{
    xcb_connection_t* connection = xcb_connect(m_display.toLocal8Bit().constData(), nullptr);
    const bool ok = xcb_connection_has_error(connection) == 0;
    xcb_disconnect(connection);
    return ok;
}

void XvfbServer::stop()
{
    if (m_process && m_process->state() != QProcess::NotRunning) {
        m_process->terminate();
        if (!m_process->waitForFinished(5000)) {
            m_process->kill();
            m_process->waitForFinished(5000);
        }
    }
    m_process.reset();
    m_display.clear();
    if (m_hadDisplay)
        qputenv("DISPLAY", m_savedDisplay);
    else
        qunsetenv("DISPLAY");
    if (m_hadAuthority)
        qputenv("XAUTHORITY", m_savedAuthority);
    else
        qunsetenv("XAUTHORITY");
    m_dir.reset();
}
