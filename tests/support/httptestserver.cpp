/*
 * Serves canned HTTP/1.0 answers from a QTcpServer running on this thread's own event loop, while
 * the test's thread changes those answers through tables guarded by m_mutex. start() launches the
 * thread and blocks on m_ready until run() has tried to listen, so m_port is settled before url()
 * is used. Each connection buffers its bytes until the header and any Content-Length body have
 * arrived, then records the request. It then holds the socket in m_held, writes part of the
 * answer, or writes the whole answer and closes. answerSilent() queues its writes to held sockets
 * onto the server's thread through m_context.
 */
#include "httptestserver.h"

#include <QMutexLocker>
#include <QTcpServer>
#include <QTcpSocket>

// quit() ends exec() in run(), and wait() then joins the thread, so the QTcpServer and its sockets
// are gone before the members they read are destroyed.
HttpTestServer::~HttpTestServer()
{
    quit();
    wait();
}

void HttpTestServer::setResponse(const QByteArray& path, const QByteArray& response)
{
    QMutexLocker lock(&m_mutex);
    m_responses.insert(path, response);
}

void HttpTestServer::setSilent(const QByteArray& path)
{
    QMutexLocker lock(&m_mutex);
    m_silent.insert(path);
}

void HttpTestServer::stallFirst(const QByteArray& path, int bodyBytes)
{
    QMutexLocker lock(&m_mutex);
    m_stalls.insert(path, bodyBytes);
}

void HttpTestServer::silenceAfterFirst(const QByteArray& path)
{
    QMutexLocker lock(&m_mutex);
    m_silentAfterFirst.insert(path);
}

// The tables change under the lock first, so a request that arrives meanwhile gets the new answer
// instead of being held.
void HttpTestServer::answerSilent(const QByteArray& path, const QByteArray& response)
{
    {
        QMutexLocker lock(&m_mutex);
        m_silent.remove(path);
        m_responses.insert(path, response);
    }
    // Held sockets belong to the server's thread, so the writes are queued there through m_context
    // instead of being made from the caller's thread.
    QMetaObject::invokeMethod(m_context, [this, path, response] {
        // An entry whose socket was destroyed has a null pointer, set by the destroyed handler in
        // run(), so it is skipped; entries are never removed from m_held.
        for (const auto& held : qAsConst(m_held)) {
            if (held.first == path && held.second) {
                held.second->write(response);
                held.second->disconnectFromHost();
            }
        }
    });
}

QByteArray HttpTestServer::response(int status, const QByteArray& body, const Headers& headers)
{
    // The reason phrase is " OK" below 400 and " Error" from 400 up: response(404, "x") gives
    // "HTTP/1.0 404 Error", then Content-Length: 1, a blank line and "x".
    QByteArray out = "HTTP/1.0 " + QByteArray::number(status) + (status < 400 ? " OK" : " Error") + "\r\n";
    for (const auto& header : headers)
        out += header.first + ": " + header.second + "\r\n";
    out += "Content-Length: " + QByteArray::number(body.size()) + "\r\n\r\n";
    return out + body;
}

QByteArray HttpTestServer::redirect(const QByteArray& location)
{
    return "HTTP/1.0 302 Found\r\nLocation: " + location + "\r\nContent-Length: 0\r\n\r\n";
}

bool HttpTestServer::start()
{
    // Blocks until run() releases m_ready after its listen attempt; m_port stays 0 when listen
    // failed, which makes the answer false.
    QThread::start();
    m_ready.acquire();
    return m_port != 0;
}

QString HttpTestServer::url(const QByteArray& path) const
{
    return QStringLiteral("http://127.0.0.1:%1").arg(m_port) + QString::fromLatin1(path);
}

QList<HttpTestServer::Request> HttpTestServer::requests() const
{
    QMutexLocker lock(&m_mutex);
    return m_requests;
}

void HttpTestServer::run()
{
    QTcpServer server;
    m_context = &server;
    QObject::connect(&server, &QTcpServer::newConnection, &server, [this, &server] {
        while (QTcpSocket* client = server.nextPendingConnection()) {
            // The buffer is owned per client and freed by the destroyed handler. It starts empty
            // but not null; it is set to a null array once answered, which tells readyRead to
            // ignore further bytes.
            auto* received = new QByteArray("");  // null once answered
            QObject::connect(client, &QObject::destroyed, [this, received, client] {
                delete received;
                for (auto& held : m_held)
                    if (held.second == client)
                        held.second = nullptr;
            });
            // A closed connection deletes its socket, which fires destroyed and clears the
            // socket's entry in m_held.
            QObject::connect(client, &QTcpSocket::disconnected, client, &QObject::deleteLater);
            QObject::connect(client, &QTcpSocket::readyRead, client, [this, client, received] {
                if (received->isNull())
                    return;  // answered already
                *received += client->readAll();
                // Bytes arrive in pieces, so nothing is parsed until the blank line that ends the
                // header is in the buffer.
                const int headerEnd = received->indexOf("\r\n\r\n");
                if (headerEnd < 0)
                    return;
                const QList<QByteArray> lines = received->left(headerEnd).split('\n');
                Request request;
                // value() answers an empty array for a missing part, so a malformed request line
                // gives an empty method or path instead of an index error.
                request.method = lines.value(0).split(' ').value(0);
                request.path = lines.value(0).split(' ').value(1);
                for (int i = 1; i < lines.size(); ++i) {
                    const int colon = lines[i].indexOf(':');
                    if (colon > 0)
                        request.headers.insert(lines[i].left(colon).trimmed().toLower(),
                                               lines[i].mid(colon + 1).trimmed());
                }
                // A request with a body is answered once all of it is here.
                const int bodyLength = request.headers.value("content-length").toInt();
                // Example: with headerEnd 100 and Content-Length 10, the body starts at 104, and
                // the request waits until the buffer holds at least 114 bytes; bytes past the
                // length are dropped.
                if (received->size() - headerEnd - 4 < bodyLength)
                    return;
                request.body = received->mid(headerEnd + 4, bodyLength);
                *received = QByteArray();
                // The tables are matched on the path without its query, so "/a?x=1" answers as
                // "/a", while the recorded Request keeps the query.
                const QByteArray path = request.path.split('?').value(0);
                QByteArray answer;
                {
                    QMutexLocker lock(&m_mutex);
                    m_requests.append(request);
                    // The request is recorded even when it is held, so requests() lists it.
                    if (m_silent.contains(path)) {
                        m_held.append({path, client});
                        return;
                    }
                    // remove() answers true only once, so the first request falls through to a
                    // normal answer and marks the path silent for the later ones.
                    if (m_silentAfterFirst.remove(path))
                        m_silent.insert(path);
                    answer = m_responses.value(path, response(404, "no such path\n"));
                    if (m_stalls.contains(path)) {
                        // take() removes the stall, so only the first request is cut. With a
                        // 40-byte header block and bodyBytes 5, 45 bytes go out, and the socket
                        // stays open because disconnectFromHost() is not called.
                        client->write(answer.left(answer.indexOf("\r\n\r\n") + 4 + m_stalls.take(path)));
                        return;
                    }
                }
                client->write(answer);
                client->disconnectFromHost();
            });
        }
    });
    // m_port stays 0 when listen fails; exec() runs only on success, so a failed start ends the
    // thread at once.
    if (server.listen(QHostAddress::LocalHost))
        m_port = server.serverPort();
    m_ready.release();
    if (m_port)
        exec();
}
