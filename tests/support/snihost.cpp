/*
 * Plays the part of a StatusNotifierItem host for tests, on a named connection of its own to the
 * session bus. start() launches status-notifier-watcher, waits for its bus name, takes a host name
 * and registers it with the watcher. ask() sends each call asynchronously and spins the event loop
 * until it finishes, leaving the reason in m_error when it fails. The item helpers use ask() to
 * read properties, call methods and list menu labels, and stop() closes the connection and ends
 * the watcher.
 */
#include "snihost.h"

#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCall>
#include <QDBusVariant>
#include <QTest>

namespace {

// Generous: the machine may be busy.
constexpr int kTimeoutMs = 10000;

// A named connection of its own, so the host name it owns is separate from the application's
// default session connection.
const QString kConnection = QStringLiteral("sni-host");
const QString kWatcher = QStringLiteral("org.kde.StatusNotifierWatcher");
const QString kWatcherPath = QStringLiteral("/StatusNotifierWatcher");
const QString kItemInterface = QStringLiteral("org.kde.StatusNotifierItem");

// Builds a Properties.Get call without sending it; the reply's single argument is a QDBusVariant
// that wraps the value.
QDBusMessage propertyGet(const QString& service, const QString& path, const QString& interface, const QString& name)
{
    QDBusMessage get = QDBusMessage::createMethodCall(service, path, QStringLiteral("org.freedesktop.DBus.Properties"),
                                                      QStringLiteral("Get"));
    get << interface << name;
    return get;
}

} // namespace

SniHost::~SniHost()
{
    stop();
}

bool SniHost::start()
{
    QDBusConnection bus = QDBusConnection::connectToBus(QDBusConnection::SessionBus, kConnection);
    m_connected = true;
    if (!bus.isConnected()) {
        m_error = QStringLiteral("no session bus: %1").arg(bus.lastError().message());
        return false;
    }
    m_watcher.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_watcher.start(QStringLiteral("status-notifier-watcher"), QStringList());
    if (!m_watcher.waitForStarted(kTimeoutMs)) {
        m_error = QStringLiteral("status-notifier-watcher: %1").arg(m_watcher.errorString());
        return false;
    }
    // isServiceRegistered() is a blocking query, polled here until the watcher owns its name.
    if (!QTest::qWaitFor([&bus] { return bus.interface()->isServiceRegistered(kWatcher).value(); }, kTimeoutMs)) {
        m_error = QStringLiteral("status-notifier-watcher took no name on the bus");
        return false;
    }
    // A host is known by a name of its own on the bus.
    const QString hostName = QStringLiteral("org.kde.StatusNotifierHost-%1").arg(QCoreApplication::applicationPid());
    if (!bus.registerService(hostName)) {
        m_error = QStringLiteral("cannot own %1").arg(hostName);
        return false;
    }
    QDBusMessage registerHost = QDBusMessage::createMethodCall(kWatcher, kWatcherPath, kWatcher,
                                                               QStringLiteral("RegisterStatusNotifierHost"));
    registerHost << hostName;
    // The watcher takes its name before it answers there.
    if (!QTest::qWaitFor([&] { return ask(registerHost).type() == QDBusMessage::ReplyMessage; }, kTimeoutMs))
        return false;
    const QDBusMessage registered =
        ask(propertyGet(kWatcher, kWatcherPath, kWatcher, QStringLiteral("IsStatusNotifierHostRegistered")));
    // The value comes back wrapped in a QDBusVariant; a failed Get has no arguments, which
    // converts to false.
    if (!registered.arguments().value(0).value<QDBusVariant>().variant().toBool()) {
        m_error = QStringLiteral("the watcher does not report the host: %1").arg(m_error);
        return false;
    }
    return true;
}

void SniHost::stop()
{
    // The connection is closed only when start() opened it, so a second stop() leaves the bus
    // alone.
    if (m_connected)
        QDBusConnection::disconnectFromBus(kConnection);
    m_connected = false;
    if (m_watcher.state() == QProcess::NotRunning)
        return;
    // SIGTERM first; SIGKILL only when the watcher has not ended within the time-out.
    m_watcher.terminate();
    if (!m_watcher.waitForFinished(kTimeoutMs))
        m_watcher.kill();
}

QDBusMessage SniHost::ask(const QDBusMessage& call)
{
    // QDBusConnection(kConnection) looks up the named connection that start() opened.
    QDBusPendingCall pending = QDBusConnection(kConnection).asyncCall(call, kTimeoutMs);
    // The extra second lets the D-Bus time-out fire first, so a slow reply normally shows up as a
    // named error instead of "no answer".
    if (!QTest::qWaitFor([&pending] { return pending.isFinished(); }, kTimeoutMs + 1000)) {
        m_error = QStringLiteral("%1: no answer").arg(call.member());
        // An empty message has type InvalidMessage and no arguments, so callers' type checks fail
        // and their argument reads give default values.
        return QDBusMessage();
    }
    if (pending.isError()) {
        m_error = QStringLiteral("%1: %2 %3").arg(call.member(), pending.error().name(), pending.error().message());
        return QDBusMessage();
    }
    return pending.reply();
}

