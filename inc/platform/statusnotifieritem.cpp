/*
 * Takes over the StatusNotifierItem object that Qt's tray support registered on one of its own bus
 * connections. install() searches Qt's numbered connections for the single one holding an object
 * at /StatusNotifierItem, removes that object and registers a StatusNotifierItemFront there as a
 * virtual object. The front answers property reads from Qt's adaptor, passes (x, y) calls on to
 * it, turns Scroll into its scrolled signal and forwards the adaptor's change signals onto the
 * bus. Its destructor registers Qt's object again, but only while the front still holds the path.
 */
#include "statusnotifieritem.h"

#include <QCoreApplication>
#include <QDBusAbstractAdaptor>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QMetaMethod>
#include <QMetaProperty>
#include <QVariantMap>

namespace {

const QString kPath = QStringLiteral("/StatusNotifierItem");
const QString kInterface = QStringLiteral("org.kde.StatusNotifierItem");
const QString kProperties = QStringLiteral("org.freedesktop.DBus.Properties");
// Qt numbers its items from 1 for each one it makes, shown or not (every availability check makes
// one); far more than a player ever makes.
constexpr int kMaxQtItems = 256;

// The adaptor of `item` that answers for the item's interface.
QObject* itemAdaptor(QObject* item)
{
    // Adaptors are direct children of the object they serve, so deeper descendants are not
    // searched.
    const auto adaptors = item->findChildren<QDBusAbstractAdaptor*>(QString(), Qt::FindDirectChildrenOnly);
    for (QDBusAbstractAdaptor* adaptor : adaptors) {
        const QMetaObject* meta = adaptor->metaObject();
        const int info = meta->indexOfClassInfo("D-Bus Interface");
        // Matches by the interface name in the adaptor's "D-Bus Interface" class info, not by its
        // class.
        if (info >= 0 && kInterface == QLatin1String(meta->classInfo(info).value()))
            return adaptor;
    }
    return nullptr;
}

} // namespace

StatusNotifierItemFront* StatusNotifierItemFront::install(QObject* parent)
{
    // A disconnected placeholder; it is used only once an item has been found.
    QDBusConnection found(QString{});
    QObject* item = nullptr;
    // %1 is filled with the pid now and %2 is left for the number, so pid 4242 with number 3 gives
    // a name ending in "-4242-3".
    const QString format = QStringLiteral("org.kde.StatusNotifierItem-%1-%2").arg(QCoreApplication::applicationPid());
    for (int number = 1; number <= kMaxQtItems; ++number) {
        const QDBusConnection connection(format.arg(number));
        // Connections that Qt never opened, or has already closed, are not connected and are
        // skipped.
        QObject* registered = connection.isConnected() ? connection.objectRegisteredAt(kPath) : nullptr;
        if (!registered)
            continue;
        // With several there is no telling which is whose.
        if (item)
            return nullptr;
        found = connection;
        item = registered;
    }
    QObject* adaptor = item ? itemAdaptor(item) : nullptr;
    if (!adaptor)
        return nullptr;
    // The path must be free before registerVirtualObject can claim it.
    found.unregisterObject(kPath);
    auto* front = new StatusNotifierItemFront(found, item, adaptor, parent);
    if (!found.registerVirtualObject(kPath, front)) {
        delete front; // puts Qt's item back
        return nullptr;
    }
    return front;
}

StatusNotifierItemFront::StatusNotifierItemFront(const QDBusConnection& connection, QObject* item, QObject* adaptor,
                                                 QObject* parent)
    : QDBusVirtualObject(parent), m_connection(connection), m_item(item), m_adaptor(adaptor)
{
    // Qt's item no longer is on the bus: its change signals go out from here.
    const QMetaObject* meta = adaptor->metaObject();
    // Looked up by signature; a slot without parameters can receive any of the adaptor's signals,
    // because a slot may take fewer arguments than the signal.
    const QMetaMethod relay = metaObject()->method(metaObject()->indexOfSlot("relaySignal()"));
    // Starting at methodOffset skips QObject's own signals, such as destroyed.
    for (int i = meta->methodOffset(); i < meta->methodCount(); ++i) {
        if (meta->method(i).methodType() == QMetaMethod::Signal)
            connect(adaptor, meta->method(i), this, relay);
    }
}

