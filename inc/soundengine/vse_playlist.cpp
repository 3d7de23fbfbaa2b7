// The playlist's model: its entries, the current entry, the loop and random play orders, moves by
// whole folders, and entries going in and out as a whole. Adding is in vse_playlist_add.cpp.
#include "soundengine/vse_playlist.h"

#include "soundengine/vse_cuesheet.h"
#include "utils.h"

#include <QDebug>
#include <QFileInfo>

#include <algorithm>
#include <cstring>
#include <utility>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace {

QString folderOf(const QString& path)
{
    return QFileInfo(path).absolutePath();
}

// Packed paths (see VSE_PlaylistItem): the word before the characters holds the length times 2,
// plus 1 for UTF-16.
size_t packedWords(int size, bool wide)
{
    const size_t bytes = wide ? size_t(size) * 2 : size_t(size);
    return 1 + (bytes + 3) / 4;
}

int packedSize(const quint32* packed)
{
    return int(packed[0] >> 1);
}

bool packedWide(const quint32* packed)
{
    return packed[0] & 1;
}

size_t packedWords(const quint32* packed)
{
    return packedWords(packedSize(packed), packedWide(packed));
}

// Narrows `size` UTF-16 code units to one byte each; false (`out` written all the same) when one
// of them is beyond Latin-1. Every entry added passes here, so it goes 16 at a time where it can.
bool narrowToLatin1(const ushort* in, int size, uchar* out)
{
    int i = 0;
#ifdef __SSE2__
    const __m128i highByte = _mm_set1_epi16(short(0xff00));
    __m128i high = _mm_setzero_si128();
    for (; i + 16 <= size; i += 16) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i + 8));
        high = _mm_or_si128(high, _mm_and_si128(_mm_or_si128(a, b), highByte));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm_packus_epi16(a, b));
    }
    if (_mm_movemask_epi8(_mm_cmpeq_epi8(high, _mm_setzero_si128())) != 0xffff)
        return false;
#endif
    ushort any = 0;
    for (; i < size; ++i) {
        any |= in[i];
        out[i] = uchar(in[i]);
    }
    return any <= 0xff;
}

// Packs `path` (not empty) where `room(words)` gives space: as Latin-1 in one pass, the common
// case; over again as UTF-16, in room asked for anew, when a character is beyond Latin-1.
template <typename Room>
quint32* packPath(const QString& path, Room room)
{
    const int size = path.size();
    quint32* block = room(packedWords(size, false));
    const bool wide = !narrowToLatin1(path.utf16(), size, reinterpret_cast<uchar*>(block + 1));
    if (wide) {
        block = room(packedWords(size, true));
        memcpy(block + 1, path.utf16(), size_t(size) * 2);
    }
    block[0] = quint32(size) << 1 | quint32(wide);
    return block;
}

quint32* ownedCopy(const quint32* packed)
{
    const size_t words = packedWords(packed);
    auto* const copy = new quint32[words];
    memcpy(copy, packed, words * sizeof(quint32));
    return copy;
}

// Blocks of this many words hold the playlist's paths: about 700 paths each, few enough blocks
// for a million entries, and each a single allocation the allocator hands back whole.
constexpr size_t kBlockWords = 64 * 1024 / sizeof(quint32);

} // namespace

// ---- Entries and their packed paths ----

VSE_PlaylistItem::VSE_PlaylistItem(const VSE_PlaylistItem& other)
    : index(other.index)
    , kind(other.kind)
    , cueTrack(other.cueTrack)
{
    if (other.packed())
        m_path = quintptr(ownedCopy(other.packed())) | kOwned;
}

// Only an owned path moves; one in a playlist's block is copied, as the block is not the entry's.
VSE_PlaylistItem::VSE_PlaylistItem(VSE_PlaylistItem&& other) noexcept
    : index(other.index)
    , kind(other.kind)
    , cueTrack(other.cueTrack)
{
    if (other.m_path & kOwned)
        m_path = std::exchange(other.m_path, 0);
    else if (other.packed())
        m_path = quintptr(ownedCopy(other.packed())) | kOwned;
}

VSE_PlaylistItem& VSE_PlaylistItem::operator=(const VSE_PlaylistItem& other)
{
    if (this != &other) {
        VSE_PlaylistItem copy(other);
        *this = std::move(copy);
    }
    return *this;
}

VSE_PlaylistItem& VSE_PlaylistItem::operator=(VSE_PlaylistItem&& other) noexcept
{
    if (this != &other) {
        release();
        index = other.index;
        kind = other.kind;
        cueTrack = other.cueTrack;
        if (other.m_path & kOwned)
            m_path = std::exchange(other.m_path, 0);
        else if (other.packed())
            m_path = quintptr(ownedCopy(other.packed())) | kOwned;
    }
    return *this;
}

VSE_PlaylistItem::~VSE_PlaylistItem()
{
    release();
}

void VSE_PlaylistItem::release()
{
    if (m_path & kOwned)
        delete[] packed();
    m_path = 0;
}

QString VSE_PlaylistItem::path() const
{
    const quint32* const p = packed();
    if (!p)
        return QString();
    if (packedWide(p))
        return QString(reinterpret_cast<const QChar*>(p + 1), packedSize(p));
    return QString::fromLatin1(reinterpret_cast<const char*>(p + 1), packedSize(p));
}

