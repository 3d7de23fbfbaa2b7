#include "iodevices.h"

#include <QSaveFile>
#include <QSet>
#include <QSettings>
#include <QTemporaryFile>
#include <QtDebug>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace LineIO {

namespace {

// The first CR or LF from `from` on, or `end`. A loop of its own rather than find_if with a
// predicate function: that made a call per byte of every playlist read.
const char* findLineEnd(const char* from, const char* end)
{
    while (from != end && *from != '\n' && *from != '\r')
        ++from;
    return from;
}

// The bytes before the first NUL within `size`: what qstrnlen gives, searched by memchr instead of
// a byte at a time.
int textLength(const char* text, size_t size)
{
    const void* nul = size ? std::memchr(text, 0, size) : nullptr;
    return static_cast<int>(nul ? static_cast<const char*>(nul) - text : static_cast<ptrdiff_t>(size));
}

// The byte that makes a two-byte line end (CR LF or LF CR) with the line end `c`.
char partnerOf(char c)
{
    return c == '\n' ? '\r' : '\n';
}

} // namespace

QString readLineUtf8(QIODevice& device)
{
    // Looks ahead a block at a time, not a byte: a playlist of 100,000 entries is millions of bytes,
    // and a call per byte was half the time of reading it. A line that fits in the block (nearly
    // every line) is decoded straight from it.
    char block[512];
    QByteArray longLine;
    const char* line = block;
    int size = 0;
    for (;;) {
        const qint64 got = device.peek(block, sizeof block);
        if (got <= 0)
            break;
        const char* end = block + got;
        const char* lineEnd = findLineEnd(block, end);
        const int taken = int(lineEnd - block);
        if (lineEnd == end) {
            longLine.append(block, taken);
            device.skip(got);
            continue;
        }
        if (longLine.isEmpty()) {
            size = taken;
        } else {
            longLine.append(block, taken);
            line = longLine.constData();
            size = longLine.size();
        }
        // The other line-end byte right behind makes a two-byte line end (CR LF or LF CR). It is
        // looked for in the block when the block holds it: a call less per line.
        const char partner = partnerOf(*lineEnd);
        if (lineEnd + 1 < end) {
            device.skip(taken + (lineEnd[1] == partner ? 2 : 1));
        } else {
            char next;
            device.skip(taken + 1);
            if (device.peek(&next, 1) == 1 && next == partner)
                device.skip(1);
        }
        return QString::fromUtf8(line, textLength(line, size_t(size)));
    }
    // The data ended without a line end.
    return QString::fromUtf8(longLine.constData(), textLength(longLine.constData(), size_t(longLine.size())));
}

void forEachLineBytes(QIODevice& device, const std::function<bool(const char*, int)>& take)
{
    // Read a block at a time and not all at once: a buffer of the whole file costs a page fault
    // per page, more than the calls it saves, and a small one stays in the cache.
    constexpr int kBlock = 64 * 1024;
    QByteArray data;
    int from = 0;  // where the lines not yet handed out start in `data`
    for (;;) {
        data.remove(0, from);
        const int kept = data.size();
        data.resize(kept + kBlock);
        const qint64 got = device.read(data.data() + kept, kBlock);
        data.resize(kept + int(qMax<qint64>(got, 0)));
        const bool atEnd = got <= 0;
        const char* const begin = data.constData();
        const char* const end = begin + data.size();
        const char* at = begin;
        for (;;) {
            const char* const lineEnd = findLineEnd(at, end);
            // A line, or the second byte of its line end, may still be to come.
            if (!atEnd && (lineEnd == end || lineEnd + 1 == end))
                break;
            if (lineEnd == end) {
                if (at < end)
                    take(at, textLength(at, size_t(end - at)));
                return;
            }
            if (!take(at, textLength(at, size_t(lineEnd - at))))
                return;
            at = lineEnd + (lineEnd + 1 < end && lineEnd[1] == partnerOf(*lineEnd) ? 2 : 1);
        }
        from = int(at - begin);
    }
}

bool writeLineUtf8(QIODevice& device, const QString& line)
{
    // Appended in place: toUtf8 leaves room, where "+ '\n'" copied every line once more.
    QByteArray bytes = line.toUtf8();
    bytes.append('\n');
    return device.write(bytes) == bytes.size();
}

bool writeLinesUtf8(QIODevice& device, const QStringList& lines)
{
    for (const QString& line : lines) {
        if (!writeLineUtf8(device, line))
            return false;
    }
    return true;
}

} // namespace LineIO

bool QFileEx::openRegularForReading()
{
    // O_NONBLOCK only for the open itself; the type is checked on the descriptor, so nothing can be
    // swapped in between, and reads block as usual.
    const int fd = ::open(QFile::encodeName(fileName()).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat st {};
    int flags = -1;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || (flags = fcntl(fd, F_GETFL)) < 0
        || fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0 || !open(fd, QIODevice::ReadOnly, AutoCloseHandle)) {
        ::close(fd);
        return false;
    }
    return true;
}