StatusNotifierItemFront::~StatusNotifierItemFront()
{
    // When the path no longer holds this front, the destructor leaves the bus as it is.
    if (m_connection.objectRegisteredAt(kPath) != this)
        return;
    m_connection.unregisterObject(kPath);
    if (m_item)
        m_connection.registerObject(kPath, m_item);
}

QString StatusNotifierItemFront::introspect(const QString&) const
{
    if (!m_adaptor)
        return QString();
    const QMetaObject* meta = m_adaptor->metaObject();
    const int info = meta->indexOfClassInfo("D-Bus Introspection");
    // Serves the interface XML that moc stores in the adaptor's "D-Bus Introspection" class info;
    // the reply is empty when the adaptor has none.
    return info < 0 ? QString() : QString::fromUtf8(meta->classInfo(info).value());
}

bool StatusNotifierItemFront::handleMessage(const QDBusMessage& message, const QDBusConnection& connection)
{
    if (!m_adaptor)
        return false;
    const QString interface = message.interface();
    const QString member = message.member();
    const QVariantList arguments = message.arguments();
    if (interface == kProperties) {
        const bool ours = arguments.value(0).toString() == kInterface;
        // Property names are looked up on the adaptor as Latin-1. An unknown name gives an invalid
        // QVariant and falls through to the error reply.
        if (member == QLatin1String("Get") && ours && arguments.size() == 2) {
            const QVariant value = m_adaptor->property(arguments.at(1).toString().toLatin1().constData());
            if (value.isValid()) {
                connection.send(message.createReply(QVariant::fromValue(QDBusVariant(value))));
                return true;
            }
        } else if (member == QLatin1String("GetAll") && ours) {
            QVariantMap all;
            const QMetaObject* meta = m_adaptor->metaObject();
            // Starting at propertyOffset keeps QObject's objectName out of GetAll.
            for (int i = meta->propertyOffset(); i < meta->propertyCount(); ++i)
                all.insert(QString::fromLatin1(meta->property(i).name()), meta->property(i).read(m_adaptor));
            connection.send(message.createReply(all));
            return true;
        }
        // Any other Properties call, such as Set, a Get with the wrong arguments or another
        // interface, is answered here with InvalidArgs.
        connection.send(message.createErrorReply(QDBusError::InvalidArgs, QStringLiteral("no such property")));
        return true;
    }
    // An empty interface is accepted, because a D-Bus method call may leave it out.
    if (!interface.isEmpty() && interface != kInterface)
        return false;
    if (member == QLatin1String("Scroll") && message.signature() == QLatin1String("is")) {
        // Only "horizontal", in any letter case, counts as horizontal; any other orientation is
        // treated as vertical.
        const bool horizontal = arguments.at(1).toString().compare(QLatin1String("horizontal"), Qt::CaseInsensitive) == 0;
        emit scrolled(arguments.at(0).toInt(), horizontal ? Qt::Horizontal : Qt::Vertical);
        connection.send(message.createReply());
        return true;
    }
    // Activate, ContextMenu and SecondaryActivate, each (x, y): Qt's item carries them out.
    if (message.signature() == QLatin1String("ii")
        && QMetaObject::invokeMethod(m_adaptor, member.toLatin1().constData(), Q_ARG(int, arguments.at(0).toInt()),
                                     Q_ARG(int, arguments.at(1).toInt()))) {
        connection.send(message.createReply());
        return true;
    }
    // Returning false leaves the message unhandled by this front.
    return false;
}

void StatusNotifierItemFront::relaySignal()
{
    // senderSignalIndex indexes the adaptor's meta-object, since only the adaptor's signals are
    // connected to this slot.
    if (!m_adaptor || senderSignalIndex() < 0)
        return;
    const QMetaMethod signal = m_adaptor->metaObject()->method(senderSignalIndex());
    QDBusMessage message = QDBusMessage::createSignal(kPath, kInterface, QString::fromLatin1(signal.name()));
    // NewStatus is the one signal with an argument: the new status.
    if (signal.parameterCount() == 1)
        message << m_adaptor->property("Status").toString();
    m_connection.send(message);
}
