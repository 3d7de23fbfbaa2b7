// Internet addresses: the pre-fetch that follows redirects and remote playlists before the library
// makes its own connection to the stream.
#include "soundengine/vse_sound.h"

#include "iodevices.h"
#include "soundengine/vse_bass.h"
#include "soundengine/vse_playlist.h"

#include <QDeadlineTimer>
#include <QDebug>
#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>
#include <QUrl>

#include <algorithm>
#include <atomic>
#include <climits>
#include <thread>
#include <utility>

namespace {

// Audio or a playlist: the first bytes tell, so the wait ends once this many have arrived.
constexpr qint64 kProbeBytes = 256;

// Aborts and frees a reply whose answer is no longer wanted; the connection closes at once, as
// the library opens its own.
struct ReplyHolder {
    QNetworkReply* reply;
    ~ReplyHolder()
    {
        reply->abort();
        reply->deleteLater();
    }
};

} // namespace

// One openUrl call: its network manager, its request number and the end of its time.
struct VSE_Sound::UrlFetch {
    QNetworkAccessManager manager;
    quint64 ticket = 0;
    QDeadlineTimer deadline;
    QString stationName;  // what the last remote playlist on the way called its entry
};

// One wait for a reply, found by onSockReadyRead through the reply.
struct VSE_Sound::ReplyWait {
    QEventLoop loop;
    qint64 wantedBytes = 0;
};

// One library connection made on a thread of its own. The thread writes the result, then sets
// `done` and tells the player; the player joins it. A superseded connection is left to finish
// (`abandoned`) and what it made is freed then.
struct VSE_Sound::StreamConnect {
    std::thread thread;
    quint32 handle = 0;
    VSE_Failure failure;  // why the library made no stream
    std::atomic<bool> done{false};
    bool abandoned = false;
    QEventLoop* loop = nullptr;  // the player's wait for it, while one runs
};

bool VSE_Sound::openUrl(const QUrl& url)
{
    endReconnect();
    return fetchUrl(url);
}

bool VSE_Sound::fetchUrl(const QUrl& url)
{
    supersedeOpens();
    m_openSuperseded = false;
    UrlFetch fetch;
    fetch.ticket = m_openTicket;
    fetch.deadline = QDeadlineTimer(qMax(0, m_options.urlTimeout));
    // Taken by this open alone: a retry or a later open asks the server afresh.
    const VSE_UrlAnswer* answer = std::exchange(m_answer, nullptr);
    if (answer && answer->url == url ? openAnswer(*answer, fetch) : fetchAndOpen(url, 0, fetch))
        return true;
    m_openSuperseded = fetch.ticket != m_openTicket;
    return false;
}

