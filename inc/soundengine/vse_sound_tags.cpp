// The player's information fields: title, artist and caption of what is open.
#include "soundengine/vse_sound.h"

#include "soundengine/vse_bass.h"
#include "soundengine/vse_covers.h"
#include "soundengine/vse_cuesheet.h"
#include "soundengine/vse_playlist.h"
#include "soundengine/vse_replaygain.h"
#include "soundengine/vse_tags.h"

#include <QFileInfo>

using namespace VSE_BassApi;

using VSE_Tags::cleaned;

void VSE_Tags::readOpenedTags(const TagBlocks& block, bool module, bool allLists, QString* title,
                              QString* artist, Details* details)
{
    using namespace VSE_BassApi;
    const auto moduleName = [&] {
        const char* name = block(TAG_MUSIC_NAME);
        if (name)
            *title = QString::fromUtf8(name);
        return name != nullptr;
    };
    if (module) {
        moduleName();
        return;
    }
    const char* id3v2 = block(TAG_ID3V2);
    const qint64 id3v2Size = id3v2BlockSize(id3v2, id3v2 ? 10 : 0);
    const auto comments = [&](DWORD type, const char* artistKey) {
        return readCommentList(block(type), -1, QLatin1String(artistKey), title, artist);
    };
    const bool found = readId3v2(id3v2, id3v2Size, title, artist)
                       || readId3v1(block(TAG_ID3), 128, title, artist) || comments(TAG_OGG, "ARTIST");
    if (!found && allLists) {
        comments(TAG_MP4, "ARTIST") || comments(TAG_APE, "ARTIST") || comments(TAG_WMA, "AUTHOR")
            || moduleName();
    }
    // The first non-empty value of each field wins.
    const auto complete = [details](const Details& more) {
        if (details->album.isEmpty())
            details->album = more.album;
        if (details->albumArtist.isEmpty())
            details->albumArtist = more.albumArtist;
        if (details->trackNumber == 0)
            details->trackNumber = more.trackNumber;
        if (details->recordingId.isEmpty())
            details->recordingId = more.recordingId;
    };
    Details first;
    readId3v2Details(id3v2, id3v2Size, &first);
    complete(first);
    Details id3v1;
    readId3v1Details(block(TAG_ID3), 128, &id3v1);
    complete(id3v1);
    for (DWORD type : {TAG_OGG, TAG_MP4, TAG_APE, TAG_WMA}) {
        Details more;
        readCommentDetails(block(type), -1, &more);
        complete(more);
    }
}

void VSE_Sound::updateInfo()
{
    const VSE_PlaylistItem* item = m_currentItem;
    m_fileName = item ? item->path() : QString();
    m_artist.clear();
    m_title.clear();
    m_station.clear();
    VSE_Tags::Details details;

    const auto tags = [&](DWORD type) {
        return m_channel ? m_engine->bass().BASS_ChannelGetTags(m_channel, type) : nullptr;
    };
    if (item && item->cueTrack) {
        m_title = item->cueTrack->title;
        m_artist = item->cueTrack->performer;
        if (item->cueTrack->sheet) {
            details.album = item->cueTrack->sheet->title;
            details.albumArtist = item->cueTrack->sheet->performer;
        }
        details.trackNumber = item->cueTrack->index + 1;
    } else if (m_channel && !m_reconnecting) { // the dropped stream's title is no longer true
        if (m_kind == SourceUrl) {
            // ICY and HLS titles come as the META text "Artist - Title"; an Ogg stream (Icecast's
            // Ogg mounts: a new link per song) names its song in each link's comments instead.
            VSE_Tags::readStreamTitle(tags(TAG_META), &m_title);
            if (!m_title.trimmed().isEmpty())
                VSE_Tags::splitStreamTitle(&m_title, &m_artist);
            else
                VSE_Tags::readCommentList(tags(TAG_OGG), -1, QStringLiteral("ARTIST"), &m_title, &m_artist);
        } else {
            VSE_Tags::readOpenedTags(tags, m_kind == SourceModule, m_kind != SourceFile, &m_title,
                                     &m_artist, &details);
        }
        m_title = cleaned(m_title);
        m_artist = cleaned(m_artist);
        if (m_kind == SourceUrl) {
            m_station = VSE_Tags::stationName(tags(TAG_ICY));
            if (m_station.isEmpty())
                m_station = VSE_Tags::stationName(tags(TAG_HTTP));
        }
    }
    // Streams have no art; everything else may have a picture of its own or one beside it. The
    // tracks of a CUE sheet's file share its channel and its cover, found once for them all.
    if (!m_channel || m_kind == SourceUrl) {
        m_coverPath.clear();
        m_coverKey.clear();
    } else if (m_coverKey != QString::number(m_channel) + m_fileName) {
        m_coverKey = QString::number(m_channel) + m_fileName;
        const auto* picture = reinterpret_cast<const VpPicture*>(tags(TAG_VP_PICTURE));
        m_coverPath.clear();
        if (picture && picture->data && picture->length > 0 && !m_options.coverFolder.isEmpty())
            m_coverPath = VSE_Covers::store(
                QByteArray::fromRawData(static_cast<const char*>(picture->data), int(picture->length)),
                QString::fromUtf8(picture->mime ? picture->mime : ""), m_options.coverFolder);
        if (m_coverPath.isEmpty())
            m_coverPath = VSE_Covers::besideFile(m_fileName);
    }
    m_album = cleaned(details.album);
    m_albumArtist = cleaned(details.albumArtist);
    m_trackNumber = details.trackNumber;
    m_recordingId = details.recordingId;

    // Without an icy-name: what the remote playlist that led to the stream called it.
    if (m_station.isEmpty() && m_kind == SourceUrl && isStreamItem(item) && m_channel)
        m_station = m_streamStations[item == m_streamItems[1].get() ? 1 : 0];
    m_station = cleaned(m_station);
    // A station that has not named its song yet is known by its own name.
    if (m_title.isEmpty())
        m_title = m_kind != SourceUrl        ? QFileInfo(m_fileName).completeBaseName()
                  : !m_station.isEmpty() ? m_station
                                         : m_fileName;
    const QString line = m_artist.isEmpty() ? m_title : m_artist + QStringLiteral(" - ") + m_title;
    m_caption = m_station.isEmpty() || m_station == m_title ? line : line + QStringLiteral("\r\n") + m_station;
    emit onInfoChange();
}

double VSE_Sound::replayGainOf(quint32 channel) const
{
    const auto mode = VSE_ReplayGain::Mode(m_options.replayGain);
    if (mode == VSE_ReplayGain::ModeOff)
        return 0.0;
    const VSE_Bass& bass = m_engine->bass();
    const auto tags = [&](DWORD type) { return bass.BASS_ChannelGetTags(channel, type); };
    VSE_ReplayGain::Values values;
    const char* id3v2 = tags(TAG_ID3V2);
    VSE_ReplayGain::readId3v2(id3v2, VSE_Tags::id3v2BlockSize(id3v2, id3v2 ? 10 : 0), &values);
    for (const DWORD type : {TAG_OGG, TAG_APE, TAG_MP4, TAG_WMA})
        VSE_ReplayGain::readCommentList(tags(type), -1, &values);
    return VSE_ReplayGain::gainDb(values, mode, m_options.replayGainPreamp);
}
