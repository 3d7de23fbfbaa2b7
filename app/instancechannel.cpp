/*
 * Carries a later start's command line to the running player over a local socket. The sender side
 * encodes the arguments and writes them on one connection. The player side serves the name and
 * gives each accepted socket its own Reception, reached through a dynamic property. Incoming bytes
 * are gathered into arguments until the empty one, then messageReceived is emitted and the socket
 * is let go. A Reception lives exactly as long as its socket.
 */
#include "instancechannel.h"

#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>
#include <QStandardPaths>
#include <QtDebug>

namespace {

// Bytes of the message being read on one connection.
struct Reception {
    // The arguments already ended by a zero byte, in arrival order.
    QStringList arguments;
    // Bytes of the argument not yet ended by a zero byte.
    QByteArray buffer;
};

// Property on each accepted socket holding its Reception pointer; cleared once the message is
// complete, so later bytes are ignored.
const char* const ReceptionProperty = "vp_reception";

QString runtimeFolder()
{
    QString folder = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    // No runtime location on this platform: the socket lives in the temporary folder.
    if (folder.isEmpty())
        folder = QDir::tempPath();
    return folder;
}

} // namespace

InstanceChannel::InstanceChannel(const QString& name, const QString& lockFolder, QObject* parent)
    : QObject(parent)
    , m_name(name)
    , m_lockFolder(lockFolder)
{
}

InstanceChannel::~InstanceChannel()
{
    close();
}

QString InstanceChannel::serverPath() const
{
    return runtimeFolder() + QLatin1Char('/') + m_name;
}

// Example: {"a", "b\""} gives the bytes a, 0, b, 0, 0.
QByteArray InstanceChannel::encodeMessage(const QStringList& arguments)
{
    QByteArray message;
    for (QString argument : arguments) {
        if (argument.endsWith(QLatin1Char('"')))
            argument.chop(1);
        message += argument.toUtf8();
        message += '\0';
    }
    message += '\0';
    return message;
}

InstanceChannel::HandOverResult InstanceChannel::handOver(const QStringList& arguments,
                                                          int timeoutMs)
{
    QLocalSocket socket;
    socket.connectToServer(serverPath(), QIODevice::WriteOnly);
    if (!socket.waitForConnected(timeoutMs))
        return NoPlayer;
    // A connection alone shows that a player runs; with no arguments there is nothing to write.
    if (arguments.isEmpty()) {
        socket.disconnectFromServer();
        return HandedOver;
    }
    qDebug() << "passing parameters to the running application";
    socket.write(encodeMessage(arguments));
    // Each wait is bounded by timeoutMs, so a slow player may take several time-outs in all.
    while (socket.bytesToWrite() > 0) {
        if (!socket.waitForBytesWritten(timeoutMs))
            return SendFailed;
    }
    socket.disconnectFromServer();
    // Waits only if the disconnect did not finish at once.
    if (socket.state() != QLocalSocket::UnconnectedState)
        socket.waitForDisconnected(timeoutMs);
    return HandedOver;
}

InstanceChannel::ListenResult InstanceChannel::listen()
{
    // A second listen() first drops any earlier server and its connections.
    close();
    m_server = new QLocalServer(this);
    // Only the current user may connect to the socket.
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    connect(m_server, &QLocalServer::newConnection, this, &InstanceChannel::onNewConnection);
    if (m_server->listen(serverPath()))
        return Listening;
    // Only a name already in use is retried: the socket file is removed and listening is tried
    // once more.
    if (m_server->serverError() != QAbstractSocket::AddressInUseError)
        return ListenFailed;
    if (!QLocalServer::removeServer(serverPath()))
        return RemoveFailed;
    return m_server->listen(serverPath()) ? Listening : ListenFailed;
}

bool InstanceChannel::isListening() const
{
    return m_server && m_server->isListening();
}

void InstanceChannel::close()
{
    if (!m_server)
        return;
    // Stops newConnection from reaching this object while the server is torn down.
    m_server->disconnect(this);
    m_server->close();
    delete m_server; // its pending and accepted sockets are its children
    m_server = nullptr;
}

void InstanceChannel::onNewConnection()
{
    // One newConnection signal may stand for several waiting sockets, so all of them are taken.
    while (QLocalSocket* socket = m_server->nextPendingConnection()) {
        auto* reception = new Reception;
        socket->setProperty(ReceptionProperty,
                            QVariant::fromValue(static_cast<void*>(reception)));
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] { onReadyRead(socket); });
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QObject::destroyed, socket, [reception] { delete reception; });
        // Bytes may have arrived before readyRead was connected, so they are read now.
        onReadyRead(socket);
    }
}

void InstanceChannel::onReadyRead(QLocalSocket* socket)
{
    auto* reception =
        static_cast<Reception*>(socket->property(ReceptionProperty).value<void*>());
    // No Reception means the message is already complete: further bytes are left alone.
    if (!reception)
        return;
    const QByteArray bytes = socket->readAll();
    for (const char byte : bytes) {
        if (byte != '\0') {
            reception->buffer += byte;
            continue;
        }
        // A zero byte ending an empty argument is the end mark. Example: a, 0, b, 0, 0 gives
        // ["a"], then ["a","b"], then this branch. The arguments are copied and the socket is
        // detached from this object before emitting; any bytes after the mark are not read.
        if (reception->buffer.isEmpty()) {
            const QStringList arguments = reception->arguments;
            socket->setProperty(ReceptionProperty, QVariant());
            socket->disconnect(this);
            socket->disconnectFromServer();
            emit messageReceived(arguments);
            return;
        }
        reception->arguments += QString::fromUtf8(reception->buffer);
        reception->buffer.clear();
    }
}
