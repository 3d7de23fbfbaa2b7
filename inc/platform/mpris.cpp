/*
 * Exposes an MprisPlayer on the D-Bus session bus as an MPRIS2 player. The constructor builds one
 * RootObject carrying two adaptors, one per MPRIS interface. The Player adaptor's getters read the
 * player on every property read, and its setters and slots pass requests on and then call
 * Mpris::notifyChanged. start() registers the object first and the name second, then snapshots the
 * values it treats as announced. notifyChanged compares the player against that snapshot and sends
 * a single PropertiesChanged holding only the values that differ, while Seeked is sent only when
 * the player calls notifySeeked.
 */
#include "platform/mpris.h"

#include <QDBusAbstractAdaptor>
#include <QDBusContext>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QUrl>

#include <cmath>

namespace {

const QString kRootInterface = QStringLiteral("org.mpris.MediaPlayer2");
const QString kPlayerInterface = QStringLiteral("org.mpris.MediaPlayer2.Player");
// The interface's own value for "no track"; everything else under /org/mpris is reserved.
const QString kNoTrack = QStringLiteral("/org/mpris/MediaPlayer2/TrackList/NoTrack");

// Rounds to the nearest microsecond; zero, negative and NaN inputs all give 0, since NaN fails the
// > test. For example, 1.5 gives 1500000 and -3 gives 0.
qlonglong toMicroseconds(double seconds)
{
    return seconds > 0 ? qlonglong(std::llround(seconds * 1e6)) : 0;
}

// The exported object. QtDBus keeps the call being served on the object that holds the adaptors,
// so error replies go through it.
class RootObject : public QObject, public QDBusContext
{
    Q_OBJECT

public:
    using QObject::QObject;
    using QDBusContext::sendErrorReply;
};

// org.mpris.MediaPlayer2: who the player is and what it opens.
class RootAdaptor : public QDBusAbstractAdaptor
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.mpris.MediaPlayer2")
    Q_PROPERTY(bool CanQuit READ yes)
    Q_PROPERTY(bool CanRaise READ no)
    Q_PROPERTY(bool HasTrackList READ no)
    Q_PROPERTY(QString Identity READ identity)
    Q_PROPERTY(QString DesktopEntry READ desktopEntry)
    Q_PROPERTY(QStringList SupportedUriSchemes READ uriSchemes)
    Q_PROPERTY(QStringList SupportedMimeTypes READ mimeTypes)

public:
    // Making the adaptor a child of root is what lets registerObject with ExportAdaptors find it,
    // and it is deleted together with root.
    RootAdaptor(QObject* root, Mpris& mpris)
        : QDBusAbstractAdaptor(root)
        , m_mpris(mpris)
    {
    }

    // yes and no are shared READ functions for several fixed capability properties.
    bool yes() const { return true; }
    bool no() const { return false; }
    QString identity() const { return QStringLiteral("Velmor Player"); }
    QString desktopEntry() const { return QStringLiteral(VP_APP_ID); }
    // Matches the schemes OpenUri accepts; a scheme listed here but not there would be refused
    // with NotSupported.
    QStringList uriSchemes() const { return {"file", "http", "https"}; }
    // Read from the player on every Get, so no change signal is needed for it.
    QStringList mimeTypes() const { return m_mpris.player().mimeTypes(); }

public slots:
    void Raise() {} // no window to raise (CanRaise is false)
    // Unlike the Player requests, Quit is not followed by notifyChanged.
    void Quit() { m_mpris.player().quit(); }

private:
    Mpris& m_mpris;
};

// org.mpris.MediaPlayer2.Player: state, track and control. Every request is followed by
// notifyChanged, so a change shows on the bus even where the player's own hook is not reached.
class PlayerAdaptor : public QDBusAbstractAdaptor
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.mpris.MediaPlayer2.Player")
    Q_PROPERTY(QString PlaybackStatus READ playbackStatus)
    Q_PROPERTY(QString LoopStatus READ loopStatus) // the list always wraps
    Q_PROPERTY(double Rate READ rate WRITE setRate)
    Q_PROPERTY(double MinimumRate READ rate)
    Q_PROPERTY(double MaximumRate READ rate)
    Q_PROPERTY(bool Shuffle READ shuffle WRITE setShuffle)
    Q_PROPERTY(QVariantMap Metadata READ metadata)
    Q_PROPERTY(double Volume READ volume WRITE setVolume)
    Q_PROPERTY(qlonglong Position READ position)
    Q_PROPERTY(bool CanGoNext READ yes)
    Q_PROPERTY(bool CanGoPrevious READ yes)
    Q_PROPERTY(bool CanPlay READ yes)
    Q_PROPERTY(bool CanPause READ yes)
    Q_PROPERTY(bool CanSeek READ canSeek)
    Q_PROPERTY(bool CanControl READ yes)

