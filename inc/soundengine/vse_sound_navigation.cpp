// Moving through the playlist with skipping, and the continuation at the end of a track.
#include "soundengine/vse_sound.h"

#include "soundengine/vse_bass.h"
#include "soundengine/vse_cuesheet.h"
#include "soundengine/vse_playlist.h"

bool VSE_Sound::openNextValid()
{
    stop();
    for (;;) {
        m_playlist->goNext();
        VSE_PlaylistItem* item = m_playlist->currentItem();
        if (item && openItem(item))
            return true;
        if (m_playlist->currentIndex() < 0)
            return REPORT_ERROR(14);
        if (++m_failCount >= m_playlist->count())
            return REPORT_ERROR(14);
    }
}

bool VSE_Sound::playNextValid()
{
    m_failCount = 0;
    return openNextValid() && playFromStart();
}

void VSE_Sound::invokePlayNextValid()
{
    // The next track of the same sheet follows in the same file: let the channel run on, so the
    // two join without a gap.
    const VSE_CueTrack* track = m_currentItem ? m_currentItem->cueTrack : nullptr;
    if (track) {
        VSE_PlaylistItem* next = m_playlist->peekNextItem();
        if (next && next->cueTrack && next->cueTrack->sheet == track->sheet
            && next->cueTrack->index == track->index + 1) {
            m_playlist->goNext();
            if (armEndSync(next)) {
                m_currentItem = next;
                updateInfo();
                return;
            }
        }
    }
    if (openNextValid())
        playFromStart();
}
