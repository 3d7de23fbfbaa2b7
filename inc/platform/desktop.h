// What the player asks of the desktop it runs on: which window is in the foreground and how large it
// is (for keeping the tray tool tip away from full-screen windows), the file manager (for showing
// a file or a folder to the user), and the notification service (for balloon messages).
//
// All functions run on the GUI thread, after the QGuiApplication exists. Window queries answer at once
// (one round trip to the window system each) and never fail loudly: where there is no such window, the
// window has gone meanwhile, or the program does not run on X11 (Wayland without XWayland, offscreen),
// they answer 0 or false. Rectangles and sizes are in the window system's own pixels.
#pragma once

#include <QString>
#include <QtGlobal>

#include <functional>

class QDBusConnection;
class QRect;
class QSystemTrayIcon;

namespace Desktop {

// A top-level window of the window system (an X window id); 0 stands for none.
using WindowHandle = quintptr;

// The window behind everything else (the X root window).
WindowHandle desktopWindow();

// The window that shows the desktop with its icons (the first one of type
// _NET_WM_WINDOW_TYPE_DESKTOP the window manager lists); 0 when there is none.
WindowHandle shellWindow();

// The window that has the user's focus (_NET_ACTIVE_WINDOW); 0 when none is set.
WindowHandle foregroundWindow();

// True when `window` shows the desktop (its type is _NET_WM_WINDOW_TYPE_DESKTOP), so that it never
// counts as a full-screen application, however large it is.
bool isDesktopTypeWindow(WindowHandle window);

// The outer rectangle of `window` in screen pixels: its own geometry plus the window manager's frame
// (_NET_FRAME_EXTENTS) where there is one. False when the window does not exist (any more).
bool windowFrameRect(WindowHandle window, QRect* frame);

// Where `icon` stands on screen, in Qt's device-independent pixels like QSystemTrayIcon::geometry().
// Qt 5's own X11 tray window (XEmbed) reports the place it was created at, (0, 0), however the tray
// host placed it; its true place comes from the X server then. Elsewhere this is icon.geometry(),
// which is empty where the host does not say (StatusNotifierItem hosts).
QRect trayIconGeometry(const QSystemTrayIcon& icon);

// True when `icon` is shown through Qt 5's own X11 tray window (XEmbed hosts such as trayer,
// stalonetray, the XFCE, MATE and LXDE trays), where Qt's own balloon opens at the screen's corner.
// False for a hidden icon and where Qt uses the StatusNotifierItem protocol.
bool isXEmbedTrayIcon(const QSystemTrayIcon& icon);

// How a request to show a file ended.
enum FileManagerOutcome {
    FileShownSelected,  // the file manager took the request to show the file selected
    FolderOpened,       // no file manager answered the request; the file's folder was opened instead
    FolderNotOpened     // neither worked
};

// Opens `folder` in the user's file manager with xdg-open, in the background. The opener's output
// is kept out of the player's terminal; `done`, when given, is called on the GUI thread once it has
// ended: true when it opened the folder, else false with why in a line (its last line of error
// output, or its exit status).
void openFolder(const QString& folder, const std::function<void(bool opened, const QString& why)>& done = {});

// Shows the file `filePath` (an existing local file, "/" separators) in the user's file manager with
// the file selected, through org.freedesktop.FileManager1.ShowItems on `bus`, and when that call
// fails (no bus, no such service, an error reply) opens the file's folder (openFolder).
// Returns at once; the call to the file manager runs asynchronously, and `done`, when given, is
// called on the GUI thread with the outcome once it is known, and for FolderNotOpened why.
using FileManagerDone = std::function<void(FileManagerOutcome outcome, const QString& why)>;
void showFileInFileManager(const QString& filePath, const QDBusConnection& bus,
                           const FileManagerDone& done = {});

// The same on the user's session bus.
void showFileInFileManager(const QString& filePath, const FileManagerDone& done = {});

// Shows a desktop notification through org.freedesktop.Notifications.Notify on `bus`: `title` as
// its summary, `text` (lines separated by CR LF or LF) as its body, shown as plain text whatever the
// server does with markup. It replaces the notification `replacesId` (0: none) and goes away after
// `msecs` milliseconds. Returns at once; the calls run asynchronously (the server's capabilities
// are asked once per bus and kept until the service's owner changes), and `done` is called on the
// GUI thread with the notification's id, or 0 when it was not shown (no bus, no such service, an
// error reply). A non-empty `imagePath` (an image file) goes along as the "image-path" hint, as
// a file: URL, for the server to show beside the text.
void showNotification(const QString& title, const QString& text, int msecs, uint replacesId,
                      const QDBusConnection& bus, const std::function<void(uint id)>& done,
                      const QString& imagePath = QString());

// The same on the user's session bus.
void showNotification(const QString& title, const QString& text, int msecs, uint replacesId,
                      const std::function<void(uint id)>& done, const QString& imagePath = QString());

} // namespace Desktop