bool VSE_Sound::fetchAndOpen(const QUrl& url, int depth, UrlFetch& fetch)
{
    const QString address = url.toString();
    if (depth > kMaxUrlDepth) {
        qDebug().noquote() << "Gave up following" << address << "after" << kMaxUrlDepth << "steps";
        return REPORT_ERROR(ErrorInvalidRedirect, address);
    }
    // Other schemes are the library's business; fetching them here could read local files.
    const QString scheme = url.scheme().toLower();
    if (scheme != QLatin1String("http") && scheme != QLatin1String("https"))
        return openStreamAddress(address, fetch);

    QNetworkRequest request(url);
    request.setRawHeader("Connection", "Close");
    request.setRawHeader("icy-metadata", "1");
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    const ReplyHolder holder{fetch.manager.get(request)};
    QNetworkReply* reply = holder.reply;
    // Bounds what a server can make us hold: a playlist larger than this is refused below.
    reply->setReadBufferSize(kMaxRemotePlaylistBytes + 1);

    // Kept as the open's failure when the station itself did not answer as it should.
    const auto failed = [&](const QString& reason, VSE_Failure::Cause cause = VSE_Failure::None) {
        qDebug().noquote() << "Fetching" << address << "failed:" << reason;
        m_failure = VSE_Failure();
        if (cause != VSE_Failure::None)
            m_failure = VSE_Failure{cause, address, reason};
        return REPORT_ERROR(ErrorOperationFailed, withCause(address, m_failure));
    };
    const auto timedOut = [&] {
        return fetch.ticket == m_openTicket && failed(QStringLiteral("timed out"), VSE_Failure::StationTimeout);
    };
    // True once reported.
    const auto requestFailed = [&] {
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        if (reply->error() == QNetworkReply::ConnectionRefusedError)
            failed(reply->errorString(), VSE_Failure::StationRefused);
        else if (reply->error() == QNetworkReply::TimeoutError)
            failed(reply->errorString(), VSE_Failure::StationTimeout);
        else if (status >= 400)
            failed(QStringLiteral("HTTP status %1").arg(status), VSE_Failure::StationUnreachable);
        else if (reply->error() != QNetworkReply::NoError)
            failed(reply->errorString(), VSE_Failure::StationUnreachable);
        else
            return false;
        return true;
    };

    if (!waitForReply(reply, kProbeBytes, fetch))
        return timedOut();

    const QVariant target = reply->attribute(QNetworkRequest::RedirectionTargetAttribute);
    if (target.isValid()) {
        const QUrl next = target.toUrl();
        if (!next.isValid()) {
            // An invalid address has no text of its own: the header tells what was sent.
            const QString text = QString::fromUtf8(reply->rawHeader("Location"));
            return REPORT_ERROR(ErrorInvalidRedirect, text);
        }
        return fetchAndOpen(url.resolved(next), depth + 1, fetch);
    }
    // SHOUTcast v1 servers answer "ICY 200 OK", which Qt's HTTP client does not take for an
    // answer and drops; the library speaks it, so such a station goes to the library as it is.
    const bool answeredNoHttp =
        !reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid()
        && (reply->error() == QNetworkReply::RemoteHostClosedError
            || reply->error() == QNetworkReply::ProtocolFailure);
    if (answeredNoHttp)
        return openStreamAddress(address, fetch);
    if (requestFailed())
        return false;

    // A reply that says it is an M3U list may leave out the "#EXTM3U" line.
    const PlaylistFormat plainFormat =
        playlistformat::plainFormatOfContentType(reply->rawHeader("Content-Type"));
    const PlaylistFormat format = VSE_Playlist::detectFormat(*reply, plainFormat);
    if (format == FormatNone)
        return openStreamAddress(address, fetch);

    if (!reply->isFinished() && !waitForReply(reply, kMaxRemotePlaylistBytes + 1, fetch))
        return timedOut();
    // The buffer limit only slows the network layer down; a fast server may have sent it all.
    if (!reply->isFinished() || reply->bytesAvailable() > kMaxRemotePlaylistBytes)
        return failed(QStringLiteral("playlist larger than %1 bytes").arg(kMaxRemotePlaylistBytes));
    if (requestFailed())
        return false;

    return followPlaylist(url, format, plainFormat, reply->readAll(), depth, fetch);
}

bool VSE_Sound::openAnswer(const VSE_UrlAnswer& answer, UrlFetch& fetch)
{
    const QUrl& url = answer.answeredUrl;
    if (answer.isStream)
        return openStreamAddress(url.toString(), fetch);
    const PlaylistFormat plainFormat = playlistformat::plainFormatOfContentType(answer.contentType);
    QBufferEx buffer;
    buffer.setData(answer.body);
    buffer.open(QIODevice::ReadOnly);
    const PlaylistFormat format = VSE_Playlist::detectFormat(buffer, plainFormat);
    if (format == FormatNone)
        return openStreamAddress(url.toString(), fetch);
    return followPlaylist(url, format, plainFormat, answer.body, 0, fetch);
}

bool VSE_Sound::followPlaylist(const QUrl& url, PlaylistFormat format, PlaylistFormat plainFormat,
                               const QByteArray& content, int depth, UrlFetch& fetch)
{
    const QString address = url.toString();
    // An HLS playlist lists the segments of one stream, not stations: the library gets the address.
    if (format == FormatM3U && playlistformat::isHlsPlaylist(content)) {
        qDebug().noquote() << address << "is an HLS playlist; opening it as a stream";
        const QString name = playlistformat::firstEntryTitle(content, format);
        if (!name.isEmpty())
            fetch.stationName = name;
        return openStreamAddress(address, fetch);
    }
    QBufferEx buffer;
    buffer.open(QIODevice::ReadWrite);
    buffer.write(content);
    buffer.seek(0);
    QStringList entries;
    if (!VSE_Playlist::readPlaylist(buffer, entries, plainFormat)) {
        qDebug().noquote() << "Cannot read the playlist at" << address;
        return false;
    }
    if (entries.isEmpty())
        return REPORT_ERROR(ErrorPlaylistEmpty, address);
    const QString name = playlistformat::firstEntryTitle(content, format);
    if (!name.isEmpty())
        fetch.stationName = name;

    // The M3U reader hands on other "#" lines (#PLAYLIST, #EXTGRP ...) as entries; none is a station.
    const auto entry = std::find_if(entries.cbegin(), entries.cend(),
                                    [](const QString& e) { return !e.startsWith(QLatin1Char('#')); });
    if (entry == entries.cend())
        return REPORT_ERROR(ErrorPlaylistEmpty, address);
    // A relative entry is relative to the playlist, not to our working folder.
    QString first = *entry;
    const QUrl firstUrl(first, QUrl::TolerantMode);
    if (firstUrl.isRelative() && !first.startsWith(QLatin1Char('/')))
        first = url.resolved(firstUrl).toString();
    if (m_engine->sourceKind(first) == SourceUrl)
        return fetchAndOpen(QUrl(first, QUrl::TolerantMode), depth + 1, fetch);
    return openStreamAddress(first, fetch);
}

