/*
 * Tests for InstanceChannel, which lets a later start of the player hand its command line to the
 * running one over a local socket, and for ChannelMessageReader, which reassembles the framed
 * bytes it receives. The tests cover several layers. The first checks the byte encoding and the
 * reader fed in chunks, with no sockets. Next come a listening channel and raw QLocalSocket
 * clients, which test answers, ordering, dropped senders, timeouts and the connection bound. Then
 * socket path choice, stale names and the kept folder record. Last, a helper program at PROBE_PATH
 * runs in separate processes to hold a lock, flood the socket or race ten starts. Before each
 * test, init() makes fresh session, temp and lock folders and points XDG_RUNTIME_DIR and TMPDIR at
 * the first two; cleanup() deletes all three, so no socket, lock or record outlives its test.
 */
#include "platform/instancechannel.h"

#include <QBuffer>
#include <QLocalSocket>
#include <QProcess>
#include <QSysInfo>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <cerrno>
#include <cstring>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

// Server name shared by every channel in these tests; the expected socket file "velmorplayer" and
// lock file "velmorplayer.lock" are built from it.
const QString Name = QStringLiteral("velmorplayer");

// The bytes of a literal with zeros inside, without the terminating one.
template<int N>
QByteArray raw(const char (&text)[N])
{
    // N counts the literal's terminating zero, so raw("a\0") has N = 3 and yields the two bytes
    // 'a' and zero; building from a plain char pointer would stop at the first zero instead.
    return QByteArray(text, N - 1);
}

// Leaves a socket file at `path` that nobody listens on, as a killed player does.
bool leaveStaleSocket(const QString& path)
{
    // The path is copied into the fixed-size sun_path with one byte to spare; because address is
    // zero-initialised, the copy stays terminated, and a longer path is cut short.
    const QByteArray native = QFile::encodeName(path);
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, native.constData(), sizeof address.sun_path - 1);
    // Binding creates the socket file, but without listen() no one accepts; closing the descriptor
    // leaves the file behind, so connecting to it is refused.
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    const bool bound = ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    // If socket() failed, bind() on the bad descriptor fails too, so the result is false and the
    // caller's QVERIFY stops the test.
    return bound;
}

// The message `bytes` behind the channel's header.
template<int N>
QByteArray framed(const char (&text)[N])
{
    // For example framed("a\0\0") gives the header followed by 'a', zero, zero; the first
    // encodeMessage row spells the same header out literally.
    return ChannelMessageReader::header() + raw(text);
}

// A connected client that has written `bytes`.
std::unique_ptr<QLocalSocket> connectAndWrite(const QString& path, const QByteArray& bytes)
{
    // The caller owns the returned socket and it stays connected; with empty bytes nothing is
    // written, which is how the idle-connection tests open silent senders.
    auto socket = std::make_unique<QLocalSocket>();
    socket->connectToServer(path);
    // Returns null when no server accepts within 5 s, so callers QVERIFY the pointer before use.
    if (!socket->waitForConnected(5000))
        return nullptr;
    socket->write(bytes);
    // flush() pushes the bytes out now, without waiting for the event loop.
    socket->flush();
    return socket;
}

mode_t modeOf(const QString& path)
{
    struct stat info {};
    // lstat() describes a symbolic link itself rather than its target; on failure 0 is returned,
    // so S_ISSOCK is false and any mode & 0777 comparison fails.
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0 ? info.st_mode : 0;
}

} // namespace

// QtTest runs every private slot in turn, calling init() before and cleanup() after each one; the
// _data slots supply the rows for the slot of the same name.
class TestInstanceChannel : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void encodeMessage_data();
    void encodeMessage();
    void readerReassemblesMessages_data();
    void readerReassemblesMessages();
    void readerReportsReadFailure();

    void roundTrip_data();
    void roundTrip();
    void senderIsAnswered();
    void socketIsUserOnly();
    void interleavedSendersDeliveredInCompletionOrder();
    void unfinishedMessageIsDropped();
    void receiverMayCloseTheChannel();
    void garbageDoesNoHarm();
    void endlessStreamIsCutOff();
    void idleConnectionsAreBounded();
    void idleConnectionIsClosed_data();
    void idleConnectionIsClosed();

    void staleNameIsTakenOver_data();
    void staleNameIsTakenOver();
    void liveServerIsNeverStolen();
    void privateFolder_data();
    void privateFolder();
    void keptFolderReplaced_data();
    void keptFolderReplaced();
    void tenSimultaneousStartsMakeOnePlayer();

private:
    QString m_base; // the temporary folder before the tests moved $TMPDIR
    std::unique_ptr<QTemporaryDir> m_runtime; // $XDG_RUNTIME_DIR
    std::unique_ptr<QTemporaryDir> m_temp;    // $TMPDIR, for the fallback folder
    std::unique_ptr<QTemporaryDir> m_data;    // the lock folder
    // Ends in a slash so callers can append file names such as "velmorplayer.lock" directly.
    QString lockFolder() const { return m_data->path() + QLatin1Char('/'); }
};

