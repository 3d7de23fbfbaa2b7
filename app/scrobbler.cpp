/*
 * Turns player state changes into listens and hands them to every configured service, each through
 * its own ScrobbleLink. Scrobbler follows PlayerState, asks ListenRule whether the current track
 * has been heard long enough, and passes each counted listen to all links. Each link's ListenQueue
 * writes it to disk; pump() sends a batch from the queue's head only once that write is done and
 * no request, wait timer or hold is in the way. The service's answer then removes, splits, drops
 * or delays listens, and a refused token stops that link for the rest of the run.
 */
#include "scrobbler.h"

#include "app_settings.h"
#include "iodevices.h"
#include "scrobblequeue.h"
#include "scrobbleservices.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QNetworkAccessManager>
#include <QTimer>
#include <QtDebug>

// One service with its queue: sends the queue's head when it may, and waits as the answer says.
class ScrobbleLink : public QObject
{
public:
    // Waits used when the service names none: 30, 60, 120, 240, 480, 960, 1920, then 3600 seconds
    // from there on.
    static constexpr int kFirstBackOff = 30;     // seconds
    static constexpr int kLastBackOff = 3600;

    // The service is reparented to the link and the queue is its child, so both die with it. The
    // queue's saved() starts pump(), so a listen is sent only after the write that put it in the
    // file; load() comes after the connections so its sizeChanged reaches the owner.
    ScrobbleLink(ScrobbleService* service, const QString& queuePath, Scrobbler* owner)
        : QObject(owner)
        , m_owner(owner)
        , m_service(service)
        , m_queue(new ListenQueue(queuePath, service->name(), this))
        , m_wait(new QTimer(this))
    {
        service->setParent(this);
        m_wait->setSingleShot(true);
        connect(m_wait, &QTimer::timeout, this, &ScrobbleLink::pump);
        connect(m_queue, &ListenQueue::saved, this, &ScrobbleLink::pump);
        connect(m_queue, &ListenQueue::sizeChanged, owner, [owner] { emit owner->pendingChanged(owner->pending()); });
        connect(service, &ScrobbleService::submitted, this, &ScrobbleLink::onSubmitted);
        connect(service, &ScrobbleService::credentialsRefused, this, &ScrobbleLink::stopSending);
        m_queue->load();
    }

    ListenQueue* queue() const { return m_queue; }
    ScrobbleService* service() const { return m_service; }
    bool isStopped() const { return m_unauthorized; }

    // m_inFlight tells the queue which head listens belong to the batch out now, so a full queue
    // does not drop one of them.
    void add(const Listen& listen)
    {
        m_queue->append(listen, m_inFlight);
        qDebug().noquote() << m_service->name() << "listen queued:" << listen.track.artist + QStringLiteral(" - ")
                                                   + listen.track.title;
    }

    void nowPlaying(const ListenTrack& track)
    {
        if (!m_unauthorized && m_owner->isSending())
            m_service->sendNowPlaying(track);
    }

    // One request at a time: m_inFlight holds the batch size until the answer. An unsaved queue
    // just returns, since the end of its write calls pump() again. After a refused batch,
    // m_oneByOne sends single listens until one is accepted.
    void pump()
    {
        if (m_inFlight || m_unauthorized || !m_owner->isSending() || m_wait->isActive() || m_queue->isEmpty()
            || !m_queue->isSaved())
            return;
        const QList<Listen> batch = m_queue->head(m_oneByOne ? 1 : m_service->maxBatch());
        m_inFlight = batch.size();
        m_service->submit(batch);
    }

    // Aborting disconnects the replies first, so no answer arrives for the batch and the queue
    // keeps it for the next run.
    void shutdown()
    {
        m_wait->stop();
        m_service->abort();
        m_inFlight = 0;
    }

private:
    // append never drops from the first m_inFlight listens, so the head still holds exactly the
    // batch that was sent and count listens can be removed from it.
    void onSubmitted(const ScrobbleService::Answer& answer)
    {
        const int count = m_inFlight;
        m_inFlight = 0;
        using Kind = ScrobbleService::Answer::Kind;
        switch (answer.kind) {
        case Kind::Accepted:
            qDebug().noquote() << m_service->name() << "took" << count << (count == 1 ? "listen" : "listens");
            m_backOff = kFirstBackOff;
            m_oneByOne = false;
            m_queue->removeHead(count);  // its write's end sends the next batch
            return;
        case Kind::Refused:
            // A refused batch of several is kept; the break reaches pump(), which resends the head
            // alone. A single refused listen is dropped, and its write's saved() sends the next.
            if (count > 1) {
                // Which listen spoiled the batch shows when they go one by one.
                m_oneByOne = true;
            } else {
                const Listen listen = m_queue->head(1).value(0);
                qWarning().noquote() << m_service->name() << "refused a listen, dropped:"
                                     << listen.track.artist + QStringLiteral(" - ") + listen.track.title
                                     << "(" + answer.detail + ")";
                m_queue->removeHead(1);
                return;
            }
            break;
        case Kind::Unauthorized:
            stopSending(answer.detail);
            return;
        case Kind::Retry: {
            // A wait asked for by the service wins, capped at an hour, and leaves m_backOff alone;
            // without one the current back-off is used and doubled for next time, e.g. 30 s now,
            // 60 s after. qMax turns a 0 into one second. While m_wait runs, pump() sends nothing.
            const int seconds = answer.retryAfter >= 0 ? qMin(answer.retryAfter, kLastBackOff) : m_backOff;
            if (answer.retryAfter < 0)
                m_backOff = qMin(m_backOff * 2, kLastBackOff);
            qDebug().noquote() << m_service->name() << "did not take the listens (" + answer.detail + "); again in"
                               << seconds << "s";
            m_wait->start(qMax(seconds, 1) * 1000);
            return;
        }
        }
        pump();
    }

