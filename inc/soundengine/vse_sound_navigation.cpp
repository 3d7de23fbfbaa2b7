// Moving through the playlist with skipping, and the continuation at the end of a track.
#include "soundengine/vse_sound.h"

#include "soundengine/vse_bass.h"
#include "soundengine/vse_cuesheet.h"
#include "soundengine/vse_playlist.h"

#include <QMetaObject>

bool VSE_Sound::openStepValid(bool forward)
{
    stop();
    for (;;) {
        if (forward)
            m_playlist->goNext();
        else
            m_playlist->goPrevious();
        VSE_PlaylistItem* item = m_playlist->currentItem();
        m_openSuperseded = false;
        if (item && openItem(item))
            return true;
        if (!mayTryAnother())
            return false;
    }
}

bool VSE_Sound::openNextValid()
{
    return openStepValid(true);
}

bool VSE_Sound::playNextValid()
{
    m_failCount = 0;
    return openNextValid() && playFromStart();
}

bool VSE_Sound::openPrevValid()
{
    return openStepValid(false);
}

bool VSE_Sound::playPrevValid()
{
    m_failCount = 0;
    return openPrevValid() && playFromStart();
}

bool VSE_Sound::playIndexValid(int index)
{
    if (!m_playlist->setCurrentIndex(index))
        return false;
    if (!openCurrent()) {
        if (m_openSuperseded)
            return false;
        m_failCount = 0;
        if (!openNextValid())
            return false;
    }
    return playFromStart();
}

bool VSE_Sound::openIndex(int index)
{
    return m_playlist->setCurrentIndex(index) && openCurrent();
}

bool VSE_Sound::openFolderMoveValid(bool (VSE_Playlist::*move)())
{
    m_failCount = 0;
    stop();
    const int remembered = m_playlist->currentIndex();
    if (!(m_playlist->*move)()) {
        // With nothing current before, the failed move already left it so; setting -1 would be
        // reported as an index out of range.
        if (remembered >= 0)
            m_playlist->setCurrentIndex(remembered);
        return false;
    }
    if (openCurrent())
        return true;
    return mayTryAnother() && openNextValid();
}

bool VSE_Sound::mayTryAnother()
{
    if (m_openSuperseded)
        return false;
    if (m_playlist->currentIndex() < 0 || ++m_failCount >= m_playlist->count())
        return REPORT_ERROR(14);
    return true;
}

bool VSE_Sound::openFolderStartValid()
{
    return openFolderMoveValid(&VSE_Playlist::rewindToFolderStart);
}

bool VSE_Sound::playNextFolderValid()
{
    return openFolderMoveValid(&VSE_Playlist::goNextFolder) && playFromStart();
}

bool VSE_Sound::openPrevFolderValid()
{
    stop();
    const int remembered = m_playlist->currentIndex();
    auto restore = [this, remembered] {
        if (remembered >= 0)
            m_playlist->setCurrentIndex(remembered);
        return false;
    };
    if (!m_playlist->goPreviousFolder())
        return restore();
    // A run is tried in list order; when all of it fails, the run before it is next.
    for (;;) {
        if (openCurrent())
            return true;
        if (!mayTryAnother())
            return false;
        const bool moved =
            m_playlist->isFolderEnd() ? m_playlist->goPreviousFolder() : m_playlist->goNext();
        if (!moved)
            return restore();
    }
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
                // This runs a moment after the previous end was heard; a short track (or the
                // file) may already be over by now, and its end sync would then never come.
                const VSE_Bass& bass = m_engine->bass();
                const double end = next->cueTrack->end;
                const bool over =
                    end != 0.0
                        ? bass.BASS_ChannelGetPosition(m_channel, VSE_BassApi::POS_BYTE)
                              >= bass.BASS_ChannelSeconds2Bytes(m_channel, end)
                        : bass.BASS_ChannelIsActive(m_channel) == 0; // BASS_ACTIVE_STOPPED
                if (over)
                    QMetaObject::invokeMethod(this, &VSE_Sound::invokePlayNextValid,
                                              Qt::QueuedConnection);
                return;
            }
        }
    }
    if (openNextValid())
        playFromStart();
}