void TestInstanceChannel::initTestCase()
{
    // Computed once here, because init() repoints TMPDIR at a folder that cleanup() deletes;
    // QDir::tempPath() follows TMPDIR, so reading it again later would give a folder that no
    // longer exists.
    m_base = QDir::tempPath() + QLatin1String("/tst_instancechannel-XXXXXX");
    // QSignalSpy can record QProcess::finished only once its ExitStatus argument type is
    // registered (used in endlessStreamIsCutOff).
    qRegisterMetaType<QProcess::ExitStatus>();
}

void TestInstanceChannel::init()
{
    // Three separate folders so that the session socket, the fallback under TMPDIR and the lock
    // folder can be checked and broken independently.
    m_runtime = std::make_unique<QTemporaryDir>(m_base);
    m_temp = std::make_unique<QTemporaryDir>(m_base);
    m_data = std::make_unique<QTemporaryDir>(m_base);
    QVERIFY(m_runtime->isValid() && m_temp->isValid() && m_data->isValid());
    // The environment is set only after all three folders exist, so a channel made in the test
    // sees folders that are present.
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(m_runtime->path()));
    qputenv("TMPDIR", QFile::encodeName(m_temp->path()));
}

void TestInstanceChannel::cleanup()
{
    // Deleting each QTemporaryDir removes its folder with its contents, including sockets, locks
    // and kept records, so the next test starts empty.
    m_runtime.reset();
    m_temp.reset();
    m_data.reset();
}

void TestInstanceChannel::encodeMessage_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QByteArray>("bytes");

    // Each argument ends in a zero and one more zero ends the message: "a.mp3", zero,
    // "--volume=50", zero, zero.
    QTest::newRow("file and option")
        << QStringList{"a.mp3", "--volume=50"} << raw("VPLY\1a.mp3\0--volume=50\0\0");
    // Exactly one trailing double quote is removed per argument: "x\"\"" keeps one quote, and
    // C:\Music\" becomes C:\Music\.
    QTest::newRow("one trailing quote dropped")
        << QStringList{"C:\\Music\\\"", "x\"\""} << framed("C:\\Music\\\0x\"\0\0");
    // The empty argument becomes a lone zero, producing the double zero that a reader takes as the
    // end (see the matching reader row).
    QTest::newRow("empty middle argument encoded as is")
        << QStringList{"a", "", "b"} << framed("a\0\0b\0\0");
    QTest::newRow("UTF-8") << QStringList{QStringLiteral("Björk – Jóga.mp3")}
                           << ChannelMessageReader::header()
                                  + QStringLiteral("Björk – Jóga.mp3").toUtf8().append('\0').append('\0');
    // With no arguments only the end zero follows the header.
    QTest::newRow("no arguments") << QStringList{} << framed("\0");
}

void TestInstanceChannel::encodeMessage()
{
    QFETCH(QStringList, arguments);
    QFETCH(QByteArray, bytes);
    QCOMPARE(InstanceChannel::encodeMessage(arguments), bytes);
}

void TestInstanceChannel::readerReassemblesMessages_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("chunk"); // bytes per read; 0 reads everything at once
    QTest::addColumn<qint64>("cap");
    QTest::addColumn<int>("state");
    QTest::addColumn<QStringList>("arguments");

    // A cap large enough for every row that is not about the cap.
    const qint64 big = InstanceChannel::MaxMessageBytes;
    QTest::newRow("two arguments") << framed("a.mp3\0--volume=50\0\0") << 0 << big
                                   << int(ChannelMessageReader::Complete)
                                   << QStringList{"a.mp3", "--volume=50"};
    QTest::newRow("byte by byte") << framed("a.mp3\0--volume=50\0\0") << 1 << big
                                  << int(ChannelMessageReader::Complete)
                                  << QStringList{"a.mp3", "--volume=50"};
    // The reader stops at the first double zero, so "b" is never read.
    QTest::newRow("empty middle argument ends the message")
        << framed("a\0\0b\0\0") << 0 << big << int(ChannelMessageReader::Complete)
        << QStringList{"a"};
    // Fed two bytes at a time, the end mark arrives mid-piece; the invalid bytes after it must not
    // spoil the finished message.
    QTest::newRow("bytes after the end mark ignored")
        << framed("a\0\0\xff\xfe garbage") << 2 << big << int(ChannelMessageReader::Complete)
        << QStringList{"a"};
    QTest::newRow("no arguments") << framed("\0") << 0 << big
                                  << int(ChannelMessageReader::Complete) << QStringList{};
    // An unfinished message stays in Reading and reports no arguments, not the ones seen so far.
    QTest::newRow("unfinished") << framed("a\0b") << 0 << big
                                << int(ChannelMessageReader::Reading) << QStringList{};
    // Read one byte at a time, a header with nothing after it is still Reading, not BadHeader.
    QTest::newRow("header only") << framed("") << 1 << big
                                 << int(ChannelMessageReader::Reading) << QStringList{};
    QTest::newRow("invalid UTF-8 decodes leniently")
        << framed("\xff ok\xc3\0\0") << 0 << big << int(ChannelMessageReader::Complete)
        << QStringList{QStringLiteral("\uFFFD ok\uFFFD")};
    // With a cap of 5, "abcd" plus its zero is accepted, while the next row's six argument bytes
    // without a zero are already TooLong.
    QTest::newRow("exactly the cap") << framed("abcd\0\0") << 0 << qint64(5)
                                     << int(ChannelMessageReader::Complete) << QStringList{"abcd"};
    QTest::newRow("argument over the cap") << framed("abcdef") << 0 << qint64(5)
                                           << int(ChannelMessageReader::TooLong) << QStringList{};
    // Fed one byte at a time, the cap must still be enforced on bytes gathered across many reads.
    QTest::newRow("arguments over the cap in small reads")
        << framed("ab\0cd\0ef\0\0") << 1 << qint64(7) << int(ChannelMessageReader::TooLong)
        << QStringList{};
    // Without the header nothing is a message, however well its arguments are formed.
    QTest::newRow("no header") << raw("--cmd-quit\0\0") << 0 << big
                               << int(ChannelMessageReader::BadHeader) << QStringList{};
    // Read one byte at a time, the first wrong byte is enough; the reader need not wait for a full
    // header's worth.
    QTest::newRow("no header, byte by byte") << raw("a.mp3\0\0") << 1 << big
                                             << int(ChannelMessageReader::BadHeader) << QStringList{};
    // Differs from the header only in its last byte, which is still rejected.
    QTest::newRow("other version") << raw("VPLY\2a.mp3\0\0") << 0 << big
                                   << int(ChannelMessageReader::BadHeader) << QStringList{};
    QTest::newRow("magic cut short") << raw("VPL\1a.mp3\0\0") << 1 << big
                                     << int(ChannelMessageReader::BadHeader) << QStringList{};
    // Zeros would read as an empty end mark if the header check were skipped.
    QTest::newRow("zeros in place of the header") << raw("\0\0\0\0\0\0") << 0 << big
                                                  << int(ChannelMessageReader::BadHeader) << QStringList{};
}

