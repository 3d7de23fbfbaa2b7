#include "app.h"

#include "app_cli.h"
#include "playerstate.h"
#include "utils.h"
#include "soundengine/vse_cuesheet.h"
#include "soundengine/vse_engine.h"
#include "soundengine/vse_playlist.h"
#include "soundengine/vse_sound.h"

#include <QTimer>
#include <QtDebug>

#include <algorithm>
#include <cmath>

void App::perform(Action action, const QVariant& argument)
{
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
        setScrobbling(action == Action::ScrobbleOn);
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
    case Action::Open:
        openAddress(argument.toString());
        return;
    }
}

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

void App::setVolumePercent(double percent)
{
    // No balloon: a desktop's volume slider sends a stream of these.
    if (m_sound && std::isfinite(percent))
        m_sound->setVolume(float(qBound(0.0, percent, 100.0) / 100.0));
}

void App::seekTo(double seconds)
{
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
    showBalloon(tr("System Audio Volume") + QStringLiteral(": ")
                + QString::number(double(volume) * 100, 'f', 1) + QLatin1Char('%'));
}

QStringList App::carryOut(const CommandRequest& request)
{
    QStringList answer = commandLineAnswer(request, true);
    if (request.commandForm) {
        // Any other word does nothing.
        perform(request.action);
        return answer;
    }
    if (!m_sound)
        return answer;
    // Questions first: they change nothing.
    if (request.status)
        addAnswerRemark(&answer, 0, QStringLiteral("output"), statusText(request.statusFormat));
    if (request.list)
        addAnswerRemark(&answer, 0, QStringLiteral("output"), playlistText());
    for (const QString& argument : request.startOnlyOptions)
        qDebug().noquote() << "Read at start-up only, passed over:" << QLatin1Char('"') + argument + QLatin1Char('"');
    // --subdirs= and --autoload-playlists= stay for the rest of the run.
    m_addFlags = request.addFlags;

    if (request.shuffle == 1)
        perform(Action::ShuffleOn);
    else if (request.shuffle == 0)
        perform(Action::ShuffleOff);
    if (request.volume >= 0)
        perform(Action::SetVolume, request.volume);
    if (request.entries.isEmpty()) {
        if (request.index >= 0)
            perform(Action::PlayIndex, request.index);
        return answer;
    }
    bool done = false;
    if (request.enqueue) {
        done = appendEntries(request.entries, request.index);
    } else {
        QStringList paths;
        for (const QueuedEntry& entry : request.entries)
            paths.append(entry.path);
        done = replacePlaylist(paths, [&] {
            for (const QueuedEntry& entry : request.entries)
                m_playlist->addPath(entry.path, entry.addFlags);
        }, request.index);
    }
    if (!done)
        addAnswerRemark(&answer, kAnswerNothingToPlay, QStringLiteral("nothing-to-play"), m_refusal);
    return answer;
}

QString App::statusText(const QString& format)
{
    m_state->publishNow();
    const PlayerState::NowPlaying& now = m_state->nowPlaying();
    const auto seconds = [](double value) { return value < 0 ? QString() : QString::number(value, 'f', 1); };
    const char* const statusWords[] = {"Stopped", "Playing", "Paused"};
    const QList<QPair<QString, QString>> fields = {
        {QStringLiteral("status"), QLatin1String(statusWords[int(m_state->status())])},
        {QStringLiteral("file"), now.loaded ? now.path : QString()},
        {QStringLiteral("artist"), now.artist},
        {QStringLiteral("title"), now.title},
        {QStringLiteral("album"), now.album},
        {QStringLiteral("position"), now.loaded ? seconds(m_state->position()) : QString()},
        {QStringLiteral("duration"), now.loaded ? seconds(now.length) : QString()},
        {QStringLiteral("volume"), QString::number(m_state->volumePercent())},
        {QStringLiteral("shuffle"), m_state->shuffle() ? QStringLiteral("on") : QStringLiteral("off")},
        {QStringLiteral("index"), QString::number(m_state->index())},
        {QStringLiteral("count"), QString::number(m_state->count())},
    };
    QString text;
    if (format.isEmpty()) {
        for (const auto& field : fields)
            text += field.first + QLatin1Char(' ') + field.second + QLatin1Char('\n');
        return text;
    }
    // Left to right, so that a value holding "%" is never read as a field.
    for (int i = 0; i < format.size(); ++i) {
        const int end = format.at(i) == QLatin1Char('%') ? format.indexOf(QLatin1Char('%'), i + 1) : -1;
        if (end < 0) {
            text += format.at(i);
            continue;
        }
        const QString key = format.mid(i + 1, end - i - 1);
        const auto found = std::find_if(fields.begin(), fields.end(), [&](const auto& f) { return f.first == key; });
        if (key.isEmpty())
            text += QLatin1Char('%');
        else if (found != fields.end())
            text += found->second;
        else
            text += format.mid(i, end - i + 1);
        i = end;
    }
    return text + QLatin1Char('\n');
}

