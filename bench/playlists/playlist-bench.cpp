// Driver of bench/playlists/playlist-bench.sh: times one playlist operation in this process and
// prints one line of key=value pairs (wall and CPU seconds, entries, resident bytes per entry).
//   playlist-bench add PATH            addPath of a folder or playlist file
//   playlist-bench add-save PATH OUT   addPath, then save to OUT as M3U
//   playlist-bench read PATH           readPlaylistFile only (no entries made)
#include "soundengine/vse_playlist.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTextStream>

#include <ctime>
#include <unistd.h>

namespace {

qint64 residentBytes()
{
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> fields = statm.readAll().split(' ');
    return fields.size() > 1 ? fields.at(1).toLongLong() * sysconf(_SC_PAGESIZE) : 0;
}

double cpuSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return now.tv_sec + now.tv_nsec / 1e9;
}

struct Timing
{
    QElapsedTimer wall;
    double cpuStart = cpuSeconds();
    Timing() { wall.start(); }
    QString text() const
    {
        return QStringLiteral("wall=%1 cpu=%2")
            .arg(wall.nsecsElapsed() / 1e9, 0, 'f', 4)
            .arg(cpuSeconds() - cpuStart, 0, 'f', 4);
    }
};

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    QTextStream out(stdout);
    if (args.size() < 2) {
        QTextStream(stderr) << "usage: playlist-bench add|add-save|read PATH [OUT]\n";
        return 2;
    }
    const QString& mode = args.at(0);
    const QString& path = args.at(1);

    if (mode == QLatin1String("read")) {
        QStringList entries;
        const Timing timing;
        const bool ok = VSE_Playlist::readPlaylistFile(path, entries);
        out << "read " << timing.text() << " entries=" << entries.size() << '\n';
        return ok ? 0 : 1;
    }

    VSE_Playlist playlist(nullptr);
    const qint64 residentBefore = residentBytes();
    const Timing timing;
    const int added = playlist.addPath(path);
    out << "add " << timing.text() << " entries=" << added << " bytes_per_entry="
        << (added > 0 ? (residentBytes() - residentBefore) / added : 0) << '\n';
    if (mode == QLatin1String("add-save") && args.size() > 2) {
        const Timing saving;
        const bool saved = playlist.save(args.at(2), FormatM3U);
        out << "save " << saving.text() << " ok=" << saved << '\n';
        return saved ? 0 : 1;
    }
    return added > 0 ? 0 : 1;
}