void TestInstanceChannel::readerReassemblesMessages()
{
    QFETCH(QByteArray, bytes);
    QFETCH(int, chunk);
    QFETCH(qint64, cap);
    QFETCH(int, state);
    QFETCH(QStringList, arguments);

    ChannelMessageReader reader(cap);
    // chunk 0 feeds the whole array in one read; otherwise, for example, 20 bytes with chunk 1
    // take 20 reads.
    const int step = chunk > 0 ? chunk : bytes.size();
    for (int from = 0; from < bytes.size(); from += step) {
        QByteArray piece = bytes.mid(from, step);
        // Each piece comes in a fresh QBuffer, so the reader must keep its progress between
        // devices rather than within one.
        QBuffer buffer(&piece);
        QVERIFY(buffer.open(QIODevice::ReadOnly));
        reader.readFrom(buffer);
    }
    // States are compared as int because the data column stores them as int.
    QCOMPARE(int(reader.state()), state);
    QCOMPARE(reader.arguments(), arguments);
}

void TestInstanceChannel::readerReportsReadFailure()
{
    // A QBuffer that was never opened makes readFrom fail.
    QBuffer closed; // reading a device that is not open fails
    ChannelMessageReader reader(InstanceChannel::MaxMessageBytes);
    // Qt warns about reading a device that is not open; ignoreMessage marks that warning as
    // expected and fails the test if it is never printed.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("device not open"));
    QCOMPARE(reader.readFrom(closed), ChannelMessageReader::ReadFailed);
    QCOMPARE(reader.arguments(), QStringList{});
}

void TestInstanceChannel::roundTrip_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QStringList>("received");

    QTest::newRow("files and option") << QStringList{"a.mp3", "b.mp3", "--volume=50"}
                                      << QStringList{"a.mp3", "b.mp3", "--volume=50"};
    // Over the socket too, the single trailing quote is removed.
    QTest::newRow("trailing quote") << QStringList{"/music/folder\""} << QStringList{"/music/folder"};
    // The empty argument ends the message, so "--cmd-quit" is never delivered.
    QTest::newRow("empty middle argument") << QStringList{"a.mp3", "", "--cmd-quit"}
                                           << QStringList{"a.mp3"};
    QTest::newRow("UTF-8") << QStringList{QStringLiteral("Сплин/Орбит без сахара.ogg")}
                           << QStringList{QStringLiteral("Сплин/Орбит без сахара.ogg")};
}

void TestInstanceChannel::roundTrip()
{
    QFETCH(QStringList, arguments);
    QFETCH(QStringList, received);

    InstanceChannel player(Name, lockFolder());
    // No one listens yet, so the hand-over reports NoPlayer within its 2000 ms limit.
    QCOMPARE(player.handOver({"first.mp3"}, 2000), InstanceChannel::NoPlayer);
    QCOMPARE(player.listen(), InstanceChannel::Listening);
    QVERIFY(player.isListening());
    // With XDG_RUNTIME_DIR set and usable, the socket sits directly in it under the server name.
    QCOMPARE(player.serverPath(), m_runtime->path() + QLatin1String("/velmorplayer"));
    QSignalSpy messages(&player, &InstanceChannel::messageReceived);

    InstanceChannel sender(Name, lockFolder());
    QCOMPARE(sender.handOver(arguments, 2000), InstanceChannel::HandedOver);
    // wait() runs the event loop, and only then does the listening channel accept and read the
    // sender.
    QVERIFY(messages.wait());
    QCOMPARE(messages.takeFirst().at(0).toStringList(), received);
}

