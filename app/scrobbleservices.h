// The listening services on the network: ListenBrainz (its JSON API) and the servers that speak the
// Last.fm 2.0 web-service protocol (Last.fm, Libre.fm). Each sends "now playing" and batches of
// listens and says how a batch went; what to send and when is the Scrobbler's (scrobbler.h).
//
// Contract
// - Asynchronous: nothing waits. One batch at a time per service; `submitted` answers each.
// - Tokens, secrets and session keys go into requests only: never into a log line, an answer's
//   detail or anything shown.
// - Thread: the GUI thread.
#pragma once

#include "listenrule.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>

class QNetworkAccessManager;
class QNetworkReply;
class QNetworkRequest;

class ScrobbleService : public QObject
{
    Q_OBJECT

public:
    struct Answer {
        enum Kind {
            Accepted,      // the batch is the service's now
            Refused,       // the service will never take this batch (a bad listen)
            Unauthorized,  // the token or session is not (or no longer) valid
            Retry,         // no answer, a server fault or a rate limit: later
        };
        Kind kind = Retry;
        int retryAfter = -1;  // seconds the service asked to wait; -1: none said
        QString detail;       // for the log: the status and the service's message
    };

    ScrobbleService(QNetworkAccessManager* network, QObject* parent);
    ~ScrobbleService() override;

    // "ListenBrainz", "Last.fm": for people.
    virtual QString name() const = 0;
    // How many listens one request may carry.
    virtual int maxBatch() const = 0;
    virtual void sendNowPlaying(const ListenTrack& track) = 0;
    // Answered by `submitted`.
    virtual void submit(const QList<Listen>& listens) = 0;
    // Asks the service whether the credentials hold, where it can tell without a listen;
    // `credentialsRefused` answers only a no.
    virtual void checkCredentials() {}
    // Drops what is under way, unanswered.
    void abort();

signals:
    void submitted(const ScrobbleService::Answer& answer);
    void credentialsRefused(const QString& detail);

protected:
    // Sends `request` with `body` by POST; `answer` reads the finished reply.
    void post(const QNetworkRequest& request, const QByteArray& body,
              Answer (*answer)(QNetworkReply* reply));
    void postNowPlaying(const QNetworkRequest& request, const QByteArray& body);
    // The seconds a reply's Retry-After or X-RateLimit-Reset-In asks for; -1 when none.
    static int retryAfter(QNetworkReply* reply);
    // Network errors, 5xx and 429 (what no batch can help): a Retry answer; else Accepted, to be
    // looked at further.
    static Answer transportAnswer(QNetworkReply* reply);

    QNetworkAccessManager* m_network;

private:
    QPointer<QNetworkReply> m_submit;
    QPointer<QNetworkReply> m_nowPlaying;
};

class ListenBrainzService : public ScrobbleService
{
    Q_OBJECT

public:
    // `base`: "https://api.listenbrainz.org" (a path under it is kept).
    ListenBrainzService(const QString& base, const QString& token, QNetworkAccessManager* network,
                        QObject* parent = nullptr);

    QString name() const override { return QStringLiteral("ListenBrainz"); }
    int maxBatch() const override { return 100; }
    void sendNowPlaying(const ListenTrack& track) override;
    void submit(const QList<Listen>& listens) override;
    // GET /1/validate-token: a wrong token is told at the start, not after the first listen.
    void checkCredentials() override;

    // The body of submit-listens: "playing_now" (no time), "single" or "import".
    static QByteArray submitBody(const QString& listenType, const QList<Listen>& listens);

private:
    QNetworkRequest request(const QString& path) const;

    QString m_base;
    QByteArray m_token;
};

class LastfmService : public ScrobbleService
{
    Q_OBJECT

public:
    // `url`: the API root, "https://ws.audioscrobbler.com/2.0/".
    LastfmService(const QString& url, const QString& apiKey, const QString& secret, const QString& sessionKey,
                  QNetworkAccessManager* network, QObject* parent = nullptr);

    QString name() const override { return QStringLiteral("Last.fm"); }
    int maxBatch() const override { return 50; }
    void sendNowPlaying(const ListenTrack& track) override;
    void submit(const QList<Listen>& listens) override;

    using Params = QList<QPair<QString, QString>>;
    // The signature of a call: md5 of the parameters sorted by name, each name followed by its
    // value ("format" and "callback" left out), then the secret; in lower-case hex.
    static QString signature(const Params& params, const QString& secret);
    // `params` with api_sig and format=json, form-encoded.
    static QByteArray signedBody(Params params, const QString& secret);
    // The file of the data folder holding the session key.
    static QString sessionFileName() { return QStringLiteral("lastfm.session"); }
    // Where the user allows the player: the site beside the API ("https://www.last.fm" for
    // Last.fm's API, else the API's own scheme and host).
    static QString authorizeUrl(const QString& apiUrl, const QString& apiKey, const QString& token);

private:
    QNetworkRequest request() const;
    // The listens' fields, numbered as a batch ("artist[0]") or not (one now-playing track).
    static void addTrack(Params* params, const ListenTrack& track, const QString& suffix);

    QString m_url;
    QString m_apiKey;
    QString m_secret;
    QString m_sessionKey;
};

// `velmorplayer --login=lastfm`: the desktop authorisation of the Last.fm protocol. Asks the service
// for a token, prints the address where the user allows the player, asks for the session until
// the user has done so (or the time is up) and keeps the session key in the data folder (0600).
// Answers the program's exit code: 0 done, 1 failed (said on stderr).
int runLastfmLogin(const QString& apiUrl, const QString& apiKey, const QString& secret,
                   const QString& dataFolder, int timeLimitSeconds = 300, int pollMs = 2000);
