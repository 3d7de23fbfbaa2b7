// Internet addresses end to end: the player's pre-fetch and the real library on device 0 against a
// loopback HTTP server, with an MP3 stream encoded by the test.
#include "httptestserver.h"
#include "soundengine/vse_playlist.h"
#include "soundengine/vse_sound.h"
#include "soundtestsupport.h"

#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <memory>

namespace {

// Routes of one case: path, then the response ("silent": none); "{url:/x}" in a text response
// becomes the server's address of /x.
using Routes = QList<QPair<QByteArray, QByteArray>>;

const QByteArray kTitle = "StreamTitle='Artist - Song';";

// Pre-fetch time limits. A wait meant to end otherwise has one that only guards against a hang; a
// wait meant to time out has one long enough for the request and first bytes to arrive first, even
// on a loaded machine, so that the time-out is what it shows.
constexpr int kHangGuardMs = 60000;
constexpr int kTimeOutMs = 5000;

// A radio station's answer: `audio` with the ICY metadata text `meta` every 4096 bytes, and the
// header lines `headers` ("Name: value\r\n" each).
QByteArray icyAnswer(const QByteArray& audio, const QByteArray& meta, const QByteArray& headers)
{
    const int interval = 4096;
    QByteArray block = meta;
    block.append(QByteArray((16 - block.size() % 16) % 16, '\0'));
    QByteArray body;
    for (int pos = 0; pos < audio.size(); pos += interval) {
        body += audio.mid(pos, interval);
        if (pos + interval <= audio.size())
            body += char(block.size() / 16) + block;
    }
    return "HTTP/1.0 200 OK\r\nContent-Type: audio/mpeg\r\n" + headers + "icy-metaint: " + QByteArray::number(interval)
           + "\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body;
}

} // namespace

class TestVseSoundUrl : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();

    void opensWhatTheAddressLeadsTo_data();
    void opensWhatTheAddressLeadsTo();
    void audioEndsTheWaitAfterItsFirstBytes_data();
    void audioEndsTheWaitAfterItsFirstBytes();
    void failuresKeepWhatPlays_data();
    void failuresKeepWhatPlays();
    void hlsPlaylistPlays_data();
    void hlsPlaylistPlays();
    void newerOpenSupersedesWaitingOne();
    void endOfTrackLeftToWaitingOpen();
    void stalledConnectionGivesWay_data();
    void stalledConnectionGivesWay();
    void streamsNameStationAndSong_data();
    void streamsNameStationAndSong();
    void chainedOggNamesEachSong_data();
    void chainedOggNamesEachSong();

private:
    // A server answering `routes`, with the station at /live.
    bool serve(HttpTestServer* server, const Routes& routes);
    // A sound on the engine with the given pre-fetch time limit.
    bool initSound(VSE_Sound* sound, int urlTimeout);
    // Pre-fetch requests made before the library's first one.
    static QList<HttpTestServer::Request> prefetches(const QList<HttpTestServer::Request>& requests);

    QTemporaryDir m_dir;
    QByteArray m_audio;   // an MP3 of a two-second tone
    QByteArray m_station; // the answer of a radio station: ICY metadata every 4096 bytes
};

void TestVseSoundUrl::initTestCase()
{
    QVERIFY(m_dir.isValid());
    const QString wav = m_dir.filePath("tone.wav");
    const QString mp3 = m_dir.filePath("tone.mp3");
    QVERIFY(SoundTest::makeTone(wav, 2.0));
    QVERIFY(SoundTest::run("lame", {"--quiet", wav, mp3}));
    QVERIFY(SoundTest::makeTone(m_dir.filePath("short.wav"), 0.3));
    QFile file(mp3);
    QVERIFY(file.open(QIODevice::ReadOnly));
    m_audio = file.readAll();
    m_station = icyAnswer(m_audio, kTitle, "icy-name: Test\r\n");
    QVERIFY(SoundTest::startEngine("0"));
}

void TestVseSoundUrl::cleanupTestCase()
{
    delete VSE_Engine::instance();
}