void TestInstanceChannel::senderIsAnswered()
{
    InstanceChannel player(Name, lockFolder());
    QCOMPARE(player.listen(), InstanceChannel::Listening);
    QStringList asked;
    // The answerer's returned list is sent back to the sender; the lambda also records what it was
    // asked.
    player.setAnswerer([&asked](const QStringList& arguments) {
        asked = arguments;
        return QStringList{"2", "unknown-option", arguments.value(0)};
    });
    QSignalSpy messages(&player, &InstanceChannel::messageReceived);
    QSignalSpy failures(&player, &InstanceChannel::readFailed);

    // A sender that waits gets the answer to its own message, whole, and then the end of the
    // connection.
    auto waiting = connectAndWrite(player.serverPath(), InstanceChannel::encodeMessage({"--bogus", "a.mp3"}));
    QVERIFY(waiting);
    QVERIFY(messages.wait());
    QCOMPARE(asked, (QStringList{"--bogus", "a.mp3"}));
    // The answer uses the same framing as a message, so the same reader type decodes it, with the
    // smaller answer cap.
    ChannelMessageReader reader(InstanceChannel::MaxAnswerBytes);
    // QTRY_COMPARE calls readFrom again while processing events until the whole answer has
    // arrived; the reader keeps its partial state between calls.
    QTRY_COMPARE(reader.readFrom(*waiting), ChannelMessageReader::Complete);
    QCOMPARE(reader.arguments(), (QStringList{"2", "unknown-option", "--bogus"}));
    // After answering, the player closes the connection itself.
    QTRY_COMPARE(waiting->state(), QLocalSocket::UnconnectedState);

    // Older senders and scripts hang up as soon as the message is written: it is carried out all
    // the same, and the answer nobody reads is no failure.
    auto gone = connectAndWrite(player.serverPath(), InstanceChannel::encodeMessage({"b.mp3"}));
    QVERIFY(gone);
    // abort() drops the connection at once, possibly before the player has read anything; the
    // bytes already sent must still be delivered.
    gone->abort();
    QVERIFY(messages.wait());
    QCOMPARE(messages.last().at(0).toStringList(), QStringList{"b.mp3"});
    // Failing to write the answer to a sender that has gone must not raise readFailed.
    QCOMPARE(failures.count(), 0);
    QVERIFY(player.isListening());
}

void TestInstanceChannel::socketIsUserOnly()
{
    InstanceChannel player(Name, lockFolder());
    QCOMPARE(player.listen(), InstanceChannel::Listening);
    const mode_t mode = modeOf(player.serverPath());
    QVERIFY(S_ISSOCK(mode));
    // Only the owner may read and write the socket file.
    QCOMPARE(mode & 0777, mode_t(0600));
    player.close();
    // close() removes the socket file as well as stopping the server.
    QVERIFY(!QFile::exists(player.serverPath()));
}

// A file manager starts the program once per selected file; one slow sender must not cost the
// others their messages.
void TestInstanceChannel::interleavedSendersDeliveredInCompletionOrder()
{
    InstanceChannel player(Name, lockFolder());
    QCOMPARE(player.listen(), InstanceChannel::Listening);
    QSignalSpy messages(&player, &InstanceChannel::messageReceived);

    // Both senders stay unfinished: the first sends one argument with no end mark.
    const auto first = connectAndWrite(player.serverPath(), framed("first.mp3\0"));
    const auto second = connectAndWrite(player.serverPath(), framed("second.mp3\0"));
    QVERIFY(first && second);
    // The second completes first and must be delivered without waiting for the first.
    second->write(raw("--volume=5\0\0"));
    QVERIFY(messages.wait());
    QCOMPARE(messages.at(0).at(0).toStringList(), (QStringList{"second.mp3", "--volume=5"}));
    first->write(raw("--cmd-next\0\0"));
    QVERIFY(messages.wait());
    // Exactly two messages: the first sender's message was held intact while the second was
    // delivered.
    QCOMPARE(messages.size(), 2);
    QCOMPARE(messages.at(1).at(0).toStringList(), (QStringList{"first.mp3", "--cmd-next"}));
}

void TestInstanceChannel::unfinishedMessageIsDropped()
{
    InstanceChannel player(Name, lockFolder());
    QCOMPARE(player.listen(), InstanceChannel::Listening);
    QSignalSpy messages(&player, &InstanceChannel::messageReceived);

    auto quitter = connectAndWrite(player.serverPath(), framed("lost.mp3\0"));
    QVERIFY(quitter);
    // The sender leaves mid-message; its partial "lost.mp3" must be discarded, not delivered later
    // or merged with another sender.
    quitter->disconnectFromServer();
    quitter.reset();
    InstanceChannel sender(Name, lockFolder());
    QCOMPARE(sender.handOver({"kept.mp3"}, 2000), InstanceChannel::HandedOver);
    QVERIFY(messages.wait());
    // A count of one shows the discarded part never arrived and did not join "kept.mp3".
    QCOMPARE(messages.size(), 1);
    QCOMPARE(messages.at(0).at(0).toStringList(), QStringList{"kept.mp3"});
}

