// Adding to the playlist: single files and addresses, folders walked in natural order, playlist
// files, and the CUE sheets whose tracks become entries (with their cache). An address is
// normalised and classified once, in addPath (or the public operation it came in by), and carried
// down to the entry made of it.
#include "soundengine/vse_playlist.h"

#include "iodevices.h"
#include "soundengine/vse_cuesheet.h"

#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QMap>
#include <QUrl>

#include <algorithm>

#include <dirent.h>
#include <malloc.h>
#include <sys/stat.h>

namespace {

bool isCueSheetName(const QString& name)
{
    return name.endsWith(QLatin1String(".cue"), Qt::CaseInsensitive);
}

// What QFileInfo::absoluteFilePath gives, without building a QFileInfo for the common case of an
// absolute path that is already clean (no "//", no "." or ".." element, no trailing slash).
QString absoluteFilePath(const QString& path)
{
    if (!path.startsWith(QLatin1Char('/')) || path.endsWith(QLatin1Char('/')))
        return QFileInfo(path).absoluteFilePath();
    const QChar* const data = path.constData();
    const int size = path.size();
    for (int slash = 0; slash >= 0; slash = path.indexOf(QLatin1Char('/'), slash + 1)) {
        // The element after this slash: empty, "." or ".." make the path unclean.
        int end = slash + 1;
        while (end < size && end - slash <= 3 && data[end] == QLatin1Char('.'))
            ++end;
        const int dots = end - slash - 1;
        if (dots <= 2 && (end == size || data[end] == QLatin1Char('/')))
            return QFileInfo(path).absoluteFilePath();
    }
    return path;
}

// Paths visited by one adding operation past which the heap is trimmed at its end.
constexpr int kTrimAfterPaths = 4096;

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
    ~AddScope()
    {
        // A large walk or list leaves the heap full of freed names and listings; hand those pages
        // back, or the player keeps them for as long as it runs.
        const int visited = kMaxPathsPerAdd - m_playlist->m_addBudget;
        if (--m_playlist->m_addDepth == 0 && visited >= kTrimAfterPaths)
            malloc_trim(0);
    }
    AddScope(const AddScope&) = delete;
    AddScope& operator=(const AddScope&) = delete;

private:
    VSE_Playlist* m_playlist;
};

VSE_PlaylistItem* VSE_Playlist::createItem(const QString& address)
{
    const std::optional<NewEntry> entry = entryOf(address);
    if (!entry)
        return nullptr;
    auto* item = new VSE_PlaylistItem;
    item->setPath(entry->path);
    item->kind = entry->kind;
    item->cueTrack = entry->cueTrack;
    return item;
}

// The entry for a file, address or CUE track address as written.
std::optional<VSE_Playlist::NewEntry> VSE_Playlist::entryOf(const QString& address)
{
    return entryOf(VSE_Engine::normalizePath(address), m_classify(address));
}

// The entry for an address already normalised: a CUE track of its sheet, else an entry of `kind`
// (none for SourceNone).
std::optional<VSE_Playlist::NewEntry> VSE_Playlist::entryOf(const QString& address, VSE_SourceKind kind)
{
    QString sheetPath;
    int trackIndex = 0;
    if (CueSheet::splitTrackAddress(address, &sheetPath, &trackIndex)) {
        VSE_CueSheet* sheet = loadCueSheet(sheetPath);
        if (!sheet)
            return std::nullopt;
        if (trackIndex >= sheet->tracks.size()) {
            REPORT_ERROR(ErrorCueIndexOutOfRange);
            return std::nullopt;
        }
        VSE_CueTrack* track = sheet->tracks.at(trackIndex);
        return NewEntry{track->sourcePath, track->sourceKind, track};
    }
    if (kind == SourceNone)
        return std::nullopt;
    return NewEntry{address, kind};
}