bool TestVseSoundUrl::serve(HttpTestServer* server, const Routes& routes)
{
    if (!server->start())
        return false;
    server->setResponse("/live", m_station);
    static const QRegularExpression placeholder(QStringLiteral("\\{url:([^}]*)\\}"));
    for (const auto& route : routes) {
        if (route.second == "silent") {
            server->setSilent(route.first);
            continue;
        }
        if (!route.second.contains("{url:")) {
            server->setResponse(route.first, route.second);
            continue;
        }
        QString response = QString::fromUtf8(route.second);
        QRegularExpressionMatch match;
        while ((match = placeholder.match(response)).hasMatch())
            response.replace(match.capturedStart(), match.capturedLength(),
                             server->url(match.captured(1).toUtf8()));
        // The body grew: its length follows.
        const int bodyStart = response.indexOf(QLatin1String("\r\n\r\n")) + 4;
        static const QRegularExpression length(QStringLiteral("Content-Length: \\d+"));
        response.replace(length, QStringLiteral("Content-Length: %1")
                                     .arg(response.mid(bodyStart).toUtf8().size()));
        server->setResponse(route.first, response.toUtf8());
    }
    return true;
}

bool TestVseSoundUrl::initSound(VSE_Sound* sound, int urlTimeout)
{
    VSE_SoundOptions options;
    sound->defaultOptions(&options);
    options.urlTimeout = urlTimeout;
    return sound->init(&options);
}

QList<HttpTestServer::Request> TestVseSoundUrl::prefetches(const QList<HttpTestServer::Request>& requests)
{
    QList<HttpTestServer::Request> out;
    for (const auto& request : requests) {
        if (request.headers.value("user-agent").startsWith("BASS/"))
            break;
        out << request;
    }
    return out;
}

void TestVseSoundUrl::opensWhatTheAddressLeadsTo_data()
{
    QTest::addColumn<Routes>("routes");
    QTest::addColumn<QByteArray>("start");
    QTest::addColumn<QByteArrayList>("fetched"); // the pre-fetch requests, in order

    QTest::newRow("station") << Routes() << QByteArray("/live") << QByteArrayList{"/live"};
    QTest::newRow("redirect")
        << Routes{{"/old", "HTTP/1.0 302 Found\r\nLocation: /live\r\nContent-Length: 0\r\n\r\n"}}
        << QByteArray("/old") << QByteArrayList{"/old", "/live"};
    QTest::newRow("pls")
        << Routes{{"/station.pls", HttpTestServer::response(200, "[playlist]\nFile1={url:/live}\nTitle1=Test\n"
                                                                 "File2={url:/other}\nNumberOfEntries=2\n")}}
        << QByteArray("/station.pls") << QByteArrayList{"/station.pls", "/live"};
    QTest::newRow("m3u with a relative entry")
        << Routes{{"/radio/list.m3u", HttpTestServer::response(200, "\xEF\xBB\xBF#EXTM3U\r\n#EXTINF:-1,Test\r\nlive\r\n")},
                  {"/radio/live", m_station}}
        << QByteArray("/radio/list.m3u") << QByteArrayList{"/radio/list.m3u", "/radio/live"};
    // SHOUTcast v1 servers answer with a status line of their own, which is not HTTP.
    QTest::newRow("icy status line")
        << Routes{{"/v1", QByteArray(m_station).replace("HTTP/1.0 200 OK", "ICY 200 OK")}}
        << QByteArray("/v1") << QByteArrayList{"/v1"};
    QTest::newRow("redirect to a playlist")
        << Routes{{"/go", HttpTestServer::redirect("{url:/station.pls}")},
                  {"/station.pls", HttpTestServer::response(200, "[playlist]\nFile1={url:/live}\n")}}
        << QByteArray("/go") << QByteArrayList{"/go", "/station.pls", "/live"};
    // The type says M3U, so a list without its header line is read as lines.
    QTest::newRow("m3u without header, told by its type")
        << Routes{{"/radio/tune", HttpTestServer::response(200, "# Test radio\r\n\r\nlive\r\n{url:/other}\r\n",
                                                           {{"Content-Type", "Audio/X-MpegURL; charset=UTF-8"}})},
                  {"/radio/live", m_station}}
        << QByteArray("/radio/tune") << QByteArrayList{"/radio/tune", "/radio/live"};
    // A station whose server names the wrong type still plays: audio is no text.
    QTest::newRow("audio under an m3u type")
        << Routes{{"/mislabelled", QByteArray(m_station).replace("audio/mpeg", "audio/x-mpegurl")}}
        << QByteArray("/mislabelled") << QByteArrayList{"/mislabelled"};
}

