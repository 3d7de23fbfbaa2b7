// The player's icon in the notification area, with its context menu and a hover tool tip of its own.
//
// The platform's tool tip would lose the caption's line breaks and runs of spaces, so the icon shows
// the caption as rich text beside the icon while the cursor rests on it. It polls the cursor once a
// second, but only from the moment the cursor enters Qt's tray window until a poll finds it gone, so
// an idle player is never woken. The tool tip stays away while the context menu is open and while a
// full-screen window has the focus. Tray hosts that do not tell where the icon is (StatusNotifierItem
// hosts) have no such window; there the platform's tool tip gets the plain caption instead.
//
// The middle button and the wheel work as in other desktop players: QSystemTrayIcon reports a
// middle click, and the host's SecondaryActivate, as activated(MiddleClick); the wheel over Qt's
// XEmbed window comes here as a wheel event, the host's Scroll through StatusNotifierItemFront,
// and both leave as wheelTurned().
//
// Ownership: the icon owns its menu (and the hidden widget that parents it); the application adds
// its actions to contextMenu() and owns the icon through its QObject parent. GUI thread only.
//
// Balloons go to the desktop's notification service, each replacing the one before; only where that
// fails they are Qt's (QSystemTrayIcon::showMessage). Qt's own balloon for its XEmbed tray window
// opens at the screen's top-left corner, and under StatusNotifierItem it is a notification that
// replaces none and takes the host's tool tip for as long as it shows.
#pragma once

#include "platform/desktop.h"

#include <QPoint>
#include <QString>
#include <QSystemTrayIcon>

#include <optional>

class QMenu;
class QWidget;
class StatusNotifierItemFront;

class SysTrayIcon : public QSystemTrayIcon
{
    Q_OBJECT

public:
    // Created hidden and not polling; polling starts when the cursor enters the shown icon.
    explicit SysTrayIcon(QObject* parent = nullptr);
    ~SysTrayIcon() override;

    // The caption for the tool tip, lines separated by CR LF. Shown as it is (markup characters are
    // escaped, spaces kept). A tool tip on screen keeps its text until it is shown again.
    void setToolTipText(const QString& text);
    QString toolTipText() const;

    // Whether the caption goes to the platform's tool tip (a host that tells no geometry): there
    // it is not known when the tool tip shows, so it cannot be refreshed while it does.
    bool usesPlatformToolTip() const;

    // Shows the tool tip beside the icon unless it is shown already or the context menu is open.
    void showToolTip();
    // Hides the tool tip this object showed; nothing when it showed none.
    void hideToolTip();
    // Where the tool tip opens: at the icon's corner that faces the middle of the primary screen.
    QPoint toolTipPos() const;
    // True when the focused window, other than the desktop, has exactly the size of a screen.
    bool isForegroundFullScreen() const;

    // Shows `text` (lines separated by CR LF) under `title` for `msecs` milliseconds, in place of the
    // balloon this icon showed before, with the image file `imagePath` where the notification
    // service shows it (empty: none). Returns at once.
    void showBalloon(const QString& title, const QString& text, int msecs, const QString& imagePath = QString());

signals:
    // Whole notches of the wheel turned on the icon, away from the user (up) positive.
    void wheelTurned(int notches);
    // The hover tool tip is about to show, and again each second while it stays: the moment to
    // give it fresh text (setToolTipText). Never while it is hidden.
    void toolTipShowing();

public slots:
    // These hide the base class's slots of the same names, so that a hidden icon stops polling.
    void show();
    void hide();
    void setVisible(bool visible);

protected:
    bool event(QEvent* event) override;
    void timerEvent(QTimerEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void poll();
    void stopPolling();
    // Adds `delta` eighths of a degree to the wheel's turn; whole notches leave as wheelTurned().
    void turnWheel(int delta);
    void syncPlatformToolTip();
    void notify(const QString& title, const QString& text, int msecs, const QString& imagePath);

    struct Balloon
    {
        QString title;
        QString text;
        int msecs;
        QString imagePath;
    };

    QWidget* menuParent;
    QMenu* menu;
    QString toolTipPlain;
    QString toolTipHtml;
    bool toolTipShown = false;
    int hoverTimerId = 0;          // polling the cursor; only while it is over the icon
    int wheelRemainder = 0;        // eighths of a degree short of a whole notch (smooth wheels)
    StatusNotifierItemFront* itemFront = nullptr; // while shown through StatusNotifierItem
    uint notificationId = 0;       // the notification service's id of the last balloon shown there
    bool notifying = false;        // a balloon is on its way to the notification service
    std::optional<Balloon> queued; // the newest balloon asked for meanwhile
    Desktop::WindowHandle desktopWindow;
    Desktop::WindowHandle shellWindow;
};
