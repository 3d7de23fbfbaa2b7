// The playlist's model: its entries, the current entry, the loop and random play orders, moves by
// whole folders, and entries going in and out as a whole. Adding is in vse_playlist_add.cpp.
#include "soundengine/vse_playlist.h"

#include "soundengine/vse_cuesheet.h"
#include "utils.h"

#include <QDebug>
#include <QFileInfo>

#include <algorithm>

namespace {

QString folderOf(const QString& path)
{
    return QFileInfo(path).absolutePath();
}

} // namespace

VSE_Playlist::VSE_Playlist(QObject* parent, VSE_SourceClassifier classify)
    : VSE_Object(parent)
    , m_classify(std::move(classify))
{
}

VSE_Playlist::~VSE_Playlist()
{
    clear();
    qDeleteAll(m_cueSheets);
}

// ---- Model and navigation ----

void VSE_Playlist::clear()
{
    emit entriesAboutToGo();
    m_items.clear();
    m_storedItems.clear();
    m_givenItems.clear();
    m_order.clear();
    m_orderPos = -1;
    m_currentIndex = -1;
    m_currentItem = nullptr;
    m_fullReported = false;
}

void VSE_Playlist::setCurrent(int index)
{
    m_currentIndex = index;
    m_currentItem = index < 0 ? nullptr : m_items.at(index);
}

void VSE_Playlist::setPlayMode(PlayMode mode)
{
    emit nextChanged();
    m_playMode = mode;
    m_order.clear();
    m_orderPos = -1;
    if (mode == PlayModeRandom && m_currentItem) {
        m_order = makePermutation();
        std::swap(m_order[0], m_order[m_order.indexOf(m_currentItem)]);
        m_orderPos = 0;
    }
}

bool VSE_Playlist::setCurrentIndex(int index)
{
    if (index < 0 || index >= count())
        return REPORT_ERROR(ErrorOutOfRange);
    setCurrent(index);
    if (m_playMode == PlayModeRandom)
        syncOrderPosition();
    return true;
}

QList<VSE_PlaylistItem*> VSE_Playlist::makePermutation() const
{
    QList<VSE_PlaylistItem*> list = m_items;
    const int n = list.size();
    if (n < 2)
        return list;
    // Each position is swapped with one drawn from the whole list (not only from the rest of it):
    // the play order of the shuffle is defined by exactly this procedure.
    QRandomGenerator& random = playerRandom();
    for (int i = 0; i < n; ++i) {
        const int j = static_cast<int>(random.generate() % static_cast<quint32>(n));
        list.swapItemsAt(i, j);
    }
    return list;
}

void VSE_Playlist::extendOrderForward()
{
    if (m_order.isEmpty()) {
        m_order = makePermutation();
        return;
    }
    QList<VSE_PlaylistItem*> block = makePermutation();
    // Where two blocks meet the same entry must not play twice in a row.
    if (block.first() == m_order.last())
        block.swapItemsAt(0, block.size() - 1);
    m_order.append(block);
}

void VSE_Playlist::extendOrderBackward()
{
    QList<VSE_PlaylistItem*> block = makePermutation();
    if (block.last() == m_order.first())
        block.swapItemsAt(0, block.size() - 1);
    m_orderPos += block.size();
    m_order = block + m_order;
}

void VSE_Playlist::syncOrderPosition()
{
    if (!m_currentItem) {
        m_orderPos = -1;
        return;
    }
    const int n = count();
    if (!m_order.isEmpty()) {
        // The block holding orderPos holds every entry once, so the search ends inside it.
        const int blockStart = m_orderPos < 0 ? 0 : m_orderPos - m_orderPos % n;
        const int pos = m_order.indexOf(m_currentItem, blockStart);
        if (pos >= 0 && pos < blockStart + n) {
            m_orderPos = pos;
            return;
        }
    }
    m_order = makePermutation();
    std::swap(m_order[0], m_order[m_order.indexOf(m_currentItem)]);
    m_orderPos = 0;
}

// The place in `order` of the entry `ahead` steps after the current one, extending the order block
// by block as the steps would, so that the steps later reach the same entries.
int VSE_Playlist::nextOrderPos(int ahead)
{
    const int p = m_orderPos + ahead;
    while (p >= m_order.size())
        extendOrderForward();
    return p;
}

// The place in `order` of the entry before the current one, or -1 when there is none.
int VSE_Playlist::previousOrderPos()
{
    if (m_orderPos < 0) {
        // The order was emptied by an append: find the current entry again before stepping back.
        if (!m_currentItem)
            return -1;
        syncOrderPosition();
    }
    if (m_orderPos == 0)
        extendOrderBackward();
    return m_orderPos - 1;
}

int VSE_Playlist::peekNextIndex(int ahead)
{
    if (m_items.isEmpty() || ahead < 1)
        return -1;
    if (m_playMode == PlayModeRandom)
        return m_order.at(nextOrderPos(ahead))->index;
    return (m_currentIndex + ahead) % count(); // no current entry (-1) starts at the first
}

VSE_PlaylistItem* VSE_Playlist::peekNextItem(int ahead)
{
    const int index = peekNextIndex(ahead);
    return index < 0 ? nullptr : m_items.at(index);
}

int VSE_Playlist::peekPreviousIndex()
{
    if (m_items.isEmpty())
        return -1;
    if (m_playMode == PlayModeRandom) {
        const int pos = previousOrderPos();
        return pos < 0 ? -1 : m_order.at(pos)->index;
    }
    if (m_currentIndex < 0)
        return -1;
    return m_currentIndex == 0 ? count() - 1 : m_currentIndex - 1;
}

