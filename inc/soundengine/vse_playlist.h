// The player's playlist: its entries, the current entry, loop and random play order, moves by whole
// folders, and adding files, folders, addresses, playlist files and CUE sheets.
// Files: vse_playlist.cpp (the model, play order, navigation, saving), vse_playlist_add.cpp (adding,
// the folder walk, the CUE sheet cache); the file formats are playlistformat (vse_playlist_formats.h).
//
// Ownership: the playlist owns its entries (deleted by clear() and the destructor) and its cache of
// parsed CUE sheets (kept until the destructor). The entries it makes itself live in blocks of a
// deque, which keeps their addresses while entries are appended and the oldest dropped, and their
// paths in blocks of packed paths, freed with the entries (replaceWith frees the blocks that held
// old entries only); those given to appendItem stay where they were made, with paths of their own.
// The random order only points into the entries.
// Whoever holds a pointer to an entry (the player holds the current one) lets go of it on
// entriesAboutToGo, which comes before any entry is deleted.
// Classification: what kind of source an address is (file, module, URL, plugin format, CUE track)
// is the owner's to say, through the classifier it gives; without one, the engine's built-in kinds.
// Thread: GUI thread only; there are no locks.
// Failure: failures are reported through onError with the engine's codes (see vse_errorformatter.h);
// navigation answers false without reporting, an unplayable path is skipped quietly, and the
// format operations never report (their callers do).
// Entry address: the entry's path, or for a CUE track the sheet's path, ":" and the 0-based track
// index. That is the form saved in playlist files and looked up by indexOfAddress().
#pragma once

#include "soundengine/vse_engine.h"
#include "soundengine/vse_object.h"
#include "soundengine/vse_playlist_formats.h"

#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

struct VSE_CueSheet;
struct VSE_CueTrack;

// One playlist entry. `index` is its position in the list, set once by appendItem().
// Its path is packed: a 32-bit word (the length times 2, plus 1 when the characters are UTF-16)
// and the characters, one byte each when all of them are Latin-1, else UTF-16, so that a list of
// a million entries costs little more than its characters. The entries the playlist makes point
// into the playlist's blocks (VSE_Playlist::PathStore); any other entry, and every copy or moved
// entry, owns a block of its own, so a copy stays valid whatever becomes of the playlist.
struct VSE_PlaylistItem
{
    VSE_PlaylistItem() = default;
    VSE_PlaylistItem(const VSE_PlaylistItem& other);
    VSE_PlaylistItem(VSE_PlaylistItem&& other) noexcept;
    VSE_PlaylistItem& operator=(const VSE_PlaylistItem& other);
    VSE_PlaylistItem& operator=(VSE_PlaylistItem&& other) noexcept;
    ~VSE_PlaylistItem();

    // What is opened: local path or address; for a CUE track the sheet's audio file. Made on
    // demand; compare with pathEquals where a QString is not needed.
    QString path() const;
    void setPath(const QString& path);
    bool pathEquals(const QString& text) const;

    int index = -1;
    VSE_SourceKind kind = SourceNone;    // next to `index`, so that the entry has no padding
    VSE_CueTrack* cueTrack = nullptr;    // owned by the playlist's CUE sheet cache

private:
    friend class VSE_Playlist;
    static constexpr quintptr kOwned = 1;  // pointer tag: the block is the entry's own

    const quint32* packed() const { return reinterpret_cast<const quint32*>(m_path & ~kOwned); }
    void release();

    quintptr m_path = 0;  // the packed path (null for an empty one), tagged with kOwned
};

enum PlayMode {
    PlayModeLoop,    // list order, wrapping at both ends
    PlayModeRandom,  // whole permutations of the list, one after another
};

// Bits of the flags handed down through nested adds. The application sets the first two from its
// subdirs and autoload-playlists settings.
enum AddFlag {
    AddSubdirs = 1,            // a folder's subfolders are walked too
    AddAutoloadPlaylists = 2,  // playlist files met in a folder walk are read; a CUE sheet always
                               // stands in for its audio file, and a playlist named directly is
                               // always read
    AddNoFolders = 4,          // addPath skips folders
    // What adding does for callers that name no flags: the whole tree, playlists in it included.
    AddWholeTree = AddSubdirs | AddAutoloadPlaylists,
};

// What kind of source an address names (the engine's VSE_Engine::sourceKind).
using VSE_SourceClassifier = std::function<VSE_SourceKind(const QString& address)>;
// What a local file holds, told by its content (the engine's VSE_Engine::probeKind).
using VSE_ContentProbe = std::function<VSE_SourceKind(const QString& path)>;

class VSE_Playlist : public VSE_Object
{
    Q_OBJECT

public:
    // Most entries a playlist holds; adding stops there with one log line.
    static constexpr int kMaxItems = playlistformat::kMaxEntries;
    // Most paths one top-level add may visit (folder files, playlist lines, nested playlists), so
    // that playlists referring to each other many times over end in bounded time.
    static constexpr int kMaxPathsPerAdd = 4000000;

