// Finding playlist entries by a few typed words: the popup, "--find" and its listing all ask here.
//
// FindIndex is the match index: for each entry its file name (or address), folded, and once known
// the title, artist and album of its tags, kept as UTF-8 in one block with a folded copy only where
// folding changes more than ASCII case, so that an entry costs its texts and twelve bytes. A query
// matches an entry when every one of its words is part of one of those texts, ignoring case and
// accents ("beyonce" finds "Beyoncé", "STRASSE" finds "Straße"). Plain data; any one thread.
//
// PlaylistFinder keeps a FindIndex true to the player's playlist: rebuild() takes the names at
// once, then a thread at idle priority reads the tags of local files and hands them over in
// batches. Tags already read are kept in a cache file keyed by path, size and modification time,
// so that a later start finds them without opening the files; a read cut short (a quit, another
// playlist) keeps what it had read. GUI thread, except its own worker.
#pragma once

#include "soundengine/vse_engine.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <QVector>

#include <atomic>
#include <functional>
#include <memory>
#include <vector>

class VSE_Playlist;

namespace FindText {
// Case folded, accents and other combining marks taken off, a few letters that do not decompose
// spelled out (ß ss, æ ae, ø o, ł l …).
QString fold(const QString& text);
// The folded words of a query, split at white space.
QStringList words(const QString& query);
} // namespace FindText

// What an entry's tags say, as the index keeps and shows it.
struct FindTags {
    QString title; // empty: not known
    QString artist;
    QString album;
    double seconds = -1; // -1: not known
};

class FindIndex
{
public:
    // `count` entries, each with an empty name and no tags.
    void reset(int count);
    int count() const { return int(m_entries.size()); }
    void setName(int index, const QString& name);
    void setTags(int index, const FindTags& tags);
    bool hasTags(int index) const;
    FindTags tags(int index) const;

    // The entries that match every word of `query`, in playlist order, at most `limit` of them
    // (-1: all). An empty query matches nothing. Narrowing a query (more letters, more words)
    // searches only the last query's matches.
    QVector<int> match(const QString& query, int limit = -1) const;

    // Gives back the room kept for growth, once the texts are all in.
    void squeeze();
    // What the index holds in memory, for the budget per entry.
    size_t bytes() const;

private:
    struct Entry {
        quint32 name = kNone; // offset of the folded name in m_text, with kNameRecord
        quint32 tags = kNone; // offset of the tags' record; with kFolded a folded copy follows it
        float seconds = -1;
    };
    static constexpr quint32 kNone = 0xffffffffu;
    static constexpr quint32 kFolded = 0x80000000u;
    static constexpr quint32 kNameRecord = 0x40000000u;

    quint32 store(const QString& text);
    bool recordHas(quint32 record, const QByteArray& word, bool asciiWord) const;
    QString recordText(quint32 record) const;
    bool matches(int index, const QList<QByteArray>& words, const QVector<bool>& ascii) const;

    std::vector<Entry> m_entries;
    std::vector<char> m_text;
    // The last query and its matches among the entries before m_scannedTo, for narrowing.
    mutable QStringList m_lastWords;
    mutable QVector<int> m_lastMatches;
    mutable int m_scannedTo = 0;
    mutable bool m_lastValid = false;
};

class PlaylistFinder : public QObject
{
    Q_OBJECT

public:
    using TagReader = std::function<VSE_Engine::FileTags(const QString& path, VSE_SourceKind kind)>;
    // `cachePath`: the tag cache file in the data folder; `reader`: how a file's tags are read,
    // called on the worker thread.
    PlaylistFinder(const QString& cachePath, TagReader reader, QObject* parent = nullptr);
    ~PlaylistFinder() override;

    // Makes the index the playlist's: names and CUE sheet texts now, file tags in the background
    // (a read under way for the previous playlist is dropped).
    void rebuild(const VSE_Playlist& playlist);
    // Ends the background read, waiting for the file it is at (the quit path).
    void stop();
    const FindIndex& index() const { return m_index; }
    bool isReading() const { return bool(m_worker); }

signals:
    // Tags of more entries are known: matches may have changed.
    void tagsAdded();
    // The background read is over: `opened` files were opened for their tags, `cached` came from
    // the cache.
    void tagsDone(int opened, int cached);

private:
    class Worker;
    struct Result {
        int index;
        FindTags tags;
    };
    void take(quint64 generation, const std::vector<Result>& results);
    void finish(quint64 generation, int opened, int cached);

    QString m_cachePath;
    TagReader m_reader;
    FindIndex m_index;
    quint64 m_generation = 0;
    std::unique_ptr<Worker> m_worker;
};
