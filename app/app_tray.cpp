/*
 * The App members around the tray icon and desktop actions: creating the icon, the shuffle switch,
 * opening the playlists folder or the playing file in the file manager, closing the file and
 * passing messages on to m_tray. Every message for the user goes through m_tray, so it is dropped
 * when m_tray is null. Folder and file opening report back through callbacks that run when the
 * desktop opener answers.
 */
#include "app.h"

#include "playerstate.h"
#include "traypresenter.h"
#include "platform/desktop.h"
#include "soundengine/vse_engine.h"
#include "soundengine/vse_errorformatter.h"
#include "soundengine/vse_playlist.h"
#include "soundengine/vse_sound.h"

#include <QFileInfo>
#include <QUrl>
#include <QSystemTrayIcon>

bool App::createTrayIcon()
{
    if (!QSystemTrayIcon::isSystemTrayAvailable()) {
        // Called once per run: the player goes on without the icon, driven by hot keys, commands
        // and MPRIS.
        REPORT_ERROR(ErrorNoTrayHost);
        // No tray host is reported as an error but still returns true, so startup goes on; a
        // missing icon file instead returns whatever REPORT_ERROR gives.
        return true;
    }
    // m_programFolder is joined as it is, so it must already end with a separator.
    const QString iconPath = m_programFolder + QLatin1String("icon.ico");
    if (!QFileInfo(iconPath).isFile())
        return REPORT_ERROR(ErrorIconNotFound, iconPath);
    m_tray->showIcon(iconPath);
    return true;
}

void App::setShuffle(bool on)
{
    // The flag is kept even when there is no playlist yet; an existing playlist switches between
    // random and loop play at once.
    m_shuffle = on;
    if (m_playlist)
        m_playlist->setPlayMode(on ? PlayModeRandom : PlayModeLoop);
    if (m_state)
        m_state->touch();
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
    // An empty string means there is nothing local to show: no engine, sound, playlist or current
    // item, a sound with no file name, a source the engine calls none or a URL, or a path that is
    // not an existing regular file.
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
        // Any outcome other than FolderNotOpened counts as success.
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
    // Playback is stopped through perform() before the sound is closed.
    perform(Action::Stop);
    if (m_sound)
        m_sound->close();
}

void App::onOpenFailed()
{
    if (!m_sound)
        return;
    if (m_tray)
        m_tray->showOpenFailure(VSE_ErrorFormatter::userText(m_sound->failure()), m_sound->channel() == 0);
}

void App::showBalloon(const QString& text, const QString& imagePath, int msecs)
{
    if (m_tray)
        m_tray->showBalloon(text, imagePath, msecs);
}

void App::showFeedback(const QString& text)
{
    if (m_tray)
        m_tray->showFeedback(text);
}
