/*
 * Gathers what the sound object reports into one snapshot and publishes only the differences.
 * attach() wires the sound's signals to touch(), which ORs in event bits and queues at most one
 * publish() per event-loop turn. publish() builds NowPlaying and the other values, compares them
 * with the last publication and sets a bit for each that changed. It then emits changed once.
 * publishNow() runs a pending publication at once.
 */
#include "playerstate.h"

#include "soundengine/vse_errorformatter.h"
#include "soundengine/vse_playlist.h"
#include "soundengine/vse_sound.h"

#include <QDir>
#include <QFileInfo>
#include <QMetaObject>

#include <algorithm>

namespace {

// The folder an entry is shown with: its own name, with the parent's in front when it is short
// ("CD1" says little); a stream's address as it is.
QString folderLabelOf(const QString& fileName, VSE_SourceKind kind, int minLength)
{
    // A stream's address is returned whole.
    if (kind == SourceUrl)
        return fileName;
    const QDir folder = QFileInfo(fileName).dir();
    QString label = folder.dirName();
    // Example: "/music/Album/CD1/01.flac" with minLength 4 gives "Album/CD1"; a folder name of at
    // least minLength is shown alone.
    if (label.size() < minLength) {
        QDir parent = folder;
        // When there is no parent, or the parent is the root, no prefix is added.
        const QString parentName = parent.cdUp() ? parent.dirName() : QString();
        if (!parentName.isEmpty() && parentName != QLatin1String("/"))
            label = parentName + QLatin1Char('/') + label;
    }
    return label;
}

} // namespace

bool PlayerState::NowPlaying::operator==(const NowPlaying& other) const
{
    return loaded == other.loaded && opening == other.opening && address == other.address
           && path == other.path
           && kind == other.kind && fileName == other.fileName && artist == other.artist
           && title == other.title && caption == other.caption && album == other.album
           && albumArtist == other.albumArtist && station == other.station && trackNumber == other.trackNumber
           && recordingId == other.recordingId
           && coverPath == other.coverPath && folderLabel == other.folderLabel
           && length == other.length && reconnecting == other.reconnecting && failure == other.failure;
}

PlayerState::PlayerState(int minFolderLength, QObject* parent)
    : QObject(parent)
    , m_minFolderLength(minFolderLength)
{
}

void PlayerState::attach(VSE_Sound* sound)
{
    // The previous sound object stops touching this one.
    if (m_sound)
        disconnect(m_sound, nullptr, this, nullptr);
    m_sound = sound;
    // The next publication after an attach tells every bit anew.
    m_published = false;
    if (!sound)
        return;
    const auto changed = [this] { touch(); };
    connect(sound, &VSE_Sound::onInfoChange, this, changed);
    connect(sound, &VSE_Sound::onStateChange, this, changed);
    connect(sound, &VSE_Sound::volumeChanged, this, changed);
    connect(sound, &VSE_Sound::onOpen, this, [this] {
        // Counting opens makes a reopening of the same entry differ in NowPlaying, so it yields
        // TrackChange.
        ++m_opening;
        touch();
    });
    connect(sound, &VSE_Sound::seeked, this, [this] { touch(Seeked); });
    touch();
}

double PlayerState::position() const
{
    // A stopped channel keeps its last position, but it plays from the start again.
    if (!m_sound || m_sound->channel() == 0 || m_sound->state() == VSE_Sound::StateStopped)
        return 0.0;
    // A negative reading from the sound is shown as 0.
    return std::max(0.0, m_sound->position());
}

bool PlayerState::canSeek() const
{
    return m_sound && m_sound->canSeek();
}

void PlayerState::touch(Changes events)
{
    // Bits from every touch within one turn accumulate until the next publish.
    m_events |= events;
    if (m_queued)
        return;
    m_queued = true;
    QMetaObject::invokeMethod(this, &PlayerState::publish, Qt::QueuedConnection);
}

void PlayerState::setHotKeysEnabled(bool enabled)
{
    m_hotKeysEnabled = enabled;
    touch();
}

void PlayerState::publishNow()
{
    // With nothing queued there is nothing pending to publish.
    if (m_queued)
        publish();
}

void PlayerState::publish()
{
    m_queued = false;
    // Without a sound, nothing is emitted and the pending bits stay for a later publication.
    if (!m_sound)
        return;
    Changes what = m_events;
    m_events = {};

    const VSE_Sound& sound = *m_sound;
    const VSE_Playlist& playlist = *sound.playlist();
    const VSE_PlaylistItem* item = sound.currentItem();

    NowPlaying now;
    // Tags are read only while a channel is open; otherwise the last failure is put into words.
    now.loaded = sound.channel() != 0;
    now.opening = m_opening;
    if (item) {
        now.address = VSE_Playlist::itemAddress(item);
        now.path = item->path();
        now.kind = item->kind;
    }
    if (now.loaded) {
        now.fileName = sound.fileName();
        now.artist = sound.artist();
        now.title = sound.title();
        now.caption = sound.caption();
        now.album = sound.album();
        now.albumArtist = sound.albumArtist();
        now.station = sound.station();
        now.trackNumber = sound.trackNumber();
        now.recordingId = sound.recordingId();
        now.coverPath = sound.coverPath();
        now.folderLabel = folderLabelOf(now.fileName, sound.sourceKind(), m_minFolderLength);
        now.length = sound.length();
        now.reconnecting = sound.isReconnecting();
    } else {
        now.failure = VSE_ErrorFormatter::userText(sound.failure());
    }
    // Whole-struct comparison: any differing field, the open count included, sets TrackChange.
    if (now != m_now) {
        m_now = now;
        what |= TrackChange;
    }

    Status status = Status::Stopped;
    switch (sound.state()) {
    case VSE_Sound::StatePlaying:
        status = Status::Playing;
        break;
    case VSE_Sound::StatePaused:
        status = Status::Paused;
        break;
    case VSE_Sound::StateStopped:
        // The channel is replaced while an open waits for a server: its outcome is told, not the
        // moment between.
        status = sound.isOpening() ? m_status : Status::Stopped;
        break;
    }
    if (status != m_status) {
        m_status = status;
        what |= StatusChange;
    }
    if (sound.volume() != m_volume) {
        m_volume = sound.volume();
        what |= VolumeChange;
    }
    const bool shuffle = playlist.playMode() == PlayModeRandom;
    if (shuffle != m_shuffle) {
        m_shuffle = shuffle;
        what |= ShuffleChange;
    }
    if (m_hotKeysEnabled != m_publishedHotKeys) {
        m_publishedHotKeys = m_hotKeysEnabled;
        what |= HotKeysChange;
    }
    // A move to another entry and a change in the playlist's size both set the one PlaceChange
    // bit.
    if (playlist.currentIndex() != m_index || playlist.count() != m_count) {
        m_index = playlist.currentIndex();
        m_count = playlist.count();
        what |= PlaceChange;
    }
    // The first publication after attach sets every value bit, even where the values match the
    // defaults.
    if (!m_published) {
        m_published = true;
        what |= TrackChange | StatusChange | VolumeChange | ShuffleChange | HotKeysChange | PlaceChange;
    }
    // A turn in which nothing differs and no event bits were added emits nothing.
    if (what)
        emit changed(what);
}
