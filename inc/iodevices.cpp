#include "iodevices.h"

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
