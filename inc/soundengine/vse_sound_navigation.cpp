// Moving through the playlist with skipping, and the continuation at the end of a track: the next
// entry prepared and linked ahead of the end (gapless), or opened when the end is heard.
#include "soundengine/vse_sound.h"

#include "soundengine/vse_bass.h"
#include "soundengine/vse_cuesheet.h"
#include "soundengine/vse_playlist.h"

#include <QMetaObject>

using namespace VSE_BassApi;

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

bool VSE_Sound::playNextValid(const VSE_UrlAnswer& answer)
{
    m_answer = &answer;
    const bool played = playNextValid();
    m_answer = nullptr;
    return played;
}

bool VSE_Sound::playNextValidAfterFailure()
{
    m_failCount = 0;
    return mayTryAnother() && openNextValid() && playFromStart();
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
        return REPORT_ERROR(ErrorNoValidFiles);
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
    if (!adoptPrepared() && !beginReconnect())
        continueAfterEnd();
}

void VSE_Sound::continueAfterEnd()
{
    // The next track of the same sheet follows in the same file: let the channel run on, so the
    // two join without a gap.
    const VSE_CueTrack* track = m_currentItem ? m_currentItem->cueTrack : nullptr;
    if (track) {
        VSE_PlaylistItem* next = m_playlist->peekNextItem();
        if (next && CueSheet::sameFile(next->cueTrack, track) && next->cueTrack->index == track->index + 1) {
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
                        ? bass.BASS_ChannelGetPosition(m_channel, POS_BYTE)
                              >= bass.BASS_ChannelSeconds2Bytes(m_channel, end)
                        : bass.BASS_ChannelIsActive(m_channel) == ACTIVE_STOPPED;
                if (over)
                    QMetaObject::invokeMethod(this, &VSE_Sound::invokePlayNextValid,
                                              Qt::QueuedConnection);
                else
                    armPrepare(); // the sheet's last track runs to the file's end
                return;
            }
        }
    }
    // The look-ahead tried the entries before the one it stopped at and reported their failures:
    // move past them as the open below would have, without opening them again.
    const int failed = m_next.steps;
    const bool gaveUp = m_next.gaveUp;
    if (failed > 0) {
        stop(); // as the open does first; it forgets the look-ahead
        for (int i = 0; i < failed; ++i)
            m_playlist->goNext();
        m_failCount = failed;
        if (gaveUp)
            return;
    }
    if (openNextValid())
        playFromStart();
}

bool VSE_Sound::canLink(const VSE_PlaylistItem* next) const
{
    if (!next || (next->kind != SourceFile && next->kind != SourcePlugin && next->kind != SourceModule))
        return false;
    // Another track of the file that plays runs on from its channel instead.
    return !CueSheet::sameFile(m_currentItem->cueTrack, next->cueTrack);
}

void VSE_Sound::armPrepare()
{
    const VSE_Bass& bass = m_engine->bass();
    if (!bass.BASS_VP_ChannelSetNext || !m_channel || !m_currentItem || m_state == StateStopped
        || m_kind == SourceUrl || m_next.done)
        return;
    // A CUE track that ends inside its file is followed the classic way, from its end sync.
    if (m_currentItem->cueTrack && m_currentItem->cueTrack->end != 0.0)
        return;
    if (m_prepareSync) {
        bass.BASS_ChannelRemoveSync(m_channel, m_prepareSync);
        m_prepareSync = 0;
    }
    const QWORD length = bass.BASS_ChannelGetLength(m_channel, POS_BYTE);
    if (length == NO_BYTES)
        return;
    const QWORD lead = bass.BASS_ChannelSeconds2Bytes(m_channel, kPrepareLeadSeconds);
    const QWORD at = length > lead ? length - lead : 0;
    const QWORD position = bass.BASS_ChannelGetPosition(m_channel, POS_BYTE);
    if (position == NO_BYTES || position < at) {
        m_prepareSync =
            bass.BASS_ChannelSetSync(m_channel, SYNC_POS, at, &VSE_Sound::prepareSyncCallback, this);
        return;
    }
    // Queued, so that whatever opened or moved the channel has finished first.
    QMetaObject::invokeMethod(
        this,
        [this, channel = m_channel] {
            if (m_channel == channel)
                prepareNext();
        },
        Qt::QueuedConnection);
}

