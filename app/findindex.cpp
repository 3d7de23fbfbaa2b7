/*
 * Builds and searches the find index and fills it in the background. FindText folds text to lower
 * case without accents. FindIndex stores each entry's folded name and its tags in one char block,
 * addressed by 32-bit offsets whose top two bits mark a folded copy or a name record, and answers
 * queries by substring search, reusing the last result when a query narrows it.
 * PlaylistFinder::rebuild() sets names and CUE tags at once, and a Worker thread reads the other
 * tags from the cache file or through the reader, posting them back queued with a generation that
 * take() and finish() check.
 */
#include "findindex.h"

#include "iodevices.h"
#include "soundengine/vse_cuesheet.h"
#include "soundengine/vse_playlist.h"

#include <QDateTime>
#include <QFileInfo>
#include <QHash>
#include <QSet>
#include <QThread>
#include <QtDebug>

#include <QRegularExpression>

#include <algorithm>
#include <cstring>

namespace {

// Field separator inside a tag record: no typed word contains it, so no match spans two fields.
constexpr char kFieldSeparator = '\x1f';

// Returns true for an empty array too; any byte with the top bit set is UTF-8 beyond ASCII.
bool isAscii(const QByteArray& bytes)
{
    for (char c : bytes) {
        if (static_cast<unsigned char>(c) >= 0x80)
            return false;
    }
    return true;
}

char asciiLower(char c)
{
    // Only A to Z change, so UTF-8 lead and continuation bytes are compared untouched.
    return c >= 'A' && c <= 'Z' ? char(c + ('a' - 'A')) : c;
}

// Whether `text` (`size` bytes) holds `word` (lower-case ASCII), ASCII case ignored.
bool containsAsciiFolded(const char* text, size_t size, const QByteArray& word)
{
    // `word` must not be empty, since its first byte is read; query words never are, because
    // words() skips empty parts. Example: text "Hello World" and word "world" skip ahead to 'W' at
    // byte 6, then "orld" matches byte for byte after lowering.
    const size_t length = size_t(word.size());
    if (length > size)
        return false;
    const char first = word.at(0);
    const char firstUpper = first >= 'a' && first <= 'z' ? char(first - ('a' - 'A')) : first;
    // `end` is the last start that leaves room for the whole word; when size equals length only
    // `text` itself is tried.
    const char* end = text + size - length;
    for (const char* p = text; p <= end; ++p) {
        // The first byte is tested against both of its cases directly, which skips the lowering
        // loop at most positions.
        if (*p != first && *p != firstUpper)
            continue;
        size_t i = 1;
        while (i < length && asciiLower(p[i]) == word.at(int(i)))
            ++i;
        if (i == length)
            return true;
    }
    return false;
}

} // namespace

// ASCII text only needs lower-casing. Anything else is taken apart under NFKD so base letters and
// combining marks separate, the marks are dropped, letters with no decomposition are spelled out,
// and the rest is case folded. Example: "Øresund" gives "oresund" through the Ø case, and "é"
// decomposes into "e" plus U+0301, which is dropped.
QString FindText::fold(const QString& text)
{
    bool ascii = true;
    for (QChar c : text) {
        if (c.unicode() >= 0x80) {
            ascii = false;
            break;
        }
    }
    if (ascii)
        return text.toLower();
    // Compatibility decomposition also splits ligatures such as "ﬁ" into "fi".
    const QString decomposed = text.normalized(QString::NormalizationForm_KD);
    QString folded;
    folded.reserve(decomposed.size());
    for (QChar c : decomposed) {
        switch (c.category()) {
        case QChar::Mark_NonSpacing:
        case QChar::Mark_SpacingCombining:
        case QChar::Mark_Enclosing:
            continue;
        default:
            break;
        }
        switch (c.unicode()) {
        case 0x00DF: // ß
        case 0x1E9E:
            folded += QLatin1String("ss");
            break;
        case 0x00C6: // Æ
        case 0x00E6:
            folded += QLatin1String("ae");
            break;
        case 0x0152: // Œ
        case 0x0153:
            folded += QLatin1String("oe");
            break;
        case 0x00D8: // Ø
        case 0x00F8:
            folded += QLatin1Char('o');
            break;
        case 0x0141: // Ł
        case 0x0142:
            folded += QLatin1Char('l');
            break;
        case 0x0110: // Đ
        case 0x0111:
            folded += QLatin1Char('d');
            break;
        case 0x00DE: // Þ
        case 0x00FE:
            folded += QLatin1String("th");
            break;
        case 0x0131: // dotless i
            folded += QLatin1Char('i');
            break;
        default:
            folded += c.toCaseFolded();
            break;
        }
    }
    return folded;
}