    // `parent` is the owner (the player); `classify` tells the kinds of sources.
    explicit VSE_Playlist(QObject* parent = nullptr,
                          VSE_SourceClassifier classify = &VSE_Engine::builtInSourceKind);
    ~VSE_Playlist() override;

    int count() const { return m_items.size(); }
    VSE_PlaylistItem* item(int i) const { return m_items.value(i, nullptr); }
    int currentIndex() const { return m_currentIndex; }
    VSE_PlaylistItem* currentItem() const { return m_currentItem; }
    PlayMode playMode() const { return m_playMode; }

    // Model and navigation. The step operations leave everything as it was when they fail; the go
    // operations leave no current entry then. Peeks may lengthen the random order but never move;
    // peekNextIndex(n) is the entry n calls of stepNext would reach (-1 for an empty list or n < 1).
    // Appending and setPlayMode change what comes next (nextChanged).
    void clear();
    void setPlayMode(PlayMode mode);
    bool setCurrentIndex(int index);
    bool goNext();
    bool stepNext();
    int peekNextIndex(int ahead = 1);
    VSE_PlaylistItem* peekNextItem(int ahead = 1);
    bool goPrevious();
    bool stepPrevious();
    int peekPreviousIndex();
    bool isFolderStart();
    bool isFolderEnd();
    bool rewindToFolderStart();
    bool goPreviousFolder();
    bool goNextFolder();
    // An entry to play after the current one ("enqueue"), once: the next step goes there instead
    // of along the order, and on from it (in random play the order goes on where it was). A later
    // call takes its place; -1 drops it; false for an index out of range. Gone with the entries.
    bool setUpNext(int index);
    int upNextIndex() const { return m_upNext; }

    static QString itemAddress(const VSE_PlaylistItem* item);
    // First entry whose address equals `address` exactly, or -1.
    int indexOfAddress(const QString& address) const;

    // Adding. Each answers the number of entries appended (or success for single entries).
    // Takes ownership; false (and `item` deleted) once the playlist holds kMaxItems entries.
    bool appendItem(VSE_PlaylistItem* item);
    // The entry for a file, address or CUE track address, not appended; the caller owns it. Null
    // for an unplayable address or a CUE track that cannot be loaded.
    VSE_PlaylistItem* createItem(const QString& address);
    bool addFile(const QString& path);
    bool addUrl(const QString& address);
    int addFolder(const QString& path, int flags = AddWholeTree);
    int addPlaylistFile(const QString& path, int flags = AddWholeTree);
    int addPath(const QString& path, int flags = AddWholeTree);
    int addPaths(const QStringList& paths, int flags = AddWholeTree);
    // A file named directly (addPath, a playlist's entry) whose suffix the classifier does not know
    // goes to `probe`: added as the kind it answers, or refused with error 37 (the library cannot
    // load it). Without a probe such files are skipped quietly. Folder walks never probe.
    void setContentProbe(VSE_ContentProbe probe) { m_probe = std::move(probe); }
    // Puts the entries that `add` appends (through the operations above) in place of the whole
    // list; kMaxItems counts the new entries only. When `add` appends nothing, the old entries, the
    // current entry and what plays stay as they were and the answer is false: a replacement that
    // yields nothing must not cost the user a playlist. Otherwise entriesAboutToGo, the old entries
    // go and nothing is current.
    bool replaceWith(const std::function<void()>& add);
    // Order of names in a folder: digit runs by value (length, then digits), text runs ignoring case.
    static bool naturalLessThan(const QString& a, const QString& b);
    static int naturalCompare(const QString& a, const QString& b);

    // Formats (playlistformat), here for the callers of the playlist.
    static PlaylistFormat formatFromName(const QString& name) { return playlistformat::formatFromName(name); }
    static QString formatName(PlaylistFormat format) { return playlistformat::formatName(format); }
    static QString formatExtension(PlaylistFormat format) { return playlistformat::formatExtension(format); }
    static bool isPlaylistFile(const QString& path) { return playlistformat::isPlaylistFile(path); }
    static PlaylistFormat detectFormat(QIODevice& device, PlaylistFormat plainFormat = FormatNone)
    {
        return playlistformat::detectFormat(device, plainFormat);
    }
    static bool readPlaylist(QIODevice& device, QStringList& entries, PlaylistFormat plainFormat = FormatNone)
    {
        return playlistformat::readPlaylist(device, entries, plainFormat);
    }
    static bool readPlaylistFile(const QString& path, QStringList& entries)
    {
        return playlistformat::readPlaylistFile(path, entries);
    }
    static bool writePlaylist(QIODevice& device, const QStringList& entries, PlaylistFormat format)
    {
        return playlistformat::writePlaylist(device, entries, format);
    }
    static bool savePlaylistFile(const QString& path, const QStringList& entries, PlaylistFormat format)
    {
        return playlistformat::savePlaylistFile(path, entries, format);
    }
    // The addresses of all entries, in list order, in `format`.
    bool save(const QString& path, PlaylistFormat format) const;

