// UTF-8 line input and output on Qt devices, so that playlist readers and writers, the debug log and
// the internet-stream code treat a local file and a downloaded buffer alike.
//
// Lines are read up to LF, CR, CR LF or LF CR (the line end is dropped) and written with one LF and no
// byte-order mark. Reading decodes up to the first NUL byte of a line (the rest of that line is
// consumed and lost) and decodes invalid UTF-8 as QString::fromUtf8 does. At the end of the data a read
// answers an empty string, exactly as for an empty line: callers test atEnd() before each read.
// Nothing here reports errors: writes answer false when the device took fewer bytes than asked.
#pragma once

#include <QBuffer>
#include <QFile>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

class QSettings;
class QTemporaryFile;

namespace LineIO {
QString readLineUtf8(QIODevice& device);
// The rest of `device` as lines, as readLineUtf8 would read them one by one but as their bytes (cut
// at a NUL, the line end left out), to `take` until it answers false. A read per block instead of a
// few calls per line, for long files; the block around a refused line is consumed too.
void forEachLineBytes(QIODevice& device, const std::function<bool(const char* line, int size)>& take);
bool writeLineUtf8(QIODevice& device, const QString& line);
// Stops at the first line that fails; true for an empty list.
bool writeLinesUtf8(QIODevice& device, const QStringList& lines);
} // namespace LineIO

// Mix-in giving a device class the line operations as members. Readers and writers that accept any
// device take a QIODevice& and call the LineIO functions, which these members forward to.
template <class Device>
class QIODeviceHelper
{
public:
    QString readLineUtf8() { return LineIO::readLineUtf8(device()); }
    bool writeLineUtf8(const QString& line) { return LineIO::writeLineUtf8(device(), line); }
    bool writeLinesUtf8(const QStringList& lines) { return LineIO::writeLinesUtf8(device(), lines); }

private:
    QIODevice& device() { return static_cast<Device&>(*this); }
};

// A file with line I/O. Constructed without a name: setFileName() and open() follow.
class QFileEx : public QFile, public QIODeviceHelper<QFileEx>
{
public:
    QFileEx() = default;

    // Opens fileName() read-only if it is a regular file; false, and closed, for anything else or
    // when it cannot be opened. A path the user named may be a FIFO, which a plain open() would
    // wait on until a writer came: this never waits.
    bool openRegularForReading();
};

// A memory buffer with line I/O, starting empty and without a parent.
class QSaveFile;

class QBufferEx : public QBuffer, public QIODeviceHelper<QBufferEx>
{
public:
    QBufferEx() = default;
};

// The files the player keeps in its data folder (state, saved playlist, slots, settings, the debug
// log) are read and replaced only while they are what the player would have put there: a regular
// file (a link to one is followed) of at most a given size. A named pipe, a device, a folder or an
// oversized file in their place is told in one warning per path and fault, and is treated as absent:
// it is never opened in a way that could wait, never read whole, and never saved over.
namespace DataFile {

// state.ini and settings.ini are a few hundred bytes; anything near this is not ours.
constexpr qint64 kMaxIniBytes = 1024 * 1024;

// Opens `path` read-only into `file`. False when it is absent (silently) or refused (the warning).
// The open itself cannot wait: O_NONBLOCK, and the type and size are checked on the descriptor.
bool openForReading(QFileEx& file, const QString& path, qint64 maxBytes);

// Whether a save may put a new file at `path`: true when nothing is there, or a regular file of at
// most `maxBytes`; otherwise false, with the warning.
bool mayReplace(const QString& path, qint64 maxBytes);

// Opens `path` for writing, creating it (mode 0600) or truncating it, without waiting on a named
// pipe and without writing through a link; false, with the warning, for anything but a regular file.
bool openForWriting(QFileEx& file, const QString& path);

// Commits what was written to `file` only when all of it reached the disk. Qt 5's commit() does
// not look at how its closing flush went: on a full disk it would put a torn file in the old one's
// place. Otherwise the writing is cancelled and the old file stays; false.
bool commitWhole(QSaveFile& file);
// Replaces `path` with `bytes` in one rename, the new file private (0600) from its first byte, when
// mayReplace allows it; false when it does not or the write failed (the old file then stays). Any
// thread.
bool writeAtomically(const QString& path, const QByteArray& bytes, qint64 maxBytes);

// The INI file at `path` (at most kMaxIniBytes) as QSettings sees it, read from a private copy so
// that QSettings never opens the file itself. Empty settings when it is absent or refused.
class IniSnapshot
{
public:
    explicit IniSnapshot(const QString& path);
    ~IniSnapshot();
    IniSnapshot(const IniSnapshot&) = delete;
    IniSnapshot& operator=(const IniSnapshot&) = delete;

    QSettings& settings() { return *m_settings; }

private:
    std::unique_ptr<QTemporaryFile> m_copy;
    std::unique_ptr<QSettings> m_settings;
};

} // namespace DataFile
