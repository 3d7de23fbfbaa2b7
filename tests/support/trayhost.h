// A real XEmbed tray host for tests: trayer at the bottom right of the screen, 96 by 24 pixels, on the
// display this process uses (start an XvfbServer first). Qt shows its icons there through its own
// XEmbed window as long as no StatusNotifierItem host is on the session bus.
//
// GUI thread, after the QApplication exists. Failure is not fatal: start() answers false and
// errorString() says why. The destructor stops the host.
#pragma once

#include <QProcess>
#include <QString>

class TrayHost
{
public:
    TrayHost() = default;
    ~TrayHost();

    TrayHost(const TrayHost&) = delete;
    TrayHost& operator=(const TrayHost&) = delete;

    // Starts trayer and waits until it has taken the tray selection (asked of the X server).
    bool start();
    void stop();
    QString errorString() const { return m_error; }

private:
    QProcess m_process;
    QString m_error;
};
