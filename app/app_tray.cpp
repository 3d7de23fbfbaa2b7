#include "app.h"

#include "app_captions.h"
#include "platform/desktop.h"
#include "soundengine/vse_engine.h"
#include "soundengine/vse_errorformatter.h"
#include "soundengine/vse_playlist.h"
#include "soundengine/vse_sound.h"
#include "systrayicon.h"

#include <QAction>
#include <QDir>
#include <QFileInfo>
#include <QMenu>
#include <QTimer>
#include <QUrl>
#include <QtDebug>

bool App::createTrayIcon()
{
    if (!QSystemTrayIcon::isSystemTrayAvailable()) {
        // Called once per run: the player goes on without the icon, driven by hot keys, commands
        // and MPRIS.
        REPORT_ERROR(ErrorNoTrayHost);
        return true;
    }
    const QString iconPath = m_programFolder + QLatin1String("icon.ico");
    if (!QFileInfo(iconPath).isFile())
        return REPORT_ERROR(ErrorIconNotFound, iconPath);

    m_trayIcon = new SysTrayIcon(this);
    m_trayIcon->setIcon(QIcon(iconPath));
    QMenu* menu = m_trayIcon->contextMenu();

    m_actionShuffle = menu->addAction(tr("Shuffle"));
    m_actionShuffle->setCheckable(true);
    m_actionShuffle->setChecked(m_shuffle);
    connect(m_actionShuffle, &QAction::toggled, this, &App::onActionShuffle);

    m_actionPlaylists = menu->addAction(tr("Playlists"));
    connect(m_actionPlaylists, &QAction::triggered, this, [this] { perform(Action::OpenPlaylists); });

    m_actionHotkeys = menu->addAction(tr("Hot Keys"));
    m_actionHotkeys->setCheckable(true);
    m_actionHotkeys->setChecked(m_hotKeysEnabled);
    connect(m_actionHotkeys, &QAction::triggered, this, &App::onActionHotkeys);

    m_actionCurrentFile = menu->addAction(tr("Current File"));
    connect(m_actionCurrentFile, &QAction::triggered, this, [this] { perform(Action::ShowCurrentFile); });

    // With close-on-stop, stopping closes the file already.
    m_actionCloseFile = menu->addAction(tr("Close the File"));
    m_actionCloseFile->setVisible(!m_settings.closeOnStop);
    connect(m_actionCloseFile, &QAction::triggered, this, [this] { perform(Action::CloseFile); });

    m_actionExit = menu->addAction(tr("Quit"));
    connect(m_actionExit, &QAction::triggered, this, [this] { perform(Action::StopAndQuit); });

    // As in other desktop players: the middle button pauses and resumes, the wheel sets the volume.
    connect(m_trayIcon, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        if (reason == QSystemTrayIcon::MiddleClick)
            perform(Action::TogglePause);
    });
    connect(m_trayIcon, &SysTrayIcon::wheelTurned, this, [this](int notches) {
        for (int i = 0; i < qAbs(notches); ++i)
            perform(notches > 0 ? Action::VolumeUp : Action::VolumeDown);
    });
    connect(m_trayIcon, &SysTrayIcon::toolTipShowing, this, &App::refreshToolTip);

    m_trayIcon->setVisible(true);
    return true;
}

void App::onActionShuffle(bool checked)
{
    if (m_playlist)
        m_playlist->setPlayMode(checked ? PlayModeRandom : PlayModeLoop);
    m_shuffle = checked;
    updateCaptions(false);
}

void App::switchShuffle(bool on)
{
    if (m_actionShuffle)
        m_actionShuffle->setChecked(on); // its toggled signal runs onActionShuffle
    else
        onActionShuffle(on);
}

void App::openPlaylistsFolder()
{
    const QString folder = playlistsFolder();
    if (!makeFolder(folder))
        return;
    // Said once the opener has ended: only what happened.
    Desktop::openFolder(folder, [this](bool opened, const QString& why) {
        if (opened) {
            showFeedback(tr("Playlists folder opened"));
            return;
        }
        logLine(QStringLiteral("Could not open the playlists folder: ") + why);
        showFeedback(tr("Could not open the playlists folder: %1").arg(why));
    });
}

QString App::currentLocalFile() const
{
    if (!m_engine || !m_sound || !m_playlist || !m_playlist->currentItem())
        return QString();
    const QString fileName = m_sound->fileName();
    if (fileName.isEmpty())
        return QString();
    const VSE_SourceKind kind = m_engine->sourceKind(fileName);
    if (kind == SourceNone || kind == SourceUrl || !QFileInfo(fileName).isFile())
        return QString();
    return fileName;
}

void App::showCurrentFile()
{
    const QString fileName = currentLocalFile();
    if (fileName.isEmpty())
        return;
    // Said once the file manager or the opener has answered: only what happened.
    Desktop::showFileInFileManager(fileName, [this](Desktop::FileManagerOutcome outcome, const QString& why) {
        if (outcome != Desktop::FolderNotOpened) {
            showFeedback(tr("Current file shown in the file manager"));
            return;
        }
        logLine(QStringLiteral("Could not show the file: ") + why);
        showFeedback(tr("Could not show the file: %1").arg(why));
    });
}

void App::closeFile()
{
    perform(Action::Stop);
    if (m_sound)
        m_sound->close();
    // The tool tip would go on naming the file that is gone.
    updateCaptions(false);
}

