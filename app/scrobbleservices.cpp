/*
 * Talks to ListenBrainz and the Last.fm protocol over HTTP and runs the Last.fm login from the
 * command line. ScrobbleService remembers the newest submit reply and the newest now-playing reply
 * so abort() can cancel them. Each subclass builds a request and body and calls post() with a
 * plain function that reads the reply into an Answer, which reaches ScrobbleLink through
 * submitted(). transportAnswer() turns a missing answer, 5xx and 429 into Retry before either
 * protocol reads the body. runLastfmLogin() and callLastfm() work without a player, blocking in
 * local event loops while the user allows access in a browser.
 */
#include "scrobbleservices.h"

#include "iodevices.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSaveFile>
#include <QTimer>
#include <QUrlQuery>
#include <QtDebug>

#include <algorithm>
#include <cstdio>

namespace {

const char kClient[] = "Velmor Player";

// The status and the first words of the body, for a log line (never the request, which holds the
// keys).
QString replyDetail(QNetworkReply* reply, const QByteArray& body)
{
    // With no HTTP status, as when no connection was made, the error text stands in; the body is
    // cut to 200 bytes and its whitespace runs collapse, giving e.g. "HTTP 400: Invalid JSON".
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    QString detail = status ? QStringLiteral("HTTP %1").arg(status) : reply->errorString();
    const QString text = QString::fromUtf8(body.left(200)).simplified();
    if (!text.isEmpty())
        detail += QStringLiteral(": ") + text;
    return detail;
}

} // namespace

ScrobbleService::ScrobbleService(QNetworkAccessManager* network, QObject* parent)
    : QObject(parent)
    , m_network(network)
{
}

ScrobbleService::~ScrobbleService()
{
    abort();
}

// Disconnecting first keeps the abort's finished() from emitting submitted() or logging;
// deleteLater leaves freeing to the event loop. Null entries are skipped.
void ScrobbleService::abort()
{
    for (QNetworkReply* reply : {m_submit.data(), m_nowPlaying.data()}) {
        if (!reply)
            continue;
        reply->disconnect(this);
        reply->abort();
        reply->deleteLater();
    }
}

// Only whole seconds are understood: "Retry-After: 120" gives 120, while a Retry-After holding an
// HTTP date fails toInt and the next header is tried. -1 means the service asked for nothing, and
// ScrobbleLink then uses its own back-off.
int ScrobbleService::retryAfter(QNetworkReply* reply)
{
    for (const char* header : {"Retry-After", "X-RateLimit-Reset-In"}) {
        bool ok = false;
        const int seconds = reply->rawHeader(header).trimmed().toInt(&ok);
        if (ok && seconds >= 0)
            return seconds;
    }
    return -1;
}

// Status 0 means no HTTP answer came at all, so it waits like a 5xx or 429; every other status,
// 4xx included, comes back as Accepted for the protocol's reader to refine.
ScrobbleService::Answer ScrobbleService::transportAnswer(QNetworkReply* reply)
{
    Answer answer;
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (status == 0 || status >= 500 || status == 429) {
        answer.kind = Answer::Retry;
        answer.retryAfter = retryAfter(reply);
        return answer;
    }
    answer.kind = Answer::Accepted;
    return answer;
}

void ScrobbleService::post(const QNetworkRequest& request, const QByteArray& body,
                           Answer (*read)(QNetworkReply* reply))
{
    QNetworkReply* reply = m_network->post(request, body);
    m_submit = reply;
    // deleteLater takes effect only after this slot returns, so read() can still use the reply.
    // read captures nothing, so the answer is worked out from the reply alone.
    connect(reply, &QNetworkReply::finished, this, [this, reply, read] {
        reply->deleteLater();
        const Answer answer = read(reply);
        emit submitted(answer);
    });
}

