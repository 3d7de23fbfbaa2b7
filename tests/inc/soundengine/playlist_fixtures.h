// Helpers of the playlist tests: an error recorder and files made in a temporary folder.
#pragma once

#include "soundengine/vse_engine.h"
#include "soundengine/vse_object.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QList>
#include <QString>

#include <chrono>
#include <future>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

// Records every error report of one object; the data string is copied while it is delivered.
struct ErrorLog
{
    struct Report
    {
        QString file;
        int code = 0;
        bool hasData = false;
        QString data;
    };

    explicit ErrorLog(VSE_Object* reporter)
    {
        // A report without detail passes a null string; an empty path is detail all the same.
        QObject::connect(
            reporter, &VSE_Object::onError,
            [this](const QObject*, const char* file, int, int code, const QString& detail) {
                reports.append({QString::fromUtf8(file), code, !detail.isNull(), detail});
            });
    }

    QList<int> codes() const
    {
        QList<int> list;
        for (const Report& report : reports)
            list << report.code;
        return list;
    }

    QList<Report> reports;
};

// Classifies as an engine with the FLAC plugin loaded does: .flac plays through the plugin, the
// rest as built in.
inline VSE_SourceKind kindWithFlacPlugin(const QString& address)
{
    if (address.endsWith(QLatin1String(".flac"), Qt::CaseInsensitive))
        return SourcePlugin;
    return VSE_Engine::builtInSourceKind(address);
}

// Writes `bytes` to `path`, making the folders on the way. False when that fails.
inline bool makeFile(const QString& path, const QByteArray& bytes = QByteArray())
{
    if (!QDir().mkpath(QFileInfo(path).absolutePath()))
        return false;
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// A named pipe that nobody writes to: a plain open() of it waits for a writer for good. While the
// guard lives, a watcher releases such a wait after 20 s by opening the pipe for writing, so a
// regression fails its test (the reader then sees an empty file) instead of hanging the suite.
class FifoGuard
{
public:
    explicit FifoGuard(const QString& path) : m_path(QFile::encodeName(path))
    {
        m_made = QDir().mkpath(QFileInfo(path).absolutePath()) && mkfifo(m_path.constData(), 0600) == 0;
        m_watcher = std::async(std::launch::async, [this, done = m_done.get_future()] {
            if (done.wait_for(std::chrono::seconds(20)) == std::future_status::ready)
                return false;
            // Opening for writing without waiting fails unless a reader has the pipe open: then
            // the 20 s only found a slow machine, not an open that waits.
            const int writer = ::open(m_path.constData(), O_WRONLY | O_NONBLOCK);
            if (writer < 0)
                return false;
            ::close(writer);
            return true;
        });
    }
    ~FifoGuard() { finish(); }
    FifoGuard(const FifoGuard&) = delete;
    FifoGuard& operator=(const FifoGuard&) = delete;

    bool made() const { return m_made; }
    // Ends the watch; true when something was still waiting on the pipe after 20 s.
    bool finish()
    {
        if (!m_watcher.valid())
            return m_released;
        m_done.set_value();
        m_released = m_watcher.get();
        return m_released;
    }

private:
    QByteArray m_path;
    bool m_made = false;
    bool m_released = false;
    std::promise<void> m_done;
    std::future<bool> m_watcher;
};
