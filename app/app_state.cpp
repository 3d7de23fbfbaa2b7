#include "app.h"

#include "iodevices.h"
#include "playerstate.h"

#include "soundengine/vse_engine.h"
#include "soundengine/vse_playlist.h"
#include "soundengine/vse_playlist_formats.h"
#include "soundengine/vse_sound.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QTimer>
#include <QtDebug>

#include <cstdio>

namespace {

QString stateFileName()
{
    return QStringLiteral("state.ini");
}

QString playlistFileName()
{
    return QStringLiteral("playlist");
}

// QSettings may rewrite its file in place, so a kill during the write could leave a torn state.ini.
// QSettings formats the keys into a scratch file beside it (so the file stays exactly what QSettings
// reads), which then replaces state.ini in one rename. One fixed scratch name: a write cut short
// leaves at most one stray file, and the next write starts it afresh. The same holds for the lock
// file QSettings takes while it writes: one left by a kill before it held its owner's number counts
// as taken for 30 s, which would stall this write (and the start) that long. Only the one running
// player writes its data folder, so any such lock is a leftover.
bool writeIniAtomically(const QString& path, const QString& group, const QVariantMap& values)
{
    const QString scratch = path + QLatin1String(".new");
    QFile::remove(scratch);
    QFile::remove(scratch + QLatin1String(".lock"));
    {
        QSettings settings(scratch, QSettings::IniFormat);
        settings.beginGroup(group);
        for (auto it = values.cbegin(); it != values.cend(); ++it)
            settings.setValue(it.key(), it.value());
        settings.endGroup();
        settings.sync();
        if (settings.status() != QSettings::NoError)
            return false;
    }
    // QFile::rename refuses an existing target; rename(2) replaces it atomically.
    return std::rename(QFile::encodeName(scratch).constData(), QFile::encodeName(path).constData()) == 0;
}

// While a seekable entry plays, its place is written this often, so that a kill loses little.
constexpr int kPlaceSaveMs = 10000;

// What tells that the file played is still the one whose place was saved.
qint64 fileModified(const QFileInfo& info)
{
    return info.lastModified().toMSecsSinceEpoch();
}

} // namespace

void App::saveState()
{
    if (!m_engine || !m_sound || !m_startStateLoaded)
        return;
    const bool playing = m_sound->state() == VSE_Sound::StatePlaying;
    // Internet streams come back live, so they have no place to keep.
    const bool hasPlace = m_sound->state() != VSE_Sound::StateStopped && m_sound->canSeek();
    QVariantMap values = {
        {QStringLiteral("volume"), qRound(m_sound->volume() * 100)},
        {QStringLiteral("play"), playing},
        {QStringLiteral("paused"), hasPlace && !playing},
        {QStringLiteral("last"), VSE_Playlist::itemAddress(m_playlist->currentItem())},
        {QStringLiteral("random"), m_shuffle},
        {QStringLiteral("hotkeys"), m_hotKeysEnabled},
    };
    if (hasPlace) {
        const QFileInfo file(m_sound->fileName());
        values.insert(QStringLiteral("position"), QString::number(qMax(0.0, m_sound->position()), 'f', 3));
        values.insert(QStringLiteral("size"), file.size());
        values.insert(QStringLiteral("modified"), fileModified(file));
    }
    if (!DataFile::mayReplace(m_dataFolder + stateFileName(), DataFile::kMaxIniBytes))
        return;
    const PrivateFiles privateFiles;
    if (writeIniAtomically(m_dataFolder + stateFileName(), QStringLiteral("state"), values))
        m_savedPlaying = playing;
    else
        qWarning().noquote() << "cannot write" << m_dataFolder + stateFileName();
}

void App::onStateChanged(PlayerState::Changes what)
{
    using Change = PlayerState::Change;
    const PlayerState::NowPlaying& now = m_state->nowPlaying();
    // Desktop mixers show what plays by the stream's media name: the caption's first line, the
    // song without the station.
    const QString mediaName = now.caption.section(QStringLiteral("\r\n"), 0, 0);
    if (what & Change::TrackChange && m_engine && mediaName != m_mediaName) {
        m_mediaName = mediaName;
        m_engine->setOutputProperty("media.name", mediaName);
    }
    if (what & Change::StatusChange) {
        // Runs only while something seekable plays: a stopped or paused player is not woken.
        const bool placeMoves = m_state->status() == PlayerState::Status::Playing && m_state->canSeek();
        if (!placeMoves) {
            if (m_placeTimer)
                m_placeTimer->stop();
        } else if (!m_placeTimer || !m_placeTimer->isActive()) {
            if (!m_placeTimer) {
                m_placeTimer = new QTimer(this);
                m_placeTimer->setInterval(kPlaceSaveMs);
                connect(m_placeTimer, &QTimer::timeout, this, &App::saveState);
            }
            m_placeTimer->start();
        }
    }
    const PlayerState::Changes saved = Change::TrackChange | Change::VolumeChange | Change::ShuffleChange
                          | Change::HotKeysChange | Change::PlaceChange;
    const bool playing = m_state->status() == PlayerState::Status::Playing;
    if (what & saved || (what & Change::StatusChange && playing != m_savedPlaying))
        saveState();
}

