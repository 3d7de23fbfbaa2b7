/*
 * Carries out App's actions and the command requests that arrive from a later start. perform turns
 * an Action, with an optional QVariant argument, into a call on the sound, playlist, engine or
 * interface. The toggles resolve by calling perform again with a concrete action. carryOut applies
 * a CommandRequest: a command word goes straight to perform; otherwise the settings, a find, then
 * entries that either replace the playlist or are appended to it. replacePlaylist and
 * appendEntries share one rule: when nothing playable comes, the playlist stays and
 * tellNothingToPlay says so; otherwise the list is saved, the state is touched and something is
 * chosen to play.
 */
#include "app.h"

#include "playerstate.h"
#include "soundengine/vse_engine.h"
#include "soundengine/vse_playlist.h"
#include "soundengine/vse_sound.h"

#include <QtDebug>

#include <cmath>

void App::perform(Action action, const QVariant& argument)
{
    // Only StatePlaying counts here, so a paused sound is "not playing" and both TogglePlay and
    // TogglePause resume it through cmdPlay.
    const bool playing = m_sound && m_sound->state() == VSE_Sound::StatePlaying;
    switch (action) {
    case Action::None:
        return;
    case Action::Play:
        cmdPlay();
        return;
    case Action::Stop:
        cmdStop();
        return;
    case Action::TogglePlay:
        perform(playing ? Action::Stop : Action::Play);
        return;
    case Action::Pause:
        // A stopped or already paused sound is left as it is.
        if (playing)
            m_sound->pause();
        return;
    case Action::TogglePause:
        perform(playing ? Action::Pause : Action::Play);
        return;
    case Action::Next:
        if (m_sound)
            m_sound->playNextValid();
        return;
    case Action::Prev:
        if (m_sound)
            m_sound->playPrevValid();
        return;
    case Action::FolderForward:
        if (m_sound)
            m_sound->playNextFolderValid();
        return;
    case Action::FolderBack:
        cmdFolderBack();
        return;
    case Action::VolumeUp:
        changeVolume(m_settings.volumeStepFraction);
        return;
    case Action::VolumeDown:
        changeVolume(-m_settings.volumeStepFraction);
        return;
    case Action::MasterVolumeUp:
        changeMasterVolume(m_settings.masterVolumeStepFraction);
        return;
    case Action::MasterVolumeDown:
        changeMasterVolume(-m_settings.masterVolumeStepFraction);
        return;
    case Action::Quit:
        // The quit hook saves the state.
        requestQuit(0);
        return;
    case Action::StopAndQuit:
        // Stop runs first, so its saveState and the quit hook both see the stopped player.
        perform(Action::Stop);
        perform(Action::Quit);
        return;
    case Action::HotKeysOn:
        if (!m_hotKeysEnabled)
            enableHotKeys();
        return;
    case Action::HotKeysOff:
        if (m_hotKeysEnabled)
            disableHotKeys();
        return;
    case Action::ShuffleOn:
        if (!m_shuffle)
            setShuffle(true);
        return;
    case Action::ShuffleOff:
        if (m_shuffle)
            setShuffle(false);
        return;
    case Action::CloseFile:
        closeFile();
        return;
    case Action::ShowCurrentFile:
        showCurrentFile();
        return;
    case Action::OpenPlaylists:
        openPlaylistsFolder();
        return;
    case Action::ScrobbleOn:
    case Action::ScrobbleOff:
        // ScrobbleOn and ScrobbleOff share one call; the flag is true only for ScrobbleOn.
        setScrobbling(action == Action::ScrobbleOn);
        return;
    case Action::Find:
        showFindPopup();
        return;
    case Action::SetVolume:
        setVolumePercent(argument.toDouble());
        return;
    case Action::Seek:
        seekTo(argument.toDouble());
        return;
    case Action::PlayIndex:
        playIndex(argument.toInt());
        return;
    case Action::EnqueueIndex:
        if (m_playlist)
            m_playlist->setUpNext(argument.toInt());
        return;
    case Action::Open:
        openAddress(argument.toString());
        return;
    }
}