    // CUE sheets: parsed on first use and cached by the exact path string; null when not valid
    // (a cached invalid sheet answers null without reporting again).
    VSE_CueSheet* loadCueSheet(const QString& path);
    // Finds the audio file of each of the sheet's tracks: the one its FILE line names, else that
    // name with another playable extension; failing that (one file at most), a playable file named
    // like the sheet. Several files with one missing: error 35.
    bool findCueSource(VSE_CueSheet* sheet);

signals:
    // The entries are about to be deleted (clear, replaceWith, the destructor): whoever points at
    // one lets go of it now.
    void entriesAboutToGo();
    // What comes after the current entry has changed (an append, a new play mode): an entry made
    // ready to follow the current one may no longer be the right one.
    void nextChanged();
    // An entry was appended to an empty list. It may be played at once while a long add goes on:
    // entries are appended in list order, so it stays the first.
    void firstEntryAdded();

private:
    class AddScope;
    // The playlist's blocks of packed paths (see VSE_PlaylistItem), filled in the order entries
    // are appended, so that dropping the oldest entries frees the oldest blocks.
    class PathStore
    {
    public:
        PathStore() = default;
        PathStore(const PathStore&) = delete;
        PathStore& operator=(const PathStore&) = delete;
        // Null for an empty path; the result stays put until its block is freed.
        const quint32* pack(const QString& path);
        size_t blockCount() const { return m_blocks.size(); }
        // Frees the first `n` blocks (all when n is the count).
        void dropFirst(size_t n);

    private:
        quint32* room(size_t words);  // where `words` words fit, in the last block or a new one

        std::vector<std::unique_ptr<quint32[]>> m_blocks;
        quint32* m_free = nullptr;  // room left in the last block
        quint32* m_end = nullptr;
    };
    // An entry before it is appended: where the path is still a QString.
    struct NewEntry
    {
        QString path;
        VSE_SourceKind kind = SourceNone;
        VSE_CueTrack* cueTrack = nullptr;
    };

    int nextOrderPos(int ahead = 1);
    int previousOrderPos();
    QList<VSE_PlaylistItem*> makePermutation() const;
    void extendOrderForward();
    void extendOrderBackward();
    void syncOrderPosition();
    void setCurrent(int index);
    bool sameFolder(int indexA, int indexB) const;
    bool spendBudget();
    std::optional<NewEntry> entryOf(const QString& address);
    std::optional<NewEntry> entryOf(const QString& address, VSE_SourceKind kind);
    // appendItem of an entry the playlist keeps in its own storage, its path packed in m_paths.
    bool appendEntry(const NewEntry& entry);
    bool hasRoomForEntry();
    void place(VSE_PlaylistItem* item);
    static void addressInto(const VSE_PlaylistItem* item, QString& text);
    // Whether addNormalized asks the file system if a path is a folder: always for paths named
    // directly; for a playlist's entries only when the name has no playable suffix.
    enum class FolderTest { Always, UnlessPlayable };
    int addNormalized(const QString& path, const QString& normalized, int flags,
                      FolderTest folderTest = FolderTest::Always);
    int addNonFolder(const QString& path, VSE_SourceKind kind, int flags);
    int addEntry(const QString& entry, const QString& baseFolder, int flags);
    int addFolderAt(const QString& path, const QString& folder, int flags);
    int addCanonicalFolder(const QString& path, const QString& canonicalKey, int flags);

    VSE_SourceClassifier m_classify;
    VSE_ContentProbe m_probe;
    PlayMode m_playMode = PlayModeLoop;
    int m_currentIndex = -1;
    VSE_PlaylistItem* m_currentItem = nullptr;
    QList<VSE_PlaylistItem*> m_order;
    int m_orderPos = -1;
    int m_upNext = -1;  // setUpNext's entry; -1: none
    QList<VSE_PlaylistItem*> m_items;
    // Where the entries of m_items are, each in the order appended: made by the playlist (their
    // paths in m_paths), or given to appendItem.
    PathStore m_paths;
    std::deque<VSE_PlaylistItem> m_storedItems;
    std::vector<std::unique_ptr<VSE_PlaylistItem>> m_givenItems;
    QList<VSE_CueSheet*> m_cueSheets;

    // Canonical folders and playlist files being added right now: met again further down, they are
    // links or references back to an ancestor and are skipped.
    QSet<QString> m_addingPaths;
    int m_addDepth = 0;       // nesting of adding calls; 0 = not adding
    int m_replacedCount = 0;  // old entries kept before the new ones during replaceWith
    int m_addBudget = 0;      // paths the current top-level add may still visit
    bool m_budgetReported = false;
    bool m_fullReported = false;
};