namespace DataFile {

namespace {

// What is at a path, in words for the warning; empty for a regular file.
QString kindOf(mode_t mode)
{
    if (S_ISREG(mode))
        return QString();
    if (S_ISFIFO(mode))
        return QStringLiteral("a named pipe");
    if (S_ISDIR(mode))
        return QStringLiteral("a folder");
    if (S_ISCHR(mode) || S_ISBLK(mode))
        return QStringLiteral("a device");
    if (S_ISSOCK(mode))
        return QStringLiteral("a socket");
    if (S_ISLNK(mode))
        return QStringLiteral("a link to nothing");
    return QStringLiteral("no regular file");
}

// The fault of a file of this type and size, or empty when it may be used.
QString faultOf(const struct stat& info, qint64 maxBytes)
{
    const QString kind = kindOf(info.st_mode);
    if (!kind.isEmpty())
        return QStringLiteral("is %1, not a regular file").arg(kind);
    if (maxBytes >= 0 && info.st_size > maxBytes)
        return QStringLiteral("is larger than %1 bytes").arg(maxBytes);
    return QString();
}

// Once per path and fault: a save that is refused every few seconds says so once.
void warn(const QString& path, const QString& fault)
{
    static QSet<QString> told;
    const QString key = path + QLatin1Char('\n') + fault;
    if (told.contains(key))
        return;
    told.insert(key);
    qWarning().noquote() << path << fault + QStringLiteral("; the player neither reads it nor saves over it");
}

} // namespace

bool openForReading(QFileEx& file, const QString& path, qint64 maxBytes)
{
    file.close();
    file.setFileName(path);
    const QByteArray native = QFile::encodeName(path);
    const int fd = ::open(native.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        struct stat info {};
        if (errno != ENOENT)
            warn(path, QStringLiteral("cannot be opened (%1)").arg(QString::fromLocal8Bit(std::strerror(errno))));
        else if (::lstat(native.constData(), &info) == 0)
            warn(path, faultOf(info, maxBytes)); // a link to nothing
        return false;
    }
    struct stat info {};
    QString fault = fstat(fd, &info) == 0 ? faultOf(info, maxBytes) : QStringLiteral("cannot be examined");
    int flags = -1;
    if (fault.isEmpty()
        && ((flags = fcntl(fd, F_GETFL)) < 0 || fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0
            || !file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)))
        fault = QStringLiteral("cannot be read");
    if (!fault.isEmpty()) {
        ::close(fd);
        warn(path, fault);
        return false;
    }
    return true;
}

bool mayReplace(const QString& path, qint64 maxBytes)
{
    const QByteArray native = QFile::encodeName(path);
    struct stat info {};
    if (::lstat(native.constData(), &info) != 0)
        return errno == ENOENT;
    // A link is followed as a read follows it; one to nothing is left alone, as the save would
    // otherwise make a file wherever it points.
    if (S_ISLNK(info.st_mode) && ::stat(native.constData(), &info) != 0) {
        warn(path, faultOf(info, maxBytes));
        return false;
    }
    const QString fault = faultOf(info, maxBytes);
    if (fault.isEmpty())
        return true;
    warn(path, fault);
    return false;
}

bool openForWriting(QFileEx& file, const QString& path)
{
    file.close();
    file.setFileName(path);
    const QByteArray native = QFile::encodeName(path);
    const int fd = ::open(native.constData(), O_WRONLY | O_CREAT | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY,
                          0600);
    struct stat info {};
    if (fd < 0) {
        // ELOOP: a link; ENXIO: a named pipe nobody reads; EISDIR: a folder.
        if (::lstat(native.constData(), &info) == 0 && !S_ISREG(info.st_mode))
            warn(path, faultOf(info, -1));
        return false;
    }
    QString fault = fstat(fd, &info) == 0 ? faultOf(info, -1) : QStringLiteral("cannot be examined");
    int flags = -1;
    if (fault.isEmpty()
        && (ftruncate(fd, 0) != 0 || (flags = fcntl(fd, F_GETFL)) < 0 || fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0
            || !file.open(fd, QIODevice::WriteOnly, QFileDevice::AutoCloseHandle)))
        fault = QStringLiteral("cannot be written");
    if (!fault.isEmpty()) {
        ::close(fd);
        warn(path, fault);
        return false;
    }
    return true;
}

bool commitWhole(QSaveFile& file)
{
    if (!file.flush()) {
        file.cancelWriting();
        file.commit(); // closes; the old file stays
        return false;
    }
    return file.commit();
}

IniSnapshot::IniSnapshot(const QString& path)
    : m_copy(std::make_unique<QTemporaryFile>())
{
    QFileEx file;
    QByteArray bytes;
    if (openForReading(file, path, kMaxIniBytes))
        bytes = file.read(kMaxIniBytes + 1);
    // An empty copy when the file cannot be used: its keys read as absent.
    if (!m_copy->open() || m_copy->write(bytes) != bytes.size() || !m_copy->flush())
        qWarning().noquote() << "cannot copy" << path << "to read it:" << m_copy->errorString();
    m_settings = std::make_unique<QSettings>(m_copy->fileName(), QSettings::IniFormat);
}

IniSnapshot::~IniSnapshot() = default;

bool writeAtomically(const QString& path, const QByteArray& bytes, qint64 maxBytes)
{
    if (!mayReplace(path, maxBytes))
        return false;
    QSaveFile file(path);
    // The scratch file QSaveFile writes takes the old file's mode, or the umask's: make it 0600
    // before anything is in it.
    if (!file.open(QIODevice::WriteOnly))
        return false;
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    if (file.write(bytes) != bytes.size()) {
        file.cancelWriting();
        return false;
    }
    return commitWhole(file);
}

} // namespace DataFile