// Chooses among three cases: a paused sound resumes; an open channel on a non-stream source
// replays from the start without reopening; anything else, such as no channel or an internet
// stream, is reopened first and plays only if that open succeeds.
void App::cmdPlay()
{
    if (!m_sound)
        return;
    if (m_sound->state() == VSE_Sound::StatePaused) {
        m_sound->resume();
    } else if (m_sound->channel() != 0 && m_sound->sourceKind() != SourceUrl) {
        // An internet stream has no start to go back to, and its connection may be gone: it is
        // opened afresh below.
        m_sound->playFromStart();
        if (m_state)
            m_state->touch(PlayerState::Announced);
    } else if (m_sound->openCurrent()) {
        m_sound->playFromStart();
    }
}

// closeOnStop decides between closing the sound and only stopping it; the state is saved after
// either.
void App::cmdStop()
{
    if (!m_sound)
        return;
    if (m_settings.closeOnStop)
        m_sound->close();
    else
        m_sound->stop();
    saveState();
}

// Works in two steps. Away from the folder's start, it first jumps to that start. If the current
// index moved, for example from entry 7 to 4 where the folder begins, it plays there and stops.
// Otherwise, when it is already at the start or the jump did not move, it goes on to the previous
// folder.
void App::cmdFolderBack()
{
    if (!m_sound)
        return;
    if (!m_playlist->isFolderStart()) {
        const int index = m_playlist->currentIndex();
        m_sound->openFolderStartValid();
        if (m_playlist->currentIndex() != index) {
            m_sound->playFromStart();
            return;
        }
    }
    // The fail count is reset before searching backwards for a valid previous folder.
    m_sound->resetFailCount();
    if (m_sound->openPrevFolderValid())
        m_sound->playFromStart();
}

void App::changeVolume(float step)
{
    if (!m_sound)
        return;
    m_sound->changeVolume(step);
    m_state->touch(PlayerState::Announced);
}

// The value is clamped, then scaled to 0–1: 150 gives 1.0, -5 gives 0.0 and 42 gives 0.42. A NaN
// or infinite value is dropped before qBound sees it.
void App::setVolumePercent(double percent)
{
    // No balloon: a desktop's volume slider sends a stream of these.
    if (m_sound && std::isfinite(percent))
        m_sound->setVolume(float(qBound(0.0, percent, 100.0) / 100.0));
}

void App::seekTo(double seconds)
{
    // A seek on a sound that cannot seek is dropped, not kept for later.
    if (m_sound && m_sound->canSeek())
        m_sound->setPosition(seconds);
}

void App::playIndex(int index)
{
    if (m_sound)
        m_sound->playIndexValid(index);
}

void App::openAddress(const QString& address)
{
    if (!m_playlist || address.isEmpty())
        return;
    const int flags = m_addFlags;
    // The address is also the named list, so a failed open names it in the nothing-to-play
    // message.
    replacePlaylist({address}, [&] { m_playlist->addPath(address, flags); });
}

void App::changeMasterVolume(float step)
{
    if (!m_engine)
        return;
    m_engine->changeMasterVolume(step);
    showMasterVolume();
}

void App::showMasterVolume()
{
    const float volume = m_engine->masterVolume();
    // -1 when the mixer cannot be read (reported by the engine); no balloon with a made-up figure.
    if (volume < 0)
        return;
    // The engine's 0–1 figure is shown as a percent with one decimal: 0.375 reads "37.5%".
    showBalloon(tr("System Audio Volume") + QStringLiteral(": ")
                + QString::number(double(volume) * 100, 'f', 1) + QLatin1Char('%'));
}

