#include "app.h"

#include "soundengine/vse_engine.h"
#include "soundengine/vse_playlist.h"
#include "soundengine/vse_sound.h"

#include <QtDebug>

#include <utility>

// Every action needs the sound objects; before they exist (or after quit) it does nothing.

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
        updateCaptions(true);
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

void App::cmdTogglePlay()
{
    if (m_sound && m_sound->state() == VSE_Sound::StatePlaying)
        cmdStop();
    else
        cmdPlay();
}

void App::cmdTogglePause()
{
    if (m_sound && m_sound->state() == VSE_Sound::StatePlaying)
        m_sound->pause();
    else
        cmdPlay();
}

void App::cmdNext()
{
    if (m_sound)
        m_sound->playNextValid();
}

void App::cmdPrev()
{
    if (m_sound)
        m_sound->playPrevValid();
}

void App::cmdFolderForward()
{
    if (m_sound)
        m_sound->playNextFolderValid();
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

void App::cmdVolumeUp()
{
    if (!m_sound)
        return;
    m_sound->changeVolume(m_settings.volumeStepFraction);
    updateVolumeText();
    updateCaptions(true);
}

void App::cmdVolumeDown()
{
    if (!m_sound)
        return;
    m_sound->changeVolume(-m_settings.volumeStepFraction);
    updateVolumeText();
    updateCaptions(true);
}

void App::cmdMasterVolumeUp()
{
    if (!m_engine)
        return;
    m_engine->changeMasterVolume(m_settings.masterVolumeStepFraction);
    showMasterVolume();
}

void App::cmdMasterVolumeDown()
{
    if (!m_engine)
        return;
    m_engine->changeMasterVolume(-m_settings.masterVolumeStepFraction);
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

void App::parseSockCommandLine(const QStringList& arguments)
{
    QString word;
    if (AppSettings::commandWord(arguments, &word)) {
        using Action = void (App::*)();
        static const QList<QPair<QString, Action>> actions = {
            {QStringLiteral("stop"), &App::cmdStop},
            {QStringLiteral("play"), &App::cmdPlay},
            {QStringLiteral("toggle-play"), &App::cmdTogglePlay},
            {QStringLiteral("volume-up"), &App::cmdVolumeUp},
            {QStringLiteral("volume-down"), &App::cmdVolumeDown},
            {QStringLiteral("next"), &App::cmdNext},
            {QStringLiteral("prev"), &App::cmdPrev},
        };
        if (word == QLatin1String("quit")) {
            requestQuit(0);
            return;
        }
        if (!m_sound)
            return;
        for (const auto& action : actions) {
            if (action.first == word) {
                (this->*action.second)();
                return;
            }
        }
        return;
    }

    if (!m_sound)
        return;
    m_oneShotVolume = m_oneShotIndex = m_oneShotShuffle = -1;
    for (const QString& argument : arguments) {
        if (!argument.startsWith(QLatin1String("--"))) {
            m_settings.queueEntry(argument);
            continue;
        }
        QString name, value;
        if (!AppSettings::splitOption(argument, &name, &value)) {
            name = argument.mid(2);
        } else if (name == QLatin1String("autoload-playlists")) {
            m_settings.autoloadPlaylists = value == QLatin1String("1");
            continue;
        } else if (name == QLatin1String("subdirs")) {
            m_settings.subdirs = value != QLatin1String("0");
            continue;
        } else if (name == QLatin1String("volume") || name == QLatin1String("index")
                   || name == QLatin1String("shuffle")) {
            bool ok = false;
            const int number = value.toInt(&ok);
            if (name == QLatin1String("volume"))
                m_oneShotVolume = ok ? number : -1;
            else if (name == QLatin1String("index"))
                m_oneShotIndex = ok ? number : -1;
            else
                m_oneShotShuffle = ok && (number == 0 || number == 1) ? number : -1;
            continue;
        }
        qDebug().noquote() << "Unknown parameter:" << QLatin1Char('"') + name + QLatin1Char('"');
    }

    if (m_oneShotShuffle == 1 && !m_shuffle)
        switchShuffle(true);
    else if (m_oneShotShuffle == 0 && m_shuffle)
        switchShuffle(false);
    if (m_oneShotVolume >= 0) {
        m_sound->setVolume(m_oneShotVolume / 100.0f);
        updateVolumeText();
    }
    if (m_settings.queuedEntries.isEmpty()) {
        if (m_oneShotIndex >= 0)
            m_sound->playIndexValid(m_oneShotIndex);
        return;
    }
    const QList<QueuedEntry> entries = std::exchange(m_settings.queuedEntries, {});
    QStringList paths;
    for (const QueuedEntry& entry : entries)
        paths.append(entry.path);
    replacePlaylist(paths, [&] {
        for (const QueuedEntry& entry : entries)
            m_playlist->addPath(entry.path, entry.addFlags);
    }, m_oneShotIndex);
}

bool App::replacePlaylist(const QStringList& named, const std::function<void()>& add, int index)
{
    if (!m_playlist->replaceWith(add)) {
        tellNothingToPlay(named);
        return false;
    }
    saveStateList();
    if (index < 0)
        m_sound->playNextValid();
    else
        m_sound->playIndexValid(index);
    return true;
}

void App::tellNothingToPlay(const QStringList& paths)
{
    logLine(QStringLiteral("Nothing to play in ") + paths.join(QStringLiteral(", "))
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
}
