// The player's information fields: title, artist and caption of what is open.
#include "soundengine/vse_sound.h"

#include "soundengine/vse_bass.h"
#include "soundengine/vse_cuesheet.h"
#include "soundengine/vse_playlist.h"
#include "soundengine/vse_tags.h"

#include <QFileInfo>

using namespace VSE_BassApi;

namespace {

// Text up to its first NUL, without surrounding white space.
QString cleaned(const QString& text)
{
    const int nul = text.indexOf(QChar(0));
    return (nul >= 0 ? text.left(nul) : text).trimmed();
}

} // namespace

void VSE_Sound::updateInfo()
{
    const VSE_PlaylistItem* item = m_currentItem;
    m_fileName = item ? item->path : QString();
    m_artist.clear();
    m_title.clear();

    if (item && item->cueTrack) {
        m_title = item->cueTrack->title;
        m_artist = item->cueTrack->performer;
    } else if (m_channel && !m_reconnecting) { // the dropped stream's title is no longer true
        const VSE_Bass& bass = m_engine->bass();
        const auto tags = [&](DWORD type) { return bass.BASS_ChannelGetTags(m_channel, type); };
        const auto id3v2 = [&] {
            const char* block = tags(TAG_ID3V2);
            return VSE_Tags::readId3v2(block, VSE_Tags::id3v2BlockSize(block, block ? 10 : 0),
                                       &m_title, &m_artist);
        };
        const auto id3v1 = [&] { return VSE_Tags::readId3v1(tags(TAG_ID3), 128, &m_title, &m_artist); };
        const auto comments = [&](DWORD type, const char* artistKey) {
            return VSE_Tags::readCommentList(tags(type), -1, QLatin1String(artistKey), &m_title,
                                             &m_artist);
        };
        const auto moduleName = [&] {
            const char* name = tags(TAG_MUSIC_NAME);
            if (name)
                m_title = QString::fromUtf8(name);
            return name != nullptr;
        };

        switch (m_kind) {
        case SourceUrl:
            VSE_Tags::readStreamTitle(tags(TAG_META), &m_title);
            break;
        case SourceModule:
            moduleName();
            break;
        case SourceFile:
            id3v2() || id3v1() || comments(TAG_OGG, "ARTIST");
            break;
        default:
            id3v2() || id3v1() || comments(TAG_OGG, "ARTIST") || comments(TAG_MP4, "ARTIST")
                || comments(TAG_APE, "ARTIST") || comments(TAG_WMA, "AUTHOR") || moduleName();
            break;
        }
        m_title = cleaned(m_title);
        m_artist = cleaned(m_artist);
    }

    if (m_title.isEmpty())
        m_title = m_kind == SourceUrl ? m_fileName : QFileInfo(m_fileName).completeBaseName();
    m_caption = m_artist.isEmpty() ? m_title : m_artist + QStringLiteral(" - ") + m_title;
    // Desktop mixers show what plays by the stream's media name.
    if (m_caption != m_mediaName) {
        m_mediaName = m_caption;
        m_engine->setOutputProperty("media.name", m_caption);
    }
    emit onInfoChange();
}
