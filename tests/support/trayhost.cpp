#include "trayhost.h"

#include <QByteArray>
#include <QTest>

#include <xcb/xcb.h>

#include <cstdlib>
#include <memory>

namespace {

// Generous: the machine may be busy.
constexpr int kTimeoutMs = 10000;

// The owner of the screen's tray selection as the X server has it now. Qt's own answer
// (QSystemTrayIcon::isSystemTrayAvailable) follows events, and may still name the window of the
// host that was just stopped: a player started then finds no tray.
xcb_window_t traySelectionOwner()
{
    int screen = 0;
    const std::unique_ptr<xcb_connection_t, void (*)(xcb_connection_t*)> connection(xcb_connect(nullptr, &screen),
                                                                                     xcb_disconnect);
    if (xcb_connection_has_error(connection.get()))
        return XCB_NONE;
    const QByteArray name = "_NET_SYSTEM_TRAY_S" + QByteArray::number(screen);
    xcb_intern_atom_reply_t* atom = xcb_intern_atom_reply(
        connection.get(), xcb_intern_atom(connection.get(), 0, uint16_t(name.size()), name.constData()), nullptr);
    if (!atom)
        return XCB_NONE;
    xcb_get_selection_owner_reply_t* owner = xcb_get_selection_owner_reply(
        connection.get(), xcb_get_selection_owner(connection.get(), atom->atom), nullptr);
    std::free(atom);
    const xcb_window_t window = owner ? owner->owner : XCB_NONE;
    std::free(owner);
    return window;
}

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
    if (!QTest::qWaitFor([] { return traySelectionOwner() != XCB_NONE; }, kTimeoutMs)) {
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
    // The next host (or a test of a start without one) must not meet this one's selection.
    (void)QTest::qWaitFor([] { return traySelectionOwner() == XCB_NONE; }, kTimeoutMs);
}
