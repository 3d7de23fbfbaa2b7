// A loopback HTTP server for the player's tests. It runs on a thread of its own, because the
// audio library connects with a blocking call on the test's thread. Each path answers with fixed
// bytes and then closes the connection, or never answers at all; unknown paths get a 404.
// All operations may be called from the test's thread at any time.
#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QMutex>
#include <QPair>
#include <QSet>
#include <QSemaphore>
#include <QString>
#include <QThread>

class QTcpSocket;

class HttpTestServer : public QThread
{
public:
    struct Request {
        QByteArray method;                       // "GET", "POST"
        QByteArray path;                         // as requested, query included
        QHash<QByteArray, QByteArray> headers;   // names in lower case
        QByteArray body;                         // as long as its Content-Length says
    };
    using Headers = QList<QPair<QByteArray, QByteArray>>;

    HttpTestServer() = default;
    ~HttpTestServer() override;

    // What `path` (matched without its query) answers: `response` is sent whole, then the
    // connection closes.
    void setResponse(const QByteArray& path, const QByteArray& response);
    // `path` reads the request and keeps the connection open without a word.
    void setSilent(const QByteArray& path);
    // The first request of `path` gets the response's headers and `bodyBytes` of its body, and
    // the connection then stays open; later requests get it whole.
    void stallFirst(const QByteArray& path, int bodyBytes);
    // The first request of `path` is answered as set; later ones are held silent (a station that
    // answers a first look and then stalls).
    void silenceAfterFirst(const QByteArray& path);
    // From now on `path` answers `response`, the connections held silent there included.
    void answerSilent(const QByteArray& path, const QByteArray& response);

    // A complete HTTP/1.0 response with Content-Length.
    static QByteArray response(int status, const QByteArray& body, const Headers& headers = {});
    static QByteArray redirect(const QByteArray& location);

    // Listens on 127.0.0.1; false when it cannot.
    bool start();
    QString url(const QByteArray& path) const;
    QList<Request> requests() const;

protected:
    void run() override;

private:
    QObject* m_context = nullptr;  // lives on the server's thread while it runs
    QList<QPair<QByteArray, QTcpSocket*>> m_held;  // server's thread only
    QHash<QByteArray, QByteArray> m_responses;
    QSet<QByteArray> m_silent;
    QSet<QByteArray> m_silentAfterFirst;
    QHash<QByteArray, int> m_stalls;
    quint16 m_port = 0;
    QSemaphore m_ready;
    mutable QMutex m_mutex;
    QList<Request> m_requests;
};
