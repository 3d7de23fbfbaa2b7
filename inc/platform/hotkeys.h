// System-wide hot keys and the NumLock switch: the window-system side of the player's hot keys.
//
// Keys are named in Qt's vocabulary, as the player's hot-key records keep them: a Qt::Key and Qt
// modifiers, Shift, Control and Alt, with Qt::KeypadModifier marking a keypad key (Qt::Key_3 with it is
// keypad 3). The keys known are the keypad digits and the media keys previous, next and play/pause
// (Qt::Key_MediaPrevious, Qt::Key_MediaNext, Qt::Key_MediaTogglePlayPause). Each platform file maps
// them to its own system; on X11 (hotkeys_xcb.cpp) a key is an X key symbol, and a hot key is a
// passive grab on the root window, taken for every state of the NumLock, CapsLock and ScrollLock locks
// so that the key works whatever lock is on.
//
// Contract:
// - Thread: the GUI thread only. The object uses the application's window-system connection, so it
//   must be created after and destroyed before the QGuiApplication; it is not itself a QObject.
// - Availability: fixed at construction. Without an X11 connection (offscreen platform, Wayland without
//   XWayland, no QGuiApplication) every operation answers false (or -1) and nothing else happens.
// - Failure: operations answer false and leave the state as it was; the caller reports (a refused
//   registration is the player's error 6, a refused release its error 7). A key another program holds
//   is refused, and so is a key or id this object has registered already, so ids map to keys one to
//   one. An unknown key, or a modifier other than the three above and the keypad flag, is refused.
// - Key presses: handleNativeEvent() is fed every native event of the application (CoreApp's native
//   event filter). It answers the id of a registered hot key that was pressed, else -1; the caller then
//   stops the event from going further.
// - The destructor releases the keys still registered.
#pragma once

#include <QString>

#include <memory>

class GlobalHotKeys
{
public:
    GlobalHotKeys();
    ~GlobalHotKeys();

    GlobalHotKeys(const GlobalHotKeys&) = delete;
    GlobalHotKeys& operator=(const GlobalHotKeys&) = delete;

    // Whether the window system offers global hot keys to this application.
    bool isAvailable() const;

    // Makes the key with these modifiers a hot key reported as `id`. All or nothing: a refusal leaves
    // no part of the key taken.
    bool registerHotKey(int id, int qtKey, Qt::KeyboardModifiers modifiers);
    // Releases the hot key `id`; false when it is not registered or the system refuses (it then stays
    // registered, and a later call may try again).
    bool unregisterHotKey(int id);
    bool isRegistered(int id) const;

    // How the modifiers are spelt before the key: as the player's reports name them ("Ctrl+KP_2"),
    // or as the desktop portal's shortcut triggers want them ("CTRL+KP_2").
    enum class Spelling { Report, PortalTrigger };

    // The window system's name of the key (on X11 its key symbol's, "KP_3", "XF86AudioNext") after
    // the names of its modifiers ("Ctrl+KP_2", "Ctrl+Alt+XF86AudioPrev", in the order Ctrl, Alt,
    // Shift); empty for a key this class does not know.
    static QString keyName(int key, Qt::KeyboardModifiers modifiers, Spelling spelling = Spelling::Report);

    // `event` is a native event as the application's native event filter receives it.
    int handleNativeEvent(void* event) const;

    // The NumLock toggle state; false when unknown.
    bool isNumLockOn() const;
    // Presses and releases the NumLock key once when NumLock is off. True when NumLock was on or the
    // key press was delivered; the lock changes as soon as the server has processed it.
    bool switchNumLockOn();

private:
    struct Private;
    std::unique_ptr<Private> d;
};