QString App::playlistText() const
{
    QString text;
    for (int i = 0; i < m_playlist->count(); ++i) {
        const VSE_PlaylistItem* item = m_playlist->item(i);
        const QString address = VSE_Playlist::itemAddress(item);
        QString caption = item->cueTrack ? item->cueTrack->title : QString();
        if (caption.isEmpty())
            caption = item->kind == SourceUrl ? address : address.section(QLatin1Char('/'), -1);
        // A tab or line break in a name would break the columns.
        caption.replace(QLatin1Char('\t'), QLatin1Char(' ')).replace(QLatin1Char('\n'), QLatin1Char(' '));
        text += QString::number(i) + QLatin1Char('\t') + caption + QLatin1Char('\t') + address + QLatin1Char('\n');
    }
    return text;
}

int App::startEntryOf(int first, int index) const
{
    const int count = m_playlist->count() - first;
    if (count <= 0)
        return first;
    if (index >= 0)
        return first + (index < count ? index : 0);
    if (m_shuffle)
        return first + int(playerRandom().bounded(count));
    return first;
}

bool App::replacePlaylist(const QStringList& named, const std::function<void()>& add, int index,
                          const VSE_UrlAnswer* answer)
{
    // A station still being looked up must not come in after what replaces the playlist now.
    cancelStationLookup();
    if (m_replacing) {
        m_refusal = tellNothingToPlay(named);
        return false;
    }
    // The new entries replace the old ones only once one of them opened: a line none of whose
    // entries can play costs neither the playlist nor what plays.
    m_replacing = true;
    VSE_PlaylistItem* opened = nullptr;
    const bool replaced = m_playlist->replaceWith(add, [&](int first) {
        if (!m_sound->openFirstOf(first, startEntryOf(first, index), answer))
            return false;
        opened = m_sound->currentItem();
        return opened != nullptr;
    });
    m_replacing = false;
    if (!m_heldBackMessages.isEmpty() && m_startStateLoaded)
        QTimer::singleShot(0, this, &App::carryOutHeldBackMessages);
    if (!replaced) {
        m_refusal = tellNothingToPlay(named);
        return false;
    }
    m_playlist->setCurrentIndex(opened->index);
    m_sound->playFromStart();
    saveStateList();
    m_state->touch();
    return true;
}

bool App::appendEntries(const QList<QueuedEntry>& entries, int index)
{
    const int before = m_playlist->count();
    for (const QueuedEntry& entry : entries)
        m_playlist->addPath(entry.path, entry.addFlags);
    QStringList paths;
    for (const QueuedEntry& entry : entries)
        paths.append(entry.path);
    if (m_playlist->count() == before) {
        m_refusal = tellNothingToPlay(paths);
        return false;
    }
    // What plays or is paused goes on; a stopped player starts with what came. Otherwise one of the
    // new entries must open (an internet address is taken on trust: trying it would connect).
    const bool stopped = m_sound->state() == VSE_Sound::StateStopped;
    bool playable = stopped;
    if (!stopped) {
        for (int i = before; i < m_playlist->count() && !playable; ++i)
            playable = m_sound->canOpen(m_playlist->item(i));
    } else {
        m_replacing = true;
        playable = m_sound->openFirstOf(before, before + qMax(index, 0));
        m_replacing = false;
        if (!m_heldBackMessages.isEmpty() && m_startStateLoaded)
            QTimer::singleShot(0, this, &App::carryOutHeldBackMessages);
    }
    if (!playable) {
        m_playlist->truncate(before);
        m_refusal = tellNothingToPlay(paths);
        return false;
    }
    if (stopped) {
        m_playlist->setCurrentIndex(m_sound->currentItem()->index);
        m_sound->playFromStart();
    }
    saveStateList();
    m_state->touch();
    return true;
}

QString App::tellNothingToPlay(const QStringList& paths)
{
    const VSE_Failure failure = m_sound ? m_sound->failure() : VSE_Failure();
    const QString cause = VSE_ErrorFormatter::causeText(failure, false);
    logLine(QStringLiteral("Nothing to play in ") + paths.join(QStringLiteral(", "))
            + (cause.isEmpty() ? QString() : QStringLiteral(": ") + cause)
            + QStringLiteral("; the playlist is kept"));
    // The balloon names a few, by their file names: whole paths do not fit.
    QStringList names;
    for (const QString& path : paths.mid(0, 3)) {
        const QString name = path.section(QLatin1Char('/'), -1, -1, QString::SectionSkipEmpty);
        names.append(name.isEmpty() ? path : name);
    }
    if (paths.size() > names.size())
        names.append(QStringLiteral("…"));
    showBalloon(tr("Nothing to play in %1; the playlist is kept").arg(names.join(QStringLiteral(", "))));
    const QString translatedCause = VSE_ErrorFormatter::causeText(failure, true);
    const QString all = paths.join(QStringLiteral(", "));
    return translatedCause.isEmpty() ? tr("Nothing to play in %1").arg(all)
                                     : tr("Nothing to play in %1: %2").arg(all, translatedCause);
}
