// Listens that count: follows the published PlayerState, tells the listening services what starts
// playing, and hands each track heard long enough (ListenRule) to their queues (ListenQueue), from
// which it is sent in batches (ScrobbleService).
//
// Contract
// - Configured services only: ListenBrainz with a token; the Last.fm protocol with API key, secret
//   and the session key that `--login=lastfm` keeps in the data folder. None: nothing happens.
// - A listen is in the queue's file before it is sent. A network error, a 5xx or a rate limit
//   waits (30 s doubling to an hour, or what the service asked for); a refused listen is dropped
//   with a log line; a refused token is said once (`problem`) and stops that service for the run.
// - setSending(false) holds the queues back (listens are still kept); true sends again.
// - Nothing waits on the GUI thread; shutdown() gives the queues' writes at most a second.
// - Thread: the GUI thread.
#pragma once

#include "listenrule.h"
#include "playerstate.h"

#include <QList>
#include <QObject>
#include <QString>

class QNetworkAccessManager;
class QTimer;
class ScrobbleLink;
struct AppSettings;

class Scrobbler : public QObject
{
    Q_OBJECT

public:
    // How often the position is read while a track plays.
    static constexpr int kReadingMs = 250;

    Scrobbler(const AppSettings& settings, const QString& dataFolder, const PlayerState& state,
              QObject* parent = nullptr);
    ~Scrobbler() override;

    bool hasServices() const { return !m_links.isEmpty(); }
    void setSending(bool on);
    bool isSending() const { return m_sending; }
    // Listens not accepted yet, over all services.
    int pending() const;
    // Stops the network and waits (at most a second) for the queues' files.
    void shutdown();

    // What a player state tells of the track it plays; radio titles only with `radio`.
    static ListenTrack trackOf(const PlayerState::NowPlaying& now, bool radio);

signals:
    // Something the user must act on (a refused token), in words; said once.
    void problem(const QString& text);
    void pendingChanged(int listens);

private:
    void onStateChanged(PlayerState::Changes what);
    void onReading();
    void counted();
    void updateTimer();

    const PlayerState& m_state;
    bool m_radio = false;
    bool m_sending = true;
    QNetworkAccessManager* m_network = nullptr;
    QList<ScrobbleLink*> m_links;
    ListenRule m_rule;
    QString m_playKey;     // what plays: a new key is a new track
    bool m_toldPlaying = false;
    QTimer* m_reading = nullptr;
};
