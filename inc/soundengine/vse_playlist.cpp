// The playlist's model, navigation, adding of entries and CUE sheet cache. Every error the playlist
// reports is raised in this file.
#include "soundengine/vse_playlist.h"

#include "iodevices.h"
#include "soundengine/vse_cuesheet.h"
#include "soundengine/vse_sound.h"
#include "utils.h"

#include <QDebug>
#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QUrl>

#include <algorithm>

namespace {

QString folderOf(const QString& path)
{
    return QFileInfo(path).absolutePath();
}

VSE_PlaylistItem* newItem(const QString& path, VSE_SourceKind kind, VSE_CueTrack* track = nullptr)
{
    auto* item = new VSE_PlaylistItem;
    item->path = path;
    item->kind = kind;
    item->cueTrack = track;
    return item;
}

// CUE sheets are a few kilobytes; anything this large is not one.
constexpr qint64 kMaxCueFileSize = 4 * 1024 * 1024;

} // namespace

// Counts nesting of the public adding operations, so that the path budget and the set of paths
// being added belong to one top-level call however it started.
class VSE_Playlist::AddScope
{
public:
    explicit AddScope(VSE_Playlist* playlist)
        : m_playlist(playlist)
    {
        if (m_playlist->m_addDepth++ == 0) {
            m_playlist->m_addBudget = kMaxPathsPerAdd;
            m_playlist->m_budgetReported = false;
        }
    }
    ~AddScope() { --m_playlist->m_addDepth; }
    AddScope(const AddScope&) = delete;
    AddScope& operator=(const AddScope&) = delete;

private:
    VSE_Playlist* m_playlist;
};

VSE_Playlist::VSE_Playlist(VSE_Sound* sound)
    : VSE_Object(sound)
    , m_engine(VSE_Engine::instance())
    , m_sound(sound)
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
    // The sound points at the current entry: it lets go before the entries go. m_sound is null when
    // the playlist outlived the sound's own destructor (deleted as a QObject child).
    if (m_sound)
        m_sound->close();
    qDeleteAll(m_items);
    m_items.clear();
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
    if (m_sound)
        m_sound->dropPreparedNext();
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
        return REPORT_ERROR(32);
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

// ---- Adding entries ----

bool VSE_Playlist::appendItem(VSE_PlaylistItem* item)
{
    if (count() - m_replacedCount >= kMaxItems) {
        if (!m_fullReported)
            qWarning().noquote() << "Playlist holds" << kMaxItems << "entries; not adding more";
        m_fullReported = true;
        delete item;
        return false;
    }
    if (m_sound)
        m_sound->dropPreparedNext();
    item->index = count();
    m_items.append(item);
    m_order.clear();
    m_orderPos = -1;
    return true;
}

bool VSE_Playlist::replaceWith(const std::function<void()>& add)
{
    // The new entries are appended after the old ones, which go only once there is something to
    // put in their place.
    const int oldCount = count();
    const bool oldFullReported = m_fullReported;
    m_replacedCount = oldCount;
    m_fullReported = false;
    add();
    m_replacedCount = 0;
    if (count() == oldCount) {
        m_fullReported = oldFullReported;
        return false;
    }
    if (m_sound)
        m_sound->close();
    const QList<VSE_PlaylistItem*> old = m_items.mid(0, oldCount);
    m_items.erase(m_items.begin(), m_items.begin() + oldCount);
    qDeleteAll(old);
    for (int i = 0; i < m_items.size(); ++i)
        m_items[i]->index = i;
    m_order.clear();
    m_orderPos = -1;
    setCurrent(-1);
    return true;
}

VSE_PlaylistItem* VSE_Playlist::createItem(const QString& address)
{
    const QString normalized = VSE_Engine::normalizePath(address);
    QString sheetPath;
    int trackIndex = 0;
    if (CueSheet::splitTrackAddress(normalized, &sheetPath, &trackIndex)) {
        VSE_CueSheet* sheet = loadCueSheet(sheetPath);
        if (!sheet)
            return nullptr;
        if (trackIndex >= sheet->tracks.size()) {
            REPORT_ERROR(34);
            return nullptr;
        }
        return newItem(sheet->sourcePath, m_engine->sourceKind(sheet->sourcePath),
                       sheet->tracks.at(trackIndex));
    }
    const VSE_SourceKind kind = m_engine->sourceKind(address);
    return kind == SourceNone ? nullptr : newItem(normalized, kind);
}