void TestVseSoundUrl::opensWhatTheAddressLeadsTo()
{
    QFETCH(Routes, routes);
    QFETCH(QByteArray, start);
    QFETCH(QByteArrayList, fetched);
    HttpTestServer server;
    QVERIFY(serve(&server, routes));
    VSE_Sound sound;
    QVERIFY(initSound(&sound, kHangGuardMs));
    SoundTest::Errors errors(&sound);
    QSignalSpy opened(&sound, &VSE_Sound::onOpen);
    QStringList captions;
    connect(&sound, &VSE_Sound::onInfoChange, this, [&] { captions << sound.caption(); });
    int ended = 0;
    connect(&sound, &VSE_Sound::onPlayEnd, this, [&ended] { ++ended; }, Qt::QueuedConnection);

    QVERIFY(sound.openUrl(QUrl(server.url(start))));
    QCOMPARE(errors.codes, QList<int>());
    QCOMPARE(opened.count(), 1);
    QCOMPARE(int(sound.sourceKind()), int(SourceUrl));
    const QString stream = server.url(fetched.last());
    QCOMPARE(sound.fileName(), stream);

    // Every pre-fetch asks for the ICY metadata and closes; then the library connects once.
    const QList<HttpTestServer::Request> requests = server.requests();
    const QList<HttpTestServer::Request> early = prefetches(requests);
    QByteArrayList paths;
    for (const auto& request : early) {
        // Qt sends a request again when the connection closed without an HTTP answer.
        if (paths.isEmpty() || paths.last() != request.path || !start.startsWith("/v1"))
            paths << request.path;
        QCOMPARE(request.headers.value("connection").toLower(), QByteArray("close"));
        QCOMPARE(request.headers.value("icy-metadata"), QByteArray("1"));
    }
    QCOMPARE(paths, fetched);
    QCOMPARE(requests.size(), early.size() + 1);
    QCOMPARE(requests.last().path, fetched.last());

    // The station's title reaches the caption while it plays, under the station's name.
    QVERIFY(sound.playFromStart());
    QTRY_VERIFY_WITH_TIMEOUT(ended > 0, 20000);
    QCOMPARE(sound.caption(), QStringLiteral("Artist - Song\r\nTest"));
    QVERIFY(captions.contains(QStringLiteral("Artist - Song\r\nTest")));
}