// A forwarded quit may end the channel while other senders are still queued.
void TestInstanceChannel::receiverMayCloseTheChannel()
{
    auto player = std::make_unique<InstanceChannel>(Name, lockFolder());
    QCOMPARE(player->listen(), InstanceChannel::Listening);
    // The channel is deleted from inside its own messageReceived signal; the remaining queued
    // senders must not be served by the deleted object.
    connect(player.get(), &InstanceChannel::messageReceived, this, [&player] { player.reset(); });

    std::vector<std::unique_ptr<QLocalSocket>> senders;
    for (const char* message : {"--cmd-quit", "a.mp3", "b.mp3"}) {
        senders.push_back(connectAndWrite(player->serverPath(), InstanceChannel::encodeMessage({message})));
        QVERIFY(senders.back());
        // All three messages are written before the event loop runs, so they are pending together
        // when the first one deletes the player.
        senders.back()->disconnectFromServer();
    }
    // QTRY_VERIFY runs the event loop until the lambda has reset the pointer.
    QTRY_VERIFY(!player);
}

void TestInstanceChannel::garbageDoesNoHarm()
{
    InstanceChannel player(Name, lockFolder());
    QCOMPARE(player.listen(), InstanceChannel::Listening);
    QSignalSpy messages(&player, &InstanceChannel::messageReceived);

    QByteArray garbage(32 * 1024, '\0');
    // A fixed seed makes the garbage the same on every run.
    QRandomGenerator random(8);
    for (char& byte : garbage)
        byte = char(random.bounded(256) & (random.bounded(4) ? 0xff : 0)); // zeros are common
    // A double zero in the garbage would end a message if the header were not checked first.
    QVERIFY(garbage.contains(raw("\0\0")));
    // The player logs why it drops the connection; the test fails if that line is not printed.
    QTest::ignoreMessage(QtDebugMsg, QRegularExpression("dropping a sender on the channel: its "
                                                        "message does not begin with \"VPLY\""));
    auto vandal = connectAndWrite(player.serverPath(), garbage);
    QVERIFY(vandal);
    QSignalSpy vandalDropped(vandal.get(), &QLocalSocket::disconnected);
    // The player disconnects the sender rather than reading on.
    QVERIFY(vandalDropped.wait());

    InstanceChannel sender(Name, lockFolder());
    QCOMPARE(sender.handOver({"after.mp3"}, 2000), InstanceChannel::HandedOver);
    QVERIFY(messages.wait());
    QCOMPARE(messages.size(), 1);
    QCOMPARE(messages.at(0).at(0).toStringList(), QStringList{"after.mp3"});
    // Garbage from one sender neither stops the server nor spoils the next sender.
    QVERIFY(player.isListening());
}

// A sender that connects and says nothing (or stops halfway, or drips its message a byte at a time)
// would hold one of the slots for ever: a message is due whole within MessageTimeoutMs.
void TestInstanceChannel::idleConnectionIsClosed_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QByteArray>("dripped"); // then a byte a second, never a silence of 10 s

    // Each row leaves the connection open after its bytes.
    QTest::newRow("silent") << QByteArray() << QByteArray();
    QTest::newRow("stopped inside the header") << raw("VP") << QByteArray();
    QTest::newRow("stopped inside a message") << framed("a.mp3\0") << QByteArray();
    // 60 bytes: a minute to send them whole.
    QTest::newRow("dripped") << framed("") << QByteArray(59, 'x') + '\0';
}

void TestInstanceChannel::idleConnectionIsClosed()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QByteArray, dripped);

    InstanceChannel player(Name, lockFolder());
    QCOMPARE(player.listen(), InstanceChannel::Listening);
    QSignalSpy messages(&player, &InstanceChannel::messageReceived);
    QTest::ignoreMessage(QtDebugMsg, QRegularExpression("closing a sender on the channel: its message is not complete"));
    const auto idle = connectAndWrite(player.serverPath(), bytes);
    QVERIFY(idle);
    int sent = 0;
    QTimer drip;
    drip.setInterval(1000);
    connect(&drip, &QTimer::timeout, [&] {
        // Stops writing once the player has closed the connection; sent counts bytes written.
        if (sent < dripped.size() && idle->state() == QLocalSocket::ConnectedState) {
            idle->write(dripped.mid(sent++, 1));
            idle->flush();
        }
    });
    drip.start();
    QSignalSpy closed(idle.get(), &QLocalSocket::disconnected);
    QVERIFY(closed.wait(InstanceChannel::MessageTimeoutMs + 30000)); // only bounds a hang
    QVERIFY(messages.isEmpty());
    // All 60 bytes would take about a minute; the close must come before they are all sent, so a
    // steady trickle does not keep the connection open.
    if (!dripped.isEmpty())
        QVERIFY2(sent < dripped.size(), QByteArray::number(sent));
}