bool VSE_Playlist::addFile(const QString& path)
{
    const QString absolute = path.isEmpty() ? QString() : QFileInfo(path).absoluteFilePath();
    if (absolute.isEmpty())
        return REPORT_ERROR(11, &path);
    VSE_PlaylistItem* entry = createItem(absolute);
    return entry && appendItem(entry);
}

bool VSE_Playlist::addUrl(const QString& address)
{
    const QString normalized = VSE_Engine::normalizePath(address);
    if (m_engine->sourceKind(normalized) != SourceUrl)
        return REPORT_ERROR(12, &address);
    if (!QUrl(address, QUrl::TolerantMode).isValid())
        return REPORT_ERROR(36);
    return appendItem(newItem(normalized, SourceUrl));
}

bool VSE_Playlist::spendBudget()
{
    if (m_addBudget > 0 && count() - m_replacedCount < kMaxItems) {
        --m_addBudget;
        return true;
    }
    if (m_addBudget <= 0 && !m_budgetReported) {
        qWarning().noquote() << "Adding stopped after visiting" << kMaxPathsPerAdd << "paths";
        m_budgetReported = true;
    }
    return false;
}

int VSE_Playlist::addPath(const QString& path, int flags)
{
    AddScope scope(this);
    if (!spendBudget())
        return 0;
    const VSE_SourceKind kind = m_engine->sourceKind(path);
    if (kind == SourceUrl && addUrl(path))
        return 1;
    // Normalised before the folder and playlist tests, so "file:///" paths behave as plain paths.
    const QString normalized = VSE_Engine::normalizePath(path);
    if (QFileInfo(normalized).isDir())
        return flags & AddNoFolders ? 0 : addFolder(normalized, flags);
    return addNonFolder(normalized, kind, flags);
}

// The part of addPath after the folder test, for a path known not to be a folder.
int VSE_Playlist::addNonFolder(const QString& path, VSE_SourceKind kind, int flags)
{
    if (isPlaylistFile(path))
        return addPlaylistFile(path, flags);
    if (kind == SourceNone)
        return 0;
    return addFile(path) ? 1 : 0;
}

int VSE_Playlist::addPaths(const QStringList& paths, int flags)
{
    int added = 0;
    for (const QString& path : paths)
        added += addPath(path, flags);
    return added;
}

// Blanks the names that a CUE sheet of the same folder stands for: Album.cue hides every other
// name beginning with "Album." (case-sensitive), so the sheet's tracks replace the whole file.
static void hideCueAudio(QStringList& names)
{
    const bool anySheet = std::any_of(names.cbegin(), names.cend(), [](const QString& name) {
        return name.endsWith(QLatin1String(".cue"), Qt::CaseInsensitive);
    });
    if (!anySheet)
        return;
    QStringList sorted = names;
    std::sort(sorted.begin(), sorted.end());
    QSet<QString> hidden;
    for (const QString& name : qAsConst(names)) {
        if (!name.endsWith(QLatin1String(".cue"), Qt::CaseInsensitive))
            continue;
        const QString prefix = name.left(name.size() - 4) + QLatin1Char('.');
        // Names with one prefix are neighbours in code-unit order.
        for (auto it = std::lower_bound(sorted.cbegin(), sorted.cend(), prefix);
             it != sorted.cend() && it->startsWith(prefix); ++it) {
            if (*it != name)
                hidden.insert(*it);
        }
    }
    if (hidden.isEmpty())
        return;
    for (QString& name : names) {
        if (hidden.contains(name))
            name.clear();
    }
}

int VSE_Playlist::addFolder(const QString& path, int flags)
{
    AddScope scope(this);
    const QString folder = VSE_Engine::normalizePath(path);
    const QFileInfo info(folder);
    if (!info.isDir()) {
        REPORT_ERROR(9, &path);
        return 0;
    }
    const QString canonicalKey = info.canonicalFilePath();
    if (canonicalKey.isEmpty()) {
        REPORT_ERROR(10, &path);
        return 0;
    }
    return addCanonicalFolder(path, canonicalKey, flags);
}