// Runs the nested loop until the reply has finished or holds `wantedBytes`; false when the time
// ran out or a newer open superseded this one first.
bool VSE_Sound::waitForReply(QNetworkReply* reply, qint64 wantedBytes, UrlFetch& fetch)
{
    ReplyWait wait;
    wait.wantedBytes = wantedBytes;
    QTimer timer;
    timer.setSingleShot(true);
    connect(&timer, &QTimer::timeout, &wait.loop, &QEventLoop::quit);
    const auto finished = connect(reply, &QNetworkReply::finished, &wait.loop, &QEventLoop::quit);
    const auto readyRead = connect(reply, &QNetworkReply::readyRead, this, &VSE_Sound::onSockReadyRead);
    m_waits.insert(reply, &wait);
    m_waitLoops.append(&wait.loop);

    bool done = false;
    for (;;) {
        done = reply->isFinished() || reply->bytesAvailable() >= wantedBytes;
        if (done || fetch.ticket != m_openTicket || fetch.deadline.hasExpired())
            break;
        timer.start(int(qMin<qint64>(fetch.deadline.remainingTime(), INT_MAX)));
        // -1: the application is quitting and runs no more loops; waiting on would spin.
        if (wait.loop.exec() < 0)
            break;
    }

    m_waitLoops.removeOne(&wait.loop);
    m_waits.remove(reply);
    disconnect(finished);
    disconnect(readyRead);
    return done && fetch.ticket == m_openTicket;
}

void VSE_Sound::onSockReadyRead()
{
    auto* reply = qobject_cast<QNetworkReply*>(sender());
    ReplyWait* wait = m_waits.value(reply);
    // Through the event loop: quitting from inside the reply's signal would end the wait before
    // the reply has finished its own bookkeeping.
    if (wait && reply->bytesAvailable() >= wait->wantedBytes)
        QTimer::singleShot(0, &wait->loop, &QEventLoop::quit);
}

bool VSE_Sound::openStreamAddress(const QString& address, UrlFetch& fetch)
{
    // Only the address itself goes to the library, so no playlist entry is made for it.
    if (m_engine->sourceKind(address) == SourceNone)
        return false;
    VSE_PlaylistItem* spare =
        m_currentItem == m_streamItems[0].get() ? m_streamItems[1].get() : m_streamItems[0].get();
    spare->setPath(VSE_Engine::normalizePath(address));
    m_streamStations[spare == m_streamItems[1].get() ? 1 : 0] = fetch.stationName;
    // An open started during the connection wait sets its own and puts this one back after.
    UrlFetch* const outer = std::exchange(m_activeFetch, &fetch);
    const bool opened = openItem(spare);
    m_activeFetch = outer;
    return opened;
}

bool VSE_Sound::activeOpenSuperseded() const
{
    return m_activeFetch && m_activeFetch->ticket != m_openTicket;
}

quint32 VSE_Sound::connectStream(const QString& address)
{
    const VSE_Bass* bass = &m_engine->bass();
    const quint32 flags = m_streamFlags;
    const quint64 ticket = m_openTicket;
    auto connection = std::make_shared<StreamConnect>();
    // The thread keeps to the library and the shared record; the destructor joins it before the
    // player (and the library) go, so telling the player through `this` is safe.
    connection->thread = std::thread([this, bass, flags, address, connection] {
        connection->handle = bass->BASS_StreamCreateURL(reinterpret_cast<const char*>(address.utf16()), 0,
                                                        flags, nullptr, nullptr);
        // The library keeps its error per thread: this one's is read here or never.
        if (!connection->handle)
            connection->failure = libraryFailure(address, true);
        connection->done = true;
        QMetaObject::invokeMethod(this, &VSE_Sound::onStreamConnected, Qt::QueuedConnection);
    });
    m_connects.push_back(connection);

    QEventLoop loop;
    connection->loop = &loop;
    m_waitLoops.append(&loop);
    while (!connection->done && ticket == m_openTicket) {
        if (loop.exec() < 0)
            break; // quitting; cancelPendingOpens has superseded this open
    }
    m_waitLoops.removeOne(&loop);
    connection->loop = nullptr;

    if (!connection->done || ticket != m_openTicket) {
        connection->abandoned = true;
        onStreamConnected(); // frees it now if it has just finished
        return 0;
    }
    connection->thread.join();
    m_connects.erase(std::find(m_connects.begin(), m_connects.end(), connection));
    if (!connection->handle)
        m_failure = connection->failure;
    return connection->handle;
}

