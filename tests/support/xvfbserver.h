// A private X server for tests that need a display (hot keys, tray, windows).
//
// XvfbServer starts `Xvfb -displayfd 1 -nolisten tcp -screen 0 1280x800x24` on a free display number,
// with its own authorization cookie so that only this process and its children may connect. Once the
// server answers, DISPLAY and XAUTHORITY are set in this process's environment, so every child started
// afterwards (QProcess: trayer, xdotool, helper programs) and a QApplication created afterwards use it.
// The destructor stops the server and restores both variables. Everything happens in the constructor
// and destructor on the calling thread; no QCoreApplication is needed, so it may run before one exists.
// The server is killed with the test process if that dies first.
//
// Failure is not fatal: isRunning() answers false and errorString() says why, so a test can QSKIP.
// Instances nest (the environment is process-wide): each restores on destruction what it found.
#pragma once

#include "dbusdaemon.h"

#include <QApplication>
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QtTest>

#include <memory>

class QProcess;
class QTemporaryDir;

class XvfbServer
{
public:
    // `extraArgs` are appended to the Xvfb command line (e.g. "+extension", "RANDR").
    explicit XvfbServer(const QStringList& extraArgs = {});
    ~XvfbServer();

    XvfbServer(const XvfbServer&) = delete;
    XvfbServer& operator=(const XvfbServer&) = delete;

    bool isRunning() const;
    // ":N", or empty when not running.
    QString display() const { return m_display; }
    QString errorString() const { return m_error; }

private:
    bool start(const QStringList& extraArgs);
    bool writeCookie(const QString& authFile, const QString& display);
    bool answers() const;
    void stop();

    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<QProcess> m_process;
    QString m_display;
    QString m_error;
    QByteArray m_cookie; // hex
    QByteArray m_savedDisplay, m_savedAuthority;
    bool m_hadDisplay = false, m_hadAuthority = false;
};

// main() for a Qt Test whose QApplication lives on a private X server: starts XvfbServer first, then
// the application (on the platform the environment names, normally "xcb"). Without a server the
// application falls back to "offscreen" and the test should QSKIP when
// QGuiApplication::platformName() is not "xcb". VP_XVFB_TEST_MAIN_WITH runs its statements between
// the two.
#define VP_XVFB_TEST_MAIN_WITH(TestObject, ...)                                                        \
    int main(int argc, char** argv)                                                                    \
    {                                                                                                  \
        XvfbServer xvfb;                                                                               \
        if (!xvfb.isRunning()) {                                                                       \
            qWarning("No X server for the test: %s", qPrintable(xvfb.errorString()));                  \
            qputenv("QT_QPA_PLATFORM", "offscreen");                                                   \
        }                                                                                              \
        __VA_ARGS__                                                                                    \
        QApplication app(argc, argv);                                                                  \
        TestObject tc;                                                                                 \
        QTEST_SET_MAIN_SOURCE_PATH                                                                     \
        return QTest::qExec(&tc, argc, argv);                                                          \
    }

#define VP_XVFB_TEST_MAIN(TestObject) VP_XVFB_TEST_MAIN_WITH(TestObject, )

// The same with a private D-Bus daemon (DBusDaemon) as the session bus, started before the
// application so that Qt takes it (its address is in DBUS_SESSION_BUS_ADDRESS). Without a daemon the
// session bus is one where nobody answers, so a test should check QDBusConnection::sessionBus().
#define VP_XVFB_DBUS_TEST_MAIN(TestObject)                                                             \
    VP_XVFB_TEST_MAIN_WITH(TestObject, DBusDaemon bus; makeTestSessionBus(bus);)

inline void makeTestSessionBus(const DBusDaemon& bus)
{
    if (!bus.isRunning())
        qWarning("No private D-Bus daemon: %s", qPrintable(bus.errorString()));
    bus.makeSessionBus();
}