// addFolder once the folder's canonical path is known. `path` is the folder as it was asked for.
int VSE_Playlist::addCanonicalFolder(const QString& path, const QString& canonicalKey, int flags)
{
    if (m_addingPaths.contains(canonicalKey)) {
        qInfo().noquote() << "Skipping a folder that leads back to one being added:" << path;
        return 0;
    }
    if (!spendBudget())
        return 0;
    m_addingPaths.insert(canonicalKey);
    const QString canonical = canonicalKey + QLatin1Char('/');

    // One listing for both kinds of name, hidden and system entries left out. Types come with the
    // listing, so a plain entry costs no call per file; only links are resolved. Readability is
    // not tested here (a call per file): an unreadable file fails when it is opened, like any file
    // that does not play.
    QStringList subfolders;
    QStringList files;
    QSet<QString> linkedFolders;
    QDirIterator listing(canonicalKey, QDir::Dirs | QDir::Files | QDir::NoDotAndDotDot);
    while (listing.hasNext()) {
        listing.next();
        const QFileInfo entry = listing.fileInfo();
        if (entry.isDir()) {
            subfolders.append(entry.fileName());
            if (entry.isSymLink())
                linkedFolders.insert(entry.fileName());
        } else {
            files.append(entry.fileName());
        }
    }
    // Names equal in natural order (a.mp3, A.mp3) keep code-unit order, whatever the listing gave.
    const auto inOrder = [](const QString& a, const QString& b) {
        const int order = naturalCompare(a, b);
        return order != 0 ? order < 0 : a < b;
    };

    int added = 0;
    std::sort(subfolders.begin(), subfolders.end(), inOrder);
    for (const QString& name : qAsConst(subfolders)) {
        // A linked folder is found under its own canonical path; a plain one is already canonical.
        added += linkedFolders.contains(name) ? addFolder(canonical + name, flags)
                                              : addCanonicalFolder(canonical + name, canonical + name, flags);
    }

    hideCueAudio(files);
    std::sort(files.begin(), files.end(), inOrder);
    for (const QString& name : qAsConst(files)) {
        if (name.isEmpty() || !spendBudget())
            continue;
        const QString filePath = canonical + name;
        const VSE_SourceKind kind = m_engine->sourceKind(filePath);
        // The common case, a playable file, is appended as it is: its path is already absolute
        // and clean. Playlists and names that read as CUE track addresses take the general way.
        if (kind == SourceNone || isPlaylistFile(name) || name.contains(QLatin1String(".cue:"), Qt::CaseInsensitive))
            added += addNonFolder(filePath, kind, flags);
        else
            added += appendItem(newItem(filePath, kind)) ? 1 : 0;
    }
    m_addingPaths.remove(canonicalKey);
    return added;
}

// An entry of a playlist file as a path that needs no current directory: relative local entries
// are taken relative to the playlist's own folder; addresses and absolute paths stay as written.
QString VSE_Playlist::resolveEntry(const QString& entry, const QString& baseFolder)
{
    const QString normalized = VSE_Engine::normalizePath(entry);
    if (normalized.isEmpty() || normalized.contains(QLatin1String("://"))
        || QDir::isAbsolutePath(normalized))
        return entry;
    return baseFolder + normalized;
}

int VSE_Playlist::addPlaylistFile(const QString& path, int flags)
{
    AddScope scope(this);
    const QFileInfo info(path);
    if (!info.exists()) {
        REPORT_ERROR(9, &path);
        return 0;
    }
    if (info.suffix().toLower() == QLatin1String("cue")) {
        VSE_CueSheet* sheet = loadCueSheet(path);
        if (!sheet)
            return 0;
        int added = 0;
        for (VSE_CueTrack* track : qAsConst(sheet->tracks)) {
            if (!appendItem(newItem(sheet->sourcePath, sheet->sourceKind, track)))
                break;
            ++added;
        }
        return added;
    }

    const QString canonical = info.canonicalFilePath();
    if (m_addingPaths.contains(canonical)) {
        qInfo().noquote() << "Skipping a playlist that includes itself:" << path;
        return 0;
    }
    QFileEx file;
    file.setFileName(path);
    if (!file.openRegularForReading()) {
        REPORT_ERROR(15, &path);
        return 0;
    }
    QStringList entries;
    if (file.size() > playlistformat::kMaxFileSize || !readPlaylist(file, entries)) {
        file.close();
        REPORT_ERROR(19, &path);
        return 0;
    }
    file.close();

    m_addingPaths.insert(canonical);
    const QString baseFolder = info.canonicalPath() + QLatin1Char('/');
    int added = 0;
    for (const QString& entry : qAsConst(entries))
        added += addPath(resolveEntry(entry, baseFolder), flags);
    m_addingPaths.remove(canonical);
    return added;
}

