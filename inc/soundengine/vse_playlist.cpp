#include "soundengine/vse_playlist.h"

#include "soundengine/vse_cuesheet.h"

VSE_Playlist::VSE_Playlist(VSE_Sound* sound)
    : VSE_Object(nullptr)
    , m_engine(VSE_Engine::instance())
    , m_sound(sound)
{
}

VSE_Playlist::~VSE_Playlist()
{
    qDeleteAll(m_items);
    qDeleteAll(m_cueSheets);
}

void VSE_Playlist::clear() {}
void VSE_Playlist::setPlayMode(PlayMode mode) { m_playMode = mode; }
bool VSE_Playlist::setCurrentIndex(int) { return false; }
bool VSE_Playlist::goNext() { return false; }
bool VSE_Playlist::stepNext() { return false; }
int VSE_Playlist::peekNextIndex() { return -1; }
VSE_PlaylistItem* VSE_Playlist::peekNextItem() { return nullptr; }
bool VSE_Playlist::goPrevious() { return false; }
bool VSE_Playlist::stepPrevious() { return false; }
int VSE_Playlist::peekPreviousIndex() { return -1; }
bool VSE_Playlist::isFolderStart() { return true; }
bool VSE_Playlist::isFolderEnd() { return true; }
bool VSE_Playlist::rewindToFolderStart() { return false; }
bool VSE_Playlist::goPreviousFolder() { return false; }
bool VSE_Playlist::goNextFolder() { return false; }
QString VSE_Playlist::itemAddress(const VSE_PlaylistItem*) { return {}; }
int VSE_Playlist::indexOfAddress(const QString&) const { return -1; }
bool VSE_Playlist::appendItem(VSE_PlaylistItem* item) { delete item; return false; }
VSE_PlaylistItem* VSE_Playlist::createItem(const QString&) { return nullptr; }
bool VSE_Playlist::addFile(const QString&) { return false; }
bool VSE_Playlist::addUrl(const QString&) { return false; }
int VSE_Playlist::addFolder(const QString&, int) { return 0; }
int VSE_Playlist::addPlaylistFile(const QString&, int) { return 0; }
int VSE_Playlist::addPath(const QString&, int) { return 0; }
int VSE_Playlist::addPaths(const QStringList&, int) { return 0; }
bool VSE_Playlist::naturalLessThan(const QString&, const QString&) { return false; }
PlaylistFormat VSE_Playlist::formatFromName(const QString&) { return FormatNone; }
QString VSE_Playlist::formatExtension(PlaylistFormat) { return {}; }
bool VSE_Playlist::isPlaylistFile(const QString&) { return false; }
PlaylistFormat VSE_Playlist::detectFormat(QIODevice&) { return FormatNone; }
bool VSE_Playlist::readPlaylist(QIODevice&, QStringList&) { return false; }
bool VSE_Playlist::readPlaylistFile(const QString&, QStringList&) { return false; }
bool VSE_Playlist::writePlaylist(QIODevice&, const QStringList&, PlaylistFormat) { return false; }
bool VSE_Playlist::savePlaylistFile(const QString&, const QStringList&, PlaylistFormat) { return false; }
bool VSE_Playlist::save(const QString&, PlaylistFormat) const { return false; }
bool VSE_Playlist::readM3U(QIODevice&, QStringList&) { return false; }
bool VSE_Playlist::writeM3U(QIODevice&, const QStringList&) { return false; }
bool VSE_Playlist::readPLS(QIODevice&, QStringList&) { return false; }
bool VSE_Playlist::writePLS(QIODevice&, const QStringList&) { return false; }
bool VSE_Playlist::readXSPF(QIODevice&, QStringList&) { return false; }
bool VSE_Playlist::writeXSPF(QIODevice&, const QStringList&) { return false; }
bool VSE_Playlist::readASX(QIODevice&, QStringList&) { return false; }
bool VSE_Playlist::writeASX(QIODevice&, const QStringList&) { return false; }
bool VSE_Playlist::readWPL(QIODevice&, QStringList&) { return false; }
bool VSE_Playlist::writeWPL(QIODevice&, const QStringList&) { return false; }
VSE_CueSheet* VSE_Playlist::loadCueSheet(const QString&) { return nullptr; }
bool VSE_Playlist::findCueSource(VSE_CueSheet*) { return false; }