QStringList FindText::words(const QString& query)
{
    // Folding comes before splitting, so the words are compared with text that store() and
    // setName() folded the same way.
    return fold(query).split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts);
}

void FindIndex::reset(int count)
{
    // A negative count gives an empty index. The text block is released too, and m_lastValid is
    // cleared so match() never narrows over entries from before the reset.
    m_entries.assign(size_t(qMax(0, count)), Entry());
    m_text.clear();
    m_text.shrink_to_fit();
    m_lastValid = false;
}

quint32 FindIndex::store(const QString& text)
{
    if (text.isEmpty())
        return kNone;
    // Record layout: the UTF-8 text and a NUL, then for non-ASCII text the folded UTF-8 and a NUL.
    // The offset returned is the plain text's start, so recordText() reads the plain copy and
    // recordHas() finds the folded one a byte past its end. The flags take the top two bits, so
    // offsets must stay below 0x40000000 to read back.
    const quint32 offset = quint32(m_text.size());
    const QByteArray bytes = text.toUtf8();
    m_text.insert(m_text.end(), bytes.begin(), bytes.end());
    m_text.push_back('\0');
    if (isAscii(bytes))
        return offset;
    // Only text that folding changes beyond ASCII case needs its folded copy.
    const QByteArray folded = FindText::fold(text).toUtf8();
    m_text.insert(m_text.end(), folded.begin(), folded.end());
    m_text.push_back('\0');
    return offset | kFolded;
}

void FindIndex::setName(int index, const QString& name)
{
    if (index < 0 || index >= count())
        return;
    // Only matched, never shown (the playlist has it): the folded text alone.
    const QByteArray folded = FindText::fold(name).toUtf8();
    quint32 record = kNone;
    if (!folded.isEmpty()) {
        // A name record holds only folded text, so recordHas() searches it with strstr directly,
        // with no ASCII case step. Each call appends a new record, and the entry points at the
        // newest.
        record = quint32(m_text.size()) | kNameRecord;
        m_text.insert(m_text.end(), folded.begin(), folded.end());
        m_text.push_back('\0');
    }
    m_entries[size_t(index)].name = record;
    // Any change to names or tags can create matches among entries match() has already scanned, so
    // the next query must not narrow over the last result.
    m_lastValid = false;
}

void FindIndex::setTags(int index, const FindTags& tags)
{
    if (index < 0 || index >= count())
        return;
    Entry& entry = m_entries[size_t(index)];
    QString text;
    // With at least one field set, the record is title, artist and album joined by
    // kFieldSeparator, with any separator inside a field made a space so that tags() always splits
    // it back into three. Example: title "Intro", no artist, album "Live" gives "Intro",
    // separator, separator, "Live".
    if (!tags.title.isEmpty() || !tags.artist.isEmpty() || !tags.album.isEmpty()) {
        const QChar separator = QLatin1Char(kFieldSeparator);
        auto plain = [](QString field) { return field.replace(QLatin1Char(kFieldSeparator), QLatin1Char(' ')); };
        text = plain(tags.title) + separator + plain(tags.artist) + separator + plain(tags.album);
    }
    // An entry without any text still counts as read: kNone - 1 marks it.
    entry.tags = text.isEmpty() ? kNone - 1 : store(text);
    // Seconds are kept as a float, about seven significant digits.
    entry.seconds = float(tags.seconds);
    m_lastValid = false;
}

