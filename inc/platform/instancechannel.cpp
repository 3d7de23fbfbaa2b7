#include "platform/instancechannel.h"

#include <QDir>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QDeadlineTimer>
#include <QLockFile>
#include <QPointer>
#include <QSysInfo>
#include <QThread>
#include <QTimer>
#include <QtDebug>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

// What Qt may buffer per connection between two of our reads; the rest waits in the socket.
constexpr qint64 ReadBufferBytes = 64 * 1024;
constexpr unsigned long LockPollMs = 10;

// The runtime folder of the session qualifies when it is a folder of ours closed to group and others.
// A per-user folder in the shared temporary folder must be exactly ours and 0700, and no symbolic
// link, since anybody can create names there (and could remove and replace ours after a reboot).
bool isPrivateFolder(const QByteArray& path, bool sharedParent)
{
    struct stat info {};
    const int result = sharedParent ? ::lstat(path.constData(), &info) : ::stat(path.constData(), &info);
    if (result != 0) {
        qDebug() << "cannot inspect the runtime folder" << path << ":" << std::strerror(errno);
        return false;
    }
    const char* fault = nullptr;
    if (!S_ISDIR(info.st_mode))
        fault = "not a folder";
    else if (info.st_uid != ::geteuid())
        fault = "owned by another user";
    else if (sharedParent ? (info.st_mode & 0777) != 0700 : (info.st_mode & 077) != 0)
        fault = "open to other users";
    if (!fault)
        return true;
    qDebug() << "refusing the runtime folder" << path << ":" << fault;
    return false;
}

// Writes `text` to `path` through a scratch file that is user-only from its creation and replaces
// the old file in one rename, so a reader never sees half a path.
bool writePrivateFile(const QString& path, const QByteArray& text)
{
    const QByteArray target = QFile::encodeName(path);
    const QByteArray scratch = target + ".new";
    ::unlink(scratch.constData());
    const int fd =
        ::open(scratch.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        return false;
    const bool written = ::write(fd, text.constData(), size_t(text.size())) == text.size();
    if (::close(fd) != 0 || !written || ::rename(scratch.constData(), target.constData()) != 0) {
        ::unlink(scratch.constData());
        return false;
    }
    return true;
}

// Without a session folder the socket goes into a folder of the shared temporary folder. A fixed
// name there could be made first by another user, who would so keep the player from starting; a
// name from mkdtemp cannot be foreseen, and its path is kept in our data folder for the next start.
// One record per host: a home shared over the network must not send one host's starts to another
// host's folder.
QString keptRuntimeFolder(const QString& dataFolder, const QString& name)
{
    const QString record = dataFolder + QLatin1String("runtime-") + QSysInfo::machineHostName();
    QFile file(record);
    if (file.open(QIODevice::ReadOnly)) {
        const QByteArray kept = file.read(PATH_MAX);
        if (!kept.isEmpty() && isPrivateFolder(kept, true))
            return QFile::decodeName(kept);
    }
    // Empty when $TMPDIR names no folder; "/" must not stand in for it.
    const QString temp = QDir::tempPath();
    if (temp.isEmpty()) {
        qDebug() << "no temporary folder for the runtime folder: $TMPDIR is" << qgetenv("TMPDIR");
        return QString();
    }
    QByteArray folder = QFile::encodeName(
        temp + QStringLiteral("/%1-%2-XXXXXX").arg(name).arg(static_cast<qulonglong>(::geteuid())));
    if (!::mkdtemp(folder.data())) {
        qDebug() << "cannot create a runtime folder in" << temp << ":"
                 << std::strerror(errno);
        return QString();
    }
    if (!writePrivateFile(record, folder)) {
        qDebug() << "cannot keep the runtime folder's path in" << record << ":" << std::strerror(errno);
        ::rmdir(folder.constData());
        return QString();
    }
    return QFile::decodeName(folder);
}

QString privateRuntimeFolder(const QString& dataFolder, const QString& name)
{
    const QByteArray session = qgetenv("XDG_RUNTIME_DIR");
    if (!session.isEmpty() && isPrivateFolder(session, false))
        return QFile::decodeName(session);
    return keptRuntimeFolder(dataFolder, name);
}

// A listening socket at `path` that only we may connect to, or -1 with errno set. bind() fails with
// EADDRINUSE when the name exists, so this never replaces another server's socket.
int bindUserOnly(const QByteArray& path)
{
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    if (static_cast<size_t>(path.size()) >= sizeof address.sun_path) {
        errno = ENAMETOOLONG;
        return -1;
    }
    std::memcpy(address.sun_path, path.constData(), static_cast<size_t>(path.size()));
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        const int error = errno;
        ::close(fd);
        errno = error;
        return -1;
    }
    // Nobody can connect before listen(), so the mode is in place before the first sender comes.
    if (::chmod(path.constData(), 0600) != 0 || ::listen(fd, SOMAXCONN) != 0) {
        const int error = errno;
        ::unlink(path.constData());
        ::close(fd);
        errno = error;
        return -1;
    }
    return fd;
}

