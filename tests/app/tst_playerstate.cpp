// The player's state as the surfaces get it: the real player object on the library's silent device 0,
// each step made in one turn of the event loop, and what the model published after it.
#include "playerstate.h"
#include "soundtestsupport.h"

#include "soundengine/vse_playlist.h"
#include "soundengine/vse_sound.h"

#include <QtTest>

#include <functional>

using Change = PlayerState::Change;
using Status = PlayerState::Status;

// Checks that each step on the real VSE_Sound yields exactly one PlayerState::changed emission,
// carrying the expected flags, and leaves the expected status and now-playing title.
class TestPlayerState : public QObject
{
    Q_OBJECT

private slots:
    // Every row's playlist draws on these three files: two tones made with SoundTest::makeTone and
    // one broken file.
    void initTestCase();
    void cleanupTestCase();
    void stepsArePublishedOnce_data();
    void stepsArePublishedOnce();

private:
    // Holds the fixture files for the whole run, and QTemporaryDir deletes them when the test
    // object is destroyed.
    QTemporaryDir m_dir;
};

void TestPlayerState::initTestCase()
{
    QVERIFY(m_dir.isValid());
    for (const char* name : {"one.wav", "two.wav"})
        QVERIFY(SoundTest::makeTone(m_dir.filePath(name), 30));
    // bad.wav is 4096 'z' bytes with no audio header, so it cannot be opened and playNextValid has
    // to move past it.
    QFile bad(m_dir.filePath("bad.wav"));
    QVERIFY(bad.open(QIODevice::WriteOnly) && bad.write(QByteArray(4096, 'z')) == 4096);
}

void TestPlayerState::cleanupTestCase()
{
    // Deletes the engine instance that each row starts through SoundTest::startEngine.
    delete VSE_Engine::instance();
}

using Step = std::function<bool(VSE_Sound&)>;
// Q_DECLARE_METATYPE lets QTest store the std::function in a data column; each step runs on the
// live sound and returns whether its call succeeded.
Q_DECLARE_METATYPE(Step)

void TestPlayerState::stepsArePublishedOnce_data()
{
    QTest::addColumn<QStringList>("entries");
    QTest::addColumn<Step>("step");
    QTest::addColumn<int>("changes");   // what the one publication after the step says
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("title"); // of what plays then; empty: nothing loaded

    // A move to another entry is expected as one emission carrying both flags, so the row compares
    // a single int, TrackChange|PlaceChange.
    const int track = Change::TrackChange | Change::PlaceChange;
    QTest::newRow("next: another track, still playing")
        << QStringList{"one.wav", "two.wav"} << Step([](VSE_Sound& s) { return s.playNextValid(); })
        << track << int(Status::Playing) << "two";
    QTest::newRow("damaged entry skipped")
        << QStringList{"one.wav", "bad.wav", "two.wav"} << Step([](VSE_Sound& s) { return s.playNextValid(); })
        << track << int(Status::Playing) << "two";
    // Opening index 0 again keeps the place at 0, so this row expects TrackChange alone, without
    // PlaceChange.
    QTest::newRow("the same entry again is another opening")
        << QStringList{"one.wav"} << Step([](VSE_Sound& s) { return s.playIndexValid(0); })
        << int(Change::TrackChange) << int(Status::Playing) << "one";
    QTest::newRow("pause") << QStringList{"one.wav"} << Step([](VSE_Sound& s) { return s.pause(); })
                           << int(Change::StatusChange) << int(Status::Paused) << "one";
    QTest::newRow("stop") << QStringList{"one.wav"} << Step([](VSE_Sound& s) { return s.stop(); })
                          << int(Change::StatusChange) << int(Status::Stopped) << "one";
    QTest::newRow("volume") << QStringList{"one.wav"} << Step([](VSE_Sound& s) { return s.setVolume(0.5f); })
                            << int(Change::VolumeChange) << int(Status::Playing) << "one";
    QTest::newRow("seek is a jump") << QStringList{"one.wav"} << Step([](VSE_Sound& s) { return s.setPosition(10); })
                                    << int(Change::Seeked) << int(Status::Playing) << "one";
    // Only when nothing opens does the music stop.
    QTest::newRow("every entry fails")
        << QStringList{"one.wav", "bad.wav"} << Step([this](VSE_Sound& s) {
               // The step removes the playing entry's file, leaving only bad.wav to try, and it
               // succeeds only when playNextValid then reports that nothing opened.
               return QFile::remove(m_dir.filePath("gone.wav")) && !s.playNextValid();
           })
        << int(Change::TrackChange | Change::StatusChange) << int(Status::Stopped) << "";
}

void TestPlayerState::stepsArePublishedOnce()
{
    QFETCH(QStringList, entries);
    QFETCH(Step, step);
    QFETCH(int, changes);
    QFETCH(int, status);
    QFETCH(QString, title);

    // The last row's first entry is a copy that goes away before the step.
    if (QString(QTest::currentDataTag()) == QLatin1String("every entry fails")) {
        // A copy left from an earlier run is removed first, because QFile::copy refuses to
        // overwrite an existing file.
        QFile::remove(m_dir.filePath("gone.wav"));
        QVERIFY(QFile::copy(m_dir.filePath("one.wav"), m_dir.filePath("gone.wav")));
        // entries is this row's fetched copy, so the rename only changes this run's playlist.
        entries.first() = QStringLiteral("gone.wav");
    }
    QVERIFY(SoundTest::startEngine("1"));
    VSE_Sound sound;
    QVERIFY(sound.init());
    for (const QString& entry : entries)
        sound.playlist()->addPath(m_dir.filePath(entry), 0);
    PlayerState state(5);
    state.attach(&sound);
    QList<int> published;
    // Using state as the connection context disconnects the lambda, which captures published by
    // reference, once state is destroyed.
    connect(&state, &PlayerState::changed, &state, [&](PlayerState::Changes what) { published << int(what); });
    // The start of playback is awaited and its emissions are cleared, so only what the step itself
    // causes is compared.
    QVERIFY(sound.playIndexValid(0));
    QTRY_VERIFY(state.status() == Status::Playing);
    published.clear();

    QVERIFY(step(sound));
    // QTRY_VERIFY spins the event loop until the first emission arrives or the default timeout
    // runs out.
    QTRY_VERIFY(!published.isEmpty());
    QCoreApplication::processEvents(); // a second publication would come in this turn
    // Comparing with a one-element list fails both on a wrong flag and on split emissions:
    // TrackChange and PlaceChange sent separately would give two entries.
    QCOMPARE(published, QList<int>{changes});
    QCOMPARE(int(state.status()), status);
    // When nothing is loaded, the title is taken as empty, which matches the last row's "".
    QCOMPARE(state.nowPlaying().loaded ? state.nowPlaying().title : QString(), title);
    // Detaches before the locals go out of scope.
    state.attach(nullptr);
}

QTEST_MAIN(TestPlayerState)
#include "tst_playerstate.moc"