void App::updateVolumeText()
{
    const float volume = m_sound ? m_sound->volume() : 1.0f;
    m_volumeText = QString::number(qRound(volume * 100)) + QLatin1Char('%');
    emit playerChanged();
}

void App::onInfoChange()
{
    if (!m_sound)
        return;
    const QString fileName = m_sound->fileName();
    if (m_sound->sourceKind() == SourceUrl) {
        m_folderLabel = fileName;
    } else {
        const QDir folder = QFileInfo(fileName).dir();
        m_folderLabel = folder.dirName();
        if (m_folderLabel.size() < int(m_settings.minFolderLength)) {
            QDir parent = folder;
            const QString parentName = parent.cdUp() ? parent.dirName() : QString();
            if (!parentName.isEmpty() && parentName != QLatin1String("/"))
                m_folderLabel = parentName + QLatin1Char('/') + m_folderLabel;
        }
    }
    // After a failed open the information is empty: the tool tip says so, without a balloon.
    updateCaptions(m_sound->channel() != 0);
}

void App::updateCaptions(bool showBalloonToo)
{
    QTimer::singleShot(0, this, &App::saveState);
    emit playerChanged();
    const QString crlf = QStringLiteral("\r\n");
    QString balloonText;
    if (!m_sound || m_sound->channel() == 0) {
        // After a failed open, what failed and why take the place of "file not loaded".
        const QString failure = m_sound ? VSE_ErrorFormatter::userText(m_sound->failure()) : QString();
        const QString text = !failure.isEmpty()
                                 ? failure
                                 : QStringLiteral(" - ") + tr("file not loaded") + QStringLiteral(" - ");
        if (m_settings.shortCaptions) {
            m_toolTipText = balloonText = text;
        } else {
            m_toolTipText = QStringLiteral("[???] - ") + m_volumeText + crlf + text;
            balloonText = QStringLiteral("[???]") + crlf + text;
        }
    } else if (m_settings.shortCaptions) {
        m_toolTipText = balloonText = markReconnecting(m_sound->caption());
    } else {
        const QString number = QString::number(m_playlist->currentIndex() + 1);
        const QString line2 = number + QStringLiteral(". ") + markReconnecting(m_sound->caption());
        m_toolTipText = QLatin1Char('[') + m_folderLabel + QStringLiteral("] - ") + m_volumeText
                        + crlf + line2;
        balloonText = QLatin1Char('[') + m_folderLabel + QLatin1Char(']') + crlf + line2;
    }
    // A player started from a terminal shows there what it plays, once per change: a track change
    // updates the captions from several places (the new entry's information, the start-up, the
    // state saved), each with the same text.
    const QString line = QString(m_toolTipText).replace(crlf, QStringLiteral(" | "));
    if (line != m_printedCaption) {
        m_printedCaption = line;
        qInfo().noquote() << line;
    }
    if (!m_trayIcon)
        return;
    refreshToolTip();
    // The track's cover goes with its balloon, as desktop media players show it. The balloon says
    // what the tool tip's line said: a track change is one line in the terminal.
    if (showBalloonToo)
        showBalloon(balloonText, m_sound && m_sound->channel() != 0 ? m_sound->coverPath() : QString(),
                    10000, true);
}

void App::refreshToolTip()
{
    if (!m_trayIcon)
        return;
    PlayMark mark = PlayMark::Playing;
    double position = -1;
    double length = -1;
    if (m_sound && m_sound->channel() != 0) {
        const VSE_Sound::State state = m_sound->state();
        mark = state == VSE_Sound::StatePaused    ? PlayMark::Paused
               : state == VSE_Sound::StateStopped ? PlayMark::Stopped
                                                  : PlayMark::Playing;
        // The platform's tool tip is not told when it shows, so a running time would stand still
        // there; a paused or stopped one is right as it is.
        if (mark != PlayMark::Playing || !m_trayIcon->usesPlatformToolTip()) {
            // A stopped track starts again from its beginning, whatever the channel last reported.
            position = mark == PlayMark::Stopped ? 0.0 : m_sound->position();
            length = m_sound->length();
        }
    }
    m_trayIcon->setToolTipText(toolTipCaption(m_toolTipText, mark, position, length));
}

void App::onOpenFailed()
{
    if (!m_sound)
        return;
    // Nothing loaded: the captions carry the failure. Something still plays: only the balloon.
    if (m_sound->channel() == 0)
        updateCaptions(true);
    else
        showBalloon(VSE_ErrorFormatter::userText(m_sound->failure()));
}

QString App::markReconnecting(const QString& text) const
{
    if (!m_sound || !m_sound->isReconnecting())
        return text;
    return tr("reconnecting") + QStringLiteral(": ") + text;
}

void App::showBalloon(const QString& text, const QString& imagePath, int msecs, bool echoed)
{
    if (!m_trayIcon || !m_settings.balloons)
        return;
    const QString title = QStringLiteral("Velmor Player [") + m_volumeText + QLatin1Char(']');
    // Like the tool tip: what was announced can be read in the terminal.
    const QString line = QStringLiteral("balloon: ") + title + QStringLiteral(" | ")
                         + QString(text).replace(QLatin1String("\r\n"), QLatin1String(" | "));
    if (echoed)
        qDebug().noquote() << line;
    else
        qInfo().noquote() << line;
    m_trayIcon->showBalloon(title, text, msecs, imagePath);
}

void App::showFeedback(const QString& text)
{
    // Short: the next key's answer, or the track it started, takes its place anyway.
    showBalloon(text, QString(), 3000);
}