void TestInstanceChannel::endlessStreamIsCutOff()
{
    InstanceChannel player(Name, lockFolder());
    QCOMPARE(player.listen(), InstanceChannel::Listening);
    QSignalSpy messages(&player, &InstanceChannel::messageReceived);

    QProcess flood;
    QSignalSpy finished(&flood, QOverload<int, QProcess::ExitStatus>::of(&QProcess::finished));
    // The probe at PROBE_PATH, run as "flood", writes to the socket without end and prints how
    // many bytes were taken before it was cut off.
    flood.start(QStringLiteral(PROBE_PATH), {"flood", player.serverPath()});
    // The player serves the flood from this event loop; the flood ends only when it is cut off.
    QVERIFY(finished.wait(60000));
    QCOMPARE(flood.exitCode(), 0);
    const qint64 taken = flood.readAllStandardOutput().trimmed().toLongLong();
    // More bytes than the message cap were accepted before the cut, so the limit was reached
    // rather than the probe failing early.
    QVERIFY2(taken > InstanceChannel::MaxMessageBytes, QByteArray::number(taken));

    // After the flood, a normal sender still gets through.
    InstanceChannel sender(Name, lockFolder());
    QCOMPARE(sender.handOver({"after.mp3"}, 2000), InstanceChannel::HandedOver);
    QVERIFY(messages.wait());
    QCOMPARE(messages.at(0).at(0).toStringList(), QStringList{"after.mp3"});
}

void TestInstanceChannel::idleConnectionsAreBounded()
{
    InstanceChannel player(Name, lockFolder());
    QCOMPARE(player.listen(), InstanceChannel::Listening);
    QSignalSpy messages(&player, &InstanceChannel::messageReceived);

    // Opened first, so it is the oldest of the idle connections.
    const auto idlest = connectAndWrite(player.serverPath(), QByteArray());
    QVERIFY(idlest);
    QSignalSpy idlestDropped(idlest.get(), &QLocalSocket::disconnected);
    std::vector<std::unique_ptr<QLocalSocket>> idle;
    // Together with the oldest, this fills all MaxConnections places.
    for (int i = 1; i < InstanceChannel::MaxConnections; ++i) {
        idle.push_back(connectAndWrite(player.serverPath(), QByteArray()));
        QVERIFY(idle.back());
    }
    // One more than the bound: it costs the oldest its place, not its own.
    const auto sender = connectAndWrite(player.serverPath(), framed("busy.mp3\0"));
    QVERIFY(sender);
    QVERIFY(idlestDropped.wait());
    // Only the oldest was dropped; every later idle connection is still open.
    for (const auto& socket : idle)
        QCOMPARE(socket->state(), QLocalSocket::ConnectedState);
    // The extra zero completes "busy.mp3" with its end mark, so the newcomer's message is
    // delivered.
    sender->write(raw("\0"));
    QVERIFY(messages.wait());
    QCOMPARE(messages.at(0).at(0).toStringList(), QStringList{"busy.mp3"});
}

void TestInstanceChannel::staleNameIsTakenOver_data()
{
    QTest::addColumn<bool>("plainFile");
    QTest::addColumn<bool>("deadLock");

    QTest::newRow("socket of a killed player") << false << false;
    QTest::newRow("plain file in its place") << true << false;
    QTest::newRow("socket and lock of a killed player") << false << true;
}

void TestInstanceChannel::staleNameIsTakenOver()
{
    QFETCH(bool, plainFile);
    QFETCH(bool, deadLock);

    // The path is known before anything is created, so the test can occupy it first.
    InstanceChannel player(Name, lockFolder());
    const QString path = player.serverPath();
    if (plainFile) {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
    } else {
        QVERIFY(leaveStaleSocket(path));
    }
    if (deadLock) {
        // A start killed while it held the lock.
        QProcess killed;
        // The probe, run as "hold", takes the lock in the lock folder and prints "holding";
        // killing it leaves the lock file behind.
        killed.start(QStringLiteral(PROBE_PATH), {"hold", lockFolder()});
        QVERIFY(killed.waitForReadyRead(20000));
        QCOMPARE(killed.readAllStandardOutput(), QByteArray("holding\n"));
        killed.kill();
        QVERIFY(killed.waitForFinished());
        // The lock file remains, so its presence alone must not block the next start.
        QVERIFY(QFile::exists(lockFolder() + QLatin1String("velmorplayer.lock")));
    }

    // Nothing answers at the stale path, so the hand-over finds no player, and listen() must
    // replace whatever is in the way.
    QCOMPARE(player.handOver({"a.mp3"}, 2000), InstanceChannel::NoPlayer);
    QCOMPARE(player.listen(), InstanceChannel::Listening);
    QSignalSpy messages(&player, &InstanceChannel::messageReceived);
    InstanceChannel sender(Name, lockFolder());
    QCOMPARE(sender.handOver({"b.mp3"}, 2000), InstanceChannel::HandedOver);
    QVERIFY(messages.wait());
    QCOMPARE(messages.at(0).at(0).toStringList(), QStringList{"b.mp3"});
}

