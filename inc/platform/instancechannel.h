// The single-instance channel: a later start hands its command line to the running player over a
// local socket and ends.
//
// Message, sender to player, one per connection: the header "VPLY" and the version byte 1, then each
// argument as UTF-8 followed by a zero byte, then one more zero byte (an empty argument ends the
// message). One trailing double quote of an argument is dropped before encoding. Both ends are the
// same program, so there is one version; anything else is dropped unread.
//
// Answer, player to sender, on the same connection once the message is complete: a list of strings
// in the same encoding, so without empty ones (the player's answerer decides what; an empty list
// without one), after which the player closes the connection. A sender may hang up without reading
// it (older senders and scripts do): the player neither waits for nor misses the reader. A sender
// that waits for an answer from a player that sends none (an older one) sees the connection close
// and takes that as an empty answer.
//
// The socket is <name> ("velmorplayer" in the player) inside the user's private runtime folder:
// $XDG_RUNTIME_DIR when it is ours and closed to group and others, else a folder made by mkdtemp in
// the temporary folder (<temp>/<name>-<uid>-XXXXXX, mode 0700) whose path is kept in the lock folder in
// "runtime-<host>", so that later starts find it. Another user cannot guess that name and take it
// first; a kept path is used only while it names a plain folder of ours with mode 0700, else a new
// folder is made. The socket itself is user-only. So another local user can neither take the name,
// nor stop the player from starting, nor read what we send.
//
// Two starts at the same moment: the connect-or-listen decision is taken under the lock file
// "<name>.lock" in the lock folder. handOver() takes it (waiting at most its time-out; a lock
// left by a dead process is taken over); a start that becomes the player keeps it until listen() has
// finished, so the other start waits and then connects to the new player. A socket file is removed
// only under the lock and only when nobody accepts connections on it: a live player is never stolen.
//
// Contract:
// - Thread: the GUI thread. The sender blocks for at most the given time-outs; the player never blocks.
// - Every connection is read on its own; complete messages are delivered through messageReceived in
//   the order they complete. A connection that goes away before its end mark is dropped, and so are
//   the bytes after an end mark.
// - Bounds: a message longer than MaxMessageBytes drops its connection; with MaxConnections open, a
//   new one drops the oldest connection; a connection whose message is not complete within
//   MessageTimeoutMs of its start is closed, however it trickles in (each has its own timer, so
//   nothing runs while no connection is open); a message that
//   does not begin with the header is dropped unread. Each leaves a debug line.
// - Failures answer a result; the application reports them with its own codes.
#pragma once

#include <QObject>
#include <QStringList>

#include <functional>
#include <memory>
#include <vector>

class QIODevice;
class QLocalServer;
class QLocalSocket;
class QLockFile;

// Reassembles the message of one connection from the bytes as they come. Owns no device.
class ChannelMessageReader
{
public:
    enum State {
        Reading,  // the end mark has not come yet
        Complete, // arguments() holds the message; later bytes are not read
        TooLong,  // more than the cap without an end mark; the bytes are dropped
        BadHeader, // the bytes do not begin with Magic and Version; nothing more is read
        ReadFailed,
    };
    static constexpr char Magic[] = "VPLY";
    static constexpr char Version = 1;
    static constexpr int HeaderBytes = 5;
    // Magic and Version, the bytes every message begins with.
    static QByteArray header();

    explicit ChannelMessageReader(qint64 maxBytes);

    // Reads what `device` has available and answers the state after it.
    State readFrom(QIODevice& device);
    State state() const { return m_state; }
    // The message's arguments once Complete, decoded leniently (invalid UTF-8 becomes U+FFFD).
    QStringList arguments() const;

private:
    qint64 m_maxBytes;
    int m_headerRead = 0; // header bytes checked so far
    QByteArray m_bytes; // the message so far, end mark excluded
    State m_state = Reading;
};

class InstanceChannel : public QObject
{
    Q_OBJECT

public:
    static constexpr qint64 MaxMessageBytes = 1024 * 1024;
    static constexpr int MaxConnections = 64;
    static constexpr int MessageTimeoutMs = 10000;

    // `name` names the socket; `lockFolder` (ending in "/", created when missing) holds the lock file
    // that keeps two starts from both deciding to become the player.
    InstanceChannel(const QString& name, const QString& lockFolder, QObject* parent = nullptr);
    ~InstanceChannel() override;

    enum HandOverResult {
        HandedOver, // a running player took the arguments (or there were none to send)
        NoPlayer,   // nobody answers: this process becomes the player, holding the lock if it got it
        SendFailed, // a player answered but the message was not written in time
    };
    // Sender side: connects to a running player and sends `arguments` (without the program name).
    // `timeoutMs` bounds each of the waits for the lock, the connection, the write and the answer.
    // With `answer`, waits for the player's answer and puts it there (empty when the player closed
    // without one, or sent none in time); without, hangs up once the message is written.
    HandOverResult handOver(const QStringList& arguments, int timeoutMs = 30000,
                            QStringList* answer = nullptr);

    enum ListenResult {
        Listening,
        RemoveFailed, // the name is taken: a live player serves it, or its stale socket stays
        ListenFailed, // no private folder, or the system refused the socket
    };
    // Player side: starts serving the name, then releases the lock.
    ListenResult listen();
    // Stops serving, drops every connection and releases the lock.
    void close();
    bool isListening() const;

    // The socket file's full path; empty when no private folder can be had. May create the folder
    // (and keep its path in the lock folder); call it under the lock where starts may race.
    QString serverPath() const;

    static QByteArray encodeMessage(const QStringList& arguments);

    // Player side: what each sender is answered for its complete message, called just before
    // messageReceived delivers it. It must not close the channel.
    using Answerer = std::function<QStringList(const QStringList& arguments)>;
    void setAnswerer(Answerer answerer) { m_answerer = std::move(answerer); }
    // An answer is longer than this only by a fault: the sender stops reading there.
    static constexpr qint64 MaxAnswerBytes = 64 * 1024;

signals:
    void messageReceived(const QStringList& arguments);
    // Reading from a sender failed; its message is dropped.
    void readFailed();

private:
    struct Connection;

    bool takeLock(int timeoutMs);
    void releaseLock();
    void closeServer();
    void onNewConnection();
    void onReadyRead(QLocalSocket* socket);
    void onSocketError(QLocalSocket* socket);
    void onLate(QLocalSocket* socket);
    void failRead(QLocalSocket* socket);
    Connection* find(QLocalSocket* socket) const;
    void answer(QLocalSocket* socket, const QStringList& arguments);
    static QByteArray encode(const QStringList& strings);
    void drop(QLocalSocket* socket);

    QString m_name;
    QString m_lockFolder;
    Answerer m_answerer;
    std::unique_ptr<QLockFile> m_lock;
    QLocalServer* m_server = nullptr;
    std::vector<std::unique_ptr<Connection>> m_connections;
};