bool FindIndex::hasTags(int index) const
{
    // Also true for kNone - 1, the mark for tags read but empty.
    return index >= 0 && index < count() && m_entries[size_t(index)].tags != kNone;
}

QString FindIndex::recordText(quint32 record) const
{
    // Both kNone and kNone - 1 read as empty. QString::fromUtf8 of a char pointer stops at the
    // first NUL, so only the plain copy comes back, never the folded one after it.
    if (record >= kNone - 1)
        return QString();
    return QString::fromUtf8(m_text.data() + (record & ~kFolded));
}

FindTags FindIndex::tags(int index) const
{
    FindTags tags;
    if (index < 0 || index >= count())
        return tags;
    const Entry& entry = m_entries[size_t(index)];
    // An empty record splits into one empty field, so all three texts come out empty, while
    // seconds keeps what setTags() stored, or -1 if it never ran.
    const QStringList fields = recordText(entry.tags).split(QLatin1Char(kFieldSeparator));
    tags.title = fields.value(0);
    tags.artist = fields.value(1);
    tags.album = fields.value(2);
    tags.seconds = double(entry.seconds);
    return tags;
}

bool FindIndex::recordHas(quint32 record, const QByteArray& word, bool asciiWord) const
{
    // Three cases by flag: a name record is folded text, searched with strstr; a record with
    // kFolded is searched in its folded copy; a plain ASCII record is searched ignoring ASCII
    // case, and only for ASCII words, since a word with other bytes cannot occur in ASCII text.
    // `word` must already be folded.
    if (record >= kNone - 1)
        return false;
    if (record & kNameRecord)
        return std::strstr(m_text.data() + (record & ~kNameRecord), word.constData()) != nullptr;
    const char* text = m_text.data() + (record & ~kFolded);
    const size_t size = std::strlen(text);
    if (record & kFolded) {
        const char* folded = text + size + 1;
        return std::strstr(folded, word.constData()) != nullptr;
    }
    // Plain ASCII: folding is only its case.
    return asciiWord && containsAsciiFolded(text, size, word);
}

bool FindIndex::matches(int index, const QList<QByteArray>& words, const QVector<bool>& ascii) const
{
    // `index` must be in range: match() passes only indexes below count(), or from m_lastMatches
    // over the same entries.
    const Entry& entry = m_entries[size_t(index)];
    for (int w = 0; w < words.size(); ++w) {
        // Each word may be found in the name or in the tags on its own, so "queen bohemian"
        // matches an entry with Queen as artist and Bohemian in its file name.
        if (!recordHas(entry.name, words.at(w), ascii.at(w)) && !recordHas(entry.tags, words.at(w), ascii.at(w)))
            return false;
    }
    return true;
}

QVector<int> FindIndex::match(const QString& query, int limit) const
{
    const QStringList words = FindText::words(query);
    if (words.isEmpty() || limit == 0)
        return {};
    QList<QByteArray> bytes;
    QVector<bool> ascii;
    for (const QString& word : words) {
        bytes << word.toUtf8();
        // Each word's ASCII flag is worked out once here rather than for every entry.
        ascii << isAscii(bytes.last());
    }
    // A narrower query (each earlier word inside one of the new ones) can only match fewer
    // entries: it looks at the last query's matches, then goes on where that scan stopped.
    bool narrower = m_lastValid && !m_lastWords.isEmpty();
    for (int i = 0; narrower && i < m_lastWords.size(); ++i) {
        narrower = std::any_of(words.cbegin(), words.cend(),
                               [&](const QString& word) { return word.contains(m_lastWords.at(i)); });
    }
    QVector<int> found;
    int next = 0;
    if (narrower) {
        // m_lastMatches is in playlist order and lies wholly below m_scannedTo, so appending the
        // rest of the scan keeps the result in order.
        for (int index : qAsConst(m_lastMatches)) {
            if (matches(index, bytes, ascii))
                found.append(index);
        }
        next = m_scannedTo;
    }
    // The scan stops once `limit` entries are found: a popup asks for a screenful at each key.
    for (; next < count() && (limit < 0 || found.size() < limit); ++next) {
        if (matches(next, bytes, ascii))
            found.append(next);
    }
    m_lastWords = words;
    // Saved before the cut below, so m_lastMatches holds every match below m_scannedTo even when a
    // smaller limit is asked for next; only the returned list is cut.
    m_lastMatches = found;
    m_scannedTo = next;
    m_lastValid = true;
    // found can exceed limit only in the narrowing branch, when the last query ran with a larger
    // limit.
    if (limit >= 0 && found.size() > limit)
        found.resize(limit);
    return found;
}