void TestVseSoundUrl::streamsNameStationAndSong_data()
{
    QTest::addColumn<Routes>("routes");
    QTest::addColumn<QByteArray>("start");
    QTest::addColumn<QString>("artist");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("station");

    const QByteArray named = icyAnswer(m_audio, "StreamTitle='Band - Song - Live';", "icy-name: Radio Eins\r\n");
    const QByteArray unnamed = icyAnswer(m_audio, "StreamTitle='Ann - Alpha';", "");
    QTest::newRow("icy-name, split at the first separator")
        << Routes{{"/named", named}} << QByteArray("/named") << "Band" << "Song - Live" << "Radio Eins";
    QTest::newRow("no separator: the whole text is the title")
        << Routes{{"/news", icyAnswer(m_audio, "StreamTitle='News - ';", "icy-name: Info\r\n")}}
        << QByteArray("/news") << "" << "News -" << "Info";
    QTest::newRow("server's placeholder is no name")
        << Routes{{"/anon", icyAnswer(m_audio, "StreamTitle='Just Talk';", "icy-name: Unspecified name\r\n")}}
        << QByteArray("/anon") << "" << "Just Talk" << "";
    QTest::newRow("PLS title of the entry")
        << Routes{{"/r.pls", HttpTestServer::response(200, "[playlist]\nTitle2=Other\nFile1={url:/unnamed}\n"
                                                           "Title1=Listed Radio\nNumberOfEntries=1\n")},
                  {"/unnamed", unnamed}}
        << QByteArray("/r.pls") << "Ann" << "Alpha" << "Listed Radio";
    QTest::newRow("icy-name over the playlist's title")
        << Routes{{"/r.pls", HttpTestServer::response(200, "[playlist]\nFile1={url:/named}\nTitle1=Listed\n")},
                  {"/named", named}}
        << QByteArray("/r.pls") << "Band" << "Song - Live" << "Radio Eins";
    QTest::newRow("M3U #EXTINF title")
        << Routes{{"/r.m3u", HttpTestServer::response(200, "#EXTM3U\n#PLAYLIST:List\n#EXTINF:-1,M3U Radio\n{url:/unnamed}\n")},
                  {"/unnamed", unnamed}}
        << QByteArray("/r.m3u") << "Ann" << "Alpha" << "M3U Radio";
    // The segment titles of HLS name songs, as timed ID3 does; the playlist's own name is the station.
    QTest::newRow("HLS playlist name, segment title split")
        << Routes{{"/hls/index", HttpTestServer::response(200, "#EXTM3U\n#PLAYLIST:HLS Radio\n#EXT-X-TARGETDURATION:2\n"
                                                               "#EXTINF:2,Seg Band - Seg Song\nseg0.mp3\n#EXT-X-ENDLIST\n",
                                                          {{"Content-Type", "audio/x-mpegurl"}})},
                  {"/hls/seg0.mp3", HttpTestServer::response(200, m_audio, {{"Content-Type", "audio/mpeg"}})}}
        << QByteArray("/hls/index") << "Seg Band" << "Seg Song" << "HLS Radio";
}

// Whatever way a stream came, its station and song reach the player's fields as one model.
void TestVseSoundUrl::streamsNameStationAndSong()
{
    QFETCH(Routes, routes);
    QFETCH(QByteArray, start);
    QFETCH(QString, artist);
    QFETCH(QString, title);
    QFETCH(QString, station);
    HttpTestServer server;
    QVERIFY(serve(&server, routes));
    VSE_Sound sound;
    QVERIFY(initSound(&sound, kHangGuardMs));
    SoundTest::Errors errors(&sound);
    int ended = 0;
    connect(&sound, &VSE_Sound::onPlayEnd, this, [&ended] { ++ended; }, Qt::QueuedConnection);

    QVERIFY(sound.openUrl(QUrl(server.url(start))));
    QCOMPARE(errors.codes, QList<int>());
    QCOMPARE(sound.station(), station);
    QVERIFY(sound.playFromStart());
    QTRY_VERIFY_WITH_TIMEOUT(ended > 0, 20000);
    QCOMPARE(sound.artist(), artist);
    QCOMPARE(sound.title(), title);
    QCOMPARE(sound.station(), station);
    const QString line = artist.isEmpty() ? title : artist + " - " + title;
    QCOMPARE(sound.caption(), station.isEmpty() ? line : line + "\r\n" + station);
}

// An Icecast Ogg mount: one HTTP answer in which each song is a new link of the Ogg chain with
// comments of its own. Each link's title reaches the player when it begins.
void TestVseSoundUrl::chainedOggNamesEachSong_data()
{
    QTest::addColumn<bool>("opus"); // else Vorbis
    QTest::newRow("vorbis, built-in decoder") << false;
    QTest::newRow("opus, FFmpeg plugin") << true;
}

