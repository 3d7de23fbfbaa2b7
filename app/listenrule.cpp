/*
 * Decides when one play of a track counts as a listen. begin() resets the counters, and advance()
 * adds each small forward step between readings to the heard time. Once needed() is reached,
 * m_counted latches so that true is returned only once per begin().
 */
#include "listenrule.h"

#include <algorithm>

bool ListenTrack::operator==(const ListenTrack& other) const
{
    return artist == other.artist && title == other.title && album == other.album
           && albumArtist == other.albumArtist && recordingId == other.recordingId
           && trackNumber == other.trackNumber && length == other.length && radio == other.radio;
}

// Examples: a 100 s track needs 50 s; a 600 s track needs min(300, 240) = 240 s; a 20 s track
// returns -1; a radio title needs 30 s whatever its length.
double ListenRule::needed(const ListenTrack& track)
{
    if (!track.isComplete())
        return -1;
    if (track.radio)
        return kRadioNeeded;
    if (track.length < kMinLength)
        return -1;
    return std::min(track.length / 2, kMaxNeeded);
}

void ListenRule::begin(const ListenTrack& track, qint64 startedAt, double position, bool playing)
{
    m_listen = Listen{track, startedAt};
    m_active = true;
    m_playing = playing;
    m_counted = false;
    m_last = position;
    m_heard = 0;
}

void ListenRule::clear()
{
    m_active = false;
    m_playing = false;
}

bool ListenRule::setPlaying(bool playing, double position)
{
    // What played up to the change counts; a pause's time does not.
    const bool counts = m_playing && !playing && advance(position);
    m_playing = playing;
    m_last = position;
    return counts;
}

void ListenRule::seeked(double position)
{
    m_last = position;
}

bool ListenRule::advance(double position)
{
    if (!m_active || !m_playing || m_counted)
        return false;
    const double step = position - m_last;
    m_last = position;
    // Readings 10 then 12 add 2 s. Readings 10 then 95 add nothing but still move m_last, and so
    // does a backward step.
    if (step > 0 && step <= kMaxStep)
        m_heard += step;
    const double need = needed(m_listen.track);
    if (need < 0 || m_heard < need)
        return false;
    m_counted = true;
    return true;
}