void FindIndex::squeeze()
{
    // shrink_to_fit is only a request; the standard lets the vector keep its capacity.
    m_text.shrink_to_fit();
}

size_t FindIndex::bytes() const
{
    // Capacities rather than sizes are counted, since reserved room is held in memory too; the
    // last query's containers count only by their sizeof.
    return sizeof(*this) + m_entries.capacity() * sizeof(Entry) + m_text.capacity();
}

// The tag cache file: one line per file, "path<TAB>size<TAB>mtime-ms<TAB>seconds<TAB>title<TAB>
// artist<TAB>album", tabs and line ends in the texts made spaces. A line that does not read so is
// passed over.
namespace {

// The largest cache file read, and the largest written.
constexpr qint64 kMaxCacheBytes = 256 * 1024 * 1024;
// Entries of other playlists are kept up to this many lines in all.
constexpr int kMaxCacheLines = 500000;
// Results go to the GUI thread in batches of this many entries.
constexpr int kBatch = 256;

struct CacheKey {
    qint64 size = -1;
    qint64 modified = 0;
};

struct CacheLine {
    CacheKey key;
    FindTags tags;
};

QString cacheField(QString text)
{
    // Tabs and line ends become spaces so that a field can neither split a line nor end it.
    return text.replace(QLatin1Char('\t'), QLatin1Char(' ')).replace(QLatin1Char('\n'), QLatin1Char(' ')).replace(QLatin1Char('\r'), QLatin1Char(' '));
}

QByteArray cacheLine(const QString& path, const CacheLine& line)
{
    // Seconds are written with nine significant digits, enough for a float to round-trip.
    return (cacheField(path) + QLatin1Char('\t') + QString::number(line.key.size) + QLatin1Char('\t')
            + QString::number(line.key.modified) + QLatin1Char('\t') + QString::number(line.tags.seconds, 'g', 9)
            + QLatin1Char('\t') + cacheField(line.tags.title) + QLatin1Char('\t')
            + cacheField(line.tags.artist) + QLatin1Char('\t') + cacheField(line.tags.album))
               .toUtf8()
           + '\n';
}

} // namespace

// One background read of one playlist's tags. It keeps its own copies of the cache path and the
// reader, so run() reads no finder members. Results reach the finder only through queued calls
// that carry m_generation, so they run on the finder's thread and are dropped there once stop()
// has moved the generation on.
class PlaylistFinder::Worker : public QThread
{
public:
    struct Job {
        int index;
        QString path;
        VSE_SourceKind kind;
    };

    Worker(PlaylistFinder* finder, quint64 generation, std::vector<Job> jobs)
        : m_finder(finder)
        , m_generation(generation)
        , m_jobs(std::move(jobs))
        , m_cachePath(finder->m_cachePath)
        , m_reader(finder->m_reader)
    {
    }

