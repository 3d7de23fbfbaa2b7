#include "iodevices.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace LineIO {

QString readLineUtf8(QIODevice& device)
{
    QByteArray bytes;
    char byte;
    while (device.getChar(&byte)) {
        if (byte == '\n' || byte == '\r') {
            // The other line-end byte right behind makes a two-byte line end (CR LF or LF CR).
            const char partner = byte == '\n' ? '\r' : '\n';
            char next;
            if (device.peek(&next, 1) == 1 && next == partner)
                device.getChar(&next);
            break;
        }
        bytes.append(byte);
    }
    // Decoding stops at the first NUL, as for a zero-terminated string.
    return QString::fromUtf8(bytes.constData(), static_cast<int>(qstrnlen(bytes.constData(), bytes.size())));
}

bool writeLineUtf8(QIODevice& device, const QString& line)
{
    const QByteArray bytes = line.toUtf8() + '\n';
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