void App::saveStateList()
{
    if (!m_engine || !m_sound || !m_startStateLoaded)
        return;
    if (!DataFile::mayReplace(m_dataFolder + playlistFileName(), playlistformat::kMaxFileSize))
        return;
    const PrivateFiles privateFiles;
    if (!m_playlist->save(m_dataFolder + playlistFileName(), FormatM3U))
        qWarning().noquote() << "cannot write" << m_dataFolder + playlistFileName();
}

void App::loadState()
{
    DataFile::IniSnapshot snapshot(m_dataFolder + stateFileName());
    QSettings& state = snapshot.settings();
    state.beginGroup(QStringLiteral("state"));
    bool ok = false;
    const uint volume = state.value(QStringLiteral("volume")).toString().toUInt(&ok);
    m_sound->setVolume((ok ? volume : 100) / 100.0f);
    m_shuffle = state.value(QStringLiteral("random"), false).toBool();
    m_savedPlaying = state.value(QStringLiteral("play"), false).toBool();
    // Older files have no place: their entry comes back from its start.
    m_resumePaused = !m_savedPlaying && state.value(QStringLiteral("paused"), false).toBool();
    m_resumePosition = state.value(QStringLiteral("position")).toString().toDouble(&ok);
    if (!ok)
        m_resumePosition = 0;
    m_resumeFileSize = state.value(QStringLiteral("size")).toString().toLongLong(&ok);
    if (!ok)
        m_resumeFileSize = -1;
    m_resumeFileModified = state.value(QStringLiteral("modified")).toString().toLongLong(&ok);
    if (!ok)
        m_resumeFileSize = -1; // either missing: no file can be told the same
    m_lastEntry = state.value(QStringLiteral("last")).toString();
    m_hotKeysEnabled = state.value(QStringLiteral("hotkeys"), true).toBool();
    m_state->setHotKeysEnabled(m_hotKeysEnabled);
}

void App::applyStartOptions()
{
    if (m_settings.volume >= 0)
        m_sound->setVolume(m_settings.volume / 100.0f);
    if (m_settings.shuffle == 1)
        m_shuffle = true;
    else if (m_settings.shuffle == 0)
        m_shuffle = false;
}

void App::loadSavedPlaylist()
{
    m_savedEntries.clear();
    // Entries of the start-up command line that gave the playlist something replace the saved one;
    // entries to enqueue are added to it.
    if (m_startRequest.entries.isEmpty() || m_startRequest.enqueue) {
        m_resume = (m_savedPlaying || m_resumePaused) && m_settings.autoResume;
        VSE_Playlist::readPlaylistFile(m_dataFolder + playlistFileName(), m_savedEntries);
    } else {
        m_resume = false;
        m_lastEntry.clear();
    }
}

void App::applyStartState()
{
    if (m_playlist->count() == 0 && !m_savedEntries.isEmpty()) {
        m_playlist->addPaths(m_savedEntries);
        if (!m_lastEntry.isEmpty())
            m_sound->openIndex(m_playlist->indexOfAddress(m_lastEntry));
        if (m_resume) {
            if (m_lastEntry.isEmpty()) {
                if (m_shuffle)
                    setShuffle(true);
                m_sound->playNextValid();
                return;
            }
            resumeLastEntry();
        }
    }
    if (!m_startEntryTried && m_sound->channel() == 0 && (m_resume || m_playlist->count() > 0)) {
        // With entries to enqueue, the index counts among those (App::appendEntries).
        if (m_settings.index >= 0 && m_playlist->count() > 0 && !m_startRequest.enqueue) {
            m_sound->playIndexValid(m_settings.index);
        } else {
            if (m_shuffle)
                setShuffle(true);
            m_sound->playNextValid();
            return;
        }
    }
    if (m_shuffle)
        setShuffle(true);
}

void App::resumeLastEntry()
{
    double position = 0;
    if (m_sound->canSeek()) {
        // Another file under the same name (rewritten, replaced) has other places.
        const QFileInfo file(m_sound->fileName());
        if (file.size() == m_resumeFileSize && fileModified(file) == m_resumeFileModified)
            position = m_resumePosition;
        else if (m_resumePosition > 0)
            qDebug().noquote() << "the file" << m_sound->fileName()
                               << "has changed since its place was saved; it plays from its start";
    }
    // A place past the end of the entry plays it from its start as well.
    m_sound->playAt(position, m_resumePaused && m_sound->canSeek());
}