void TestVseSoundUrl::chainedOggNamesEachSong()
{
    QFETCH(bool, opus);
    const auto link = [&](const QString& name, const QString& serial, const QString& title, const QString& artist) {
        if (!SoundTest::makeTone(m_dir.filePath(name + ".wav"), 2.0, 330))
            return false;
        if (opus)
            return SoundTest::run("ffmpeg", {"-v", "error", "-y", "-i", name + ".wav", "-c:a", "libopus", "-metadata",
                                             "title=" + title, "-metadata", "artist=" + artist, "-serial_offset",
                                             serial, name + ".ogg"},
                                  m_dir.path());
        return SoundTest::run("oggenc", {"-Q", "-q", "0", "-s", serial, "-t", title, "-a", artist, "-o",
                                         name + ".ogg", name + ".wav"},
                              m_dir.path());
    };
    QVERIFY(link("first", "1", "First", "Artist One"));
    QVERIFY(link("second", "2", "Second", "Artist Two"));
    QFile first(m_dir.filePath("first.ogg")), second(m_dir.filePath("second.ogg"));
    QVERIFY(first.open(QIODevice::ReadOnly) && second.open(QIODevice::ReadOnly));
    HttpTestServer server;
    QVERIFY(server.start());
    // No length: a live stream, as Icecast sends it.
    server.setResponse("/ogg", "HTTP/1.0 200 OK\r\nContent-Type: application/ogg\r\nicy-name: Ogg Radio\r\n"
                               "icy-pub: 1\r\n\r\n" + first.readAll() + second.readAll());
    VSE_Sound sound;
    QVERIFY(initSound(&sound, kHangGuardMs));
    SoundTest::Errors errors(&sound);
    QStringList captions;
    connect(&sound, &VSE_Sound::onInfoChange, this, [&] { captions << sound.caption(); });

    QVERIFY(sound.openUrl(QUrl(server.url("/ogg"))));
    QCOMPARE(errors.codes, QList<int>());
    QCOMPARE(sound.caption(), QStringLiteral("Artist One - First\r\nOgg Radio"));
    QVERIFY(sound.playFromStart());
    QTRY_COMPARE_WITH_TIMEOUT(sound.caption(), QStringLiteral("Artist Two - Second\r\nOgg Radio"), 20000);
    QCOMPARE(sound.artist(), QStringLiteral("Artist Two"));
    QCOMPARE(sound.title(), QStringLiteral("Second"));
    QCOMPARE(captions.first(), QStringLiteral("Artist One - First\r\nOgg Radio"));
    sound.close();
}

void TestVseSoundUrl::audioEndsTheWaitAfterItsFirstBytes_data()
{
    QTest::addColumn<int>("bytes");   // of the body before the station stalls
    QTest::addColumn<int>("urlTimeout");
    QTest::addColumn<bool>("opens");  // else the wait times out
    QTest::newRow("256 bytes") << 256 << kHangGuardMs << true;
    QTest::newRow("255 bytes") << 255 << kTimeOutMs << false;
}

// A station never ends its answer: the first bytes must do.
void TestVseSoundUrl::audioEndsTheWaitAfterItsFirstBytes()
{
    QFETCH(int, bytes);
    QFETCH(int, urlTimeout);
    QFETCH(bool, opens);
    HttpTestServer server;
    QVERIFY(serve(&server, {}));
    server.stallFirst("/live", bytes);
    VSE_Sound sound;
    QVERIFY(initSound(&sound, urlTimeout));
    SoundTest::Errors errors(&sound);
    QCOMPARE(sound.openUrl(QUrl(server.url("/live"))), opens);
    QCOMPARE(errors.codes, opens ? QList<int>() : QList<int>{42});
    QCOMPARE(server.requests().size(), opens ? 2 : 1);
}