    // Said once: the token check at the start and a refused batch may both say no.
    void stopSending(const QString& detail)
    {
        if (m_unauthorized)
            return;
        // Never cleared: pump() and nowPlaying() check it, so this link stays silent until the
        // program restarts, while add() still keeps its listens.
        m_unauthorized = true;
        const QString text = QStringLiteral("%1 refused the token: listens are kept but not sent until the "
                                            "setting changes (%2)")
                                 .arg(m_service->name(), detail);
        qWarning().noquote() << text;
        emit m_owner->problem(text);
    }

    Scrobbler* m_owner;
    ScrobbleService* m_service;
    ListenQueue* m_queue;
    QTimer* m_wait;
    int m_inFlight = 0;
    int m_backOff = kFirstBackOff;
    bool m_oneByOne = false;
    bool m_unauthorized = false;
};

namespace {

// The session key `--login=lastfm` kept; empty when there is none.
QString readSessionKey(const QString& path)
{
    // Only the first line counts, trimmed; when DataFile::openForReading refuses the file (given a
    // 4096-byte limit) the key is empty.
    QFileEx file;
    if (!DataFile::openForReading(file, path, 4096))
        return QString();
    return file.readLineUtf8().trimmed();
}

} // namespace

// With no service configured, m_reading is never created and the state is never followed, so
// updateTimer(), the only user of the timer besides shutdown(), is never called.
Scrobbler::Scrobbler(const AppSettings& settings, const QString& dataFolder, const PlayerState& state,
                     QObject* parent)
    : QObject(parent)
    , m_state(state)
    , m_radio(settings.scrobbleRadio)
{
    QList<ScrobbleService*> services;
    QStringList names;
    m_network = new QNetworkAccessManager(this);
    if (!settings.listenbrainzToken.isEmpty()) {
        auto* service = new ListenBrainzService(settings.listenbrainzUrl, settings.listenbrainzToken, m_network);
        m_links << new ScrobbleLink(service, dataFolder + QStringLiteral("listenbrainz.queue"), this);
    }
    if (!settings.lastfmApiKey.isEmpty() && !settings.lastfmApiSecret.isEmpty()) {
        const QString session = readSessionKey(dataFolder + LastfmService::sessionFileName());
        if (session.isEmpty()) {
            qInfo().noquote() << "Last.fm: no session yet; connect with \"velmorplayer --login=lastfm\"";
        } else {
            auto* service = new LastfmService(settings.lastfmUrl, settings.lastfmApiKey, settings.lastfmApiSecret,
                                              session, m_network);
            m_links << new ScrobbleLink(service, dataFolder + QStringLiteral("lastfm.queue"), this);
        }
    }
    if (m_links.isEmpty())
        return;
    for (ScrobbleLink* link : qAsConst(m_links))
        names << link->service()->name();
    qDebug().noquote() << "listens go to" << names.join(QStringLiteral(", "));
    m_reading = new QTimer(this);
    m_reading->setInterval(kReadingMs);
    connect(m_reading, &QTimer::timeout, this, &Scrobbler::onReading);
    connect(&state, &PlayerState::changed, this, &Scrobbler::onStateChanged);
    // What the queues kept from the last run goes out at once.
    QTimer::singleShot(0, this, [this] {
        for (ScrobbleLink* link : qAsConst(m_links)) {
            // These run from the event loop after the constructor returns, so the owner can
            // connect to problem() and pendingChanged() first.
            link->service()->checkCredentials();
            link->pump();
        }
    });
}

Scrobbler::~Scrobbler() = default;

int Scrobbler::pending() const
{
    int listens = 0;
    for (const ScrobbleLink* link : m_links)
        listens += link->queue()->size();
    return listens;
}