bool VSE_Playlist::addFile(const QString& path)
{
    const QString absolute = path.isEmpty() ? QString() : absoluteFilePath(path);
    if (absolute.isEmpty())
        return REPORT_ERROR(ErrorExpandPath, path);
    const std::optional<NewEntry> entry = entryOf(absolute);
    return entry && appendEntry(*entry);
}

bool VSE_Playlist::addUrl(const QString& address)
{
    const QString normalized = VSE_Engine::normalizePath(address);
    if (m_classify(normalized) != SourceUrl)
        return REPORT_ERROR(ErrorNotUrl, address);
    if (!QUrl(address, QUrl::TolerantMode).isValid())
        return REPORT_ERROR(ErrorInvalidUrl);
    return appendEntry(NewEntry{normalized, SourceUrl});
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
    // Normalised before the folder and playlist tests, so "file:///" paths behave as plain paths.
    return addNormalized(path, VSE_Engine::normalizePath(path), flags);
}

// addPath of `path`, whose normalised form is `normalized`.
int VSE_Playlist::addNormalized(const QString& path, const QString& normalized, int flags,
                                FolderTest folderTest)
{
    AddScope scope(this);
    if (!spendBudget())
        return 0;
    // Classified as written: whether an address is a valid URL depends on its exact text. A URL
    // so classified is valid, so it is appended as addUrl would.
    const VSE_SourceKind kind = m_classify(path);
    if (kind == SourceUrl)
        return appendEntry(NewEntry{normalized, SourceUrl}) ? 1 : 0;
    // A playlist's entry with a playable suffix is taken for a file without a stat: a folder of
    // such a name fails when it is played, as a missing file does.
    const bool mayBeFolder = folderTest == FolderTest::Always || kind == SourceNone;
    if (!mayBeFolder)
        return addNonFolder(normalized, kind, flags);
    const QFileInfo info(normalized);
    if (info.isDir())
        return flags & AddNoFolders ? 0 : addFolderAt(normalized, normalized, flags);
    // A file named on purpose whose suffix no decoder claims is still offered to the library,
    // which tells by content. Folder walks keep to the known suffixes: probing every file of a
    // tree would open them all.
    if (kind == SourceNone && m_probe && !isPlaylistFile(normalized) && info.isFile()) {
        const QString absolute = absoluteFilePath(normalized);
        const VSE_SourceKind probed = m_probe(absolute);
        if (probed == SourceNone) {
            REPORT_ERROR(ErrorLoadSound, absolute);
            return 0;
        }
        return addNonFolder(absolute, probed, flags);
    }
    return addNonFolder(normalized, kind, flags);
}

// The part of addPath after the folder test, for a normalised path known not to be a folder and
// its kind.
int VSE_Playlist::addNonFolder(const QString& path, VSE_SourceKind kind, int flags)
{
    // The built-in kinds' suffixes (and a CUE track address) are no playlist suffix; a plugin's
    // might be.
    if (kind != SourceFile && kind != SourceModule && isPlaylistFile(path))
        return addPlaylistFile(path, flags);
    if (kind == SourceNone)
        return 0;
    // Made absolute as addFile does; the path is not empty, since an empty one has no kind.
    const std::optional<NewEntry> entry = entryOf(absoluteFilePath(path), kind);
    return entry && appendEntry(*entry) ? 1 : 0;
}

int VSE_Playlist::addPaths(const QStringList& paths, int flags)
{
    int added = 0;
    for (const QString& path : paths)
        added += addPath(path, flags);
    return added;
}