public:
    // m_player is a reference to the player that Mpris owns through its unique_ptr.
    PlayerAdaptor(RootObject* root, Mpris& mpris)
        : QDBusAbstractAdaptor(root)
        , m_root(root)
        , m_mpris(mpris)
        , m_player(mpris.player())
    {
    }

    // Uses the same names as notifyChanged, so a Get and a PropertiesChanged never disagree.
    QString playbackStatus() const { return Mpris::playbackStatusName(m_player.status()); }
    QString loopStatus() const { return QStringLiteral("Playlist"); }
    // Backs Rate, MinimumRate and MaximumRate alike, so clients see the fixed range 1..1.
    double rate() const { return 1.0; }
    bool shuffle() const { return m_player.shuffle(); }
    QVariantMap metadata() const { return Mpris::metadata(m_player.track()); }
    double volume() const { return m_player.volume(); }
    // Read fresh on each Get; plain progress is never signalled, so clients poll this value or
    // work it out from Seeked.
    qlonglong position() const { return toMicroseconds(m_player.position()); }
    bool canSeek() const { return m_player.canSeek(); }
    bool yes() const { return true; }

    // Any rate other than 0 is dropped silently and no error reply is sent.
    void setRate(double rate)
    {
        // Only 1 is offered; 0 is how a client may ask for a pause.
        if (rate == 0.0)
            Pause();
    }
    void setShuffle(bool on)
    {
        m_player.setShuffle(on);
        m_mpris.notifyChanged();
    }
    // A NaN would slip through qBound's comparisons, so it is dropped. Other values are clamped,
    // so 1.7 becomes 1.0 and -0.2 becomes 0.0.
    void setVolume(double volume)
    {
        if (std::isnan(volume))
            return;
        m_player.setVolume(qBound(0.0, volume, 1.0));
        m_mpris.notifyChanged();
    }

public slots:
    // Each control goes through act, so the bus learns of the outcome even when the player itself
    // does not report it.
    void Next() { act(&MprisPlayer::next); }
    void Previous() { act(&MprisPlayer::previous); }
    void Play() { act(&MprisPlayer::play); }
    void Pause() { act(&MprisPlayer::pause); }
    void PlayPause() { act(&MprisPlayer::playPause); }
    void Stop() { act(&MprisPlayer::stop); }

    // offset is relative and in microseconds. At 30 s, an offset of -45000000 gives -15 s, which
    // seekTo clamps to 0.
    void Seek(qlonglong offset)
    {
        if (!m_player.canSeek())
            return;
        seekTo(m_player.position() + double(offset) / 1e6);
    }

    // trackId is compared as a path string. With track 3 current, only "/org/velmorplayer/track/3"
    // is accepted.
    void SetPosition(const QDBusObjectPath& trackId, qlonglong position)
    {
        // A request for another track than the current one is stale; a negative position is invalid.
        if (!m_player.canSeek() || position < 0
            || trackId.path() != Mpris::trackId(m_player.track().index))
            return;
        // For example, 90000000 µs becomes 90.0 s.
        seekTo(double(position) / 1e6);
    }

    void OpenUri(const QString& uri)
    {
        const QUrl url(uri, QUrl::StrictMode);
        const QString scheme = url.scheme().toLower();
        // Only absolute paths: "file:--cmd-quit" must not reach the command line as a command word.
        const QString address = scheme == "file" ? url.toLocalFile() : uri;
        // address is worked out before the validity test but is used only once the URL has passed
        // it. An http(s) address goes on as the client's own string, not as a normalized URL.
        if (!url.isValid() || (scheme != "file" && scheme != "http" && scheme != "https")
            || (scheme == "file" && !address.startsWith('/'))) {
            // The reply goes through root because QtDBus attaches the call being served to the
            // registered object, not to the adaptor. The player is not called.
            m_root->sendErrorReply(QDBusError::NotSupported,
                                   QStringLiteral("Not an address the player opens (file, http, https): ") + uri);
            return;
        }
        m_player.openUri(address);
        m_mpris.notifyChanged();
    }

