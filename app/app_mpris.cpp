// The player on MPRIS2: what the desktop's media controls show and ask for.
#include "app.h"

#include "app_captions.h"
#include "playerstate.h"

#include "platform/mpris.h"
#include "soundengine/vse_engine.h"

#include <QDBusConnection>
#include <QMimeDatabase>
#include <QUrl>
#include <QtDebug>

#include <functional>

// What the bus reads is the player's published state; what it asks for goes to the player's
// actions, as hot keys, the tray and command lines do.
class AppMprisPlayer final : public MprisPlayer
{
public:
    using Perform = std::function<void(Action, const QVariant&)>;

    AppMprisPlayer(const PlayerState& state, QStringList mimeTypes, Perform perform)
        : m_state(state)
        , m_mimeTypes(std::move(mimeTypes))
        , m_perform(std::move(perform))
    {
    }

    Status status() const override
    {
        switch (m_state.status()) {
        case PlayerState::Status::Playing:
            return Status::Playing;
        case PlayerState::Status::Paused:
            return Status::Paused;
        case PlayerState::Status::Stopped:
            break;
        }
        return Status::Stopped;
    }

    Track track() const override
    {
        Track track;
        const PlayerState::NowPlaying& now = m_state.nowPlaying();
        if (now.address.isEmpty() || !now.loaded)
            return track;
        // The playlist's position: a stream plays from the player's own entry, not the playlist's.
        track.index = m_state.index();
        track.title = reconnectingMark(now.title, now.reconnecting);
        track.artist = now.artist;
        track.url = now.kind == SourceUrl ? now.path
                                          : QUrl::fromLocalFile(now.path).toString(QUrl::FullyEncoded);
        track.length = now.length;
        // A stream's station stands in its album's place, as desktop players show it.
        track.album = now.album.isEmpty() ? now.station : now.album;
        track.albumArtist = now.albumArtist;
        track.trackNumber = now.trackNumber;
        if (!now.coverPath.isEmpty())
            track.artUrl = QUrl::fromLocalFile(now.coverPath).toString(QUrl::FullyEncoded);
        return track;
    }

    double volume() const override { return m_state.volume(); }
    bool shuffle() const override { return m_state.shuffle(); }
    double position() const override { return m_state.position(); }
    bool canSeek() const override { return m_state.canSeek(); }
    QStringList mimeTypes() const override { return m_mimeTypes; }

    void next() override { m_perform(Action::Next, {}); }
    void previous() override { m_perform(Action::Prev, {}); }
    void play() override { m_perform(Action::Play, {}); }
    void playPause() override { m_perform(Action::TogglePause, {}); }
    void stop() override { m_perform(Action::Stop, {}); }
    void pause() override { m_perform(Action::Pause, {}); }
    void setPosition(double seconds) override { m_perform(Action::Seek, seconds); }
    void setVolume(double volume) override { m_perform(Action::SetVolume, volume * 100); }
    void setShuffle(bool on) override { m_perform(on ? Action::ShuffleOn : Action::ShuffleOff, {}); }
    // Paths are absolute and addresses start with their scheme, so neither reads as an option.
    // An address, never options: "--cmd-quit" is a name here like any other.
    void openUri(const QString& address) override { m_perform(Action::Open, address); }
    void quit() override { m_perform(Action::Quit, {}); }

private:
    const PlayerState& m_state;
    const QStringList m_mimeTypes;
    const Perform m_perform;
};

namespace {

// The MIME types of the files the player opens, as the desktop's file associations name them.
QStringList mimeTypesOf(const QStringList& suffixes)
{
    QStringList types;
    const QMimeDatabase database;
    for (const QString& suffix : suffixes) {
        for (const QMimeType& type : database.mimeTypesForFileName(QStringLiteral("a.") + suffix))
            types << type.name();
    }
    types.removeDuplicates();
    return types;
}

} // namespace

void App::startMpris()
{
    if (m_mpris || !m_sound)
        return;
    auto player = std::make_unique<AppMprisPlayer>(
        *m_state, mimeTypesOf(m_engine->fileSuffixes()),
        [this](Action action, const QVariant& argument) { perform(action, argument); });
    auto* mpris = new Mpris(std::move(player), this);
    QString problem;
    if (!mpris->start(QDBusConnection::sessionBus(), &problem)) {
        qDebug().noquote() << "MPRIS2 is off:" << problem;
        delete mpris;
        return;
    }
    m_mpris = mpris;
    // One PropertiesChanged for what changed in a turn; a jump in the track is its own signal.
    connect(m_state, &PlayerState::changed, mpris, [mpris](PlayerState::Changes what) {
        mpris->notifyChanged();
        if (what & PlayerState::Seeked)
            mpris->notifySeeked();
    });
}

void App::stopMpris()
{
    delete m_mpris;
    m_mpris = nullptr;
}