QStringList SniHost::items() const
{
    // Synchronous: the watcher is another process.
    const QDBusMessage reply = QDBusConnection(kConnection).call(
        propertyGet(kWatcher, kWatcherPath, kWatcher, QStringLiteral("RegisteredStatusNotifierItems")),
        QDBus::Block, kTimeoutMs);
    // An error reply has no arguments, so the answer is then an empty list.
    return reply.arguments().value(0).value<QDBusVariant>().variant().toStringList();
}

// Example: ":1.42/org/x/Item" gives service ":1.42" and path "/org/x/Item", while "org.x.Item"
// alone gives the default path.
void SniHost::split(const QString& item, QString* service, QString* path)
{
    // Either a bus name alone or one followed by the object's path.
    const int slash = item.indexOf(QLatin1Char('/'));
    *service = slash < 0 ? item : item.left(slash);
    *path = slash < 0 ? QStringLiteral("/StatusNotifierItem") : item.mid(slash);
}

QVariant SniHost::itemProperty(const QString& item, const QString& name)
{
    QString service, path;
    split(item, &service, &path);
    return ask(propertyGet(service, path, kItemInterface, name)).arguments().value(0).value<QDBusVariant>().variant();
}

QString SniHost::toolTipTitle(const QString& item)
{
    // (sa(iiay)ss): icon name, images, title, text.
    const QVariant value = itemProperty(item, QStringLiteral("ToolTip"));
    // A failed ask() gives an invalid variant, which cannot convert, so the error text is answered
    // in place of a title.
    if (!value.canConvert<QDBusArgument>())
        return QStringLiteral("(no answer: %1)").arg(m_error);
    const QDBusArgument arg = value.value<QDBusArgument>();
    QString iconName, title, text;
    arg.beginStructure();
    arg >> iconName;
    // The image array is read and thrown away only to reach the title that follows it in the
    // structure.
    arg.beginArray();
    while (!arg.atEnd()) {
        int width = 0, height = 0;
        QByteArray pixels;
        arg.beginStructure();
        arg >> width >> height >> pixels;
        arg.endStructure();
    }
    arg.endArray();
    arg >> title >> text;
    arg.endStructure();
    return title;
}

bool SniHost::callItem(const QString& item, const QString& method, const QVariantList& arguments)
{
    QString service, path;
    split(item, &service, &path);
    QDBusMessage call = QDBusMessage::createMethodCall(service, path, kItemInterface, method);
    call.setArguments(arguments);
    return ask(call).type() == QDBusMessage::ReplyMessage;
}

QStringList SniHost::menuLabels(const QString& item)
{
    QString service, path;
    split(item, &service, &path);
    // A failed property read gives an empty path, and then no labels.
    const QDBusObjectPath menu = itemProperty(item, QStringLiteral("Menu")).value<QDBusObjectPath>();
    if (menu.path().isEmpty())
        return {};
    QDBusMessage getLayout = QDBusMessage::createMethodCall(service, menu.path(), QStringLiteral("com.canonical.dbusmenu"),
                                                            QStringLiteral("GetLayout"));
    // The root's children, with all their properties.
    getLayout << 0 << 1 << QStringList();
    const QDBusMessage reply = ask(getLayout);
    // GetLayout answers a revision and the layout; anything else, an error included, gives no
    // labels.
    if (reply.arguments().size() != 2)
        return {};
    // (ia{sv}av): id, properties, children of the same form.
    const QDBusArgument root = reply.arguments().at(1).value<QDBusArgument>();
    int id = 0;
    QVariantMap properties;
    root.beginStructure();
    root >> id >> properties;
    QStringList labels;
    root.beginArray();
    while (!root.atEnd()) {
        QDBusVariant child;
        root >> child;
        // Each child arrives as a variant that holds a structure of the same form, which is
        // unpacked again.
        const QDBusArgument entry = child.variant().value<QDBusArgument>();
        int childId = 0;
        QVariantMap childProperties;
        entry.beginStructure();
        entry >> childId >> childProperties;
        // An item without "visible" counts as visible; a hidden one gets "-" in front, so a hidden
        // "Quit" reads "-Quit".
        const bool visible = childProperties.value(QStringLiteral("visible"), true).toBool();
        labels << (visible ? QString() : QStringLiteral("-")) + childProperties.value(QStringLiteral("label")).toString();
    }
    root.endArray();
    root.endStructure();
    return labels;
}
