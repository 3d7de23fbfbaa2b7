#include "systrayicon.h"

#include "platform/statusnotifieritem.h"

#include <QCursor>
#include <QEvent>
#include <QGuiApplication>
#include <QMenu>
#include <QMouseEvent>
#include <QPointer>
#include <QRect>
#include <QScreen>
#include <QTimerEvent>
#include <QToolTip>
#include <QWheelEvent>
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
    if (toolTipShown)
        QToolTip::showText(toolTipPos(), toolTipHtml);
}

QString SysTrayIcon::toolTipText() const
{
    return toolTipPlain;
}

void SysTrayIcon::setVisible(bool visible)
{
    if (!visible)
        stopPolling();
    const bool shows = visible && !isVisible();
    QSystemTrayIcon::setVisible(visible);
    if (!visible) {
        delete std::exchange(itemFront, nullptr);
    } else if (shows && !Desktop::isXEmbedTrayIcon(*this)) {
        // Qt registered its StatusNotifierItem just now, when there is one.
        itemFront = StatusNotifierItemFront::install(this);
        if (itemFront) {
            connect(itemFront, &StatusNotifierItemFront::scrolled, this, [this](int delta, Qt::Orientation orientation) {
                if (orientation == Qt::Vertical)
                    turnWheel(delta);
            });
        }
    }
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

bool SysTrayIcon::event(QEvent* event)
{
    // Qt's XEmbed tray window hands its wheel events to the icon.
    if (event->type() != QEvent::Wheel)
        return QSystemTrayIcon::event(event);
    turnWheel(static_cast<QWheelEvent*>(event)->angleDelta().y());
    return true;
}

void SysTrayIcon::turnWheel(int delta)
{
    // 120 eighths of a degree make a notch; smooth wheels send parts of one.
    wheelRemainder += delta;
    const int notches = wheelRemainder / 120;
    wheelRemainder -= notches * 120;
    if (notches != 0)
        emit wheelTurned(notches);
}

void SysTrayIcon::timerEvent(QTimerEvent* event)
{
    if (event->timerId() == hoverTimerId)
        poll();
}

bool SysTrayIcon::eventFilter(QObject* watched, QEvent* event)
{
    const QEvent::Type type = event->type();
    if (type == QEvent::MouseButtonDblClick && static_cast<QMouseEvent*>(event)->button() == Qt::MiddleButton
        && watched->objectName() == QLatin1String("QSystemTrayIconSys")) {
        // Qt makes a second press soon after the first a double click, which its XEmbed window
        // reports for the left button only: a quick second middle click would be lost.
        emit activated(QSystemTrayIcon::MiddleClick);
        return false;
    }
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
    if (isForegroundFullScreen()) {
        hideToolTip();
    } else {
        emit toolTipShowing();
        showToolTip();
    }
}

void SysTrayIcon::stopPolling()
{
    if (hoverTimerId != 0)
        killTimer(hoverTimerId);
    hoverTimerId = 0;
}

bool SysTrayIcon::usesPlatformToolTip() const
{
    // Only a host that reports no geometry leaves the hover tool tip blind; elsewhere the platform's
    // tool tip would show beside ours.
    return isVisible() && geometry().isEmpty();
}

void SysTrayIcon::syncPlatformToolTip()
{
    if (!isVisible())
        return;
    const QString wanted = usesPlatformToolTip() ? toolTipPlain : QString();
    if (toolTip() != wanted)
        setToolTip(wanted);
}

void SysTrayIcon::showBalloon(const QString& title, const QString& text, int msecs, const QString& imagePath)
{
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
