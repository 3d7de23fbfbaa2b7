// What the player is doing, as every surface shows it: the tray's tool tip and balloons, MPRIS, the
// sound server's stream name and state.ini read it here, and none of them puts "what plays" together
// by itself.
//
// Contract
// - The state is read from the sound objects (attach) and the few values only the application knows
//   (hot keys). Whoever changes any of it calls touch(); the sound object's own signals do so too.
// - Changes made during one turn of the event loop are published once, on the next turn, by
//   `changed` with the bits of what differs from the last publication (as a music daemon's idle
//   events). So a track change, which stops one channel and starts the next within a turn, goes
//   from Playing to Playing; a stop or pause that lasts is told as such. While an open waits for the
//   network (a nested event loop), a stopped channel is not published as a stop: the open's outcome
//   is.
// - What the accessors answer is the last publication, except position(), which is read live.
// - Thread: the GUI thread.
#pragma once

#include "soundengine/vse_engine.h"

#include <QObject>
#include <QString>

class VSE_Sound;
class VSE_Playlist;

class PlayerState : public QObject
{
    Q_OBJECT

public:
    enum class Status { Stopped, Playing, Paused };

    enum Change : unsigned {
        TrackChange = 1u << 0,    // another entry opened, or what is known of it changed
        StatusChange = 1u << 1,   // playing, paused, stopped
        VolumeChange = 1u << 2,
        ShuffleChange = 1u << 3,
        HotKeysChange = 1u << 4,
        PlaceChange = 1u << 5,    // the entry's index or the playlist's count
        Seeked = 1u << 6,         // the position jumped (not plain progress)
        Announced = 1u << 7,      // someone asked for what plays to be shown (a balloon)
    };
    Q_DECLARE_FLAGS(Changes, Change)

    // The entry that plays and what is known of it.
    struct NowPlaying {
        bool loaded = false;         // a channel is open
        quint64 opening = 0;         // counts the opens, so that opening the same entry again shows
        QString address;             // the entry's address ("sheet.cue:N" for a CUE track); empty: none
        QString path;                // the file it plays from, or the stream's address
        VSE_SourceKind kind = SourceNone;
        QString fileName;            // the file or the address finally opened
        QString artist;              // empty: not known
        QString title;
        QString caption;             // "artist - title", or the title
        QString album;
        QString albumArtist;
        QString station;             // the internet station's name; empty: none known
        int trackNumber = 0;         // 0: not known
        QString recordingId;         // MusicBrainz; empty: not known
        QString coverPath;           // an image file; empty: none
        QString folderLabel;         // the folder (with its parent when short) or the stream's address
        double length = -1;          // seconds; -1: not known (a live stream)
        bool reconnecting = false;   // a dropped stream is being connected again
        QString failure;             // why the last open failed, in words, while nothing is loaded

        bool operator==(const NowPlaying& other) const;
        bool operator!=(const NowPlaying& other) const { return !(*this == other); }
    };

    // `minFolderLength`: a folder name shorter than this is shown with its parent's.
    explicit PlayerState(int minFolderLength, QObject* parent = nullptr);

    // The sound object read from now on; null before it exists and after quit (nothing is
    // published then).
    void attach(VSE_Sound* sound);

    const NowPlaying& nowPlaying() const { return m_now; }
    Status status() const { return m_status; }
    float volume() const { return m_volume; }                 // 0..1
    int volumePercent() const { return qRound(m_volume * 100); }
    bool shuffle() const { return m_shuffle; }
    bool hotKeysEnabled() const { return m_publishedHotKeys; }
    int index() const { return m_index; }                     // from 0; -1: none
    int count() const { return m_count; }
    // Where the entry is heard, seconds from its start; 0 when stopped or nothing is open.
    double position() const;
    bool canSeek() const;

    // Something may have changed: published once, on the next turn. `events` adds bits that no
    // comparison can see (Seeked, Announced).
    void touch(Changes events = {});
    void setHotKeysEnabled(bool enabled);
    // Publishes what is pending now (the quit path, which has no next turn).
    void publishNow();

signals:
    void changed(PlayerState::Changes what);

private:
    void publish();

    int m_minFolderLength;
    VSE_Sound* m_sound = nullptr;
    bool m_queued = false;
    bool m_published = false;  // since attach: the first publication tells everything
    Changes m_events;
    quint64 m_opening = 0;

    NowPlaying m_now;
    Status m_status = Status::Stopped;
    float m_volume = 1.0f;
    bool m_shuffle = false;
    bool m_hotKeysEnabled = true;    // as set, published on the next turn
    bool m_publishedHotKeys = true;
    int m_index = -1;
    int m_count = 0;
};

Q_DECLARE_OPERATORS_FOR_FLAGS(PlayerState::Changes)
