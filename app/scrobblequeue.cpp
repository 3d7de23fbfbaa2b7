/*
 * Keeps the listens a service has not accepted in memory and mirrors them into a file with one
 * compact JSON object per line. load() fills the list once. append() and removeHead() change the
 * list on the GUI thread and call save(), which serializes the whole list and hands the bytes to a
 * one-thread pool for DataFile::writeAtomically. The result comes back as a queued call, where
 * onWritten() either writes again for changes made meanwhile or emits saved(). The shared m_alive
 * flag drops results that arrive after the queue is gone.
 */
#include "scrobblequeue.h"

#include "iodevices.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QThreadPool>
#include <QtDebug>

#include <sys/stat.h>

namespace {

// The file's names for a listen's fields; short enough to keep a full queue small.
const QString kArtist = QStringLiteral("artist");
const QString kTitle = QStringLiteral("title");
const QString kAlbum = QStringLiteral("album");
const QString kAlbumArtist = QStringLiteral("albumArtist");
const QString kRecording = QStringLiteral("recording");
const QString kTrackNumber = QStringLiteral("trackNumber");
const QString kLength = QStringLiteral("length");
const QString kRadio = QStringLiteral("radio");
const QString kStartedAt = QStringLiteral("startedAt");

} // namespace

ListenQueue::ListenQueue(const QString& path, const QString& label, QObject* parent)
    : QObject(parent)
    , m_path(path)
    , m_label(label)
    , m_pool(new QThreadPool)
    , m_alive(std::make_shared<std::atomic<bool>>(true))
{
    // One writer: the files are written in the order they were asked for.
    m_pool->setMaxThreadCount(1);
}

// Clearing the flag first makes any result still queued for the event loop skip onWritten(). The
// pool is deleted only when its thread finished within the second; otherwise it is left allocated
// under the running task.
ListenQueue::~ListenQueue()
{
    *m_alive = false;
    if (m_pool->waitForDone(1000)) {
        delete m_pool;
    } else {
        // A disk that hangs keeps its thread; the program ends without waiting for it.
        qWarning().noquote() << m_label << "listen queue: the write under way is left behind";
    }
}

