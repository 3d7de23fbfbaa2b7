// Global hot keys through the desktop portal (org.freedesktop.portal.GlobalShortcuts).
//
// On a Wayland session X11 grabs see keys only while an XWayland window has the focus; the desktop
// portal is how a program asks the compositor for keys that work everywhere. The program does not
// grab a key there: it binds shortcuts, each with a stable id, a description and the key it would
// like, and the desktop decides (and lets the user change) which key triggers which id. Keys are
// named as in hotkeys.h (a Qt::Key with Qt modifiers, Qt::KeypadModifier for the keypad).
//
// Contract:
// - Thread: the GUI thread; the session bus of the application (QDBusConnection::sessionBus()).
// - The constructor, blocking for at most a few seconds, first introduces the program to a portal
//   that has org.freedesktop.host.portal.Registry (older portals lack it: that is no failure), then
//   reads the GlobalShortcuts version. isAvailable() is fixed from then on.
// - bind() opens one portal session and binds every shortcut there, once per object; it returns at
//   once and the rest happens on the event loop (Request/Response). Later binds are ignored. When
//   the desktop already lists every shortcut (ListShortcuts, from an earlier run), BindShortcuts is
//   left out: it would ask the user again, and what the desktop has is the user's choice.
// - A shortcut's id is made of its key and modifiers ("ctrl-kp-1", "kp-5", "xf86audioplay"), the
//   same every run, so the desktop keeps what the user chose for it.
// - activated(id) is emitted for each Activated signal of this session's shortcuts; the caller
//   decides whether the key acts now (the portal has no way to take a key back for a while).
// - logLine(text) carries what the log should say: what the desktop bound (once per change, after
//   the bind and on ShortcutsChanged), the keys it left unbound, and failures of the portal calls.
//   Failures are never fatal; the keys just do nothing.
#pragma once

#include <QDBusMessage>
#include <QHash>
#include <QList>
#include <QObject>
#include <QString>

class PortalHotKeys : public QObject
{
    Q_OBJECT

public:
    struct Shortcut {
        int id = 0; // the caller's id, as activated() reports it
        int key = 0;
        Qt::KeyboardModifiers modifiers = Qt::NoModifier;
        QString description;
    };

    // Whether this is a Wayland session: WAYLAND_DISPLAY set, or XDG_SESSION_TYPE "wayland".
    static bool isWaylandSession();

    explicit PortalHotKeys(const QString& appId, QObject* parent = nullptr);
    ~PortalHotKeys() override;

    // Whether the portal offers GlobalShortcuts.
    bool isAvailable() const { return m_version > 0; }

    void bind(const QList<Shortcut>& shortcuts);

    // The portal's shortcut id of the key ("ctrl-kp-1"), and the trigger it is asked for in the
    // portal's form ("CTRL+KP_1", "XF86AudioPlay"); empty for a key hotkeys.h does not know.
    static QString shortcutId(int key, Qt::KeyboardModifiers modifiers);
    static QString trigger(int key, Qt::KeyboardModifiers modifiers);

signals:
    void activated(int id);
    void logLine(const QString& text);

private slots:
    void onSessionResponse(uint response, const QVariantMap& results);
    void onListResponse(uint response, const QVariantMap& results);
    void onBindResponse(uint response, const QVariantMap& results);
    void onActivated(const QDBusMessage& message);
    void onShortcutsChanged(const QDBusMessage& message);

private:
    // Calls `method` of the GlobalShortcuts portal with `arguments` (the last one the options,
    // given a fresh handle_token here), and connects the Response of its request to `slot`. Returns
    // at once; a call the portal refuses is logged when its error comes.
    void request(const QString& method, QList<QVariant> arguments, const char* slot);
    // The shortcuts to bind, as the portal's a(sa{sv}).
    QVariant portalShortcuts() const;
    // Logs what the desktop bound, given as the portal's a(sa{sv}), when it differs from the last.
    void reportBound(const QVariant& shortcuts);

    uint m_version = 0;
    bool m_bindAsked = false;
    QList<Shortcut> m_shortcuts;
    QHash<QString, int> m_ids; // portal id -> caller's id
    QString m_session;      // the session's object path once created
    QString m_requestPath;  // the request waited for
    QString m_lastReport;
    int m_tokenCounter = 0;
};
