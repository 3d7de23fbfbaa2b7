#include "soundengine/vse_covers.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QMutex>
#include <QSet>
#include <QStandardPaths>
#include <QtDebug>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace VSE_Covers {

QString defaultCacheFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation)
           + QStringLiteral("/velmorplayer/covers");
}

QString imageExtension(const QByteArray& data, const QString& mime)
{
    if (data.startsWith("\xFF\xD8\xFF"))
        return QStringLiteral("jpg");
    if (data.startsWith("\x89PNG\r\n\x1A\n"))
        return QStringLiteral("png");
    if (data.startsWith("GIF87a") || data.startsWith("GIF89a"))
        return QStringLiteral("gif");
    if (data.startsWith("RIFF") && data.mid(8, 4) == "WEBP")
        return QStringLiteral("webp");
    if (data.startsWith("BM"))
        return QStringLiteral("bmp");
    // Magic first: files declare the wrong type often enough ("image/jpg" on a PNG).
    static const struct {
        const char* mime;
        const char* extension;
    } kTypes[] = {{"image/jpeg", "jpg"}, {"image/jpg", "jpg"}, {"image/png", "png"},
                  {"image/gif", "gif"},  {"image/webp", "webp"}, {"image/bmp", "bmp"}};
    for (const auto& type : kTypes) {
        if (mime.compare(QLatin1String(type.mime), Qt::CaseInsensitive) == 0)
            return QLatin1String(type.extension);
    }
    return QString();
}