// Artist, title and start are always written, the rest only when set, so fromJson's defaults
// restore them (no length reads as -1, no track number as 0). QJsonObject sorts its keys, so a
// track with nothing else gives {"artist":"A","startedAt":1234,"title":"T"}.
QByteArray ListenQueue::toJson(const Listen& listen)
{
    const ListenTrack& track = listen.track;
    QJsonObject object{{kArtist, track.artist}, {kTitle, track.title}, {kStartedAt, listen.startedAt}};
    if (!track.album.isEmpty())
        object.insert(kAlbum, track.album);
    if (!track.albumArtist.isEmpty())
        object.insert(kAlbumArtist, track.albumArtist);
    if (!track.recordingId.isEmpty())
        object.insert(kRecording, track.recordingId);
    if (track.trackNumber > 0)
        object.insert(kTrackNumber, track.trackNumber);
    if (track.length > 0)
        object.insert(kLength, track.length);
    if (track.radio)
        object.insert(kRadio, true);
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

// Missing or mistyped fields fall back to defaults rather than failing; the line is a listen only
// when the track's isComplete() holds and startedAt is positive. *listen is written only on
// success.
bool ListenQueue::fromJson(const QByteArray& line, Listen* listen)
{
    const QJsonDocument document = QJsonDocument::fromJson(line);
    if (!document.isObject())
        return false;
    const QJsonObject object = document.object();
    Listen read;
    read.track.artist = object.value(kArtist).toString();
    read.track.title = object.value(kTitle).toString();
    read.track.album = object.value(kAlbum).toString();
    read.track.albumArtist = object.value(kAlbumArtist).toString();
    read.track.recordingId = object.value(kRecording).toString();
    read.track.trackNumber = object.value(kTrackNumber).toInt();
    read.track.length = object.value(kLength).toDouble(-1);
    read.track.radio = object.value(kRadio).toBool();
    read.startedAt = qint64(object.value(kStartedAt).toDouble());
    if (!read.track.isComplete() || read.startedAt <= 0)
        return false;
    *listen = read;
    return true;
}

// When the file cannot be opened the list stays empty and no signal is sent. Empty lines are
// skipped without counting as bad. Over kMaxListens the first lines go, e.g. 1003 valid lines keep
// the last 1000; no save follows, so the file keeps them until the next change.
void ListenQueue::load()
{
    QFileEx file;
    if (!DataFile::openForReading(file, m_path, kMaxFileBytes))
        return;
    int bad = 0;
    LineIO::forEachLineBytes(file, [this, &bad](const char* line, int size) {
        Listen listen;
        if (size == 0)
            return true;
        if (fromJson(QByteArray(line, size), &listen))
            m_listens.append(listen);
        else
            ++bad;
        return true;
    });
    if (bad)
        qWarning().noquote() << m_label << "listen queue:" << bad << "lines that are no listen passed over in"
                             << m_path;
    while (m_listens.size() > kMaxListens)
        m_listens.removeFirst();
    if (!m_listens.isEmpty())
        qDebug().noquote() << m_label << "listen queue:" << m_listens.size() << "listens not sent yet";
    emit sizeChanged(m_listens.size());
}

// The first inFlight listens are in a request whose answer removes them by count from the head, so
// the dropped one comes after them: 1000 listens with 50 in flight lose index 50. qBound keeps the
// index inside the list, so with every listen in flight the last one goes.
void ListenQueue::append(const Listen& listen, int inFlight)
{
    if (m_listens.size() >= kMaxListens) {
        const int oldest = qBound(0, inFlight, m_listens.size() - 1);
        const Listen dropped = m_listens.takeAt(oldest);
        qWarning().noquote() << m_label << "listen queue is full: the oldest listen is dropped:"
                             << dropped.track.artist + QStringLiteral(" - ") + dropped.track.title;
    }
    m_listens.append(listen);
    emit sizeChanged(m_listens.size());
    save();
}

void ListenQueue::removeHead(int count)
{
    count = qMin(count, m_listens.size());
    if (count <= 0)
        return;
    m_listens.erase(m_listens.begin(), m_listens.begin() + count);
    emit sizeChanged(m_listens.size());
    save();
}

// Runs the event loop in slices of at most 20 ms so queued onWritten() calls, and any follow-up
// write, can arrive.
bool ListenQueue::waitForSaved(int msecs)
{
    QElapsedTimer timer;
    timer.start();
    while (!isSaved() && timer.elapsed() < msecs)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return isSaved();
}

void ListenQueue::save()
{
    // While a write runs, the newest content follows it in one more write.
    m_dirty = true;
    if (!m_writing)
        startWrite();
}

// The bytes are built here so the writer thread never reads m_listens; clearing m_dirty before the
// write lets a change made during it set the flag again and cause one more write.
void ListenQueue::startWrite()
{
    QByteArray bytes;
    for (const Listen& listen : qAsConst(m_listens))
        bytes += toJson(listen) + '\n';
    m_dirty = false;
    m_writing = true;
    const QString path = m_path;
    const auto alive = m_alive;
    QObject* context = QCoreApplication::instance();
    m_pool->start([this, path, bytes, alive, context] {
        const bool ok = DataFile::writeAtomically(path, bytes, ListenQueue::kMaxFileBytes * 2);
        QMetaObject::invokeMethod(context, [this, ok, alive] {
            if (*alive)
                onWritten(ok);
        }, Qt::QueuedConnection);
    });
}

// A failure is logged once per run of failures and the next success logs the recovery. A failed
// write still ends the write, so isSaved() turns true and saved() is emitted unless newer content
// is pending, which is written first.
void ListenQueue::onWritten(bool ok)
{
    m_writing = false;
    if (!ok && !m_failed)
        qWarning().noquote() << m_label << "listen queue: cannot write" << m_path
                             << "(the listens stay in memory and the file keeps the last ones written)";
    else if (ok && m_failed)
        qDebug().noquote() << m_label << "listen queue written again";
    m_failed = !ok;
    if (m_dirty) {
        startWrite();
        return;
    }
    emit saved();
}