bool VSE_Playlist::naturalLessThan(const QString& a, const QString& b)
{
    return naturalCompare(a, b) < 0;
}

// Negative, zero or positive as `a` sorts before, with or after `b` in natural order.
int VSE_Playlist::naturalCompare(const QString& a, const QString& b)
{
    if (a.isEmpty() || b.isEmpty())
        return int(!a.isEmpty()) - int(!b.isEmpty());
    const auto isDigit = [](QChar c) { return c >= QLatin1Char('0') && c <= QLatin1Char('9'); };
    if (isDigit(a.at(0)) != isDigit(b.at(0)))
        return a.at(0).unicode() - b.at(0).unicode();

    // Both names alternate text and digit runs starting with the same kind, so the n-th runs
    // of the two are always of one kind.
    const auto runEnd = [&isDigit](const QString& s, int from) {
        const bool digits = isDigit(s.at(from));
        int end = from + 1;
        while (end < s.size() && isDigit(s.at(end)) == digits)
            ++end;
        return end;
    };
    int i = 0;
    int j = 0;
    while (i < a.size() && j < b.size()) {
        const int endA = runEnd(a, i);
        const int endB = runEnd(b, j);
        const QStringRef runA = a.midRef(i, endA - i);
        const QStringRef runB = b.midRef(j, endB - j);
        int order;
        if (isDigit(a.at(i))) {
            // More digits sort later, leading zeros included: 007 comes after 10.
            order = runA.size() != runB.size() ? runA.size() - runB.size() : runA.compare(runB);
        } else {
            order = runA.compare(runB, Qt::CaseInsensitive);
        }
        if (order != 0)
            return order;
        i = endA;
        j = endB;
    }
    return int(i < a.size()) - int(j < b.size());
}

// ---- CUE sheets ----

VSE_CueSheet* VSE_Playlist::loadCueSheet(const QString& path)
{
    for (VSE_CueSheet* sheet : qAsConst(m_cueSheets)) {
        if (sheet->path == path)
            return sheet->valid ? sheet : nullptr;
    }
    QFileEx file;
    file.setFileName(path);
    if (!file.openRegularForReading()) {
        REPORT_ERROR(15, &path);
        return nullptr;
    }
    auto* sheet = new VSE_CueSheet;
    sheet->path = path;
    m_cueSheets.append(sheet);
    if (file.size() > kMaxCueFileSize) {
        REPORT_ERROR(19, &path);
        return nullptr;
    }
    const bool parsed = CueSheet::parse(file, *sheet);
    file.close();
    if (!parsed) {
        REPORT_ERROR(33, &path);
        return nullptr;
    }
    sheet->valid = findCueSource(sheet);
    return sheet->valid ? sheet : nullptr;
}

bool VSE_Playlist::findCueSource(VSE_CueSheet* sheet)
{
    const QFileInfo info(sheet->path);
    const QString folder = info.absolutePath();
    // Compared as a plain prefix, not as a wildcard pattern: names such as "Live [1999].cue"
    // hold pattern characters.
    const QString prefix = info.completeBaseName() + QLatin1Char('.');
    const QStringList names = QDir(folder).entryList(QDir::Files, QDir::Name);
    for (const QString& name : names) {
        if (!name.startsWith(prefix, Qt::CaseInsensitive))
            continue;
        const VSE_SourceKind kind = m_engine->sourceKind(name);
        if (kind != SourceNone) {
            sheet->sourceKind = kind;
            sheet->sourcePath = folder + QLatin1Char('/') + name;
            return true;
        }
    }
    return REPORT_ERROR(35, &sheet->path);
}
