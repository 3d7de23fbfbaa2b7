// The player's icon in the notification area, with its context menu and a hover tool tip of its own.
//
// The platform's tool tip would lose the caption's line breaks and runs of spaces, so the icon polls
// the cursor once a second while it is visible and shows the caption as rich text beside the icon
// while the cursor rests on it. The tool tip stays away while the context menu is open and while a
// full-screen window has the focus. Tray hosts that do not tell where the icon is (StatusNotifierItem
// hosts) make the polling blind; there the platform's tool tip gets the plain caption instead.
//
// Ownership: the icon owns its menu (and the hidden widget that parents it); the application adds
// its actions to contextMenu() and owns the icon through its QObject parent. GUI thread only. Balloon
// messages go through QSystemTrayIcon::showMessage unchanged.
#pragma once

#include "platform/desktop.h"

#include <QPoint>
#include <QString>
#include <QSystemTrayIcon>

class QMenu;
class QWidget;

class SysTrayIcon : public QSystemTrayIcon
{
    Q_OBJECT

public:
    // Created hidden and not polling; show() or setVisible(true) starts both.
    explicit SysTrayIcon(QObject* parent = nullptr);
    ~SysTrayIcon() override;

    // The caption for the tool tip, lines separated by CR LF. Shown as it is (markup characters are
    // escaped, spaces kept). A tool tip on screen keeps its text until it is shown again.
    void setToolTipText(const QString& text);
    QString toolTipText() const;

    // Shows the tool tip beside the icon unless it is shown already or the context menu is open.
    void showToolTip();
    // Hides the tool tip this object showed; nothing when it showed none.
    void hideToolTip();
    // Where the tool tip opens: at the icon's corner that faces the middle of the primary screen.
    QPoint toolTipPos() const;
    // True when the focused window, other than the desktop, has exactly the size of a screen.
    bool isForegroundFullScreen() const;

public slots:
    // These hide the base class's slots of the same names, so that polling follows visibility.
    void show();
    void hide();
    void setVisible(bool visible);

protected:
    void timerEvent(QTimerEvent* event) override;

private:
    void syncPlatformToolTip();

    QWidget* menuParent;
    QMenu* menu;
    QString toolTipPlain;
    QString toolTipHtml;
    bool toolTipShown = false;
    int hoverTimerId = 0;
    Desktop::WindowHandle desktopWindow;
    Desktop::WindowHandle shellWindow;
};