enum class Peer { Serving, Stale, Absent, Unknown };

// Whether somebody accepts connections at `path`, without waiting: a full backlog still counts as
// serving, and only a refused connection marks a socket file nobody listens on.
Peer probe(const QByteArray& path)
{
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    if (static_cast<size_t>(path.size()) >= sizeof address.sun_path)
        return Peer::Unknown;
    std::memcpy(address.sun_path, path.constData(), static_cast<size_t>(path.size()));
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return Peer::Unknown;
    const int result = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
    const int error = errno;
    ::close(fd);
    if (result == 0 || error == EAGAIN || error == EINPROGRESS)
        return Peer::Serving;
    if (error == ECONNREFUSED)
        return Peer::Stale;
    if (error == ENOENT)
        return Peer::Absent;
    return Peer::Unknown;
}

} // namespace

ChannelMessageReader::ChannelMessageReader(qint64 maxBytes)
    : m_maxBytes(maxBytes)
{
}

QByteArray ChannelMessageReader::header()
{
    return QByteArray(Magic, HeaderBytes - 1) + Version;
}

ChannelMessageReader::State ChannelMessageReader::readFrom(QIODevice& device)
{
    static const QByteArray expected = header();
    char chunk[16 * 1024];
    while (m_state == Reading) {
        const qint64 count = device.read(chunk, sizeof chunk);
        if (count < 0)
            return m_state = ReadFailed;
        if (count == 0)
            break;
        const char* from = chunk;
        const char* const end = chunk + count;
        // Checked byte by byte as it comes, so a stranger's bytes are refused before any is kept.
        for (; m_headerRead < HeaderBytes && from < end; ++from, ++m_headerRead) {
            if (*from != expected.at(m_headerRead))
                return m_state = BadHeader;
        }
        while (from < end) {
            const auto* zero =
                static_cast<const char*>(std::memchr(from, 0, static_cast<size_t>(end - from)));
            // A zero that opens an argument is the end mark; the bytes after it are not read.
            const bool endMark = zero == from && (m_bytes.isEmpty() || m_bytes.endsWith('\0'));
            const char* const stop = endMark ? zero : zero ? zero + 1 : end;
            if (m_bytes.size() + (stop - from) > m_maxBytes) {
                m_bytes = QByteArray();
                return m_state = TooLong;
            }
            m_bytes.append(from, static_cast<int>(stop - from));
            if (endMark)
                return m_state = Complete;
            from = stop;
        }
    }
    return m_state;
}

QStringList ChannelMessageReader::arguments() const
{
    QStringList arguments;
    if (m_state != Complete)
        return arguments;
    int from = 0;
    for (int zero = m_bytes.indexOf('\0'); zero >= 0; zero = m_bytes.indexOf('\0', from)) {
        arguments += QString::fromUtf8(m_bytes.constData() + from, zero - from);
        from = zero + 1;
    }
    return arguments;
}

struct InstanceChannel::Connection {
    explicit Connection(QLocalSocket* s)
        : socket(s)
        , reader(MaxMessageBytes)
    {
    }
    QLocalSocket* socket;
    ChannelMessageReader reader;
    // Child of the socket, started once with the connection: a message is due whole by then, so a
    // sender that drips a byte now and then cannot keep its slot.
    QTimer* deadline = nullptr;
};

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
    const QString folder = privateRuntimeFolder(m_lockFolder, m_name);
    return folder.isEmpty() ? QString() : folder + QLatin1Char('/') + m_name;
}

QByteArray InstanceChannel::encode(const QStringList& strings)
{
    QByteArray bytes = ChannelMessageReader::header();
    for (const QString& string : strings) {
        bytes += string.toUtf8();
        bytes += '\0';
    }
    bytes += '\0';
    return bytes;
}

QByteArray InstanceChannel::encodeMessage(const QStringList& arguments)
{
    QStringList kept = arguments;
    for (QString& argument : kept) {
        if (argument.endsWith(QLatin1Char('"')))
            argument.chop(1);
    }
    return encode(kept);
}

