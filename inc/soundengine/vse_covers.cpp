#include "soundengine/vse_covers.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>
#include <QtDebug>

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

// Removes the oldest files of `folder` until it holds at most `bound` bytes, sparing `keep`.
void trim(const QString& folder, qint64 bound, const QString& keep)
{
    QFileInfoList files = QDir(folder).entryInfoList(QDir::Files, QDir::Time | QDir::Reversed);
    qint64 total = 0;
    for (const QFileInfo& file : qAsConst(files))
        total += file.size();
    for (const QFileInfo& file : qAsConst(files)) {
        if (total <= bound)
            break;
        if (file.fileName() == keep)
            continue;
        if (QFile::remove(file.filePath()))
            total -= file.size();
    }
}

} // namespace

QString store(const QByteArray& data, const QString& mime, const QString& folder, qint64 bound)
{
    const QString extension = imageExtension(data, mime);
    if (extension.isEmpty() || folder.isEmpty())
        return QString();
    const QString name = QString::fromLatin1(QCryptographicHash::hash(data, QCryptographicHash::Sha1).toHex())
                         + QLatin1Char('.') + extension;
    const QString path = QDir(folder).filePath(name);
    QFile existing(path);
    if (existing.exists() && existing.size() == data.size()) {
        // In use again: the newest as far as trimming goes.
        if (existing.open(QIODevice::ReadWrite))
            existing.setFileTime(QDateTime::currentDateTimeUtc(), QFileDevice::FileModificationTime);
        return path;
    }
    // The pictures tell what the user listens to: private like ~/.velmorplayer.
    const QFileDevice::Permissions ownerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
    QSaveFile file(path);
    if (!QDir().mkpath(folder)
        || !QFile::setPermissions(folder, ownerOnly | QFileDevice::ExeOwner) || !file.open(QIODevice::WriteOnly)
        || !file.setPermissions(ownerOnly) || file.write(data) != data.size() || !file.commit()) {
        qDebug().noquote() << "Cover picture not cached:" << path << file.errorString();
        return QString();
    }
    trim(folder, bound, name);
    return path;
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