void VSE_PlaylistItem::setPath(const QString& path)
{
    release();
    if (path.isEmpty())
        return;
    std::unique_ptr<quint32[]> block;
    packPath(path, [&block](size_t words) {
        block.reset(new quint32[words]);
        return block.get();
    });
    m_path = quintptr(block.release()) | kOwned;
}

bool VSE_PlaylistItem::pathEquals(const QString& text) const
{
    const quint32* const p = packed();
    if (!p)
        return text.isEmpty();
    const int size = packedSize(p);
    if (size != text.size())
        return false;
    if (packedWide(p))
        return memcmp(p + 1, text.utf16(), size_t(size) * 2) == 0;
    return QLatin1String(reinterpret_cast<const char*>(p + 1), size) == text;
}

quint32* VSE_Playlist::PathStore::room(size_t words)
{
    if (size_t(m_end - m_free) < words) {
        // Left uninitialised (no make_unique): pages are touched only as paths fill them.
        const size_t size = std::max(words, kBlockWords);
        m_blocks.emplace_back(new quint32[size]);
        m_free = m_blocks.back().get();
        m_end = m_free + size;
    }
    return m_free;
}

const quint32* VSE_Playlist::PathStore::pack(const QString& path)
{
    if (path.isEmpty())
        return nullptr;
    quint32* const block = packPath(path, [this](size_t words) { return room(words); });
    m_free += packedWords(block);
    return block;
}

void VSE_Playlist::PathStore::dropFirst(size_t n)
{
    if (n >= m_blocks.size()) {
        m_blocks.clear();
        m_free = m_end = nullptr;
        return;
    }
    // The last block, where the next path goes, is never among them.
    m_blocks.erase(m_blocks.begin(), m_blocks.begin() + ptrdiff_t(n));
}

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
    m_paths.dropFirst(m_paths.blockCount());
    m_order.clear();
    m_orderPos = -1;
    m_upNext = -1;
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

bool VSE_Playlist::setUpNext(int index)
{
    if (index < -1 || index >= count())
        return false;
    m_upNext = index;
    emit nextChanged();
    return true;
}

int VSE_Playlist::peekNextIndex(int ahead)
{
    if (m_items.isEmpty() || ahead < 1)
        return -1;
    if (m_upNext >= 0) {
        if (ahead == 1)
            return m_upNext;
        if (m_playMode == PlayModeLoop)
            return (m_upNext + ahead - 1) % count();
        --ahead; // the order goes on after the enqueued entry where it was
    }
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
    if (m_upNext >= 0) {
        // Random play keeps its place in the order: what was to come still comes next.
        setCurrent(m_upNext);
        m_upNext = -1;
        return true;
    }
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
    return folderOf(m_items.at(indexA)->path()) == folderOf(m_items.at(indexB)->path());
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
    return item->cueTrack ? CueSheet::trackAddress(*item->cueTrack) : item->path();
}

int VSE_Playlist::indexOfAddress(const QString& address) const
{
    // Compared in place: a QString per entry would cost an allocation each over long lists.
    for (const VSE_PlaylistItem* entry : m_items) {
        if (entry->cueTrack ? itemAddress(entry) == address : entry->pathEquals(address))
            return entry->index;
    }
    return -1;
}

// itemAddress into `text`, whose buffer is reused: saving a long list makes no string per entry.
void VSE_Playlist::addressInto(const VSE_PlaylistItem* item, QString& text)
{
    const quint32* const p = item->packed();
    if (item->cueTrack || !p) {
        text = itemAddress(item);
        return;
    }
    const int size = packedSize(p);
    if (packedWide(p)) {
        text.resize(size);
        memcpy(static_cast<void*>(text.data()), p + 1, size_t(size) * 2);
        return;
    }
    // resize(0) keeps the buffer, and append widens with Qt's own vector code.
    text.resize(0);
    text.append(QLatin1String(reinterpret_cast<const char*>(p + 1), size));
}

bool VSE_Playlist::save(const QString& path, PlaylistFormat format) const
{
    const playlistformat::EntrySource entries(count(), [this](int index, QString& text) {
        addressInto(m_items.at(index), text);
    });
    return playlistformat::savePlaylistFile(path, entries, format);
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

bool VSE_Playlist::appendEntry(const NewEntry& entry)
{
    if (!hasRoomForEntry())
        return false;
    VSE_PlaylistItem& item = m_storedItems.emplace_back();
    item.kind = entry.kind;
    item.cueTrack = entry.cueTrack;
    item.m_path = quintptr(m_paths.pack(entry.path));
    place(&item);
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
    const size_t oldBlocks = m_paths.blockCount();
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
    // The new paths went on from the last old block, so the blocks before it held old ones only.
    if (oldBlocks > 1)
        m_paths.dropFirst(oldBlocks - 1);
    for (int i = 0; i < m_items.size(); ++i)
        m_items[i]->index = i;
    m_order.clear();
    m_orderPos = -1;
    m_upNext = -1;
    setCurrent(-1);
    return true;
}