void TestInstanceChannel::liveServerIsNeverStolen()
{
    InstanceChannel player(Name, lockFolder());
    QCOMPARE(player.listen(), InstanceChannel::Listening);
    QSignalSpy messages(&player, &InstanceChannel::messageReceived);

    // A start that missed the player (its hand-over timed out) tries to serve the name itself.
    InstanceChannel latecomer(Name, lockFolder());
    // A socket that a live server answers on is never removed, so this listen() fails with
    // RemoveFailed.
    QCOMPARE(latecomer.listen(), InstanceChannel::RemoveFailed);
    QVERIFY(!latecomer.isListening());

    // The latecomer can still hand its message to the live player.
    QCOMPARE(latecomer.handOver({"still.mp3"}, 2000), InstanceChannel::HandedOver);
    QVERIFY(messages.wait());
    QCOMPARE(messages.at(0).at(0).toStringList(), QStringList{"still.mp3"});
}

void TestInstanceChannel::privateFolder_data()
{
    QTest::addColumn<QString>("setup");
    QTest::addColumn<QString>("folder"); // "session", "temp" (one made by mkdtemp) or "" for refused

    QTest::newRow("session folder") << "session" << "session";
    QTest::newRow("session folder open to others") << "session 0711" << "temp";
    QTest::newRow("session folder of another user") << "session other" << "temp";
    QTest::newRow("no session folder: temp folder made") << "none" << "temp";
    // The fixed name of earlier versions, made first by someone else, is no longer in the way.
    QTest::newRow("fixed name taken") << "squatted" << "temp";
    QTest::newRow("temp folder missing") << "no temp" << "";
}

void TestInstanceChannel::privateFolder()
{
    QFETCH(QString, setup);
    QFETCH(QString, folder);

    const QByteArray session = QFile::encodeName(m_runtime->path());
    const QString uid = QString::number(::geteuid());
    // Only the session rows keep XDG_RUNTIME_DIR; every other row forces the fallback under
    // TMPDIR.
    if (setup != QLatin1String("session") && !setup.startsWith(QLatin1String("session ")))
        qunsetenv("XDG_RUNTIME_DIR");
    if (setup == QLatin1String("session 0711"))
        QVERIFY(::chmod(session.constData(), 0711) == 0);
    // Giving the folder another owner needs root, so the row is skipped otherwise.
    if (setup == QLatin1String("session other") && ::chown(session.constData(), 65534, 65534) != 0)
        QSKIP("changing a folder's owner needs root");
    if (setup == QLatin1String("squatted")) {
        // Creates the fixed folder name open to everyone; the channel must pick a different folder
        // made with a random suffix.
        const QByteArray squatted = QFile::encodeName(m_temp->path() + "/velmorplayer-" + uid);
        QVERIFY(::mkdir(squatted.constData(), 0777) == 0 && ::chmod(squatted.constData(), 0777) == 0);
        (void)::chown(squatted.constData(), 65534, 65534); // when root, as another user would
    }
    if (setup == QLatin1String("no temp"))
        qputenv("TMPDIR", QFile::encodeName(m_temp->path() + "/gone"));

    InstanceChannel player(Name, lockFolder());
    const QString path = player.serverPath();
    if (folder.isEmpty()) {
        // With no folder, the path is empty, no hand-over is possible and listen fails.
        QCOMPARE(path, QString());
        QCOMPARE(player.handOver({"a.mp3"}, 2000), InstanceChannel::NoPlayer);
        QCOMPARE(player.listen(), InstanceChannel::ListenFailed);
        return;
    }
    if (folder == QLatin1String("session")) {
        QCOMPARE(path, m_runtime->path() + QLatin1String("/velmorplayer"));
    } else {
        // Expects <TMPDIR>/velmorplayer-<uid>-<six word characters>/velmorplayer.
        const QRegularExpression made('^' + QRegularExpression::escape(m_temp->path())
                                      + "/velmorplayer-" + uid + "-\\w{6}/velmorplayer$");
        QVERIFY2(made.match(path).hasMatch(), qPrintable(path));
        const QString dir = QFileInfo(path).path();
        QCOMPARE(modeOf(dir) & 0777, mode_t(0700));
        // Kept for the next start, readable by nobody else.
        const QString record = lockFolder() + "runtime-" + QSysInfo::machineHostName();
        QFile kept(record);
        QVERIFY(kept.open(QIODevice::ReadOnly));
        QCOMPARE(QFile::decodeName(kept.readAll()), dir);
        QCOMPARE(modeOf(record) & 0777, mode_t(0600));
    }
    QCOMPARE(player.handOver({"first.mp3"}, 2000), InstanceChannel::NoPlayer);
    QCOMPARE(player.listen(), InstanceChannel::Listening);
    QSignalSpy messages(&player, &InstanceChannel::messageReceived);
    InstanceChannel sender(Name, lockFolder());
    // The random folder name can only match if the second channel reads the kept record and reuses
    // that folder.
    QCOMPARE(sender.serverPath(), path);
    QCOMPARE(sender.handOver({"b.mp3"}, 2000), InstanceChannel::HandedOver);
    QVERIFY(messages.wait());
    QCOMPARE(messages.at(0).at(0).toStringList(), QStringList{"b.mp3"});
}

