// Listens end to end: build/bin/velmorplayer on device 0 (fast with VP_NOSOUND_SPEED) against a
// loopback stand-in of each service, which answers as the services' published APIs describe
// (ListenBrainz: POST /1/submit-listens with a token; Last.fm 2.0: signed form posts). The
// requests it receives are what is checked.
#include "httptestserver.h"
#include "playerprocess.h"
#include "testfiles.h"

#include <QCryptographicHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest>

#include <memory>

namespace {

const char kToken[] = "SECRET-TOKEN-4711";
const char kRecordingId[] = "b1a9c0e9-d987-4042-ae91-78d6a3267d69";
const QByteArray kSubmit = "/1/submit-listens";
const QByteArray kValidate = "/1/validate-token";

// A form body as the protocol signs it: names and values percent-decoded by hand, since "+" would
// be read as a space and QUrlQuery keeps "%5B" in names.
QMap<QByteArray, QByteArray> formFields(const QByteArray& body)
{
    QMap<QByteArray, QByteArray> fields;
    for (const QByteArray& pair : body.split('&')) {
        const int equals = pair.indexOf('=');
        fields.insert(QByteArray::fromPercentEncoding(pair.left(equals)),
                      QByteArray::fromPercentEncoding(pair.mid(equals + 1)));
    }
    return fields;
}

// What the protocol's api_sig must be: the MD5 of the fields (but api_sig and format) sorted by
// name, each name followed by its value, then the secret.
QByteArray expectedSignature(QMap<QByteArray, QByteArray> fields, const QByteArray& secret)
{
    fields.remove("api_sig");
    fields.remove("format");
    QByteArray text;
    for (auto it = fields.cbegin(); it != fields.cend(); ++it)
        text += it.key() + it.value();
    return QCryptographicHash::hash(text + secret, QCryptographicHash::Md5).toHex();
}

QByteArray ok()
{
    return HttpTestServer::response(200, R"({"status":"ok"})", {{"Content-Type", "application/json"}});
}

} // namespace

class TestScrobble : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void listenBrainz_data();
    void listenBrainz();
    void offlineThenOnlineInOrder();
    void killBeforeSentLosesNothing();
    void refusedTokenStops();
    void tokenCheckedAtStart();
    void lastfmSigned();
    void lastfmLogin();

private:
    QString fixture(const QString& name) const { return m_fixtures.filePath(name); }
    bool ogg(const QString& name, int seconds, const QString& title, const QStringList& comments = {});
    void startPlayer(const QStringList& entries, const QStringList& settings = {});
    // The tracks ("Artist - Title") of the ListenBrainz requests from `from` on: listens (of the
    // listen type `type`, any when empty) or now-playing ones.
    QStringList listens(int from = 0, const QString& type = QString(), bool nowPlaying = false) const;
    int submits() const { return m_server->requests().size(); }
    QString dump() const { return m_player ? m_player->transcriptEnd() : QString(); }

    QTemporaryDir m_fixtures;
    std::unique_ptr<HttpTestServer> m_server;
    std::unique_ptr<PlayerProcess> m_player;
};

bool TestScrobble::ogg(const QString& name, int seconds, const QString& title, const QStringList& comments)
{
    QStringList extra;
    for (const QString& comment : comments)
        extra << "-c" << comment;
    const QString wav = fixture(name + ".wav");
    return run("sox", {"-n", "-r", "8000", "-c", "1", "-b", "16", wav, "synth", QString::number(seconds),
                                  "sine", "300"})
           && run("oggenc", QStringList{"-Q", "-q", "0", "-a", "Band", "-t", title, "-l", "Record", "-N", "3",
                                        "-o", fixture(name + ".ogg"), wav} + extra);
}