// Now-playing answers only reach the debug log: a failure changes nothing in any queue and is not
// retried.
void ScrobbleService::postNowPlaying(const QNetworkRequest& request, const QByteArray& body)
{
    // Only the newest track is worth telling.
    if (m_nowPlaying) {
        m_nowPlaying->disconnect(this);
        m_nowPlaying->abort();
        m_nowPlaying->deleteLater();
    }
    QNetworkReply* reply = m_network->post(request, body);
    m_nowPlaying = reply;
    connect(reply, &QNetworkReply::finished, this, [this, reply] {
        reply->deleteLater();
        const QByteArray body = reply->readAll();
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        if (reply->error() != QNetworkReply::NoError || status != 200)
            qDebug().noquote() << name() << "now playing not taken:" << replyDetail(reply, body);
    });
}

// ListenBrainz.

ListenBrainzService::ListenBrainzService(const QString& base, const QString& token,
                                         QNetworkAccessManager* network, QObject* parent)
    : ScrobbleService(network, parent)
    , m_base(base.endsWith(QLatin1Char('/')) ? base.chopped(1) : base)
    , m_token(token.toUtf8())
{
}

// The constructor removed one trailing slash from m_base, so "/1/submit-listens" joins with a
// single slash. NoLessSafeRedirectPolicy refuses a redirect from HTTPS to HTTP, so the token
// header is not sent in the clear after one.
QNetworkRequest ListenBrainzService::request(const QString& path) const
{
    QNetworkRequest request(QUrl(m_base + path));
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
    request.setRawHeader("Authorization", "Token " + m_token);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    return request;
}

// One payload item per listen, with optional fields only when set; the length in seconds becomes
// duration_ms, e.g. 215.4 s gives 215400. A playing_now item carries no listened_at, which is why
// sendNowPlaying can pass 0 as the start.
QByteArray ListenBrainzService::submitBody(const QString& listenType, const QList<Listen>& listens)
{
    QJsonArray payload;
    for (const Listen& listen : listens) {
        const ListenTrack& track = listen.track;
        QJsonObject info{{QStringLiteral("media_player"), QLatin1String(kClient)},
                         {QStringLiteral("submission_client"), QLatin1String(kClient)},
                         {QStringLiteral("submission_client_version"), QStringLiteral(VP_VERSION)}};
        if (track.length > 0)
            info.insert(QStringLiteral("duration_ms"), qRound64(track.length * 1000));
        if (track.trackNumber > 0)
            info.insert(QStringLiteral("tracknumber"), track.trackNumber);
        if (!track.recordingId.isEmpty())
            info.insert(QStringLiteral("recording_mbid"), track.recordingId);
        if (!track.albumArtist.isEmpty())
            info.insert(QStringLiteral("release_artist_name"), track.albumArtist);
        QJsonObject metadata{{QStringLiteral("artist_name"), track.artist},
                             {QStringLiteral("track_name"), track.title},
                             {QStringLiteral("additional_info"), info}};
        if (!track.album.isEmpty())
            metadata.insert(QStringLiteral("release_name"), track.album);
        QJsonObject item{{QStringLiteral("track_metadata"), metadata}};
        if (listenType != QLatin1String("playing_now"))
            item.insert(QStringLiteral("listened_at"), listen.startedAt);
        payload.append(item);
    }
    const QJsonObject body{{QStringLiteral("listen_type"), listenType}, {QStringLiteral("payload"), payload}};
    return QJsonDocument(body).toJson(QJsonDocument::Compact);
}

void ListenBrainzService::sendNowPlaying(const ListenTrack& track)
{
    postNowPlaying(request(QStringLiteral("/1/submit-listens")),
                   submitBody(QStringLiteral("playing_now"), {Listen{track, 0}}));
}

void ListenBrainzService::checkCredentials()
{
    // This reply is not kept in m_submit or m_nowPlaying, so abort() does not cancel it.
    QNetworkReply* reply = m_network->get(request(QStringLiteral("/1/validate-token")));
    connect(reply, &QNetworkReply::finished, this, [this, reply] {
        reply->deleteLater();
        const QByteArray body = reply->readAll();
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        // Only a plain no counts: a service that cannot be asked now is asked by the next listen.
        const QJsonValue valid = QJsonDocument::fromJson(body).object().value(QStringLiteral("valid"));
        // E.g. 401, or 200 with {"valid":false}, stops the link; a 500 or an unreadable body says
        // nothing.
        if (status == 401 || (status == 200 && valid.isBool() && !valid.toBool()))
            emit credentialsRefused(replyDetail(reply, body));
    });
}

