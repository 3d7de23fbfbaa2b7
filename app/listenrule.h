// When a track counts as listened to, as the listening services define it: a track of at least
// 30 seconds counts once it has been heard for half its length or four minutes, whichever comes
// first; a radio title counts after 30 seconds. Heard time is the play that advanced the position
// between readings: paused time, and seeks over a part, add nothing. Each start of a track (a
// replay too) may count once.
//
// Pure: the caller hands in the readings of its clock (the position while the track plays), so
// a test drives it with numbers. Any thread, one at a time.
#pragma once

#include <QString>
#include <QtGlobal>

// What a listen says of its track.
struct ListenTrack {
    QString artist;
    QString title;
    QString album;
    QString albumArtist;
    QString recordingId;   // MusicBrainz recording id; empty: not known
    int trackNumber = 0;   // 0: not known
    double length = -1;    // seconds; -1: not known (a station)
    bool radio = false;    // a title a station named

    bool isComplete() const { return !artist.isEmpty() && !title.isEmpty(); }
    bool operator==(const ListenTrack& other) const;
    bool operator!=(const ListenTrack& other) const { return !(*this == other); }
};

// A track listened to, with the time its play began (seconds since the epoch, UTC).
struct Listen {
    ListenTrack track;
    qint64 startedAt = 0;
};

class ListenRule
{
public:
    static constexpr double kMinLength = 30;    // shorter tracks never count
    static constexpr double kMaxNeeded = 240;   // four minutes always count
    static constexpr double kRadioNeeded = 30;  // a station's title
    // A reading further on than this from the last is a jump (a seek seen before it was told),
    // not play.
    static constexpr double kMaxStep = 30;

    // Seconds of hearing `track` needs to count; negative: it never counts.
    static double needed(const ListenTrack& track);

    // A track starts (or starts again) at `position`, playing or not; `startedAt` as in Listen.
    void begin(const ListenTrack& track, qint64 startedAt, double position, bool playing);
    // Nothing plays any more.
    void clear();
    // What is known of the track changed, the same play going on (tags read late).
    void update(const ListenTrack& track) { m_listen.track = track; }
    // Playing or not from `position` on; true once, as advance, when the play up to a pause made
    // the track count.
    bool setPlaying(bool playing, double position);
    // The position jumped to `position`; what lies between is not heard.
    void seeked(double position);
    // A reading of the position; true once, when the track has been heard enough.
    bool advance(double position);

    bool isActive() const { return m_active; }
    bool isCounted() const { return m_counted; }
    double heard() const { return m_heard; }
    const Listen& listen() const { return m_listen; }

private:
    Listen m_listen;
    bool m_active = false;
    bool m_playing = false;
    bool m_counted = false;
    double m_last = 0;
    double m_heard = 0;
};