void TestScrobble::initTestCase()
{
    QVERIFY(m_fixtures.isValid());
    // Below 30 s, 40 s (counted at 20 s), and a sheet of two 40 s tracks.
    QVERIFY(ogg("short", 20, "Short") && ogg("end", 40, "End")
            && ogg("half", 40, "Half", {QStringLiteral("MUSICBRAINZ_TRACKID=") + kRecordingId}));
    QVERIFY(run("sox", {"-n", "-r", "8000", "-c", "1", "-b", "16", fixture("sheet.wav"), "synth", "80",
                                   "sine", "200"}));
    QVERIFY(writeFile(fixture("sheet.cue"),
                                 "PERFORMER \"Band\"\nTITLE \"Sheet\"\nFILE \"sheet.wav\" WAVE\n"
                                 "  TRACK 01 AUDIO\n    TITLE \"One\"\n    INDEX 01 00:00:00\n"
                                 "  TRACK 02 AUDIO\n    TITLE \"Two\"\n    INDEX 01 00:40:00\n"));
}

void TestScrobble::init()
{
    m_server = std::make_unique<HttpTestServer>();
    QVERIFY(m_server->start());
    m_server->setResponse(kSubmit, ok());
    m_player = std::make_unique<PlayerProcess>();
    QVERIFY2(m_player->isValid(), qPrintable(m_player->errorString()));
    m_player->setSpeed("8");
}

void TestScrobble::cleanup()
{
    m_player.reset();
    m_server.reset();
}

void TestScrobble::startPlayer(const QStringList& entries, const QStringList& settings)
{
    QStringList arguments{"--log=1", "--close-on-stop=0"};
    if (settings.isEmpty())
        arguments << QStringLiteral("--listenbrainz-token=") + kToken
                  << "--listenbrainz-url=" + m_server->url("");
    QVERIFY(m_player->start(arguments + settings + entries));
    QVERIFY2(m_player->waitForLine("initialization done") >= 0, qPrintable(dump()));
}

QStringList TestScrobble::listens(int from, const QString& type, bool nowPlaying) const
{
    QStringList out;
    const QList<HttpTestServer::Request> requests = m_server->requests();
    for (int i = from; i < requests.size(); ++i) {
        const QJsonObject body = QJsonDocument::fromJson(requests[i].body).object();
        const QString listenType = body.value("listen_type").toString();
        if (nowPlaying != (listenType == "playing_now") || (!type.isEmpty() && listenType != type))
            continue;
        for (const QJsonValue& item : body.value("payload").toArray()) {
            const QJsonObject metadata = item.toObject().value("track_metadata").toObject();
            out << metadata.value("artist_name").toString() + " - " + metadata.value("track_name").toString();
        }
    }
    return out;
}

void TestScrobble::listenBrainz_data()
{
    QTest::addColumn<QStringList>("entries");
    QTest::addColumn<QStringList>("counted");   // before the closing "End"
    QTest::newRow("short track: now playing only") << QStringList{"short.ogg"} << QStringList{};
    QTest::newRow("played past half") << QStringList{"half.ogg"} << QStringList{"Band - Half"};
    QTest::newRow("replay counts again") << QStringList{"half.ogg", "half.ogg"}
                                         << QStringList{"Band - Half", "Band - Half"};
    QTest::newRow("CUE tracks") << QStringList{"sheet.cue"} << QStringList{"Band - One", "Band - Two"};
}