void ListenBrainzService::submit(const QList<Listen>& listens)
{
    // One listen goes as "single", more as "import". After transportAnswer, only 200 counts as
    // taken; 401 and 403 stop the link, and 400 and 413 refuse the batch, which ScrobbleLink then
    // resends one listen at a time.
    const QString type = listens.size() == 1 ? QStringLiteral("single") : QStringLiteral("import");
    post(request(QStringLiteral("/1/submit-listens")), submitBody(type, listens), [](QNetworkReply* reply) {
        const QByteArray body = reply->readAll();
        Answer answer = transportAnswer(reply);
        answer.detail = replyDetail(reply, body);
        if (answer.kind == Answer::Retry)
            return answer;
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        if (status == 200)
            answer.kind = Answer::Accepted;
        else if (status == 401 || status == 403)
            answer.kind = Answer::Unauthorized;
        else if (status == 400 || status == 413)
            answer.kind = Answer::Refused;
        else
            answer.kind = Answer::Retry;  // a wrong address or a proxy's page: keep the listens
        return answer;
    });
}

// The Last.fm protocol.

LastfmService::LastfmService(const QString& url, const QString& apiKey, const QString& secret,
                             const QString& sessionKey, QNetworkAccessManager* network, QObject* parent)
    : ScrobbleService(network, parent)
    , m_url(url)
    , m_apiKey(apiKey)
    , m_secret(secret)
    , m_sessionKey(sessionKey)
{
}

// Names are sorted by their UTF-8 bytes, format and callback are left out, each name and value are
// joined without separators, the secret is appended, and the MD5 is given as lowercase hex. E.g.
// method=m and api_key=k with secret s hash "api_keykmethodms".
QString LastfmService::signature(const Params& params, const QString& secret)
{
    Params sorted = params;
    std::sort(sorted.begin(), sorted.end(),
              [](const auto& a, const auto& b) { return a.first.toUtf8() < b.first.toUtf8(); });
    QByteArray text;
    for (const auto& param : qAsConst(sorted)) {
        if (param.first == QLatin1String("format") || param.first == QLatin1String("callback"))
            continue;
        text += param.first.toUtf8() + param.second.toUtf8();
    }
    text += secret.toUtf8();
    return QString::fromLatin1(QCryptographicHash::hash(text, QCryptographicHash::Md5).toHex());
}

QByteArray LastfmService::signedBody(Params params, const QString& secret)
{
    // api_sig is computed before format is added, so format never enters the signature; both
    // follow the caller's parameters, which are percent-encoded with spaces as %20.
    params.append({QStringLiteral("api_sig"), signature(params, secret)});
    params.append({QStringLiteral("format"), QStringLiteral("json")});
    QByteArray body;
    for (const auto& param : qAsConst(params)) {
        if (!body.isEmpty())
            body += '&';
        body += QUrl::toPercentEncoding(param.first) + '=' + QUrl::toPercentEncoding(param.second);
    }
    return body;
}

QString LastfmService::authorizeUrl(const QString& apiUrl, const QString& apiKey, const QString& token)
{
    const QUrl api(apiUrl);
    // For the public API host the page is on the main site; for any other server the API address
    // keeps only its scheme, host and port, and the auth path and query are added to that.
    QString site = api.host() == QLatin1String("ws.audioscrobbler.com")
                       ? QStringLiteral("https://www.last.fm")
                       : api.adjusted(QUrl::RemovePath | QUrl::RemoveQuery | QUrl::RemoveFragment).toString();
    return site + QStringLiteral("/api/auth/?api_key=") + QString::fromLatin1(QUrl::toPercentEncoding(apiKey))
           + QStringLiteral("&token=") + QString::fromLatin1(QUrl::toPercentEncoding(token));
}

QNetworkRequest LastfmService::request() const
{
    QNetworkRequest request{QUrl(m_url)};
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/x-www-form-urlencoded"));
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    return request;
}