signals:
    // Declared here so the exported interface lists Seeked(x); the message itself is built in
    // Mpris::notifySeeked.
    void Seeked(qlonglong position);

private:
    // Takes a pointer to a parameterless MprisPlayer member, runs it on the player, then notifies.
    void act(void (MprisPlayer::*action)())
    {
        (m_player.*action)();
        m_mpris.notifyChanged();
    }

    // The player announces the jump (notifySeeked), as it does for one asked for elsewhere; a seek
    // past the end moves on to another track, which the new metadata tells.
    void seekTo(double seconds)
    {
        // The player accepts positions of 0 or more, so negative targets are raised to 0 here.
        m_player.setPosition(std::max(0.0, seconds));
        m_mpris.notifyChanged();
    }

    // Needed only for sendErrorReply, which RootObject makes public.
    RootObject* m_root;
    Mpris& m_mpris;
    MprisPlayer& m_player;
};

} // namespace

const QString Mpris::kServiceName = QStringLiteral("org.mpris.MediaPlayer2.velmorplayer");
const QString Mpris::kObjectPath = QStringLiteral("/org/mpris/MediaPlayer2");

// Compares every field, so any change at all, such as a cover URL that arrives later, makes
// notifyChanged send the whole Metadata again.
bool MprisPlayer::Track::operator==(const Track& other) const
{
    return index == other.index && title == other.title && artist == other.artist && url == other.url
           && length == other.length && album == other.album && albumArtist == other.albumArtist
           && trackNumber == other.trackNumber && artUrl == other.artUrl;
}

// The named connection is never opened, so m_bus stays disconnected until start() assigns the real
// bus.
Mpris::Mpris(std::unique_ptr<MprisPlayer> player, QObject* parent)
    : QObject(parent)
    , m_player(std::move(player))
    , m_bus(QStringLiteral("velmorplayer-no-bus")) // not connected until start()
{
    // The object and its adaptors exist from construction on, so they are already complete when
    // start() exports them with ExportAdaptors.
    auto* root = new RootObject(this);
    m_root = root;
    new RootAdaptor(root, *this);
    new PlayerAdaptor(root, *this);
}

// Registrations are undone only after a successful start(). The name is released before the object
// is removed.
Mpris::~Mpris()
{
    if (!m_started)
        return;
    m_bus.unregisterService(kServiceName);
    m_bus.unregisterObject(kObjectPath);
}

bool Mpris::start(const QDBusConnection& bus, QString* problem)
{
    auto failed = [problem](const QString& why) {
        if (problem)
            *problem = why;
        return false;
    };
    // A repeated start() returns true and leaves problem untouched.
    if (m_started)
        return true;
    if (!bus.isConnected())
        return failed(QStringLiteral("no D-Bus session bus (%1)").arg(bus.lastError().message()));
    m_bus = bus;
    // The object is registered before the name is taken, so it can already answer once the name
    // appears on the bus.
    if (!m_bus.registerObject(kObjectPath, m_root, QDBusConnection::ExportAdaptors))
        return failed(QStringLiteral("the object %1 is taken on the bus").arg(kObjectPath));
    if (!m_bus.registerService(kServiceName)) {
        // Removes the object again, so a failed start() leaves nothing registered.
        m_bus.unregisterObject(kObjectPath);
        return failed(QStringLiteral("the name %1 is taken on the bus").arg(kServiceName));
    }
    // The snapshot means later notifications announce only changes made after start(). The
    // starting state is not signalled, because clients read it with Get.
    m_status = m_player->status();
    m_track = m_player->track();
    m_volume = m_player->volume();
    m_shuffle = m_player->shuffle();
    m_canSeek = m_player->canSeek();
    m_started = true;
    return true;
}