    // Set from the GUI thread by stop(); run() reads it between files and the cache reader reads
    // it between lines.
    std::atomic<bool> stopping{false};

protected:
    void run() override
    {
        // The whole cache file is loaded first, and tags read now are added to the same hash, so
        // the write-back holds both.
        QHash<QString, CacheLine> cache = readCache();
        std::vector<Result> batch;
        int opened = 0;
        int cached = 0;
        QSet<QString> seen;
        for (const Job& job : m_jobs) {
            // What was read so far is still kept below: a quit does not cost the next start it.
            if (stopping)
                break;
            const QFileInfo info(job.path);
            // Size and modification time to the millisecond form the key, so a file changed or
            // replaced since it was cached is read again.
            const CacheKey key{info.size(), info.lastModified().toMSecsSinceEpoch()};
            auto it = cache.find(job.path);
            if (it != cache.end() && it->key.size == key.size && it->key.modified == key.modified) {
                ++cached;
            } else if (info.isFile()) {
                const VSE_Engine::FileTags read = m_reader(job.path, job.kind);
                ++opened;
                CacheLine line{key, {read.title, read.artist, read.album, read.seconds}};
                it = cache.insert(job.path, line);
            } else {
                // Neither cached nor an existing file: no result is sent, and the path is not
                // marked as seen.
                continue;
            }
            // seen holds the paths of this playlist that now have tags; writeCache() puts them
            // first.
            seen.insert(job.path);
            batch.push_back({job.index, it->tags});
            if (int(batch.size()) >= kBatch)
                send(batch);
        }
        // With nothing opened the hash holds only what the file held, so no write is needed.
        if (opened > 0)
            writeCache(cache, seen);
        // After a stop, the last batch and finish() are not sent; stop() has raised the
        // generation, so take() and finish() would drop them anyway.
        if (stopping)
            return;
        send(batch);
        // finish() is queued behind every batch, so the finder has all the results before
        // tagsDone.
        QMetaObject::invokeMethod(m_finder, [finder = m_finder, generation = m_generation, opened, cached] {
            finder->finish(generation, opened, cached);
        }, Qt::QueuedConnection);
    }

private:
    void send(std::vector<Result>& batch)
    {
        if (batch.empty())
            return;
        // The batch is moved into the queued lambda; the assignment after it puts the moved-from
        // vector back into a known empty state for the next entries.
        QMetaObject::invokeMethod(m_finder, [finder = m_finder, generation = m_generation, results = std::move(batch)] {
            finder->take(generation, results);
        }, Qt::QueuedConnection);
        batch = {};
    }

    QHash<QString, CacheLine> readCache() const
    {
        QHash<QString, CacheLine> cache;
        QFileEx file;
        // When openForReading fails, the cache starts empty and every file is read.
        if (!DataFile::openForReading(file, m_cachePath, kMaxCacheBytes))
            return cache;
        LineIO::forEachLineBytes(file, [&](const char* bytes, int size) {
            const QList<QByteArray> fields = QByteArray::fromRawData(bytes, size).split('\t');
            // Lines without exactly seven fields, or past kMaxCacheLines, are passed over; a later
            // line for the same path replaces an earlier one. The callback returns false once
            // stopping is set.
            if (fields.size() != 7 || cache.size() >= kMaxCacheLines)
                return !stopping;
            bool sizeOk = false, modifiedOk = false, secondsOk = false;
            CacheLine line;
            line.key.size = fields.at(1).toLongLong(&sizeOk);
            line.key.modified = fields.at(2).toLongLong(&modifiedOk);
            line.tags.seconds = fields.at(3).toDouble(&secondsOk);
            if (!sizeOk || !modifiedOk || !secondsOk)
                return !stopping;
            line.tags.title = QString::fromUtf8(fields.at(4));
            line.tags.artist = QString::fromUtf8(fields.at(5));
            line.tags.album = QString::fromUtf8(fields.at(6));
            cache.insert(QString::fromUtf8(fields.at(0)), line);
            return !stopping;
        });
        return cache;
    }

    // This playlist's files first, then as many of the others as fit.
    void writeCache(const QHash<QString, CacheLine>& cache, const QSet<QString>& seen) const
    {
        QByteArray bytes;
        int lines = 0;
        // Only paths of this playlist that are in seen are written first, in playlist order, so
        // they come under the line cap before any other playlist's entries.
        for (const Job& job : m_jobs) {
            auto it = cache.constFind(job.path);
            if (it != cache.constEnd() && seen.contains(job.path) && lines < kMaxCacheLines) {
                bytes += cacheLine(job.path, *it);
                ++lines;
            }
        }
        // Other paths follow in QHash order, which is arbitrary, so which of them fit under
        // kMaxCacheLines depends on neither age nor use.
        for (auto it = cache.constBegin(); it != cache.constEnd() && lines < kMaxCacheLines; ++it) {
            if (!seen.contains(it.key())) {
                bytes += cacheLine(it.key(), *it);
                ++lines;
            }
        }
        // Text over the byte limit is not written at all, which leaves the old file as it was; a
        // failed write only logs a warning.
        if (bytes.size() <= kMaxCacheBytes && !DataFile::writeAtomically(m_cachePath, bytes, kMaxCacheBytes))
            qWarning().noquote() << "cannot write" << m_cachePath;
    }

