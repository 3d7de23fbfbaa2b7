#include "hotkeys_portal.h"

#include "hotkeys.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusReply>
#include <QDBusVariant>
#include <QSet>
#include <QStringList>

namespace {

const QString kService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString kPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString kInterface = QStringLiteral("org.freedesktop.portal.GlobalShortcuts");
const QString kRequestInterface = QStringLiteral("org.freedesktop.portal.Request");
// The constructor waits for its calls this long; a portal that takes longer is treated as absent.
// A session's calls, answered in the event loop, are given up as failed after it.
constexpr int kCallTimeoutMs = 10000;

// One entry of the portal's a(sa{sv}) shortcut lists.
struct PortalShortcut {
    QString id;
    QVariantMap data;
};
using PortalShortcutList = QList<PortalShortcut>;

QDBusArgument& operator<<(QDBusArgument& argument, const PortalShortcut& shortcut)
{
    argument.beginStructure();
    argument << shortcut.id << shortcut.data;
    argument.endStructure();
    return argument;
}

const QDBusArgument& operator>>(const QDBusArgument& argument, PortalShortcut& shortcut)
{
    argument.beginStructure();
    argument >> shortcut.id >> shortcut.data;
    argument.endStructure();
    return argument;
}

} // namespace

Q_DECLARE_METATYPE(PortalShortcut)
Q_DECLARE_METATYPE(PortalShortcutList)

namespace {

// The shortcuts of a reply or signal; empty when the value is not an a(sa{sv}).
PortalShortcutList shortcutList(const QVariant& value)
{
    PortalShortcutList list;
    if (value.canConvert<QDBusArgument>()) {
        const QDBusArgument argument = value.value<QDBusArgument>();
        if (argument.currentSignature() == QLatin1String("a(sa{sv})"))
            argument >> list;
    } else if (value.canConvert<PortalShortcutList>()) {
        list = value.value<PortalShortcutList>();
    }
    return list;
}

// Whether a failed call only says that the portal is too old to know it.
bool isUnknownCall(const QDBusError& error)
{
    return error.type() == QDBusError::UnknownMethod || error.type() == QDBusError::UnknownInterface
           || error.type() == QDBusError::UnknownObject;
}

} // namespace

bool PortalHotKeys::isWaylandSession()
{
    return !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")
           || qEnvironmentVariable("XDG_SESSION_TYPE") == QLatin1String("wayland");
}

PortalHotKeys::PortalHotKeys(const QString& appId, QObject* parent)
    : QObject(parent)
{
    qDBusRegisterMetaType<PortalShortcut>();
    qDBusRegisterMetaType<PortalShortcutList>();
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return;

    // A program outside a sandbox names itself before its first portal call, so the desktop files
    // its shortcuts under the program's id; portals before 1.20 do not have the registry.
    QDBusMessage registration = QDBusMessage::createMethodCall(
        kService, kPath, QStringLiteral("org.freedesktop.host.portal.Registry"), QStringLiteral("Register"));
    registration << appId << QVariantMap();
    const QDBusMessage registered = bus.call(registration, QDBus::Block, kCallTimeoutMs);
    if (registered.type() == QDBusMessage::ErrorMessage) {
        const QDBusError error(registered);
        if (error.type() == QDBusError::ServiceUnknown || error.type() == QDBusError::NoReply
            || error.type() == QDBusError::Timeout)
            return; // no portal
        if (!isUnknownCall(error))
            QMetaObject::invokeMethod(this, [this, error] {
                emit logLine(QStringLiteral("desktop portal: registering the program failed: %1: %2")
                                 .arg(error.name(), error.message()));
            }, Qt::QueuedConnection);
    }

    QDBusMessage get = QDBusMessage::createMethodCall(kService, kPath, QStringLiteral("org.freedesktop.DBus.Properties"),
                                                      QStringLiteral("Get"));
    get << kInterface << QStringLiteral("version");
    const QDBusReply<QDBusVariant> version = bus.call(get, QDBus::Block, kCallTimeoutMs);
    if (version.isValid())
        m_version = version.value().variant().toUInt();
}

PortalHotKeys::~PortalHotKeys()
{
    if (m_session.isEmpty())
        return;
    // Closing the session gives the shortcuts back to the desktop at once, not when the bus notices
    // this program is gone.
    QDBusConnection::sessionBus().call(
        QDBusMessage::createMethodCall(kService, m_session, QStringLiteral("org.freedesktop.portal.Session"),
                                       QStringLiteral("Close")),
        QDBus::NoBlock);
}

