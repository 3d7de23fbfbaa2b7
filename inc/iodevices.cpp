#include "iodevices.h"

#include <algorithm>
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