void VSE_Sound::onStreamConnected()
{
    for (auto it = m_connects.begin(); it != m_connects.end();) {
        const std::shared_ptr<StreamConnect>& connection = *it;
        if (connection->done && connection->loop)
            connection->loop->quit();
        if (!connection->abandoned || !connection->done) {
            ++it;
            continue;
        }
        connection->thread.join();
        if (connection->handle)
            m_engine->bass().BASS_StreamFree(connection->handle);
        it = m_connects.erase(it);
    }
}

void VSE_Sound::endConnects()
{
    if (m_connects.empty())
        return;
    const VSE_Bass& bass = m_engine->bass();
    // Without the library's cancel, each waits for its server's time-out.
    if (bass.BASS_VP_CancelURLOpens)
        bass.BASS_VP_CancelURLOpens(1);
    for (const std::shared_ptr<StreamConnect>& connection : m_connects) {
        connection->thread.join();
        if (connection->handle)
            bass.BASS_StreamFree(connection->handle);
    }
    m_connects.clear();
    if (bass.BASS_VP_CancelURLOpens)
        bass.BASS_VP_CancelURLOpens(0);
}

bool VSE_Sound::isStreamItem(const VSE_PlaylistItem* item) const
{
    return item && (item == m_streamItems[0].get() || item == m_streamItems[1].get());
}

void VSE_Sound::cancelPendingOpens()
{
    endReconnect();
    supersedeOpens();
}

void VSE_Sound::supersedeOpens()
{
    // What the end of the track would have opened gives way as well.
    discardNext();
    ++m_openTicket;
    for (QEventLoop* loop : qAsConst(m_waitLoops))
        loop->quit();
}

bool VSE_Sound::isLiveStream() const
{
    const char* line = m_channel ? m_engine->bass().BASS_ChannelGetTags(m_channel, VSE_BassApi::TAG_HTTP) : nullptr;
    for (; line && *line; line += qstrlen(line) + 1) {
        if (qstrnicmp(line, "content-length:", 15) == 0)
            return false;
    }
    return true;
}

bool VSE_Sound::beginReconnect()
{
    if (m_reconnecting)
        return true;
    if (m_kind != SourceUrl || !isStreamItem(m_currentItem) || m_options.reconnectMinutes <= 0
        || !isLiveStream())
        return false;
    // From the playlist's entry rather than where it led: a station may have moved its stream.
    const VSE_PlaylistItem* entry = m_playlist->currentItem();
    m_reconnectAddress = entry && entry->kind == SourceUrl ? entry->path() : m_currentItem->path();
    m_reconnecting = true;
    m_reconnectDelayMs = kFirstReconnectDelayMs;
    m_reconnectDeadline = QDeadlineTimer(qint64(m_options.reconnectMinutes) * 60000);
    qDebug().noquote() << "The stream" << m_reconnectAddress << "dropped; reconnecting";
    updateInfo();
    m_reconnectTimer.start(m_reconnectDelayMs);
    return true;
}

void VSE_Sound::retryStream()
{
    if (!m_reconnecting)
        return;
    // Success ends the retries inside the open (endReconnect).
    if (fetchUrl(QUrl(m_reconnectAddress, QUrl::TolerantMode))) {
        playFromStart();
        return;
    }
    // A stop, close or another open during the attempt has ended the retries already.
    if (!m_reconnecting)
        return;
    if (m_reconnectDeadline.hasExpired()) {
        qDebug().noquote() << "Gave up reconnecting" << m_reconnectAddress;
        endReconnect();
        continueAfterEnd();
        return;
    }
    m_reconnectDelayMs = qMin(m_reconnectDelayMs * 2, kMaxReconnectDelayMs);
    m_reconnectTimer.start(int(qMin<qint64>(m_reconnectDelayMs, qMax<qint64>(0, m_reconnectDeadline.remainingTime()))));
}

void VSE_Sound::endReconnect()
{
    if (!m_reconnecting)
        return;
    m_reconnecting = false;
    m_reconnectTimer.stop();
}
