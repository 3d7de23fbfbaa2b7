// A real program on the channel, started many times at once by tst_instancechannel:
//   channelprobe start LOCKFOLDER EXPECTED ARG...
//       prints "ready" and waits for a line on its input, so that many probes can be let go at the
//       same moment; then hands ARG... to a running player like the player's start does; when nobody
//       answers it becomes
//       the player, prints "server", then prints each message it receives as one line (arguments
//       joined by "|") and ends after EXPECTED messages (exit 0) or after a long safety pause (exit 4).
//       A start that handed over prints "handed over".
//   channelprobe hold LOCKFOLDER
//       takes the lock as a start that finds no player, prints "holding" and waits to be killed.
//   channelprobe flood SOCKETPATH
//       connects and writes the message header, then 'x' without end until the other side cuts it off, then prints the bytes
//       the system took.
#include "platform/instancechannel.h"

#include <QCoreApplication>
#include <QFile>
#include <QThread>
#include <QTimer>

#include <cstdio>
#include <cstring>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

void printLine(const QString& line)
{
    std::printf("%s\n", line.toUtf8().constData());
    std::fflush(stdout);
}

int flood(const QByteArray& path)
{
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.constData(), sizeof address.sun_path - 1);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    if (fd < 0 || ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
        return 1;
    const QByteArray header = ChannelMessageReader::header();
    if (::send(fd, header.constData(), size_t(header.size()), MSG_NOSIGNAL) != header.size())
        return 1;
    char chunk[64 * 1024];
    std::memset(chunk, 'x', sizeof chunk);
    long long total = 0;
    for (;;) {
        const ssize_t written = ::send(fd, chunk, sizeof chunk, MSG_NOSIGNAL);
        if (written <= 0)
            break;
        total += written;
    }
    ::close(fd);
    std::printf("%lld\n", total);
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments().mid(1);
    if (args.size() == 2 && args[0] == QLatin1String("flood"))
        return flood(QFile::encodeName(args[1]));
    if (args.size() == 2 && args[0] == QLatin1String("hold")) {
        // Not destroyed: killing the process is the point.
        auto* channel = new InstanceChannel(QStringLiteral("velmorplayer"), args[1]);
        if (channel->handOver({}, 20000) != InstanceChannel::NoPlayer)
            return 1;
        printLine(QStringLiteral("holding"));
        return app.exec();
    }
    if (args.size() < 3 || args[0] != QLatin1String("start"))
        return 64;
    const QString lockFolder = args[1];
    const int expected = args[2].toInt();
    args = args.mid(3);

    printLine(QStringLiteral("ready"));
    char go[8];
    if (!std::fgets(go, sizeof go, stdin))
        return 65;
    InstanceChannel channel(QStringLiteral("velmorplayer"), lockFolder);
    switch (channel.handOver(args, 20000)) {
    case InstanceChannel::HandedOver:
        printLine(QStringLiteral("handed over"));
        return 0;
    case InstanceChannel::SendFailed:
        printLine(QStringLiteral("send failed"));
        return 2;
    case InstanceChannel::NoPlayer:
        break;
    }
    // The player reads its settings before it listens; that gap is where two starts can collide.
    QThread::msleep(300);
    if (channel.listen() != InstanceChannel::Listening) {
        printLine(QStringLiteral("listen failed"));
        return 3;
    }
    printLine(QStringLiteral("server"));
    int received = 0;
    QObject::connect(&channel, &InstanceChannel::messageReceived, &app, [&](const QStringList& message) {
        printLine(message.join(QLatin1Char('|')));
        if (++received == expected)
            app.exit(0);
    });
    // Only so that a lost message cannot keep the test waiting for ever.
    QTimer::singleShot(60000, &app, [&app] { app.exit(4); });
    return app.exec();
}
