// Playlist slots: numbered playlist files in the playlists folder, loaded and saved by the typed
// number; an empty slot whose number begins with 0 plays a station of the station directory.
#include "app.h"

#include "iodevices.h"
#include "soundengine/vse_playlist.h"
#include "soundengine/vse_playlist_formats.h"
#include "soundengine/vse_sound.h"

#include <QDir>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>
#include <QUrl>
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
    if (!DataFile::mayReplace(path, playlistformat::kMaxFileSize) || !m_playlist->save(path, m_settings.playlistsType)) {
        logLine(QStringLiteral("Playlist slot ") + m_typedNumber + QStringLiteral(" could not be saved to ") + path);
        showFeedback(tr("Slot %1 could not be saved to %2").arg(m_typedNumber, path));
        return;
    }
    qDebug() << "playlist slot" << m_typedNumber << "saved to" << path;
    const int entries = m_playlist->count();
    showFeedback(entries == 1 ? tr("Slot %1 saved to %2 (1 entry)").arg(m_typedNumber, path)
                              : tr("Slot %1 saved to %2 (%3 entries)").arg(m_typedNumber, path, QString::number(entries)));
}

void App::loadSlot()
{
    if (!m_sound || !m_playlist)
        return;
    const QString path = slotPath();
    QFileEx slotFile; // only looked at here: a pipe or a device in its place is an empty slot
    if (!path.isEmpty() && DataFile::openForReading(slotFile, path, playlistformat::kMaxFileSize)) {
        slotFile.close();
        qDebug() << "playlist slot" << m_typedNumber << "loaded from" << path;
        // The first entry's balloon (or the one saying it gave nothing) follows in its place.
        showFeedback(tr("Slot %1").arg(m_typedNumber));
        replacePlaylist({path}, [&] { m_playlist->addPlaylistFile(path); });
    } else if (m_settings.shoutcastPlaylists && m_typedNumber.size() > 1
               && m_typedNumber.startsWith(QLatin1Char('0'))) {
        const QString address = stationAddress(m_settings.stationDirectory, m_typedNumber.mid(1));
        qDebug() << "playlist slot" << m_typedNumber << "plays the station" << address;
        showFeedback(tr("Slot %1: looking up station %2").arg(m_typedNumber, m_typedNumber.mid(1)));
        lookUpStation(m_typedNumber.mid(1), address);
    } else {
        qDebug() << "playlist slot" << m_typedNumber << "is empty";
        showFeedback(tr("Slot %1 is empty").arg(m_typedNumber));
    }
}

// Playing the station's address at once would put it in place of the playlist before anyone knows
// whether the directory has such a station; what plays would stop for a 404. So the directory is
// asked first, and only a reply that names a stream replaces the playlist; the player's open goes on
// from that reply, so the directory is asked once. Asynchronous: keys and commands go on working
// meanwhile.
void App::lookUpStation(const QString& stationId, const QString& address)
{
    cancelStationLookup();
    if (!m_network)
        m_network = new QNetworkAccessManager(this);
    QNetworkRequest request{QUrl(address)};
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    QNetworkReply* reply = m_network->get(request);
    m_stationReply = reply;
    const auto giveUp = [reply](const char* why) {
        reply->setProperty("vpGaveUp", QByteArray(why));
        reply->abort();
    };
    // The whole lookup gets the time an address's own pre-fetch gets.
    QTimer::singleShot(m_sound->options().urlTimeout, reply, [giveUp] { giveUp("timed out"); });
    connect(reply, &QNetworkReply::downloadProgress, reply, [giveUp](qint64 received, qint64) {
        if (received > VSE_Sound::kMaxRemotePlaylistBytes)
            giveUp("reply too large");
    });
    // A directory that answers with the stream itself names it as well as a playlist would.
    connect(reply, &QNetworkReply::metaDataChanged, reply, [reply, giveUp] {
        const QString type = reply->header(QNetworkRequest::ContentTypeHeader).toString();
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        if (status < 300 && type.startsWith(QLatin1String("audio/"), Qt::CaseInsensitive))
            giveUp("");
    });
    connect(reply, &QNetworkReply::finished, this, [this, reply, stationId, address] {
        reply->deleteLater();
        if (reply != m_stationReply || !m_sound)
            return;
        m_stationReply = nullptr;
        VSE_UrlAnswer answer;
        answer.url = QUrl(address);
        const QString reason = stationLookupFailure(reply, &answer);
        if (reason.isEmpty()) {
            // Out of the reply's signals (this may run inside its abort): opening the station
            // waits in loops of its own. A newer lookup or replacement meanwhile wins. The open
            // goes on from the directory's answer rather than asking it again.
            const quint64 serial = ++m_stationLookupSerial;
            QTimer::singleShot(0, this, [this, serial, address, answer] {
                if (serial == m_stationLookupSerial && m_sound)
                    replacePlaylist({address}, [&] { m_playlist->addUrl(address); }, -1, &answer);
            });
            return;
        }
        logLine(QStringLiteral("Station ") + stationId + QStringLiteral(" could not be looked up at ")
                + address + QStringLiteral(": ") + reason + QStringLiteral("; the playlist is kept"));
        showBalloon(tr("Station %1 could not be looked up; the playlist is kept").arg(stationId));
    });
}

QString App::stationLookupFailure(QNetworkReply* reply, VSE_UrlAnswer* answer)
{
    answer->answeredUrl = reply->url();
    answer->contentType = reply->rawHeader("Content-Type");
    const QVariant gaveUp = reply->property("vpGaveUp");
    if (gaveUp.isValid()) {
        answer->isStream = true;
        return QString::fromLatin1(gaveUp.toByteArray()); // empty: a stream, which is what we want
    }
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (status >= 400)
        return QStringLiteral("HTTP status %1").arg(status);
    if (reply->error() != QNetworkReply::NoError)
        return reply->errorString();
    answer->body = reply->readAll();
    QBufferEx buffer;
    buffer.setData(answer->body);
    buffer.open(QIODevice::ReadOnly);
    if (buffer.data().trimmed().isEmpty())
        return QStringLiteral("empty reply");
    QStringList entries;
    if (VSE_Playlist::detectFormat(buffer) == FormatNone || !buffer.seek(0)
        || !VSE_Playlist::readPlaylist(buffer, entries) || entries.isEmpty())
        return QStringLiteral("the reply names no stream");
    return QString();
}

void App::cancelStationLookup()
{
    ++m_stationLookupSerial;
    QNetworkReply* reply = m_stationReply;
    if (!reply)
        return;
    m_stationReply = nullptr;
    reply->disconnect(this);
    reply->abort();
    reply->deleteLater();
}