    PlaylistFinder* m_finder;
    quint64 m_generation;
    std::vector<Job> m_jobs;
    QString m_cachePath;
    TagReader m_reader;
};

PlaylistFinder::PlaylistFinder(const QString& cachePath, TagReader reader, QObject* parent)
    : QObject(parent)
    , m_cachePath(cachePath)
    , m_reader(std::move(reader))
{
}

PlaylistFinder::~PlaylistFinder()
{
    // The worker thread has to be finished before it is destroyed, and stop() waits for it.
    stop();
}

void PlaylistFinder::stop()
{
    // Bumped first, so calls the worker has already queued find a generation that no longer
    // matches. wait() blocks the GUI thread until run() returns, including the file at hand and
    // the cache write.
    ++m_generation; // whatever the worker sent is stale now
    if (!m_worker)
        return;
    m_worker->stopping = true;
    m_worker->wait();
    m_worker.reset();
}

void PlaylistFinder::rebuild(const VSE_Playlist& playlist)
{
    stop();
    // Read after stop() has bumped it, so this worker's results match until the next stop.
    const quint64 generation = m_generation;
    const int count = playlist.count();
    // reset() empties every name and tag, so an entry whose item is null keeps neither.
    m_index.reset(count);
    std::vector<Worker::Job> jobs;
    for (int i = 0; i < count; ++i) {
        const VSE_PlaylistItem* item = playlist.item(i);
        if (!item)
            continue;
        const QString path = item->path();
        // An address is matched as a whole and never gets a tag job.
        if (item->kind == SourceUrl) {
            m_index.setName(i, path);
            continue;
        }
        // Local files are matched only by the part after the last '/', so folder names do not
        // match.
        m_index.setName(i, path.section(QLatin1Char('/'), -1));
        if (item->cueTrack) {
            const VSE_CueTrack* track = item->cueTrack;
            FindTags tags;
            tags.title = track->title;
            tags.artist = track->performer;
            tags.album = track->sheet ? track->sheet->title : QString();
            // A CUE track's tags come from its sheet and never go through the worker or the cache;
            // its length is end minus start, or -1 when end is not after start.
            tags.seconds = track->end > track->start ? track->end - track->start : -1;
            m_index.setTags(i, tags);
            continue;
        }
        jobs.push_back({i, path, item->kind});
    }
    // With nothing to read, no worker starts and tagsDone() is not emitted; only tagsAdded() tells
    // views that the names are in.
    if (jobs.empty() || !m_reader) {
        m_index.squeeze();
        emit tagsAdded();
        return;
    }
    m_worker = std::make_unique<Worker>(this, generation, std::move(jobs));
    // Never in the way of playback or of a key: the system runs it only when nothing else wants
    // the processor.
    m_worker->start(QThread::IdlePriority);
    // Emitted now so that views can match names before the first batch arrives.
    emit tagsAdded();
}

void PlaylistFinder::take(quint64 generation, const std::vector<Result>& results)
{
    // Results from a worker that has since been stopped are dropped.
    if (generation != m_generation)
        return;
    for (const Result& result : results)
        m_index.setTags(result.index, result.tags);
    emit tagsAdded();
}

void PlaylistFinder::finish(quint64 generation, int opened, int cached)
{
    if (generation != m_generation || !m_worker)
        return;
    // The wait is short, since run() posts this call as its last step, but the thread must have
    // returned before the unique_ptr destroys it.
    m_worker->wait();
    m_worker.reset();
    // The text block stops growing here, so its reserve is given back.
    m_index.squeeze();
    emit tagsDone(opened, cached);
}