// Now playing for each track, a listen for each that counted, headers and JSON as the API wants,
// and the token in no line of the player.
void TestScrobble::listenBrainz()
{
    QFETCH(QStringList, entries);
    QFETCH(QStringList, counted);
    QStringList paths;
    for (const QString& entry : entries)
        paths << fixture(entry);
    startPlayer(paths << fixture("end.ogg"));
    QTRY_VERIFY2_WITH_TIMEOUT(listens(0, {}, true).contains("Band - End") && listens().contains("Band - End"),
                              qPrintable(dump()), PlayerProcess::kTimeoutMs);
    QStringList heard = listens();
    heard = heard.mid(0, heard.indexOf("Band - End"));
    QCOMPARE(heard, counted);
    const QStringList playing = listens(0, {}, true);
    if (entries.first() == "short.ogg")
        QVERIFY2(playing.value(0) == "Band - Short", qPrintable(playing.join(", ")));
    for (const HttpTestServer::Request& request : m_server->requests()) {
        QCOMPARE(request.headers.value("authorization"), QByteArray("Token ") + kToken);
        if (request.path == kValidate) {
            QCOMPARE(request.method, QByteArray("GET"));
            continue;
        }
        QCOMPARE(request.method, QByteArray("POST"));
        QCOMPARE(request.path, kSubmit);
        QVERIFY(request.headers.value("content-type").startsWith("application/json"));
        const QJsonObject body = QJsonDocument::fromJson(request.body).object();
        const QJsonArray payload = body.value("payload").toArray();
        QVERIFY(!payload.isEmpty());
        const QJsonObject item = payload.first().toObject();
        const QJsonObject metadata = item.value("track_metadata").toObject();
        if (body.value("listen_type") == "playing_now") {
            QVERIFY(!item.contains("listened_at"));
        } else {
            QCOMPARE(body.value("listen_type").toString(), payload.size() == 1 ? QString("single") : QString("import"));
            QVERIFY(item.value("listened_at").toDouble() > 1600000000);
        }
        if (!metadata.value("track_name").toString().startsWith("One")
            && !metadata.value("track_name").toString().startsWith("Two")) {
            QCOMPARE(metadata.value("release_name").toString(), QString("Record"));
            QCOMPARE(metadata.value("additional_info").toObject().value("tracknumber").toInt(), 3);
        }
        const QJsonObject info = metadata.value("additional_info").toObject();
        QVERIFY(info.value("duration_ms").toInt() > 0);
        QCOMPARE(info.value("recording_mbid").toString(),
                 metadata.value("track_name") == "Half" ? QString(kRecordingId) : QString());
    }
    QCOMPARE(m_player->quit(), 0);
    QVERIFY2(!m_player->transcript().contains(kToken), "the token is in the player's output");
}

// A service that is down (503 with Retry-After) gets every listen once it is back, each once and
// in the order heard.
void TestScrobble::offlineThenOnlineInOrder()
{
    m_server->setResponse(kSubmit, HttpTestServer::response(503, "down", {{"Retry-After", "1"}}));
    startPlayer({fixture("half.ogg"), fixture("end.ogg"), fixture("short.ogg")});
    int line = m_player->waitForLine("listen queued: Band - Half");
    QVERIFY2(line >= 0, qPrintable(dump()));
    QVERIFY2(m_player->waitForLine("listen queued: Band - End", line) >= 0, qPrintable(dump()));
    QVERIFY2(m_player->findLine("again in 1 s") >= 0, qPrintable(dump()));
    const int back = submits();
    m_server->setResponse(kSubmit, ok());
    QTRY_COMPARE_WITH_TIMEOUT(listens(back), (QStringList{"Band - Half", "Band - End"}), PlayerProcess::kTimeoutMs);
    QCOMPARE(m_player->quit(), 0);
    QCOMPARE(listens(back), (QStringList{"Band - Half", "Band - End"}));
}

// A kill after a listen was heard and before the service took it: the next run sends it, once, and
// nothing the service had taken goes again.
void TestScrobble::killBeforeSentLosesNothing()
{
    startPlayer({fixture("half.ogg"), fixture("end.ogg"), fixture("short.ogg")});
    QTRY_VERIFY2_WITH_TIMEOUT(listens().contains("Band - Half"), qPrintable(dump()), PlayerProcess::kTimeoutMs);
    m_server->setSilent(kSubmit);
    const int line = m_player->waitForLine("listen queued: Band - End");
    QVERIFY2(line >= 0, qPrintable(dump()));
    const QString queue = m_player->dataFolder() + "listenbrainz.queue";
    QTRY_VERIFY_WITH_TIMEOUT(readFile(queue).contains("\"End\""), PlayerProcess::kTimeoutMs);
    m_player->kill();
    QCOMPARE(QFile(queue).permissions() & (QFile::ReadGroup | QFile::ReadOther), QFile::Permissions());

    m_server = std::make_unique<HttpTestServer>();
    QVERIFY(m_server->start());
    m_server->setResponse(kSubmit, ok());
    startPlayer({fixture("short.ogg")});
    QTRY_COMPARE_WITH_TIMEOUT(listens(), QStringList{"Band - End"}, PlayerProcess::kTimeoutMs);
    QCOMPARE(m_player->quit(), 0);
    QCOMPARE(listens(), QStringList{"Band - End"});
    QVERIFY(!readFile(queue).contains("End"));
}

