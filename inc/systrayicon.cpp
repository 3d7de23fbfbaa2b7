#include "systrayicon.h"

#include <QCursor>
#include <QEvent>
#include <QGuiApplication>
#include <QMenu>
#include <QPointer>
#include <QRect>
#include <QScreen>
#include <QTimerEvent>
#include <QToolTip>
#include <QWidget>

#include <utility>

SysTrayIcon::SysTrayIcon(QObject* parent)
    : QSystemTrayIcon(parent),
      desktopWindow(Desktop::desktopWindow()),
      shellWindow(Desktop::shellWindow())
{
    // A menu needs a widget parent to be deleted with; the icon itself is no widget.
    menuParent = new QWidget;
    menu = new QMenu(menuParent);
    setContextMenu(menu);
    // Qt's XEmbed tray window is private to Qt and made whenever a tray host appears; watching the
    // application's events is the one way to see the cursor enter it.
    if (QCoreApplication* app = QCoreApplication::instance())
        app->installEventFilter(this);
}

SysTrayIcon::~SysTrayIcon()
{
    delete menu;
    delete menuParent;
}

void SysTrayIcon::setToolTipText(const QString& text)
{
    toolTipPlain = text;
    toolTipHtml = QStringLiteral("<p style='white-space:pre'>") + text.toHtmlEscaped() + QStringLiteral("</p>");
    syncPlatformToolTip();
}

QString SysTrayIcon::toolTipText() const
{
    return toolTipPlain;
}

void SysTrayIcon::setVisible(bool visible)
{
    if (!visible)
        stopPolling();
    QSystemTrayIcon::setVisible(visible);
    syncPlatformToolTip();
}

void SysTrayIcon::show()
{
    setVisible(true);
}

void SysTrayIcon::hide()
{
    setVisible(false);
}

void SysTrayIcon::showToolTip()
{
    if (toolTipShown || (menu && menu->isVisible()))
        return;
    QToolTip::showText(toolTipPos(), toolTipHtml);
    toolTipShown = true;
}

void SysTrayIcon::hideToolTip()
{
    if (!toolTipShown)
        return;
    QToolTip::showText(QPoint(0, 0), QString());
    toolTipShown = false;
}

QPoint SysTrayIcon::toolTipPos() const
{
    const QRect icon = Desktop::trayIconGeometry(*this);
    const QScreen* primary = QGuiApplication::primaryScreen();
    const QRect screen = primary ? primary->geometry() : QRect();
    QPoint pos = icon.topLeft();
    if (icon.left() < (screen.left() + screen.right()) / 2)
        pos.setX(icon.left() + icon.width());
    if (icon.top() < (screen.top() + screen.bottom()) / 2)
        pos.setY(icon.top() + icon.height());
    return pos;
}

bool SysTrayIcon::isForegroundFullScreen() const
{
    const Desktop::WindowHandle window = Desktop::foregroundWindow();
    // A desktop window that appeared after start-up is caught by its type.
    if (window == 0 || window == desktopWindow || window == shellWindow || Desktop::isDesktopTypeWindow(window))
        return false;
    QRect frame;
    if (!Desktop::windowFrameRect(window, &frame))
        return false;
    // The window system measures in device pixels, Qt's screens in device-independent ones.
    const auto screens = QGuiApplication::screens();
    for (const QScreen* screen : screens) {
        if (screen->geometry().size() * screen->devicePixelRatio() == frame.size())
            return true;
    }
    return false;
}

void SysTrayIcon::timerEvent(QTimerEvent* event)
{
    if (event->timerId() == hoverTimerId)
        poll();
}

bool SysTrayIcon::eventFilter(QObject* watched, QEvent* event)
{
    const QEvent::Type type = event->type();
    if ((type == QEvent::Enter || type == QEvent::Show || type == QEvent::Resize) && watched->isWidgetType()
        && isVisible() && watched->objectName() == QLatin1String("QSystemTrayIconSys")) {
        // A newly embedded window tells the host's geometry: the platform's tool tip may go.
        syncPlatformToolTip();
        if (type == QEvent::Enter && hoverTimerId == 0)
            hoverTimerId = startTimer(1000, Qt::CoarseTimer);
    }
    return false;
}

void SysTrayIcon::poll()
{
    syncPlatformToolTip();
    // An open menu keeps the polling on: it may close with the cursor still on the icon, and then
    // no window tells that it is there.
    if (menu && menu->isVisible()) {
        hideToolTip();
        return;
    }
    if (!Desktop::trayIconGeometry(*this).contains(QCursor::pos())) {
        hideToolTip();
        stopPolling();
        return;
    }
    if (isForegroundFullScreen())
        hideToolTip();
    else
        showToolTip();
}

void SysTrayIcon::stopPolling()
{
    if (hoverTimerId != 0)
        killTimer(hoverTimerId);
    hoverTimerId = 0;
}

void SysTrayIcon::syncPlatformToolTip()
{
    if (!isVisible())
        return;
    // Only a host that reports no geometry leaves the hover tool tip blind; elsewhere the platform's
    // tool tip would show beside ours.
    const QString wanted = geometry().isEmpty() ? toolTipPlain : QString();
    if (toolTip() != wanted)
        setToolTip(wanted);
}

void SysTrayIcon::showBalloon(const QString& title, const QString& text, int msecs, const QString& imagePath)
{
    if (!Desktop::isXEmbedTrayIcon(*this)) {
        showMessage(title, text, QIcon(), msecs);
        return;
    }
    // Without its id a balloon could not replace the one still on its way; it waits for that.
    if (notifying) {
        queued = Balloon{title, text, msecs, imagePath};
        return;
    }
    notify(title, text, msecs, imagePath);
}

void SysTrayIcon::notify(const QString& title, const QString& text, int msecs, const QString& imagePath)
{
    notifying = true;
    const QPointer<SysTrayIcon> self(this);
    const auto done = [self, title, text, msecs](uint id) {
        if (!self)
            return;
        self->notifying = false;
        if (id != 0)
            self->notificationId = id;
        if (self->queued) {
            // The newer balloon takes this one's place, shown or not.
            const Balloon next = *std::exchange(self->queued, std::nullopt);
            self->showBalloon(next.title, next.text, next.msecs, next.imagePath);
        } else if (id == 0) {
            self->showMessage(title, text, QIcon(), msecs);
        }
    };
    Desktop::showNotification(title, text, msecs, notificationId, done, imagePath);
}