QString PortalHotKeys::shortcutId(int key, Qt::KeyboardModifiers modifiers)
{
    // The trigger in lower case, '+' and '_' made '-': "CTRL+KP_1" is "ctrl-kp-1".
    return trigger(key, modifiers)
        .toLower()
        .replace(QLatin1Char('+'), QLatin1Char('-'))
        .replace(QLatin1Char('_'), QLatin1Char('-'));
}

QString PortalHotKeys::trigger(int key, Qt::KeyboardModifiers modifiers)
{
    return GlobalHotKeys::keyName(key, modifiers, GlobalHotKeys::Spelling::PortalTrigger);
}

void PortalHotKeys::bind(const QList<Shortcut>& shortcuts)
{
    if (!isAvailable() || m_bindAsked)
        return;
    m_bindAsked = true;
    for (const Shortcut& shortcut : shortcuts) {
        const QString id = shortcutId(shortcut.key, shortcut.modifiers);
        if (id.isEmpty() || m_ids.contains(id))
            continue;
        m_ids.insert(id, shortcut.id);
        m_shortcuts.append(shortcut);
    }

    QDBusConnection bus = QDBusConnection::sessionBus();
    bus.connect(kService, kPath, kInterface, QStringLiteral("Activated"), this,
                SLOT(onActivated(QDBusMessage)));
    bus.connect(kService, kPath, kInterface, QStringLiteral("ShortcutsChanged"), this,
                SLOT(onShortcutsChanged(QDBusMessage)));
    QVariantMap options;
    // The same session token every run: KDE's portal names the shortcuts' group after it.
    options.insert(QStringLiteral("session_handle_token"), QStringLiteral("velmorplayer"));
    // KDE's portal before Plasma 6 takes the shortcuts here; BindShortcuts there only opens its
    // shortcut settings.
    options.insert(QStringLiteral("shortcuts"), portalShortcuts());
    request(QStringLiteral("CreateSession"), {options}, SLOT(onSessionResponse(uint, QVariantMap)));
}

void PortalHotKeys::request(const QString& method, QList<QVariant> arguments, const char* slot)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    const QString token = QStringLiteral("velmorplayer%1").arg(++m_tokenCounter);
    QVariantMap options = arguments.takeLast().toMap();
    options.insert(QStringLiteral("handle_token"), token);
    arguments.append(options);

    // The portal answers on a request object whose path it derives from our bus name and the token;
    // listening there before the call leaves no gap for the answer to slip through.
    QString sender = bus.baseService().mid(1);
    sender.replace(QLatin1Char('.'), QLatin1Char('_'));
    m_requestPath = QStringLiteral("/org/freedesktop/portal/desktop/request/%1/%2").arg(sender, token);
    bus.connect(kService, m_requestPath, kRequestInterface, QStringLiteral("Response"), this, slot);

    QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kInterface, method);
    call.setArguments(arguments);
    // Answered in the event loop: a slow portal must not hold the start-up. The reply only names
    // the request object; the answer itself comes as its Response.
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call, kCallTimeoutMs), this);
    const QString requestPath = m_requestPath;
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, watcher, method, requestPath, slot] {
        watcher->deleteLater();
        const QDBusMessage reply = watcher->reply();
        if (reply.type() != QDBusMessage::ErrorMessage)
            return;
        QDBusConnection::sessionBus().disconnect(kService, requestPath, kRequestInterface,
                                                 QStringLiteral("Response"), this, slot);
        emit logLine(QStringLiteral("desktop portal: %1 failed: %2: %3")
                         .arg(method, reply.errorName(), reply.errorMessage()));
    });
}

void PortalHotKeys::onSessionResponse(uint response, const QVariantMap& results)
{
    QDBusConnection::sessionBus().disconnect(kService, m_requestPath, kRequestInterface,
                                             QStringLiteral("Response"), this,
                                             SLOT(onSessionResponse(uint, QVariantMap)));
    m_session = results.value(QStringLiteral("session_handle")).toString();
    if (response != 0 || m_session.isEmpty()) {
        emit logLine(QStringLiteral("desktop portal: no shortcut session (response %1)").arg(response));
        m_session.clear();
        return;
    }
    request(QStringLiteral("ListShortcuts"), {QVariant::fromValue(QDBusObjectPath(m_session)), QVariantMap()},
            SLOT(onListResponse(uint, QVariantMap)));
}

