// The single-instance channel: a later start hands its command line to the running player over a
// local socket and ends.
//
// Message, sender to player, one per connection, no reply: each argument as UTF-8 followed by a zero
// byte, then one more zero byte (an empty argument ends the message). One trailing double quote of an
// argument is dropped before encoding.
//
// The socket is "velmorplayer" inside the user's private runtime folder ($XDG_RUNTIME_DIR, else a
// per-user folder of mode 0700), so another local user can neither take the name nor read what we send.
//
// Contract:
// - Thread: the GUI thread. The sender blocks for at most the given time-outs; the player never blocks.
// - Every connection is read on its own; complete messages are delivered through messageReceived in
//   the order they complete. A connection that goes away before its end mark is dropped.
// - Failures answer a result; the application reports them with its own codes.
#pragma once

#include <QObject>
#include <QStringList>

class QLocalServer;
class QLocalSocket;

class InstanceChannel : public QObject
{
    Q_OBJECT

public:
    // `name` names the socket; `lockFolder` (ending in "/") holds the lock file that keeps two
    // starts from both deciding to become the player.
    InstanceChannel(const QString& name, const QString& lockFolder, QObject* parent = nullptr);
    ~InstanceChannel() override;

    enum HandOverResult {
        HandedOver, // a running player took the arguments (or there were none to send)
        NoPlayer,   // nobody answers: this process becomes the player
        SendFailed, // a player answered but the message was not written in time
    };
    // Sender side: connects to a running player and sends `arguments` (without the program name).
    HandOverResult handOver(const QStringList& arguments, int timeoutMs = 30000);

    enum ListenResult {
        Listening,
        RemoveFailed, // the name was taken and the stale socket could not be removed
        ListenFailed,
    };
    // Player side: starts serving the name.
    ListenResult listen();
    // Stops serving and drops every connection.
    void close();
    bool isListening() const;

    // The socket file's full path.
    QString serverPath() const;

    static QByteArray encodeMessage(const QStringList& arguments);

signals:
    void messageReceived(const QStringList& arguments);
    // A byte could not be read from a sender; its message is dropped.
    void readFailed();

private:
    void onNewConnection();
    void onReadyRead(QLocalSocket* socket);

    QString m_name;
    QString m_lockFolder;
    QLocalServer* m_server = nullptr;
};