void Mpris::notifyChanged()
{
    // Before start() nothing is sent; start() takes its own snapshot instead.
    if (!m_started)
        return;
    QVariantMap changed;
    const MprisPlayer::Status status = m_player->status();
    if (status != m_status) {
        m_status = status;
        changed.insert(QStringLiteral("PlaybackStatus"), playbackStatusName(status));
    }
    const MprisPlayer::Track track = m_player->track();
    // Written as a negated == because Track defines only operator==.
    if (!(track == m_track)) {
        m_track = track;
        changed.insert(QStringLiteral("Metadata"), metadata(track));
    }
    const double volume = m_player->volume();
    if (volume != m_volume) {
        m_volume = volume;
        // If only the volume moved, for example from 0.5 to 0.6, the signal carries just
        // {"Volume": 0.6}.
        changed.insert(QStringLiteral("Volume"), volume);
    }
    const bool shuffle = m_player->shuffle();
    if (shuffle != m_shuffle) {
        m_shuffle = shuffle;
        changed.insert(QStringLiteral("Shuffle"), shuffle);
    }
    const bool canSeek = m_player->canSeek();
    if (canSeek != m_canSeek) {
        m_canSeek = canSeek;
        changed.insert(QStringLiteral("CanSeek"), canSeek);
    }
    // No signal is sent when nothing differs.
    if (!changed.isEmpty())
        announce(kPlayerInterface, changed);
}

void Mpris::notifySeeked()
{
    if (!m_started)
        return;
    QDBusMessage signal = QDBusMessage::createSignal(kObjectPath, kPlayerInterface, QStringLiteral("Seeked"));
    // The position is read at the moment of the call, so the player should call this after the
    // jump has taken effect.
    signal << toMicroseconds(m_player->position());
    m_bus.send(signal);
}

void Mpris::announce(const QString& interface, const QVariantMap& changed)
{
    QDBusMessage signal = QDBusMessage::createSignal(
        kObjectPath, QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("PropertiesChanged"));
    // The empty invalidated list means every changed value travels in full in the map.
    signal << interface << changed << QStringList();
    m_bus.send(signal);
}

QString Mpris::playbackStatusName(MprisPlayer::Status status)
{
    switch (status) {
    case MprisPlayer::Status::Playing:
        return QStringLiteral("Playing");
    case MprisPlayer::Status::Paused:
        return QStringLiteral("Paused");
    case MprisPlayer::Status::Stopped:
        // The break falls through to the default return, so any value outside the three listed
        // cases also reads as "Stopped".
        break;
    }
    return QStringLiteral("Stopped");
}

QString Mpris::trackId(int index)
{
    // Every negative index gives the NoTrack path, not only -1. Index 7 gives
    // "/org/velmorplayer/track/7", a path outside the reserved /org/mpris tree.
    return index < 0 ? kNoTrack : QStringLiteral("/org/velmorplayer/track/%1").arg(index);
}

QVariantMap Mpris::metadata(const MprisPlayer::Track& track)
{
    QVariantMap map;
    // mpris:trackid is always present; when there is no track, it is the only key.
    map.insert(QStringLiteral("mpris:trackid"), QVariant::fromValue(QDBusObjectPath(trackId(track.index))));
    if (track.index < 0)
        return map;
    if (!track.title.isEmpty())
        map.insert(QStringLiteral("xesam:title"), track.title);
    if (!track.artist.isEmpty())
        map.insert(QStringLiteral("xesam:artist"), QStringList(track.artist));
    if (!track.url.isEmpty())
        map.insert(QStringLiteral("xesam:url"), track.url);
    // A length of 0 is sent as 0, while -1 (unknown) is left out.
    if (track.length >= 0)
        map.insert(QStringLiteral("mpris:length"), toMicroseconds(track.length));
    if (!track.album.isEmpty())
        map.insert(QStringLiteral("xesam:album"), track.album);
    if (!track.albumArtist.isEmpty())
        map.insert(QStringLiteral("xesam:albumArtist"), QStringList(track.albumArtist));
    if (track.trackNumber > 0)
        map.insert(QStringLiteral("xesam:trackNumber"), track.trackNumber);
    if (!track.artUrl.isEmpty())
        map.insert(QStringLiteral("mpris:artUrl"), track.artUrl);
    return map;
}

#include "mpris.moc"