// Blanks the names that a CUE sheet of the same folder stands for: the audio files its FILE lines
// lead to, and every other name beginning with the sheet's name and "." (Album.cue hides Album.flac,
// Album.log, case-sensitive), so the sheet's tracks replace the whole files. `canonical` is the
// folder with a trailing "/".
static void hideCueAudio(VSE_Playlist* playlist, const QString& canonical, QStringList& names)
{
    const bool anySheet = std::any_of(names.cbegin(), names.cend(), isCueSheetName);
    if (!anySheet)
        return;
    QStringList sorted = names;
    std::sort(sorted.begin(), sorted.end());
    QSet<QString> hidden;
    for (const QString& name : qAsConst(names)) {
        if (!isCueSheetName(name))
            continue;
        const QString prefix = name.left(name.size() - 4) + QLatin1Char('.');
        // Names with one prefix are neighbours in code-unit order.
        for (auto it = std::lower_bound(sorted.cbegin(), sorted.cend(), prefix);
             it != sorted.cend() && it->startsWith(prefix); ++it) {
            if (*it != name)
                hidden.insert(*it);
        }
    }
    for (const QString& name : qAsConst(names)) {
        if (!isCueSheetName(name) || hidden.contains(name))
            continue;
        // Read now rather than when its turn comes, under the same path, so the cache has it then.
        const VSE_CueSheet* sheet = playlist->loadCueSheet(canonical + name);
        if (!sheet)
            continue;
        for (const VSE_CueTrack* track : sheet->tracks) {
            const QString& source = track->sourcePath;
            if (source.startsWith(canonical) && source.indexOf(QLatin1Char('/'), canonical.size()) < 0)
                hidden.insert(source.mid(canonical.size()));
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
    return addFolderAt(path, VSE_Engine::normalizePath(path), flags);
}

// addFolder of `folder`, a path that needs no normalising; `path` is the folder as it was asked for.
int VSE_Playlist::addFolderAt(const QString& path, const QString& folder, int flags)
{
    const QFileInfo info(folder);
    if (!info.isDir()) {
        REPORT_ERROR(ErrorPathNotFound, path);
        return 0;
    }
    const QString canonicalKey = info.canonicalFilePath();
    if (canonicalKey.isEmpty()) {
        REPORT_ERROR(ErrorResolvePath, path);
        return 0;
    }
    return addCanonicalFolder(path, canonicalKey, flags);
}

// One listing for both kinds of name (subfolders only when `withFolders`), as QDirIterator with
// QDir::Dirs | QDir::Files | QDir::NoDotAndDotDot gives them: names starting with "." left out, and
// special files (FIFOs, sockets, devices) and broken links too; a link counts as what it points to,
// a link to a special file as a file. Types come with the listing (readdir's d_type), so a plain
// entry costs no call; only links, and names of file systems that give no type, are looked up.
// Readability is not tested (a call per file): an unreadable file fails when it is opened, like any
// file that does not play.
static void listFolder(const QString& folder, bool withFolders, QStringList* subfolders,
                       QStringList* files, QSet<QString>* linkedFolders)
{
    const QByteArray native = QFile::encodeName(folder);
    DIR* dir = opendir(native.constData());
    if (!dir)
        return;
    QByteArray path = native + '/';
    const int folderSize = path.size();
    while (const dirent* entry = readdir(dir)) {
        if (entry->d_name[0] == '.')
            continue;
        bool isFolder = entry->d_type == DT_DIR;
        bool isLink = false;
        if (entry->d_type == DT_LNK || entry->d_type == DT_UNKNOWN) {
            path.truncate(folderSize);
            path.append(entry->d_name);
            struct stat st {};
            if (entry->d_type == DT_UNKNOWN) {
                if (lstat(path.constData(), &st) != 0)
                    continue;
                isLink = S_ISLNK(st.st_mode);
            } else {
                isLink = true;
            }
            if (isLink && stat(path.constData(), &st) != 0)
                continue;  // a broken link
            isFolder = S_ISDIR(st.st_mode);
            if (!isLink && !isFolder && !S_ISREG(st.st_mode))
                continue;
        } else if (!isFolder && entry->d_type != DT_REG) {
            continue;
        }
        if (isFolder && !withFolders)
            continue;
        const QString name = QFile::decodeName(entry->d_name);
        if (isFolder) {
            subfolders->append(name);
            if (isLink)
                linkedFolders->insert(name);
        } else {
            files->append(name);
        }
    }
    closedir(dir);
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

    QStringList subfolders;
    QStringList files;
    QSet<QString> linkedFolders;
    listFolder(canonicalKey, flags & AddSubdirs, &subfolders, &files, &linkedFolders);
    // Names equal in natural order (a.mp3, A.mp3) keep code-unit order, whatever the listing gave.
    const auto inOrder = [](const QString& a, const QString& b) {
        const int order = naturalCompare(a, b);
        return order != 0 ? order < 0 : a < b;
    };

    int added = 0;
    std::sort(subfolders.begin(), subfolders.end(), inOrder);
    for (const QString& name : qAsConst(subfolders)) {
        // A linked folder is found under its own canonical path; a plain one is already canonical.
        const QString folder = canonical + name;
        added += linkedFolders.contains(name) ? addFolderAt(folder, folder, flags)
                                              : addCanonicalFolder(folder, folder, flags);
    }

    hideCueAudio(this, canonical, files);
    std::sort(files.begin(), files.end(), inOrder);
    // Playlists met here are read only on request; a CUE sheet stands in for its audio files, which
    // it hid above, so it is always read.
    const bool readPlaylists = flags & AddAutoloadPlaylists;
    for (const QString& name : qAsConst(files)) {
        if (name.isEmpty())
            continue;
        const bool playlist = isPlaylistFile(name);
        if ((!readPlaylists && playlist && !isCueSheetName(name)) || !spendBudget())
            continue;
        // The name is classified as its path would be, and is shorter: a canonical folder path
        // holds no "://", and a CUE track marker of the path can only be in the name.
        const VSE_SourceKind kind = m_classify(name);
        QString filePath;
        filePath.reserve(canonical.size() + name.size());
        filePath += canonical;
        filePath += name;
        // The common case, a playable file, is appended as it is: its path is already absolute
        // and clean. Playlists and names that read as CUE track addresses take the general way.
        if (kind == SourceNone || playlist
            || (name.contains(QLatin1Char(':')) && name.contains(QLatin1String(".cue:"), Qt::CaseInsensitive)))
            added += addNonFolder(filePath, kind, flags);
        else
            added += appendEntry(NewEntry{filePath, kind}) ? 1 : 0;
    }
    m_addingPaths.remove(canonicalKey);
    return added;
}

// addPath of an entry of a playlist file, as a path that needs no current directory: relative local
// entries are taken relative to the playlist's own folder; addresses and absolute paths stay as
// written.
int VSE_Playlist::addEntry(const QString& entry, const QString& baseFolder, int flags)
{
    const QString normalized = VSE_Engine::normalizePath(entry);
    // Absolute paths, the common case, first: they need no search for "://".
    if (normalized.startsWith(QLatin1Char('/')) || normalized.isEmpty()
        || normalized.contains(QLatin1String("://")) || QDir::isAbsolutePath(normalized))
        return addNormalized(entry, normalized, flags, FolderTest::UnlessPlayable);
    // Already in normal form: an absolute path, trimmed at both ends.
    const QString resolved = baseFolder + normalized;
    return addNormalized(resolved, resolved, flags, FolderTest::UnlessPlayable);
}

int VSE_Playlist::addPlaylistFile(const QString& path, int flags)
{
    AddScope scope(this);
    const QFileInfo info(path);
    if (!info.exists()) {
        REPORT_ERROR(ErrorPathNotFound, path);
        return 0;
    }
    if (info.suffix().toLower() == QLatin1String("cue")) {
        VSE_CueSheet* sheet = loadCueSheet(path);
        if (!sheet)
            return 0;
        int added = 0;
        for (VSE_CueTrack* track : qAsConst(sheet->tracks)) {
            if (!appendEntry(NewEntry{track->sourcePath, track->sourceKind, track}))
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
        REPORT_ERROR(ErrorOpen, path);
        return 0;
    }
    if (file.size() > playlistformat::kMaxFileSize) {
        REPORT_ERROR(ErrorInvalidFormat, path);
        return 0;
    }
    // Each entry is added as it is read, so that the first can play while a long list is read on.
    // A list without a header is read as lines when its name says M3U.
    m_addingPaths.insert(canonical);
    const QString baseFolder = info.canonicalPath() + QLatin1Char('/');
    int added = 0;
    const bool readable = playlistformat::readPlaylistEntries(
        file,
        [&](const QString& entry) {
            added += addEntry(entry, baseFolder, flags);
            return true;
        },
        playlistformat::plainFormatOfName(path));
    m_addingPaths.remove(canonical);
    if (!readable)
        REPORT_ERROR(ErrorInvalidFormat, path);
    return added;
}

bool VSE_Playlist::naturalLessThan(const QString& a, const QString& b)
{
    return naturalCompare(a, b) < 0;
}

namespace {

bool isDigit(ushort c)
{
    return c >= '0' && c <= '9';
}

// Two text runs compared as QStringRef::compare(Qt::CaseInsensitive) does; ASCII, the common case,
// without a call per run.
int compareText(const QString& a, int i, int sizeA, const QString& b, int j, int sizeB)
{
    const ushort* const pa = a.utf16() + i;
    const ushort* const pb = b.utf16() + j;
    const int common = qMin(sizeA, sizeB);
    for (int k = 0; k < common; ++k) {
        ushort ca = pa[k];
        ushort cb = pb[k];
        if (ca == cb)
            continue;
        if ((ca | cb) >= 0x80)
            return a.midRef(i, sizeA).compare(b.midRef(j, sizeB), Qt::CaseInsensitive);
        if (ca >= 'A' && ca <= 'Z')
            ca += 'a' - 'A';
        if (cb >= 'A' && cb <= 'Z')
            cb += 'a' - 'A';
        if (ca != cb)
            return int(ca) - int(cb);
    }
    return sizeA == sizeB ? 0 : sizeA < sizeB ? -1 : 1;
}

} // namespace

// Negative, zero or positive as `a` sorts before, with or after `b` in natural order. It runs in
// every comparison of a folder's sorting, so it walks the characters itself.
int VSE_Playlist::naturalCompare(const QString& a, const QString& b)
{
    if (a.isEmpty() || b.isEmpty())
        return int(!a.isEmpty()) - int(!b.isEmpty());
    const ushort* const pa = a.utf16();
    const ushort* const pb = b.utf16();
    if (isDigit(pa[0]) != isDigit(pb[0]))
        return int(pa[0]) - int(pb[0]);

    // Both names alternate text and digit runs starting with the same kind, so the n-th runs
    // of the two are always of one kind.
    const int sizeA = a.size();
    const int sizeB = b.size();
    int i = 0;
    int j = 0;
    while (i < sizeA && j < sizeB) {
        const bool digits = isDigit(pa[i]);
        int endA = i + 1;
        while (endA < sizeA && isDigit(pa[endA]) == digits)
            ++endA;
        int endB = j + 1;
        while (endB < sizeB && isDigit(pb[endB]) == digits)
            ++endB;
        int order = 0;
        if (digits) {
            // More digits sort later, leading zeros included: 007 comes after 10.
            order = endA - i - (endB - j);
            for (int k = 0; order == 0 && k < endA - i; ++k)
                order = int(pa[i + k]) - int(pb[j + k]);
        } else {
            order = compareText(a, i, endA - i, b, j, endB - j);
        }
        if (order != 0)
            return order;
        i = endA;
        j = endB;
    }
    return int(i < sizeA) - int(j < sizeB);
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
        REPORT_ERROR(ErrorOpen, path);
        return nullptr;
    }
    auto* sheet = new VSE_CueSheet;
    sheet->path = path;
    m_cueSheets.append(sheet);
    if (file.size() > kMaxCueFileSize) {
        REPORT_ERROR(ErrorInvalidFormat, path);
        return nullptr;
    }
    QString problem;
    const bool parsed = CueSheet::parse(file, *sheet, &problem);
    file.close();
    if (!parsed) {
        REPORT_ERROR(ErrorCueIndex, path + QStringLiteral(": ") + problem);
        return nullptr;
    }
    // Say why rather than leave the caller with nothing to play.
    if (sheet->tracks.isEmpty()) {
        REPORT_ERROR(ErrorInvalidFormat, path + QStringLiteral(": no TRACK nn AUDIO line"));
        return nullptr;
    }
    sheet->valid = findCueSource(sheet);
    return sheet->valid ? sheet : nullptr;
}

namespace {

// The first playable file in `folder` named `baseName` plus an extension (in name order, the
// extension in any case, hidden files left out).
bool findPlayableByBaseName(const VSE_SourceClassifier& classify, const QString& folder,
                            const QString& baseName, QString* path, VSE_SourceKind* kind)
{
    // Compared as a plain prefix, not as a wildcard pattern: names such as "Live [1999].cue"
    // hold pattern characters.
    const QString prefix = baseName + QLatin1Char('.');
    const QStringList names = QDir(folder).entryList(QDir::Files, QDir::Name);
    for (const QString& name : names) {
        if (!name.startsWith(prefix, Qt::CaseInsensitive))
            continue;
        *kind = classify(name);
        if (*kind != SourceNone) {
            *path = folder + QLatin1Char('/') + name;
            return true;
        }
    }
    return false;
}

// The audio file a FILE line names, relative to the sheet's folder: the file itself when it plays,
// else the same name with another playable extension (a WAV rip encoded to FLAC later).
bool findNamedSource(const VSE_SourceClassifier& classify, const QString& sheetFolder,
                     const QString& name, QString* path, VSE_SourceKind* kind)
{
    const QFileInfo named(QDir::cleanPath(QDir(sheetFolder).absoluteFilePath(name)));
    if (named.isFile()) {
        *kind = classify(named.fileName());
        if (*kind != SourceNone) {
            *path = named.absoluteFilePath();
            return true;
        }
    }
    return findPlayableByBaseName(classify, named.absolutePath(), named.completeBaseName(), path, kind);
}

} // namespace

bool VSE_Playlist::findCueSource(VSE_CueSheet* sheet)
{
    const QFileInfo info(sheet->path);
    const QString folder = info.absolutePath();
    // The FILE lines that hold tracks, each with the file found for it.
    QMap<int, QPair<QString, VSE_SourceKind>> sources;
    for (const VSE_CueTrack* track : qAsConst(sheet->tracks))
        sources.insert(track->file, {});
    if (sources.isEmpty())
        sources.insert(0, {});
    bool found = !sheet->files.isEmpty();
    for (auto it = sources.begin(); found && it != sources.end(); ++it) {
        found = findNamedSource(m_classify, folder, sheet->files.value(it.key()), &it->first, &it->second);
        if (!found && sources.size() > 1) {
            // Tracks of several files cannot all come from the one file named like the sheet.
            qWarning().noquote() << "CUE sheet" << sheet->path << "names an audio file that is not there:"
                                 << sheet->files.value(it.key());
            return REPORT_ERROR(ErrorCueSource, sheet->path);
        }
    }
    if (!found) {
        // Sheets whose FILE line names another name than the audio has (or none): the playable
        // file named like the sheet.
        QPair<QString, VSE_SourceKind> source;
        if (!findPlayableByBaseName(m_classify, folder, info.completeBaseName(), &source.first,
                                    &source.second))
            return REPORT_ERROR(ErrorCueSource, sheet->path);
        for (auto it = sources.begin(); it != sources.end(); ++it)
            *it = source;
    }
    for (VSE_CueTrack* track : qAsConst(sheet->tracks)) {
        track->sourcePath = sources.value(track->file).first;
        track->sourceKind = sources.value(track->file).second;
    }
    sheet->sourcePath = sources.first().first;
    sheet->sourceKind = sources.first().second;
    return true;
}
