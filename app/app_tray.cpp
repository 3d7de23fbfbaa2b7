#include "app.h"

#include "soundengine/vse_playlist.h"
#include "soundengine/vse_sound.h"
#include "systrayicon.h"

#include <QAction>
#include <QDir>
#include <QFileInfo>
#include <QTimer>
#include <QtDebug>

bool App::createTrayIcon()
{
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

void App::onActionPlaylists() {}
void App::onActionCurrentFile() {}
void App::onActionCloseFile() {}
void App::onActionExit() {}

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
    updateCaptions(true);
}

void App::updateCaptions(bool showBalloonToo)
{
    QTimer::singleShot(0, this, &App::saveState);
    emit playerChanged();
    const QString crlf = QStringLiteral("\r\n");
    QString balloonText;
    if (!m_sound || m_sound->channel() == 0) {
        const QString text = QStringLiteral(" - ") + tr("file not loaded") + QStringLiteral(" - ");
        if (m_settings.shortCaptions) {
            m_toolTipText = balloonText = text;
        } else {
            m_toolTipText = QStringLiteral("[???] - ") + m_volumeText + crlf + text;
            balloonText = QStringLiteral("[???]") + crlf + text;
        }
    } else if (m_settings.shortCaptions) {
        m_toolTipText = balloonText = m_sound->caption();
    } else {
        const QString number = QString::number(m_playlist->currentIndex() + 1);
        const QString line2 = number + QStringLiteral(". ") + m_sound->caption();
        m_toolTipText = QLatin1Char('[') + m_folderLabel + QStringLiteral("] - ") + m_volumeText
                        + crlf + line2;
        balloonText = QLatin1Char('[') + m_folderLabel + QLatin1Char(']') + crlf + line2;
    }
    // A player started from a terminal shows there what it plays.
    qDebug().noquote() << QString(m_toolTipText).replace(crlf, QStringLiteral(" | "));
    if (!m_trayIcon)
        return;
    m_trayIcon->setToolTipText(m_toolTipText);
    if (showBalloonToo)
        showBalloon(balloonText);
}

void App::showBalloon(const QString& text)
{
    if (!m_trayIcon || !m_settings.balloons)
        return;
    m_trayIcon->showMessage(QStringLiteral("Velmor Player [") + m_volumeText + QLatin1Char(']'),
                            text, QIcon(), 10000);
}