void TestVseSoundUrl::failuresKeepWhatPlays_data()
{
    QTest::addColumn<Routes>("routes");
    QTest::addColumn<QByteArray>("start");
    QTest::addColumn<int>("urlTimeout");
    QTest::addColumn<int>("code");
    QTest::addColumn<QByteArray>("data"); // path of the address reported, or the text itself
    QTest::addColumn<int>("fetches");

    QTest::newRow("404") << Routes() << QByteArray("/missing") << kHangGuardMs << 42
                         << QByteArray("/missing") << 1;
    QTest::newRow("empty pls")
        << Routes{{"/empty.pls", HttpTestServer::response(200, "[playlist]\nNumberOfEntries=0\nVersion=2\n")}}
        << QByteArray("/empty.pls") << kHangGuardMs << 13 << QByteArray("/empty.pls") << 1;
    // Ten steps are followed; the eleventh address is reported, not fetched.
    QTest::newRow("redirect loop")
        << Routes{{"/a", HttpTestServer::redirect("/b")}, {"/b", HttpTestServer::redirect("/a")}}
        << QByteArray("/a") << kHangGuardMs << 43 << QByteArray("/b") << 11;
    QTest::newRow("playlist loop")
        << Routes{{"/self.m3u", HttpTestServer::response(200, "#EXTM3U\n{url:/self.m3u}\n")}}
        << QByteArray("/self.m3u") << kHangGuardMs << 43 << QByteArray("/self.m3u") << 11;
    QTest::newRow("invalid redirect")
        << Routes{{"/bad", HttpTestServer::redirect("http://[oops/")}} << QByteArray("/bad")
        << kHangGuardMs << 43 << QByteArray("http://[oops/") << 1;
    QTest::newRow("never answers") << Routes{{"/silent", "silent"}} << QByteArray("/silent")
                                   << kTimeOutMs << 42 << QByteArray("/silent") << 1;
    QTest::newRow("playlist too large")
        << Routes{{"/huge.pls", HttpTestServer::response(200, "[playlist]\nFile1={url:/live}\n"
                                                              + QByteArray(VSE_Sound::kMaxRemotePlaylistBytes, '\n'))}}
        << QByteArray("/huge.pls") << kHangGuardMs << 42 << QByteArray("/huge.pls") << 1;
}

void TestVseSoundUrl::hlsPlaylistPlays_data()
{
    QTest::addColumn<Routes>("routes");
    QTest::addColumn<QByteArray>("start");

    QFile mp3(m_dir.filePath("tone.mp3"));
    QVERIFY(mp3.open(QIODevice::ReadOnly));
    const QByteArray segment = HttpTestServer::response(200, mp3.readAll(), {{"Content-Type", "audio/mpeg"}});
    QTest::newRow("HLS media playlist under an m3u type")
        << Routes{{"/hls/index", HttpTestServer::response(200, "#EXTM3U\n#EXT-X-VERSION:3\n#EXT-X-TARGETDURATION:2\n"
                                                               "#EXTINF:2,\nseg0.mp3\n#EXT-X-ENDLIST\n",
                                                          {{"Content-Type", "audio/x-mpegurl"}})},
                  {"/hls/seg0.mp3", segment}}
        << QByteArray("/hls/index");
    QTest::newRow("HLS media playlist without header")
        << Routes{{"/hls/plain", HttpTestServer::response(200, "#EXT-X-TARGETDURATION:2\n#EXTINF:2,\nseg0.mp3\n",
                                                          {{"Content-Type", "application/x-mpegurl"}})},
                  {"/hls/seg0.mp3", segment}}
        << QByteArray("/hls/plain");
}

// An HLS playlist is one stream made of segments, not a list of stations: the library gets the
// address and plays the segments; the pre-fetch fetches none of them as if it were a station.
void TestVseSoundUrl::hlsPlaylistPlays()
{
    QFETCH(Routes, routes);
    QFETCH(QByteArray, start);
    HttpTestServer server;
    QVERIFY(serve(&server, routes));
    VSE_Sound sound;
    QVERIFY(initSound(&sound, kHangGuardMs));
    SoundTest::Errors errors(&sound);

    QVERIFY(sound.openUrl(QUrl(server.url(start))));
    QCOMPARE(errors.codes, QList<int>());
    QCOMPARE(sound.fileName(), server.url(start));
    const QList<HttpTestServer::Request> requests = server.requests();
    QVERIFY(requests.size() >= 2);
    QCOMPARE(requests.first().path, start);
    QCOMPARE(requests.last().path, QByteArray("/hls/seg0.mp3"));
    QVERIFY(sound.playFromStart());
}