// suffix is empty for a single track or "[i]" for item i of a batch, e.g. artist[0], track[0]. The
// length is rounded to whole seconds (215.4 gives 215); chosenByUser=0 marks a radio title.
void LastfmService::addTrack(Params* params, const ListenTrack& track, const QString& suffix)
{
    params->append({QStringLiteral("artist") + suffix, track.artist});
    params->append({QStringLiteral("track") + suffix, track.title});
    if (!track.album.isEmpty())
        params->append({QStringLiteral("album") + suffix, track.album});
    if (!track.albumArtist.isEmpty())
        params->append({QStringLiteral("albumArtist") + suffix, track.albumArtist});
    if (track.trackNumber > 0)
        params->append({QStringLiteral("trackNumber") + suffix, QString::number(track.trackNumber)});
    if (track.length > 0)
        params->append({QStringLiteral("duration") + suffix, QString::number(qRound(track.length))});
    if (!track.recordingId.isEmpty())
        params->append({QStringLiteral("mbid") + suffix, track.recordingId});
    if (track.radio)
        params->append({QStringLiteral("chosenByUser") + suffix, QStringLiteral("0")});
}

void LastfmService::sendNowPlaying(const ListenTrack& track)
{
    Params params{{QStringLiteral("method"), QStringLiteral("track.updateNowPlaying")},
                  {QStringLiteral("api_key"), m_apiKey},
                  {QStringLiteral("sk"), m_sessionKey}};
    addTrack(&params, track, QString());
    // The pair addTrack added for a radio title is removed before signing, so the signature covers
    // exactly what is sent.
    params.removeAll({QStringLiteral("chosenByUser"), QStringLiteral("0")});
    postNowPlaying(request(), signedBody(params, m_secret));
}

void LastfmService::submit(const QList<Listen>& listens)
{
    Params params{{QStringLiteral("method"), QStringLiteral("track.scrobble")},
                  {QStringLiteral("api_key"), m_apiKey},
                  {QStringLiteral("sk"), m_sessionKey}};
    // Each listen adds its fields under its own index suffix plus a timestamp from startedAt.
    for (int i = 0; i < listens.size(); ++i) {
        const QString suffix = QLatin1Char('[') + QString::number(i) + QLatin1Char(']');
        addTrack(&params, listens[i].track, suffix);
        params.append({QStringLiteral("timestamp") + suffix, QString::number(listens[i].startedAt)});
    }
    post(request(), signedBody(params, m_secret), [](QNetworkReply* reply) {
        const QByteArray body = reply->readAll();
        Answer answer = transportAnswer(reply);
        answer.detail = replyDetail(reply, body);
        if (answer.kind == Answer::Retry)
            return answer;
        const QJsonObject object = QJsonDocument::fromJson(body).object();
        // Without an error field, success needs both HTTP 200 and a scrobbles field; any other
        // answer keeps the listens and waits.
        if (!object.contains(QStringLiteral("error"))) {
            const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
            answer.kind = status == 200 && object.contains(QStringLiteral("scrobbles")) ? Answer::Accepted
                                                                                        : Answer::Retry;
            return answer;
        }
        // The protocol's error codes: the session or key (4, 9, 10, 14, 26), the service being
        // down or limiting (8, 11, 16, 29); the rest say the request itself is wrong.
        switch (object.value(QStringLiteral("error")).toInt()) {
        case 4: case 9: case 10: case 14: case 26:
            answer.kind = Answer::Unauthorized;
            break;
        case 8: case 11: case 16: case 29:
            answer.kind = Answer::Retry;
            break;
        // Codes in neither list refuse the batch, which ScrobbleLink then splits to find the
        // listen at fault.
        default:
            answer.kind = Answer::Refused;
        }
        return answer;
    });
}

// Login.