// 401: said once, and nothing more is sent in this run; the listens stay queued.
void TestScrobble::refusedTokenStops()
{
    m_server->setResponse(kSubmit, HttpTestServer::response(401, R"({"code":401,"error":"Invalid authorization token."})"));
    startPlayer({fixture("half.ogg"), fixture("end.ogg"), fixture("short.ogg")});
    const int refused = m_player->waitForLine("ListenBrainz refused the token");
    QVERIFY2(refused >= 0, qPrintable(dump()));
    QVERIFY2(m_player->waitForLine("listen queued: Band - End", refused) >= 0, qPrintable(dump()));
    QCOMPARE(m_player->quit(), 0);
    QCOMPARE(listens(0, "single").size() + listens(0, "import").size(), 1);
    QCOMPARE(m_player->transcript().count("refused the token"), 1);
    QVERIFY(readFile(m_player->dataFolder() + "listenbrainz.queue").contains("\"End\""));
    QVERIFY(!m_player->transcript().contains(kToken));
}

// A token the service says is not valid is told at the start, once, before any listen is due.
void TestScrobble::tokenCheckedAtStart()
{
    m_server->setResponse(kValidate, HttpTestServer::response(
                                         200, R"({"code":200,"message":"Token invalid.","valid":false})"));
    startPlayer({fixture("short.ogg")});
    QVERIFY2(m_player->waitForLine("ListenBrainz refused the token") >= 0, qPrintable(dump()));
    QVERIFY2(m_player->findLine("listen counted") < 0, qPrintable(dump()));
    QCOMPARE(m_player->quit(), 0);
    QCOMPARE(m_player->transcript().count("refused the token"), 1);
    QVERIFY(!m_player->transcript().contains(kToken));
}

// The Last.fm protocol: updateNowPlaying and scrobble, signed with the secret, the session key
// from the data folder; neither secret nor key in the output.
void TestScrobble::lastfmSigned()
{
    m_server->setResponse("/2.0/", HttpTestServer::response(
                                       200, R"({"scrobbles":{"@attr":{"accepted":1,"ignored":0}}})"));
    QVERIFY(QDir().mkpath(m_player->dataFolder()));
    QVERIFY(writeFile(m_player->dataFolder() + "lastfm.session", "SESSION-KEY-99\n"));
    startPlayer({fixture("half.ogg"), fixture("end.ogg")},
                {"--lastfm-url=" + m_server->url("/2.0/"), "--lastfm-api-key=API-KEY-1",
                 "--lastfm-api-secret=API-SECRET-2"});
    const auto scrobbled = [this] {
        QStringList titles;
        for (const HttpTestServer::Request& request : m_server->requests()) {
            const QMap<QByteArray, QByteArray> form = formFields(request.body);
            if (form.value("method") == "track.scrobble")
                titles << QString::fromUtf8(form.value("track[0]"));
        }
        return titles;
    };
    QTRY_VERIFY2_WITH_TIMEOUT(scrobbled().contains("End"), qPrintable(dump()), PlayerProcess::kTimeoutMs);
    QCOMPARE(m_player->quit(), 0);
    // The list repeats: its first round is what counts here.
    QCOMPARE(scrobbled().mid(0, 2), (QStringList{"Half", "End"}));
    QStringList methods;
    for (const HttpTestServer::Request& request : m_server->requests()) {
        QCOMPARE(request.method, QByteArray("POST"));
        const QMap<QByteArray, QByteArray> sorted = formFields(request.body);
        QCOMPARE(sorted.value("api_sig"), expectedSignature(sorted, "API-SECRET-2"));
        QCOMPARE(sorted.value("api_key"), QByteArray("API-KEY-1"));
        QCOMPARE(sorted.value("sk"), QByteArray("SESSION-KEY-99"));
        methods << QString::fromUtf8(sorted.value("method"));
        if (sorted.value("method") == "track.scrobble") {
            QCOMPARE(sorted.value("artist[0]"), QByteArray("Band"));
            QCOMPARE(sorted.value("album[0]"), QByteArray("Record"));
            QVERIFY(sorted.value("timestamp[0]").toLongLong() > 1600000000);
            QCOMPARE(sorted.value("duration[0]"), QByteArray("40"));
        }
        QVERIFY(request.body.contains("format=json"));
    }
    QVERIFY(methods.contains("track.updateNowPlaying"));
    for (const char* secret : {"API-SECRET-2", "SESSION-KEY-99"})
        QVERIFY2(!m_player->transcript().contains(secret), secret);
}

