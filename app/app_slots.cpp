// Playlist slots: numbered playlist files in the playlists folder, loaded and saved by the typed
// number; an empty slot whose number begins with 0 plays a station of the station directory.
#include "app.h"

#include "soundengine/vse_playlist.h"
#include "soundengine/vse_sound.h"

#include <QDir>
#include <QFileInfo>
#include <QtDebug>

namespace {

bool isDecimalDigit(QChar c)
{
    return c >= QLatin1Char('0') && c <= QLatin1Char('9');
}

// The directory's tune-in service answers with a PLS playlist of the station's streams.
QString stationAddress(QString directory, const QString& stationId)
{
    while (directory.endsWith(QLatin1Char('/')))
        directory.chop(1);
    return directory + QLatin1String("/sbin/tunein-station.pls?id=") + stationId;
}

} // namespace

QString App::slotPath() const
{
    if (m_typedNumber.isEmpty())
        return QString();
    const QString folder = playlistsFolder();
    // Unsorted: the rule below picks the same file whatever order the file system lists them in.
    const QStringList names = QDir(folder).entryList({m_typedNumber + QLatin1Char('*')},
                                                     QDir::Files | QDir::Readable, QDir::Unsorted);
    const int length = m_typedNumber.size();
    for (const QString& name : names) {
        // "12.m3u" is slot 12, not slot 1.
        if (name.size() == length || !isDecimalDigit(name.at(length)))
            return folder + name;
    }
    return folder + m_typedNumber + m_settings.playlistExtension;
}

void App::saveSlot()
{
    if (!m_playlist)
        return;
    const QString path = slotPath();
    if (path.isEmpty() || !makeFolder(QFileInfo(path).path()))
        return;
    // An existing slot file keeps its name, whatever format its extension names.
    const PrivateFiles privateFiles;
    if (m_playlist->save(path, m_settings.playlistsType))
        qDebug() << "playlist slot" << m_typedNumber << "saved to" << path;
    else
        qDebug() << "playlist slot" << m_typedNumber << "could not be saved to" << path;
}

void App::loadSlot()
{
    if (!m_sound || !m_playlist)
        return;
    const QString path = slotPath();
    if (!path.isEmpty() && QFileInfo(path).isFile()) {
        qDebug() << "playlist slot" << m_typedNumber << "loaded from" << path;
        replacePlaylist({path}, [&] { m_playlist->addPlaylistFile(path); });
    } else if (m_settings.shoutcastPlaylists && m_typedNumber.size() > 1
               && m_typedNumber.startsWith(QLatin1Char('0'))) {
        const QString address = stationAddress(m_settings.stationDirectory, m_typedNumber.mid(1));
        qDebug() << "playlist slot" << m_typedNumber << "plays the station" << address;
        replacePlaylist({address}, [&] { m_playlist->addUrl(address); });
    } else {
        qDebug() << "playlist slot" << m_typedNumber << "is empty";
    }
    updateCaptions(false);
}