// In the full form the order matters: start-only options are logged, the add flags are stored,
// then shuffle, then volume. A find ends the request there, so its entries and index are not used.
void App::carryOut(const CommandRequest& request)
{
    if (request.commandForm) {
        // Any other word does nothing.
        perform(request.action);
        return;
    }
    if (!m_sound)
        return;
    for (const QString& argument : request.startOnlyOptions)
        qDebug().noquote() << "Read at start-up only, passed over:" << QLatin1Char('"') + argument + QLatin1Char('"');
    // --subdirs= and --autoload-playlists= stay for the rest of the run.
    m_addFlags = request.addFlags;

    // shuffle is three-way: 1 turns it on, 0 off, and any other value leaves it unchanged.
    if (request.shuffle == 1)
        perform(Action::ShuffleOn);
    else if (request.shuffle == 0)
        perform(Action::ShuffleOff);
    // A negative volume means none was given; the value goes through perform, so it is clamped
    // there.
    if (request.volume >= 0)
        perform(Action::SetVolume, request.volume);
    if (request.find) {
        // A listing was the sender's answer; nothing changes.
        if (!request.list)
            findAndPlay(request.findWords);
        return;
    }
    if (request.entries.isEmpty()) {
        if (request.index >= 0)
            perform(Action::PlayIndex, request.index);
        return;
    }
    if (request.enqueue) {
        appendEntries(request.entries, request.index);
        return;
    }
    QStringList paths;
    for (const QueuedEntry& entry : request.entries)
        paths.append(entry.path);
    // Each entry is added with its own flags inside replaceWith; the index picks which of the new
    // entries plays.
    replacePlaylist(paths, [&] {
        for (const QueuedEntry& entry : request.entries)
            m_playlist->addPath(entry.path, entry.addFlags);
    }, request.index);
}

// Returns false, leaving the playlist in place, when replaceWith reports failure. On success it
// plays by priority: a given URL answer first, then the index when it is 0 or more, otherwise the
// next valid entry.
bool App::replacePlaylist(const QStringList& named, const std::function<void()>& add, int index,
                          const VSE_UrlAnswer* answer)
{
    // A station still being looked up must not come in after what replaces the playlist now.
    cancelStationLookup();
    if (!m_playlist->replaceWith(add)) {
        tellNothingToPlay(named);
        return false;
    }
    saveStateList();
    m_state->touch();
    if (answer)
        m_sound->playNextValid(*answer);
    else if (index < 0)
        m_sound->playNextValid();
    else
        m_sound->playIndexValid(index);
    return true;
}

bool App::appendEntries(const QList<QueuedEntry>& entries, int index)
{
    const int before = m_playlist->count();
    for (const QueuedEntry& entry : entries)
        m_playlist->addPath(entry.path, entry.addFlags);
    // Failure is seen only as an unchanged count: with 10 entries before and nothing playable
    // among the new paths, the count stays 10.
    if (m_playlist->count() == before) {
        QStringList paths;
        for (const QueuedEntry& entry : entries)
            paths.append(entry.path);
        tellNothingToPlay(paths);
        return false;
    }
    saveStateList();
    m_state->touch();
    // What plays or is paused goes on; a stopped player starts with what came.
    if (m_sound->state() == VSE_Sound::StateStopped)
        m_sound->playIndexValid(before + qMax(index, 0));
    return true;
}

// The log line gets every path. The balloon shows at most three last path sections, so
// "/music/album/" shows as "album". An ellipsis is added when there were more: five paths show
// three names and "…".
void App::tellNothingToPlay(const QStringList& paths)
{
    logLine(QStringLiteral("Nothing to play in ") + paths.join(QStringLiteral(", "))
            + QStringLiteral("; the playlist is kept"));
    // The balloon names a few, by their file names: whole paths do not fit.
    QStringList names;
    for (const QString& path : paths.mid(0, 3)) {
        const QString name = path.section(QLatin1Char('/'), -1, -1, QString::SectionSkipEmpty);
        // A path with no non-empty section, such as "/", is shown whole.
        names.append(name.isEmpty() ? path : name);
    }
    if (paths.size() > names.size())
        names.append(QStringLiteral("…"));
    showBalloon(tr("Nothing to play in %1; the playlist is kept").arg(names.join(QStringLiteral(", "))));
}
