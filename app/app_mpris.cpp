// The player on MPRIS2: what the desktop's media controls show is read from the sound objects and
// App, and their requests go to the same player actions as hot keys, the tray and command lines.
#include "app.h"

#include "platform/mpris.h"
#include "soundengine/vse_engine.h"
#include "soundengine/vse_playlist.h"
#include "soundengine/vse_sound.h"

#include <QDBusConnection>
#include <QMimeDatabase>
#include <QUrl>
#include <QtDebug>

#include <algorithm>

// App's friend: what it reads and asks of the player is App's own.
class AppMprisPlayer final : public MprisPlayer
{
public:
    explicit AppMprisPlayer(App& app)
        : m_app(app)
    {
    }

    Status status() const override
    {
        switch (state()) {
        case VSE_Sound::StatePlaying:
            return Status::Playing;
        case VSE_Sound::StatePaused:
            return Status::Paused;
        case VSE_Sound::StateStopped:
            break;
        }
        return Status::Stopped;
    }

    Track track() const override
    {
        Track track;
        const VSE_Sound* sound = m_app.sound();
        const VSE_PlaylistItem* item = sound ? sound->currentItem() : nullptr;
        if (!item)
            return track;
        // The playlist's position: a stream plays from the player's own entry, not the playlist's.
        track.index = m_app.playlist()->currentIndex();
        track.title = m_app.markReconnecting(sound->title());
        track.artist = sound->artist();
        track.url = item->kind == SourceUrl ? item->path()
                                            : QUrl::fromLocalFile(item->path()).toString(QUrl::FullyEncoded);
        track.length = sound->length();
        // A stream's station stands in its album's place, as desktop players show it.
        track.album = sound->album().isEmpty() ? sound->station() : sound->album();
        track.albumArtist = sound->albumArtist();
        track.trackNumber = sound->trackNumber();
        if (!sound->coverPath().isEmpty())
            track.artUrl = QUrl::fromLocalFile(sound->coverPath()).toString(QUrl::FullyEncoded);
        return track;
    }

    double volume() const override { return m_app.sound() ? m_app.sound()->volume() : 1.0; }
    bool shuffle() const override { return m_app.isShuffle(); }

    double position() const override
    {
        // A stopped channel keeps its last position, but it plays from the start again.
        if (state() == VSE_Sound::StateStopped)
            return 0.0;
        return std::max(0.0, m_app.sound()->position());
    }

    bool canSeek() const override { return m_app.sound() && m_app.sound()->canSeek(); }

    QStringList mimeTypes() const override
    {
        QStringList types;
        if (!m_app.engine())
            return types;
        const QMimeDatabase database;
        for (const QString& suffix : m_app.engine()->fileSuffixes()) {
            for (const QMimeType& type : database.mimeTypesForFileName(QStringLiteral("a.") + suffix))
                types << type.name();
        }
        types.removeDuplicates();
        return types;
    }

    void next() override { m_app.perform(Action::Next); }
    void previous() override { m_app.perform(Action::Prev); }
    void play() override { m_app.perform(Action::Play); }
    void playPause() override { m_app.perform(Action::TogglePause); }
    void stop() override { m_app.perform(Action::Stop); }
    void pause() override { m_app.perform(Action::Pause); }

    void setPosition(double seconds) override
    {
        if (m_app.sound())
            m_app.sound()->setPosition(seconds);
    }

    void setVolume(double volume) override
    {
        if (!m_app.sound())
            return;
        m_app.sound()->setVolume(float(volume));
        m_app.updateVolumeText();
        // No balloon: a desktop's volume slider sends a stream of these.
        m_app.updateCaptions(false);
    }

    void setShuffle(bool on) override { m_app.perform(on ? Action::ShuffleOn : Action::ShuffleOff); }

    // Paths are absolute and addresses start with their scheme, so neither reads as an option.
    // An address, never options: "--cmd-quit" is a name here like any other.
    void openUri(const QString& address) override
    {
        VSE_Playlist* playlist = m_app.playlist();
        if (!playlist || address.isEmpty())
            return;
        const int flags = m_app.m_addFlags;
        m_app.replacePlaylist({address}, [&] { playlist->addPath(address, flags); });
    }

    void quit() override { m_app.perform(Action::Quit); }

private:
    VSE_Sound::State state() const
    {
        return m_app.sound() ? m_app.sound()->state() : VSE_Sound::StateStopped;
    }

    App& m_app;
};

void App::startMpris()
{
    if (m_mpris || !m_sound)
        return;
    auto* mpris = new Mpris(std::make_unique<AppMprisPlayer>(*this), this);
    QString problem;
    if (!mpris->start(QDBusConnection::sessionBus(), &problem)) {
        qDebug().noquote() << "MPRIS2 is off:" << problem;
        delete mpris;
        return;
    }
    m_mpris = mpris;
    // Caption, entry, volume and shuffle changes pass through playerChanged; pausing and stopping
    // change no caption, so the player's own state signal covers them.
    connect(this, &App::playerChanged, mpris, &Mpris::notifyChanged);
    connect(m_sound, &VSE_Sound::onStateChange, mpris, &Mpris::notifyChanged);
}

void App::stopMpris()
{
    delete m_mpris;
    m_mpris = nullptr;
}