namespace {

// One signed call, waited for in a local event loop (the login runs before and without a player);
// the answer's JSON, or an empty object with `error` set.
QJsonObject callLastfm(QNetworkAccessManager& network, const QString& url, const LastfmService::Params& params,
                       const QString& secret, QString* error)
{
    QNetworkRequest request{QUrl(url)};
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/x-www-form-urlencoded"));
    // The transfer timeout aborts the reply when no data moves for 30 s, which ends the local loop
    // even when the server never answers.
    request.setTransferTimeout(30000);
    QNetworkReply* reply = network.post(request, LastfmService::signedBody(params, secret));
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    loop.exec();
    reply->deleteLater();
    const QByteArray body = reply->readAll();
    const QJsonObject object = QJsonDocument::fromJson(body).object();
    // Only an empty or non-JSON answer sets error; an error object from the service is returned
    // with error left empty, for the caller to read its code and message.
    if (object.isEmpty())
        *error = replyDetail(reply, body);
    return object;
}

} // namespace

int runLastfmLogin(const QString& apiUrl, const QString& apiKey, const QString& secret,
                   const QString& dataFolder, int timeLimitSeconds, int pollMs)
{
    const auto fail = [](const QString& text) {
        std::fprintf(stderr, "velmorplayer: %s\n", text.toLocal8Bit().constData());
        return 1;
    };
    if (apiKey.isEmpty() || secret.isEmpty())
        return fail(QStringLiteral("set lastfm-api-key and lastfm-api-secret first (settings.ini)"));
    QNetworkAccessManager network;
    QString error;
    const QJsonObject tokenAnswer = callLastfm(
        network, apiUrl,
        {{QStringLiteral("method"), QStringLiteral("auth.getToken")}, {QStringLiteral("api_key"), apiKey}}, secret,
        &error);
    const QString token = tokenAnswer.value(QStringLiteral("token")).toString();
    if (token.isEmpty())
        return fail(QStringLiteral("the service gave no token: ")
                    + (error.isEmpty() ? tokenAnswer.value(QStringLiteral("message")).toString() : error));
    std::printf("Open this address and allow Velmor Player:\n%s\nWaiting for the permission...\n",
                LastfmService::authorizeUrl(apiUrl, apiKey, token).toLocal8Bit().constData());
    std::fflush(stdout);
    QElapsedTimer clock;
    clock.start();
    // Each round waits pollMs first, giving the user time to open the page; the time a request
    // takes counts toward the limit.
    while (clock.elapsed() < qint64(timeLimitSeconds) * 1000) {
        QEventLoop pause;
        QTimer::singleShot(pollMs, &pause, &QEventLoop::quit);
        pause.exec();
        error.clear();
        const QJsonObject answer = callLastfm(network, apiUrl,
                                              {{QStringLiteral("method"), QStringLiteral("auth.getSession")},
                                               {QStringLiteral("api_key"), apiKey},
                                               {QStringLiteral("token"), token}},
                                              secret, &error);
        const QString key = answer.value(QStringLiteral("session")).toObject().value(QStringLiteral("key")).toString();
        if (!key.isEmpty()) {
            // QSaveFile replaces the session file only on commit, so a failed write leaves any
            // earlier key file in place.
            QSaveFile file(dataFolder + LastfmService::sessionFileName());
            if (!QDir().mkpath(dataFolder) || !file.open(QIODevice::WriteOnly))
                return fail(QStringLiteral("cannot write ") + file.fileName());
            file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
            const QByteArray line = key.toUtf8() + '\n';
            if (file.write(line) != line.size() || !DataFile::commitWhole(file))
                return fail(QStringLiteral("cannot write ") + file.fileName());
            const QString user = answer.value(QStringLiteral("session")).toObject().value(QStringLiteral("name")).toString();
            std::printf("Connected%s.\n", user.isEmpty() ? "" : (" as " + user).toLocal8Bit().constData());
            return 0;
        }
        // 14: not allowed yet; 15 (token expired) or anything else ends the wait.
        const int code = answer.value(QStringLiteral("error")).toInt();
        // Code 14 keeps polling. Any other answer from the service ends the login, while a
        // transport failure (error set) only costs one round.
        if (code != 14 && error.isEmpty())
            return fail(QStringLiteral("the service refused: ") + answer.value(QStringLiteral("message")).toString());
    }
    return fail(QStringLiteral("no permission within %1 seconds").arg(timeLimitSeconds));
}