// The kept folder is used only while it is still a plain folder of ours closed to others; else (a
// reboot emptied the temporary folder, someone replaced it) a new one is made and kept.
void TestInstanceChannel::keptFolderReplaced_data()
{
    QTest::addColumn<QString>("change");

    QTest::newRow("gone") << "gone";
    QTest::newRow("open to others") << "0755";
    QTest::newRow("open to the group") << "0750";
    QTest::newRow("of another user") << "other";
    QTest::newRow("symbolic link") << "link";
    QTest::newRow("plain file") << "file";
}

void TestInstanceChannel::keptFolderReplaced()
{
    QFETCH(QString, change);

    qunsetenv("XDG_RUNTIME_DIR");
    // A short-lived channel makes the fallback folder and its record; only the folder path is
    // kept.
    const QString old = QFileInfo(InstanceChannel(Name, lockFolder()).serverPath()).path();
    QVERIFY(!old.isEmpty());
    const QByteArray native = QFile::encodeName(old);
    if (change == QLatin1String("other")) {
        if (::chown(native.constData(), 65534, 65534) != 0)
            QSKIP("changing a folder's owner needs root");
    } else if (change.startsWith(QLatin1Char('0'))) {
        // The row name is read as octal, so "0755" becomes mode 0755.
        QVERIFY(::chmod(native.constData(), change.toUInt(nullptr, 8)) == 0);
    } else {
        // The folder is removed; for "gone" that is the whole change, for the others something
        // else takes its place.
        QVERIFY(::rmdir(native.constData()) == 0);
        if (change == QLatin1String("link")) {
            QVERIFY(::mkdir(QFile::encodeName(m_temp->path() + "/elsewhere").constData(), 0700) == 0);
            QVERIFY(QFile::link(m_temp->path() + "/elsewhere", old));
        } else if (change == QLatin1String("file")) {
            QFile file(old);
            QVERIFY(file.open(QIODevice::WriteOnly));
        }
    }

    InstanceChannel player(Name, lockFolder());
    const QString path = player.serverPath();
    QVERIFY(!path.isEmpty());
    // The changed folder must not be reused; a new one is made, again with mode 0700.
    QVERIFY(QFileInfo(path).path() != old);
    QCOMPARE(modeOf(QFileInfo(path).path()) & 0777, mode_t(0700));
    // A further channel gets the same new path, so the record was rewritten to point at it.
    QCOMPARE(InstanceChannel(Name, lockFolder()).serverPath(), path);
    QCOMPARE(player.listen(), InstanceChannel::Listening);
}

// Ten starts at the same moment, as a file manager makes them: one player, every message delivered.
void TestInstanceChannel::tenSimultaneousStartsMakeOnePlayer()
{
    const int starts = 10;
    std::vector<std::unique_ptr<QProcess>> probes;
    for (int i = 0; i < starts; ++i) {
        auto probe = std::make_unique<QProcess>();
        // Each probe, run as "start", gets the lock folder, the number of other starts and its own
        // two arguments.
        probe->start(QStringLiteral(PROBE_PATH),
                     {"start", lockFolder(), QString::number(starts - 1),
                      QStringLiteral("file%1.mp3").arg(i), QStringLiteral("--volume=%1").arg(i)});
        probes.push_back(std::move(probe));
    }
    for (const auto& probe : probes) {
        while (!probe->canReadLine())
            QVERIFY(probe->waitForReadyRead(20000));
        // Every probe reports ready before any is told to go, so all ten start their attempt
        // together.
        QCOMPARE(probe->readLine(), QByteArray("ready\n"));
    }
    for (const auto& probe : probes)
        probe->write("go\n");
    // Writing "go" to all of them first, then waiting for the writes, keeps the starts as close
    // together as possible.
    for (const auto& probe : probes)
        probe->waitForBytesWritten();
    QStringList servers;
    QStringList expected;
    QStringList received;
    for (int i = 0; i < starts; ++i) {
        QProcess& probe = *probes[size_t(i)];
        QVERIFY2(probe.waitForFinished(90000), qPrintable(QString::number(i)));
        QCOMPARE(probe.exitStatus(), QProcess::NormalExit);
        QCOMPARE(probe.exitCode(), 0);
        const QStringList lines =
            QString::fromUtf8(probe.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
        QVERIFY(!lines.isEmpty());
        const QString message = QStringLiteral("file%1.mp3|--volume=%1").arg(i);
        // The winner prints "server" followed by each message it received, as "file|option"; every
        // other probe prints only "handed over".
        if (lines.first() == QLatin1String("server")) {
            servers += message;
            received = lines.mid(1);
        } else {
            QCOMPARE(lines, QStringList{"handed over"});
            expected += message;
        }
    }
    QCOMPARE(servers.size(), 1);
    received.sort();
    expected.sort();
    // The server received exactly the nine messages handed over, in some order, none lost or
    // doubled.
    QCOMPARE(received, expected);
}

// Runs the tests under a QCoreApplication, since no GUI is needed.
QTEST_GUILESS_MAIN(TestInstanceChannel)
#include "tst_instancechannel.moc"