namespace {

// The cache's own names: the SHA-1 of the picture in hex and one of the extensions above, and the
// same with ".part" while one is being written. Nothing else in the folder is the cache's to touch.
bool isCacheName(const QByteArray& name)
{
    QByteArray base = name;
    if (base.endsWith(".part"))
        base.chop(5);
    const int dot = base.indexOf('.');
    if (dot != 40)
        return false;
    for (int i = 0; i < 40; ++i) {
        const char c = base.at(i);
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')))
            return false;
    }
    const QByteArray extension = base.mid(41);
    for (const char* known : {"jpg", "png", "gif", "webp", "bmp"}) {
        if (extension == known)
            return true;
    }
    return false;
}

// A descriptor of `folder` when it is a real folder of this user (made with mode 0700 when it was
// not there), else -1 with one log line per folder and run: a link or another's folder in its place
// would make the player write into, and trim, a folder that is not its cache.
int openCacheFolder(const QString& folder)
{
    static QMutex lock;
    static QSet<QString> refused;
    const QMutexLocker locker(&lock);
    if (refused.contains(folder))
        return -1;
    const QByteArray native = QFile::encodeName(folder);
    // Only the last step is made with the private mode; the folders above are the usual ones.
    if (!QDir().mkpath(QFileInfo(folder).path()) || (::mkdir(native.constData(), 0700) != 0 && errno != EEXIST)) {
        qDebug().noquote() << "Cover picture not cached: cannot make" << folder;
        return -1;
    }
    const int fd = ::open(native.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    struct stat info {};
    if (fd >= 0 && ::fstat(fd, &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == ::geteuid())
        return fd;
    if (fd >= 0)
        ::close(fd);
    refused.insert(folder);
    qWarning().noquote() << "The cover cache" << folder
                         << "is no folder of this user's own (a link, a file or another's folder);"
                            " no covers are cached in this run";
    return -1;
}

struct CacheFile {
    QByteArray name;
    qint64 size;
    struct timespec modified;
};

// Removes the oldest pictures of the cache until its pictures take at most `bound` bytes, sparing
// `keep`. Only the cache's own names count and go; a link under such a name is removed at once.
void trim(int folderFd, qint64 bound, const QByteArray& keep)
{
    const int listFd = ::dup(folderFd);
    DIR* const dir = listFd >= 0 ? ::fdopendir(listFd) : nullptr;
    if (!dir) {
        if (listFd >= 0)
            ::close(listFd);
        return;
    }
    std::vector<CacheFile> files;
    qint64 total = 0;
    while (const struct dirent* entry = ::readdir(dir)) {
        const QByteArray name(entry->d_name);
        struct stat info {};
        if (!isCacheName(name) || ::fstatat(folderFd, entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0)
            continue;
        if (S_ISLNK(info.st_mode)) {
            ::unlinkat(folderFd, entry->d_name, 0);
            continue;
        }
        if (!S_ISREG(info.st_mode))
            continue;
        files.push_back({name, qint64(info.st_size), info.st_mtim});
        total += info.st_size;
    }
    ::closedir(dir);
    std::sort(files.begin(), files.end(), [](const CacheFile& a, const CacheFile& b) {
        return a.modified.tv_sec != b.modified.tv_sec ? a.modified.tv_sec < b.modified.tv_sec
                                                      : a.modified.tv_nsec < b.modified.tv_nsec;
    });
    for (const CacheFile& file : files) {
        if (total <= bound)
            break;
        if (file.name == keep)
            continue;
        if (::unlinkat(folderFd, file.name.constData(), 0) == 0)
            total -= file.size;
    }
}

// Writes `data` as `name` in the folder: into "<name>.part", made afresh (never through a link or
// into a file that was there), then renamed over `name`, which replaces a link rather than
// following it.
bool writePicture(int folderFd, const QByteArray& name, const QByteArray& data)
{
    const QByteArray part = name + ".part";
    ::unlinkat(folderFd, part.constData(), 0);
    const int fd = ::openat(folderFd, part.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    qint64 written = 0;
    while (written < data.size()) {
        const ssize_t count = ::write(fd, data.constData() + written, size_t(data.size() - written));
        if (count < 0 && errno == EINTR)
            continue;
        if (count <= 0)
            break;
        written += count;
    }
    const bool whole = written == data.size() && ::fsync(fd) == 0;
    if (::close(fd) == 0 && whole && ::renameat(folderFd, part.constData(), folderFd, name.constData()) == 0)
        return true;
    ::unlinkat(folderFd, part.constData(), 0);
    return false;
}

} // namespace

QString store(const QByteArray& data, const QString& mime, const QString& folder, qint64 bound)
{
    const QString extension = imageExtension(data, mime);
    if (extension.isEmpty() || folder.isEmpty())
        return QString();
    const QByteArray name = QCryptographicHash::hash(data, QCryptographicHash::Sha1).toHex() + '.'
                            + extension.toLatin1();
    const QString path = QDir(folder).filePath(QString::fromLatin1(name));
    const int folderFd = openCacheFolder(folder);
    if (folderFd < 0)
        return QString();
    struct stat info {};
    bool stored = false;
    if (::fstatat(folderFd, name.constData(), &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(info.st_mode)
        && info.st_size == data.size()) {
        // In use again: the newest as far as trimming goes. Its time is set by name, not by opening it.
        stored = ::utimensat(folderFd, name.constData(), nullptr, AT_SYMLINK_NOFOLLOW) == 0;
    } else {
        // The pictures tell what the user listens to: private like ~/.velmorplayer (the mode is set
        // where the file is made). A link under the name is replaced, its target left alone.
        stored = writePicture(folderFd, name, data);
        if (!stored)
            qDebug().noquote() << "Cover picture not cached:" << path << std::strerror(errno);
    }
    if (stored)
        trim(folderFd, bound, name);
    ::close(folderFd);
    return stored ? path : QString();
}

QString besideFile(const QString& audioPath)
{
    const QFileInfo audio(audioPath);
    if (audioPath.isEmpty() || !audio.dir().exists())
        return QString();
    const QStringList images = audio.dir().entryList(QDir::Files | QDir::Readable, QDir::Name);
    for (const char* base : {"cover", "folder", "front"}) {
        for (const char* extension : {"jpg", "jpeg", "png", "webp"}) {
            const QString wanted = QLatin1String(base) + QLatin1Char('.') + QLatin1String(extension);
            for (const QString& image : images) {
                if (image.compare(wanted, Qt::CaseInsensitive) == 0)
                    return audio.dir().filePath(image);
            }
        }
    }
    return QString();
}

} // namespace VSE_Covers