bool InstanceChannel::takeLock(int timeoutMs)
{
    if (m_lock && m_lock->isLocked())
        return true;
    if (!QDir().mkpath(m_lockFolder)) {
        qDebug() << "cannot create the folder of the channel's lock file" << m_lockFolder;
        return false;
    }
    const QString file = QDir(m_lockFolder).filePath(m_name + QLatin1String(".lock"));
    m_lock = std::make_unique<QLockFile>(file);
    // A live holder may be a player still starting up, however long that takes; only the lock of a
    // dead process is stale.
    m_lock->setStaleLockTime(0);
    // QLockFile's own wait backs off to seconds between tries; a start waiting for a new player
    // should connect soon after that player listens.
    const QDeadlineTimer deadline(timeoutMs);
    while (!m_lock->tryLock(0)) {
        if (m_lock->error() != QLockFile::LockFailedError || deadline.hasExpired())
            break;
        QThread::msleep(LockPollMs);
    }
    if (m_lock->isLocked())
        return true;
    qDebug() << "cannot take the channel's lock file" << file << ", error" << m_lock->error();
    m_lock.reset();
    return false;
}

void InstanceChannel::releaseLock()
{
    m_lock.reset(); // unlocks
}

InstanceChannel::HandOverResult InstanceChannel::handOver(const QStringList& arguments,
                                                          int timeoutMs, QStringList* answer)
{
    // The lock first: a start that makes the runtime folder must not race another one doing so.
    if (!takeLock(timeoutMs))
        qDebug() << "deciding without the lock whether a player runs";
    const QString path = serverPath();
    if (path.isEmpty())
        return NoPlayer; // listen() fails the same way and reports it
    QLocalSocket socket;
    socket.connectToServer(path, answer ? QIODevice::ReadWrite : QIODevice::WriteOnly);
    if (!socket.waitForConnected(timeoutMs))
        return NoPlayer; // the lock stays taken until listen() has finished
    releaseLock();
    if (answer)
        answer->clear();
    if (arguments.isEmpty()) {
        socket.disconnectFromServer();
        return HandedOver;
    }
    qDebug() << "passing parameters to the running application";
    socket.write(encodeMessage(arguments));
    while (socket.bytesToWrite() > 0) {
        if (!socket.waitForBytesWritten(timeoutMs))
            return SendFailed;
    }
    if (answer) {
        // The message has gone: whatever comes back (or does not), the player has it.
        ChannelMessageReader reader(MaxAnswerBytes);
        const QDeadlineTimer deadline(timeoutMs);
        while (reader.readFrom(socket) == ChannelMessageReader::Reading
               && socket.state() == QLocalSocket::ConnectedState && !deadline.hasExpired()) {
            socket.waitForReadyRead(int(qMax<qint64>(1, deadline.remainingTime())));
        }
        if (reader.state() == ChannelMessageReader::Complete)
            *answer = reader.arguments();
        else
            qDebug() << "the running application sent no answer";
    }
    socket.disconnectFromServer();
    if (socket.state() != QLocalSocket::UnconnectedState)
        socket.waitForDisconnected(timeoutMs);
    return HandedOver;
}

InstanceChannel::ListenResult InstanceChannel::listen()
{
    closeServer();
    const bool locked = takeLock(0);
    const QString path = serverPath();
    if (path.isEmpty()) {
        releaseLock();
        return ListenFailed;
    }
    const QByteArray native = QFile::encodeName(path);
    int fd = bindUserOnly(native);
    if (fd < 0 && errno == EADDRINUSE) {
        // Removing the name is only safe while no other start can be deciding, and only when
        // nobody serves it.
        const Peer peer = locked ? probe(native) : Peer::Unknown;
        if (peer == Peer::Stale && ::unlink(native.constData()) != 0 && errno != ENOENT) {
            qDebug() << "cannot remove the stale socket" << path << ":" << std::strerror(errno);
            releaseLock();
            return RemoveFailed;
        }
        if (peer == Peer::Serving || peer == Peer::Unknown) {
            qDebug() << "the socket" << path
                     << (peer == Peer::Serving ? "is served by a running player"
                         : locked              ? "cannot be checked"
                                               : "may be in use: another start holds the lock");
            releaseLock();
            return RemoveFailed;
        }
        fd = bindUserOnly(native);
    }
    if (fd < 0) {
        qDebug() << "cannot listen on" << path << ":" << std::strerror(errno);
        releaseLock();
        return ListenFailed;
    }
    m_server = new QLocalServer(this);
    connect(m_server, &QLocalServer::newConnection, this, &InstanceChannel::onNewConnection);
    if (!m_server->listen(fd)) {
        qDebug() << "cannot serve" << path << ":" << m_server->errorString();
        ::unlink(native.constData());
        ::close(fd);
        delete m_server;
        m_server = nullptr;
        releaseLock();
        return ListenFailed;
    }
    releaseLock();
    return Listening;
}

bool InstanceChannel::isListening() const
{
    return m_server && m_server->isListening();
}

void InstanceChannel::close()
{
    closeServer();
    releaseLock();
}