void TestVseSoundUrl::failuresKeepWhatPlays()
{
    QFETCH(Routes, routes);
    QFETCH(QByteArray, start);
    QFETCH(int, urlTimeout);
    QFETCH(int, code);
    QFETCH(QByteArray, data);
    QFETCH(int, fetches);
    HttpTestServer server;
    QVERIFY(serve(&server, routes));
    VSE_Sound sound;
    QVERIFY(initSound(&sound, urlTimeout));
    VSE_PlaylistItem playing;
    playing.setPath(m_dir.filePath("tone.wav"));
    playing.kind = SourceFile;
    QVERIFY(sound.openItem(&playing));
    QVERIFY(sound.playFromStart());
    const quint32 channel = sound.channel();
    SoundTest::Errors errors(&sound);
    QSignalSpy opened(&sound, &VSE_Sound::onOpen);
    // The rest of the program runs on while the player waits.
    int ticks = 0;
    QTimer timer;
    connect(&timer, &QTimer::timeout, this, [&ticks] { ++ticks; });
    timer.start(10);

    QVERIFY(!sound.openUrl(QUrl(server.url(start))));
    QCOMPARE(errors.codes, QList<int>{code});
    // The address, then the cause where the station gave one.
    const QString address = data.startsWith('/') ? server.url(data) : QString(data);
    QVERIFY2(errors.data.value(0) == address || errors.data.value(0).startsWith(address + QStringLiteral(": ")),
             qPrintable(errors.data.value(0)));
    QCOMPARE(server.requests().size(), fetches);
    QCOMPARE(opened.count(), 0);
    QCOMPARE(sound.channel(), channel);
    QCOMPARE(sound.currentItem(), &playing);
    if (urlTimeout == kTimeOutMs)
        QVERIFY(ticks > 0);
}

void TestVseSoundUrl::newerOpenSupersedesWaitingOne()
{
    HttpTestServer server;
    QVERIFY(serve(&server, {{"/silent", "silent"}}));
    VSE_Sound sound;
    QVERIFY(initSound(&sound, kHangGuardMs));
    SoundTest::Errors errors(&sound);

    // A second address opened while the first waits: the first gives way and leaves it playing.
    bool secondOpened = false;
    QTimer::singleShot(0, this, [&] {
        secondOpened = sound.openUrl(QUrl(server.url("/live"))) && sound.playFromStart();
    });
    QVERIFY(!sound.openUrl(QUrl(server.url("/silent"))));
    QVERIFY(secondOpened);
    QCOMPARE(errors.count(), 0);
    QCOMPARE(sound.fileName(), server.url("/live"));
    QCOMPARE(sound.state(), VSE_Sound::StatePlaying);
    QVERIFY(sound.channel() != 0);

    // Navigation that started the waiting open stops there: no skipping past what the user chose.
    VSE_Playlist* playlist = sound.playlist();
    QVERIFY(playlist->addUrl(server.url("/silent")));
    QVERIFY(playlist->addFile(m_dir.filePath("short.wav")));
    QVERIFY(playlist->addFile(m_dir.filePath("tone.wav")));
    bool chose = false;
    QTimer::singleShot(0, this, [&] { chose = sound.playIndexValid(2); });
    QVERIFY(!sound.playNextValid());
    QVERIFY(chose);
    QCOMPARE(playlist->currentIndex(), 2);
    QCOMPARE(sound.fileName(), m_dir.filePath("tone.wav"));
    QCOMPARE(sound.failCount(), 0);
    QCOMPARE(errors.count(), 0);

    // Clearing the playlist while an entry's address is fetched ends that open.
    QTimer::singleShot(0, playlist, &VSE_Playlist::clear);
    QVERIFY(!sound.openUrl(QUrl(server.url("/silent"))));
    QCOMPARE(sound.channel(), 0u);
    QCOMPARE(playlist->count(), 0);
    QCOMPARE(errors.count(), 0);
}