// The desktop authorisation: a token, the address to open, polls until the user allowed it, then the
// session key in the data folder for the user only; the secret and the key are never printed.
void TestScrobble::lastfmLogin()
{
    m_server->setResponse("/2.0/", HttpTestServer::response(
                                       200, R"({"token":"TOKEN-7","error":14,"message":"Unauthorized Token"})"));
    m_player->setDeviceArgument(false);
    QVERIFY(m_player->start({"--login=lastfm", "--lastfm-url=" + m_server->url("/2.0/"),
                             "--lastfm-api-key=API-KEY-1", "--lastfm-api-secret=API-SECRET-2"}));
    const int waiting = m_player->waitForLine("Waiting for the permission");
    QVERIFY2(waiting >= 0, qPrintable(dump()));
    const QString address = m_player->lines().value(waiting - 1);
    QVERIFY2(address.startsWith(m_server->url("/api/auth/?")), qPrintable(address));
    QVERIFY2(address.contains("api_key=API-KEY-1") && address.contains("token=TOKEN-7"), qPrintable(address));
    // Not yet allowed: the login keeps asking.
    QTRY_VERIFY_WITH_TIMEOUT(m_server->requests().size() >= 2, PlayerProcess::kTimeoutMs);
    m_server->setResponse("/2.0/", HttpTestServer::response(
                                       200, R"({"session":{"name":"listener","key":"SESSION-KEY-99"}})"));
    QCOMPARE(m_player->waitForExit(), 0);
    QVERIFY2(m_player->findLine("Connected as listener.") >= 0, qPrintable(dump()));
    const QString session = m_player->dataFolder() + "lastfm.session";
    QCOMPARE(readFile(session).trimmed(), QByteArray("SESSION-KEY-99"));
    QCOMPARE(QFile(session).permissions() & (QFile::ReadGroup | QFile::ReadOther | QFile::WriteGroup | QFile::WriteOther),
             QFile::Permissions());
    QStringList methods;
    for (const HttpTestServer::Request& request : m_server->requests()) {
        const QMap<QByteArray, QByteArray> fields = formFields(request.body);
        QCOMPARE(fields.value("api_sig"), expectedSignature(fields, "API-SECRET-2"));
        methods << QString::fromUtf8(fields.value("method"));
    }
    QCOMPARE(methods.first(), QString("auth.getToken"));
    QCOMPARE(methods.last(), QString("auth.getSession"));
    for (const char* secret : {"API-SECRET-2", "SESSION-KEY-99"})
        QVERIFY2(!m_player->transcript().contains(secret), secret);
}

QTEST_GUILESS_MAIN(TestScrobble)
#include "tst_scrobble.moc"