void InstanceChannel::closeServer()
{
    while (!m_connections.empty())
        drop(m_connections.back()->socket);
    if (!m_server)
        return;
    m_server->disconnect(this);
    m_server->close(); // removes the socket file: nobody else can have replaced it
    delete m_server;
    m_server = nullptr;
}

void InstanceChannel::onNewConnection()
{
    while (QLocalSocket* socket = m_server->nextPendingConnection()) {
        if (m_connections.size() >= static_cast<size_t>(MaxConnections)) {
            // The oldest is the nearest to its deadline: a real sender's message is whole at once.
            qDebug() << "the channel has" << MaxConnections << "open connections; dropping the oldest";
            drop(m_connections.front()->socket);
        }
        socket->setReadBufferSize(ReadBufferBytes);
        m_connections.push_back(std::make_unique<Connection>(socket));
        QTimer* const deadline = new QTimer(socket);
        deadline->setSingleShot(true);
        deadline->setInterval(MessageTimeoutMs);
        connect(deadline, &QTimer::timeout, this, [this, socket] { onLate(socket); });
        deadline->start();
        m_connections.back()->deadline = deadline;
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] { onReadyRead(socket); });
        connect(socket, &QLocalSocket::errorOccurred, this, [this, socket] { onSocketError(socket); });
        connect(socket, &QLocalSocket::disconnected, this, [this, socket] {
            // Bytes that came with the goodbye are still buffered.
            const QPointer<InstanceChannel> alive(this);
            if (socket->bytesAvailable() > 0)
                onReadyRead(socket);
            if (alive)
                drop(socket);
        });
        // A receiver of the message may close or delete the channel.
        const QPointer<InstanceChannel> alive(this);
        onReadyRead(socket);
        if (!alive || !m_server)
            return;
    }
}

InstanceChannel::Connection* InstanceChannel::find(QLocalSocket* socket) const
{
    const auto found = std::find_if(m_connections.begin(), m_connections.end(),
                                    [socket](const auto& c) { return c->socket == socket; });
    return found == m_connections.end() ? nullptr : found->get();
}

void InstanceChannel::onReadyRead(QLocalSocket* socket)
{
    Connection* const found = find(socket);
    if (!found)
        return;
    Connection& connection = *found;
    switch (connection.reader.readFrom(*socket)) {
    case ChannelMessageReader::Reading:
        return;
    case ChannelMessageReader::BadHeader:
        qDebug() << "dropping a sender on the channel: its message does not begin with"
                 << QByteArray(ChannelMessageReader::Magic) << "version"
                 << int(ChannelMessageReader::Version);
        drop(socket);
        return;
    case ChannelMessageReader::TooLong:
        qDebug() << "dropping a sender on the channel: its message is longer than" << MaxMessageBytes
                 << "bytes";
        drop(socket);
        return;
    case ChannelMessageReader::ReadFailed:
        failRead(socket);
        return;
    case ChannelMessageReader::Complete: {
        const QStringList arguments = connection.reader.arguments();
        answer(socket, arguments);
        drop(socket);
        // Last: the receiver may do anything, even close the channel.
        emit messageReceived(arguments);
        return;
    }
    }
}

void InstanceChannel::answer(QLocalSocket* socket, const QStringList& arguments)
{
    const QByteArray bytes = encode(m_answerer ? m_answerer(arguments) : QStringList());
    // A sender that has hung up already makes the write fail: that is no failure of the message.
    socket->disconnect(this);
    // A few bytes into a socket whose sender sends nothing more: they go at once, and the
    // connection can be dropped right after without waiting for the sender to read them.
    socket->write(bytes);
    socket->flush();
}

void InstanceChannel::onSocketError(QLocalSocket* socket)
{
    if (socket->error() == QLocalSocket::PeerClosedError)
        return; // an ordinary goodbye; disconnected() follows
    failRead(socket);
}

void InstanceChannel::onLate(QLocalSocket* socket)
{
    qDebug() << "closing a sender on the channel: its message is not complete after"
             << MessageTimeoutMs / 1000 << "s";
    drop(socket);
}

void InstanceChannel::failRead(QLocalSocket* socket)
{
    if (!find(socket))
        return;
    qDebug() << "reading from a sender on the channel failed:" << socket->errorString();
    drop(socket);
    emit readFailed();
}

void InstanceChannel::drop(QLocalSocket* socket)
{
    const auto found = std::find_if(m_connections.begin(), m_connections.end(),
                                    [socket](const auto& c) { return c->socket == socket; });
    if (found == m_connections.end())
        return;
    (*found)->deadline->stop(); // goes with the socket
    m_connections.erase(found);
    socket->disconnect(this);
    socket->abort();
    socket->deleteLater();
}