// Turning sending off only sets the flag: a request under way is not aborted. Turning it on pumps
// each link, since nothing else restarts a queue that is already saved.
void Scrobbler::setSending(bool on)
{
    if (m_sending == on)
        return;
    m_sending = on;
    qDebug().noquote() << (on ? "sending listens again" : "sending listens held back");
    if (on) {
        for (ScrobbleLink* link : qAsConst(m_links))
            link->pump();
    }
}

// The state is disconnected first so no new listen arrives while the queues drain. The second is
// shared: if the first queue takes 700 ms the next gets 300, and once it is used up the rest only
// check isSaved().
void Scrobbler::shutdown()
{
    if (m_reading)
        m_reading->stop();
    disconnect(&m_state, nullptr, this, nullptr);
    for (ScrobbleLink* link : qAsConst(m_links))
        link->shutdown();
    QElapsedTimer clock;
    clock.start();
    for (ScrobbleLink* link : qAsConst(m_links))
        link->queue()->waitForSaved(int(qMax<qint64>(0, 1000 - clock.elapsed())));
}

// A station is a URL source with no known length; with radio off it gives an empty track, as does
// nothing loaded. track.radio is set only for stations.
ListenTrack Scrobbler::trackOf(const PlayerState::NowPlaying& now, bool radio)
{
    ListenTrack track;
    if (!now.loaded)
        return track;
    // A station's title counts when radio listens are wanted; its length is the station's, none.
    const bool station = now.kind == SourceUrl && now.length < 0;
    if (station && !radio)
        return track;
    track.artist = now.artist;
    track.title = now.title;
    track.album = now.album;
    track.albumArtist = now.albumArtist;
    track.trackNumber = now.trackNumber;
    track.recordingId = now.recordingId;
    track.length = now.length;
    track.radio = station;
    return track;
}

// The key joins the open counter and the address, and for stations also the caption, so a replay,
// another CUE track or a new station title gives a new key and restarts the rule. On the same key
// only tags and the play state are passed on.
void Scrobbler::onStateChanged(PlayerState::Changes what)
{
    using Change = PlayerState::Change;
    const PlayerState::NowPlaying& now = m_state.nowPlaying();
    const bool playing = m_state.status() == PlayerState::Status::Playing;
    const double position = m_state.position();
    if (what & (Change::TrackChange | Change::StatusChange)) {
        const ListenTrack track = trackOf(now, m_radio);
        // A new open (a replay too), another track of a CUE sheet, or a station's next title.
        const QString key = now.loaded ? QString::number(now.opening) + QLatin1Char('\n') + now.address
                                             + (track.radio ? QLatin1Char('\n') + now.caption : QString())
                                       : QString();
        if (key != m_playKey) {
            m_playKey = key;
            m_toldPlaying = false;
            if (track.isComplete())
                m_rule.begin(track, QDateTime::currentSecsSinceEpoch(), position, playing);
            else
                m_rule.clear();
        } else if (m_rule.isActive()) {
            // Tags arriving later for the same play replace the track without restarting the
            // count.
            if (track.isComplete() && track != m_rule.listen().track)
                m_rule.update(track);
            if (m_rule.setPlaying(playing, position))
                counted();
        }
        // Told once per track, when it first plays (a resumed pause is not a new start).
        if (m_rule.isActive() && playing && !m_toldPlaying) {
            m_toldPlaying = true;
            for (ScrobbleLink* link : qAsConst(m_links))
                link->nowPlaying(m_rule.listen().track);
        }
    }
    // Handled after the track check, so a seek that comes with a new track reaches the rule just
    // started for it.
    if (what & Change::Seeked)
        m_rule.seeked(position);
    updateTimer();
}

// Polled every kReadingMs; once the rule reports isCounted(), updateTimer() stops polling.
void Scrobbler::onReading()
{
    if (m_rule.advance(m_state.position()))
        counted();
    updateTimer();
}

// Each link gets the same listen and keeps it in its own queue and file, so one service's failures
// do not hold the others back.
void Scrobbler::counted()
{
    const Listen listen = m_rule.listen();
    qDebug().noquote() << "listen counted:" << listen.track.artist + QStringLiteral(" - ") + listen.track.title;
    for (ScrobbleLink* link : qAsConst(m_links))
        link->add(listen);
}

// start() is skipped on a running timer because restarting it would push the next read back by up
// to a full interval.
void Scrobbler::updateTimer()
{
    const bool reading = m_rule.isActive() && !m_rule.isCounted()
                         && m_state.status() == PlayerState::Status::Playing;
    if (reading && !m_reading->isActive())
        m_reading->start();
    else if (!reading)
        m_reading->stop();
}