void TestVseSoundUrl::endOfTrackLeftToWaitingOpen()
{
    HttpTestServer server;
    QVERIFY(serve(&server, {{"/held", "silent"}}));
    VSE_Sound sound;
    QVERIFY(initSound(&sound, kHangGuardMs));
    SoundTest::Errors errors(&sound);
    VSE_PlaylistItem* next = nullptr;
    VSE_Playlist* playlist = sound.playlist();
    QVERIFY(playlist->addFile(m_dir.filePath("short.wav")));
    QVERIFY(playlist->addFile(m_dir.filePath("tone.wav")));
    next = playlist->item(1);

    // The short track ends while the address waits; its continuation is queued before the answer,
    // so it runs during the wait and must not open the next entry over the address. The device
    // runs at full speed, so the end may come at once: the handler is there before the play.
    int ended = 0;
    connect(&sound, &VSE_Sound::onPlayEnd, this, [&] {
        if (++ended == 1)
            QTimer::singleShot(0, this, [&] { server.answerSilent("/held", m_station); });
    }, Qt::QueuedConnection);
    QVERIFY(sound.playIndexValid(0));
    QVERIFY(sound.openUrl(QUrl(server.url("/held"))));
    QVERIFY(ended > 0);
    QCOMPARE(sound.fileName(), server.url("/held"));
    QVERIFY(sound.currentItem() != next);
    QCOMPARE(playlist->currentIndex(), 0);
    QCOMPARE(errors.count(), 0);
}

// The station answers the pre-fetch and then holds the library's own connection without a word.
// The wait for that connection runs the event loop like the pre-fetch, so a stop, a newer open, a
// close or a quit's cancel made meanwhile ends the open at once, without a report; the connection
// left behind is given up when the sound goes.
void TestVseSoundUrl::stalledConnectionGivesWay_data()
{
    QTest::addColumn<QString>("action");
    QTest::addColumn<bool>("newerPlays");
    QTest::newRow("stop") << "stop" << false;
    QTest::newRow("close") << "close" << false;
    QTest::newRow("cancel") << "cancel" << false;
    QTest::newRow("newer open") << "open" << true;
}

void TestVseSoundUrl::stalledConnectionGivesWay()
{
    QFETCH(QString, action);
    QFETCH(bool, newerPlays);

    HttpTestServer server;
    QVERIFY(serve(&server, {{"/stalled", m_station}}));
    server.silenceAfterFirst("/stalled");
    auto sound = std::make_unique<VSE_Sound>();
    QVERIFY(initSound(sound.get(), kHangGuardMs));
    SoundTest::Errors errors(sound.get());

    // Acts once the library's connection (the second request) is held.
    bool acted = false;
    bool newerOpened = false;
    QTimer poll;
    connect(&poll, &QTimer::timeout, this, [&] {
        if (server.requests().size() < 2 || acted)
            return;
        acted = true;
        if (action == "stop")
            sound->stop();
        else if (action == "close")
            sound->close();
        else if (action == "cancel")
            sound->cancelPendingOpens();
        else
            newerOpened = sound->openUrl(QUrl(server.url("/live"))) && sound->playFromStart();
    });
    poll.start(10);
    QVERIFY(!sound->openUrl(QUrl(server.url("/stalled"))));
    poll.stop();
    QVERIFY(acted);
    QCOMPARE(errors.count(), 0);
    QCOMPARE(newerOpened, newerPlays);
    if (newerPlays) {
        QCOMPARE(sound->fileName(), server.url("/live"));
        QCOMPARE(sound->state(), VSE_Sound::StatePlaying);
    } else {
        QCOMPARE(sound->channel(), 0u);
    }
    // The held connection is still there; the sound goes without waiting for its time-out.
    sound.reset();
    QCOMPARE(errors.count(), 0);
}

QTEST_MAIN(TestVseSoundUrl)
#include "tst_vse_sound_url.moc"
