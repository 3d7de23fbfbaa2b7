// MPRIS2 on the session bus: how today's Linux desktops (media keys on Wayland, panel widgets, lock
// screens, KDE Connect, playerctl) see and drive a player.
//
// Contract
// - MprisPlayer is the player as the bus sees it; the application implements it and Mpris owns it.
//   Mpris calls it only on the thread that made the Mpris object (the GUI thread), from the bus's
//   event handling or from notifyChanged(), which the player may call in the middle of a request.
// - Mpris exports the object /org/mpris/MediaPlayer2 with the interfaces org.mpris.MediaPlayer2 and
//   org.mpris.MediaPlayer2.Player, then takes the name org.mpris.MediaPlayer2.velmorplayer. start()
//   is false, with the reason, when there is no bus or the name is taken; nothing is left
//   registered then, and the player runs on without it. The destructor gives everything back.
// - The player calls notifyChanged() whenever status, track, volume or shuffle may have changed;
//   Mpris emits PropertiesChanged for what differs from what it last announced (nothing when nothing
//   does). Position jumps, whoever asked for them (Seek and SetPosition too), are announced by the
//   player calling notifySeeked(), which sends the Seeked signal; plain progress is not announced,
//   as the MPRIS2 interface wants.
// - Units: the player speaks seconds and 0..1 volumes; the bus speaks microseconds.
#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <memory>

class MprisPlayer
{
public:
    enum class Status { Stopped, Playing, Paused };
    struct Track {
        int index = -1;        // the entry's index in the playlist; -1 = no entry
        QString title;
        QString artist;        // empty: none known
        QString url;           // the entry's address as a URL
        double length = -1.0;  // seconds; -1 = not known
        QString album;         // empty: none known
        QString albumArtist;   // empty: none known
        int trackNumber = 0;   // 0: not known
        QString artUrl;        // a file: URL of its cover picture; empty: none
        bool operator==(const Track& other) const;
    };

    virtual ~MprisPlayer() = default;

    // What the bus reads.
    virtual Status status() const = 0;
    virtual Track track() const = 0;
    virtual double volume() const = 0;
    virtual bool shuffle() const = 0;
    virtual double position() const = 0;  // seconds into the current track
    virtual bool canSeek() const = 0;
    virtual QStringList mimeTypes() const = 0;

    // What the bus asks for. Seeking takes seconds from the track's start (0 or more); at or past
    // its end the player moves on as at the track's end.
    virtual void next() = 0;
    virtual void previous() = 0;
    virtual void play() = 0;
    virtual void pause() = 0;
    virtual void playPause() = 0;
    virtual void stop() = 0;
    virtual void setPosition(double seconds) = 0;
    virtual void setVolume(double volume) = 0;  // clamped to 0..1 by the caller
    virtual void setShuffle(bool on) = 0;
    virtual void openUri(const QString& address) = 0;  // a local path (from file:) or an http(s) URL
    virtual void quit() = 0;
};

class Mpris : public QObject
{
    Q_OBJECT

public:
    static const QString kServiceName;  // org.mpris.MediaPlayer2.velmorplayer
    static const QString kObjectPath;   // /org/mpris/MediaPlayer2

    explicit Mpris(std::unique_ptr<MprisPlayer> player, QObject* parent = nullptr);
    ~Mpris() override;

    bool start(const QDBusConnection& bus, QString* problem = nullptr);
    bool isStarted() const { return m_started; }

    void notifyChanged();
    void notifySeeked();

    MprisPlayer& player() { return *m_player; }

    // The values as the bus carries them.
    static QString playbackStatusName(MprisPlayer::Status status);  // "Playing", "Paused", "Stopped"
    static QVariantMap metadata(const MprisPlayer::Track& track);    // the object path of its index,
                                                                     // xesam:…, mpris:length,
                                                                     // mpris:artUrl
    static QString trackId(int index);  // "/org/velmorplayer/track/<index>", for -1 the NoTrack path

private:
    void announce(const QString& interface, const QVariantMap& changed);

    std::unique_ptr<MprisPlayer> m_player;
    QDBusConnection m_bus;
    QObject* m_root = nullptr;  // the exported object; the two adaptors are its children
    bool m_started = false;

    // What was announced last.
    MprisPlayer::Status m_status = MprisPlayer::Status::Stopped;
    MprisPlayer::Track m_track;
    double m_volume = -1.0;
    bool m_shuffle = false;
    bool m_canSeek = false;
};