void PortalHotKeys::onListResponse(uint response, const QVariantMap& results)
{
    QDBusConnection::sessionBus().disconnect(kService, m_requestPath, kRequestInterface,
                                             QStringLiteral("Response"), this,
                                             SLOT(onListResponse(uint, QVariantMap)));
    // Binding asks the user (a dialog, or the desktop's settings); once the desktop knows every
    // key, from an earlier run, what it has is the user's choice and is kept as it is.
    QSet<QString> known;
    if (response == 0) {
        for (const PortalShortcut& shortcut : shortcutList(results.value(QStringLiteral("shortcuts"))))
            known.insert(shortcut.id);
    }
    bool allKnown = true;
    for (const Shortcut& shortcut : qAsConst(m_shortcuts))
        allKnown = allKnown && known.contains(shortcutId(shortcut.key, shortcut.modifiers));
    if (allKnown) {
        reportBound(results.value(QStringLiteral("shortcuts")));
        return;
    }
    request(QStringLiteral("BindShortcuts"),
            {QVariant::fromValue(QDBusObjectPath(m_session)), portalShortcuts(), QString(), QVariantMap()},
            SLOT(onBindResponse(uint, QVariantMap)));
}

QVariant PortalHotKeys::portalShortcuts() const
{
    PortalShortcutList list;
    for (const Shortcut& shortcut : m_shortcuts) {
        PortalShortcut entry;
        entry.id = shortcutId(shortcut.key, shortcut.modifiers);
        entry.data.insert(QStringLiteral("description"), shortcut.description);
        entry.data.insert(QStringLiteral("preferred_trigger"), trigger(shortcut.key, shortcut.modifiers));
        list.append(entry);
    }
    return QVariant::fromValue(list);
}

void PortalHotKeys::onBindResponse(uint response, const QVariantMap& results)
{
    QDBusConnection::sessionBus().disconnect(kService, m_requestPath, kRequestInterface,
                                             QStringLiteral("Response"), this,
                                             SLOT(onBindResponse(uint, QVariantMap)));
    if (response != 0) {
        emit logLine(QStringLiteral("desktop portal: the desktop did not bind the hot keys (response %1); "
                                    "bind them in the desktop's shortcut settings")
                         .arg(response));
        return;
    }
    reportBound(results.value(QStringLiteral("shortcuts")));
}

void PortalHotKeys::onActivated(const QDBusMessage& message)
{
    const QList<QVariant> arguments = message.arguments();
    if (arguments.size() < 2 || m_session.isEmpty()
        || arguments.at(0).value<QDBusObjectPath>().path() != m_session)
        return;
    const auto found = m_ids.constFind(arguments.at(1).toString());
    if (found != m_ids.constEnd())
        emit activated(found.value());
}

void PortalHotKeys::onShortcutsChanged(const QDBusMessage& message)
{
    const QList<QVariant> arguments = message.arguments();
    if (arguments.size() < 2 || m_session.isEmpty()
        || arguments.at(0).value<QDBusObjectPath>().path() != m_session)
        return;
    reportBound(arguments.at(1));
}

void PortalHotKeys::reportBound(const QVariant& shortcuts)
{
    QHash<QString, QString> triggers;
    for (const PortalShortcut& shortcut : shortcutList(shortcuts))
        triggers.insert(shortcut.id, shortcut.data.value(QStringLiteral("trigger_description")).toString());
    QStringList bound, unbound;
    for (const Shortcut& shortcut : qAsConst(m_shortcuts)) {
        const QString id = shortcutId(shortcut.key, shortcut.modifiers);
        const QString trigger = triggers.value(id);
        if (trigger.isEmpty())
            unbound.append(id);
        else
            bound.append(id + QLatin1Char('=') + trigger);
    }
    QString report = QStringLiteral("desktop portal: hot keys bound: %1")
                         .arg(bound.isEmpty() ? QStringLiteral("none") : bound.join(QStringLiteral(", ")));
    if (!unbound.isEmpty())
        report += QStringLiteral("; not bound: %1 (bind them in the desktop's shortcut settings)")
                      .arg(unbound.join(QStringLiteral(", ")));
    if (report == m_lastReport)
        return;
    m_lastReport = report;
    emit logLine(report);
}
