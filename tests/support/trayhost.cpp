#include "trayhost.h"

#include <QSystemTrayIcon>
#include <QTest>

namespace {

// Generous: the machine may be busy.
constexpr int kTimeoutMs = 10000;

} // namespace

TrayHost::~TrayHost()
{
    stop();
}

bool TrayHost::start()
{
    m_process.start(QStringLiteral("trayer"),
                    {QStringLiteral("--edge"), QStringLiteral("bottom"), QStringLiteral("--align"),
                     QStringLiteral("right"), QStringLiteral("--widthtype"), QStringLiteral("pixel"),
                     QStringLiteral("--width"), QStringLiteral("96"), QStringLiteral("--height"),
                     QStringLiteral("24"), QStringLiteral("--transparent"), QStringLiteral("false")});
    if (!m_process.waitForStarted(kTimeoutMs)) {
        m_error = QStringLiteral("trayer: %1").arg(m_process.errorString());
        return false;
    }
    if (!QTest::qWaitFor([] { return QSystemTrayIcon::isSystemTrayAvailable(); }, kTimeoutMs)) {
        m_error = QStringLiteral("trayer took no tray selection");
        return false;
    }
    return true;
}

void TrayHost::stop()
{
    if (m_process.state() == QProcess::NotRunning)
        return;
    m_process.terminate();
    if (!m_process.waitForFinished(kTimeoutMs))
        m_process.kill();
}