bool VSE_Playlist::stepNext()
{
    if (m_items.isEmpty())
        return false;
    if (m_playMode == PlayModeRandom) {
        m_orderPos = nextOrderPos();
        setCurrent(m_order.at(m_orderPos)->index);
        return true;
    }
    setCurrent(peekNextIndex());
    return true;
}

bool VSE_Playlist::stepPrevious()
{
    if (m_items.isEmpty())
        return false;
    if (m_playMode == PlayModeRandom) {
        const int pos = previousOrderPos();
        if (pos < 0)
            return false;
        m_orderPos = pos;
        setCurrent(m_order.at(pos)->index);
        return true;
    }
    const int index = peekPreviousIndex();
    if (index < 0)
        return false;
    setCurrent(index);
    return true;
}

bool VSE_Playlist::goNext()
{
    if (stepNext())
        return true;
    setCurrent(-1);
    return false;
}

bool VSE_Playlist::goPrevious()
{
    if (stepPrevious())
        return true;
    setCurrent(-1);
    return false;
}

bool VSE_Playlist::sameFolder(int indexA, int indexB) const
{
    return folderOf(m_items.at(indexA)->path) == folderOf(m_items.at(indexB)->path);
}

bool VSE_Playlist::isFolderStart()
{
    if (!m_currentItem || count() < 2 || (m_currentIndex == 0 && m_playMode == PlayModeLoop))
        return true;
    const int previous = peekPreviousIndex();
    return previous < 0 || !sameFolder(previous, m_currentIndex);
}

bool VSE_Playlist::isFolderEnd()
{
    if (!m_currentItem || count() < 2
        || (m_currentIndex == count() - 1 && m_playMode == PlayModeLoop))
        return true;
    const int next = peekNextIndex();
    return next < 0 || !sameFolder(next, m_currentIndex);
}

bool VSE_Playlist::rewindToFolderStart()
{
    // A random order can hold one folder's entries in a run longer than the list; n steps is enough.
    const int limit = m_playMode == PlayModeRandom ? count() : -1;
    for (int steps = 0; !isFolderStart(); ++steps) {
        if (steps == limit)
            return true;
        if (!stepPrevious()) {
            setCurrent(-1);
            return false;
        }
    }
    return true;
}

bool VSE_Playlist::goPreviousFolder()
{
    if (!rewindToFolderStart())
        return false;
    if (!stepPrevious()) {
        setCurrent(-1);
        return false;
    }
    return rewindToFolderStart();
}

bool VSE_Playlist::goNextFolder()
{
    const int limit = m_playMode == PlayModeRandom ? count() : -1;
    for (int steps = 0; !isFolderEnd() && steps != limit; ++steps) {
        if (!stepNext()) {
            setCurrent(-1);
            return false;
        }
    }
    if (!stepNext()) {
        setCurrent(-1);
        return false;
    }
    return true;
}

QString VSE_Playlist::itemAddress(const VSE_PlaylistItem* item)
{
    if (!item)
        return QString();
    return item->cueTrack ? CueSheet::trackAddress(*item->cueTrack) : item->path;
}

int VSE_Playlist::indexOfAddress(const QString& address) const
{
    for (const VSE_PlaylistItem* entry : m_items) {
        if (itemAddress(entry) == address)
            return entry->index;
    }
    return -1;
}

bool VSE_Playlist::save(const QString& path, PlaylistFormat format) const
{
    QStringList addresses;
    addresses.reserve(m_items.size());
    for (const VSE_PlaylistItem* entry : m_items)
        addresses.append(itemAddress(entry));
    return savePlaylistFile(path, addresses, format);
}

// ---- Entries in and out ----

bool VSE_Playlist::hasRoomForEntry()
{
    if (count() - m_replacedCount < kMaxItems)
        return true;
    if (!m_fullReported)
        qWarning().noquote() << "Playlist holds" << kMaxItems << "entries; not adding more";
    m_fullReported = true;
    return false;
}

bool VSE_Playlist::appendItem(VSE_PlaylistItem* item)
{
    std::unique_ptr<VSE_PlaylistItem> given(item);
    if (!hasRoomForEntry())
        return false;
    m_givenItems.push_back(std::move(given));
    place(item);
    return true;
}

bool VSE_Playlist::appendEntry(VSE_PlaylistItem&& entry)
{
    if (!hasRoomForEntry())
        return false;
    m_storedItems.push_back(std::move(entry));
    place(&m_storedItems.back());
    return true;
}

// The end of appending, wherever the entry is kept.
void VSE_Playlist::place(VSE_PlaylistItem* item)
{
    emit nextChanged();
    item->index = count();
    m_items.append(item);
    m_order.clear();
    m_orderPos = -1;
    if (m_items.size() == 1)
        emit firstEntryAdded();
}

bool VSE_Playlist::replaceWith(const std::function<void()>& add)
{
    // The new entries are appended after the old ones, which go only once there is something to
    // put in their place.
    const int oldCount = count();
    const size_t oldStored = m_storedItems.size();
    const size_t oldGiven = m_givenItems.size();
    const bool oldFullReported = m_fullReported;
    m_replacedCount = oldCount;
    m_fullReported = false;
    add();
    m_replacedCount = 0;
    if (count() == oldCount) {
        m_fullReported = oldFullReported;
        return false;
    }
    emit entriesAboutToGo();
    m_items.erase(m_items.begin(), m_items.begin() + oldCount);
    // Each store holds the old entries before the new ones; dropping from the front of the deque
    // leaves the new ones where they are.
    m_storedItems.erase(m_storedItems.begin(), m_storedItems.begin() + oldStored);
    m_givenItems.erase(m_givenItems.begin(), m_givenItems.begin() + oldGiven);
    for (int i = 0; i < m_items.size(); ++i)
        m_items[i]->index = i;
    m_order.clear();
    m_orderPos = -1;
    setCurrent(-1);
    return true;
}