void VSE_Sound::prepareSyncCallback(quint32 handle, quint32 channel, quint32, void* user)
{
    auto* self = static_cast<VSE_Sound*>(user);
    QMetaObject::invokeMethod(
        self,
        [self, handle, channel] {
            if (self->m_channel == channel && self->m_prepareSync == handle)
                self->prepareNext();
        },
        Qt::QueuedConnection);
}

void VSE_Sound::prepareNext()
{
    const VSE_Bass& bass = m_engine->bass();
    if (m_next.done || !m_channel || !m_currentItem || m_state == StateStopped || !m_waitLoops.isEmpty()
        || !bass.BASS_VP_ChannelSetNext)
        return;
    m_next.done = true;
    // The same choice as the end of the track: entries that do not open are reported and skipped,
    // up to one attempt per entry.
    for (int steps = 1;; ++steps) {
        VSE_PlaylistItem* item = m_playlist->peekNextItem(steps);
        if (!canLink(item))
            return; // the end of the track opens it
        QByteArray moduleBytes;
        const quint32 channel = createChannel(item, &moduleBytes);
        if (channel) {
            const QWORD start =
                item->cueTrack ? bass.BASS_ChannelSeconds2Bytes(channel, item->cueTrack->start) : 0;
            const quint32 endSync = setUpChannel(channel, item);
            if (!endSync || (start && !bass.BASS_ChannelSetPosition(channel, start, POS_BYTE))
                || !bass.BASS_VP_ChannelSetNext(m_channel, channel)) {
                freeChannel(channel, item->kind); // the end of the track tries it again
                return;
            }
            m_next.item = item;
            m_next.channel = channel;
            m_next.kind = item->kind;
            m_next.endSync = endSync;
            m_next.startByte = start;
            m_next.moduleBytes = moduleBytes;
            m_next.steps = steps;
            return;
        }
        m_next.steps = steps;
        REPORT_ERROR(ErrorLoadSound, withCause(item->path(), libraryFailure(item->path(), false)));
        if (steps >= m_playlist->count()) {
            m_next.gaveUp = true;
            REPORT_ERROR(ErrorNoValidFiles);
            return;
        }
    }
}

bool VSE_Sound::adoptPrepared()
{
    if (!m_next.channel)
        return false;
    const VSE_Bass& bass = m_engine->bass();
    const Prepared next = m_next;
    m_next = Prepared{};
    // The library started it when it followed the link (it may even have ended it, if it is very
    // short); not when the current entry was cut short by a seek to its end, or was linked too late.
    const bool started = bass.BASS_ChannelIsActive(next.channel) != ACTIVE_STOPPED
                         || bass.BASS_ChannelGetPosition(next.channel, POS_BYTE) != next.startByte;
    if (!started)
        bass.BASS_VP_ChannelSetNext(m_channel, 0);

    // The playlist moves and signals of the classic continuation (openNextValid, playFromStart).
    haltChannel();
    for (int i = 0; i < next.steps; ++i)
        m_playlist->goNext();
    freeChannel(m_channel, m_kind);
    m_channel = next.channel;
    m_kind = next.kind;
    m_moduleBytes = next.moduleBytes;
    m_endSync = next.endSync;
    m_prepareSync = 0;
    m_currentItem = next.item;
    updateInfo();
    emit onOpen();
    m_failCount = 0;
    if (!started && !bass.BASS_ChannelPlay(m_channel, 0))
        return true;
    setState(StatePlaying);
    armPrepare();
    return true;
}

void VSE_Sound::discardNext()
{
    if (m_next.channel) {
        m_engine->bass().BASS_VP_ChannelSetNext(m_channel, 0);
        freeChannel(m_next.channel, m_next.kind);
    }
    m_next = Prepared{};
}

void VSE_Sound::dropPreparedNext()
{
    if (!m_next.done)
        return; // nothing looked ahead yet: the sync set for that looks at the new order
    // Already heard: the end sync on its way makes it current; taking it away would cut it off.
    if (m_next.channel
        && m_engine->bass().BASS_ChannelIsActive(m_next.channel) != ACTIVE_STOPPED)
        return;
    discardNext();
    armPrepare();
}
