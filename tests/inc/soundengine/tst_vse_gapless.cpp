// The gapless continuation: the next entry opened ahead and linked by the library, on the real
// library's silent device 0 whose capture is exactly what was heard. Entries are told apart in the
// capture by their loudness: entry i is a tone of amplitude kLevels[i].
#include "soundtestsupport.h"
#include "soundengine/vse_bass.h"
#include "soundengine/vse_playlist.h"
#include "soundengine/vse_sound.h"

#include <bass.h>

#include <QTemporaryDir>
#include <QtTest>

namespace {

const double kLevels[] = {0.1, 0.2, 0.3, 0.4, 0.5, 0.6};
constexpr int kTones = 6;
constexpr double kToneSeconds = 1.5;
constexpr int kHangGuardMs = 60000;

// The samples a decoding channel of the library gives for a file, float, channels interleaved.
bool decodeFile(const QString& path, QVector<float>* samples)
{
    const HSTREAM stream = BASS_StreamCreateFile(FALSE, path.toUtf8().constData(), 0, 0,
                                                 BASS_STREAM_DECODE | BASS_SAMPLE_FLOAT);
    if (!stream)
        return false;
    float buffer[4096];
    for (;;) {
        const DWORD got = BASS_ChannelGetData(stream, buffer, sizeof buffer);
        if (got == DWORD(-1) || got == 0)
            break;
        for (DWORD i = 0; i < got / sizeof(float); ++i)
            samples->append(buffer[i]);
    }
    BASS_StreamFree(stream);
    return true;
}

// The entries heard, in order, by the loudness of 1024-sample windows; silence is skipped and a
// window across a join is as loud as the louder entry, so the order stays right.
QList<int> heardOrder(const QString& capture)
{
    QVector<float> samples;
    if (!SoundTest::capturedSamples(capture, &samples))
        return {-1};
    QList<int> order;
    for (int begin = 0; begin + 1024 <= samples.size(); begin += 1024) {
        float peak = 0;
        for (int i = begin; i < begin + 1024; ++i)
            peak = std::max(peak, std::abs(samples[i]));
        for (int entry = 0; entry < kTones; ++entry) {
            if (std::abs(peak - kLevels[entry]) < 0.03 && (order.isEmpty() || order.last() != entry))
                order << entry;
        }
    }
    return order;
}

int firstSound(const QVector<float>& samples, int from = 0)
{
    for (int i = from; i < samples.size(); ++i)
        if (std::abs(samples[i]) >= 1e-3f)
            return i;
    return -1;
}

// Empty when the capture holds `expected` (what the entries decode to, one after the other) from its
// first sound on and then only silence; else what differs.
QString differenceFromDecoded(const QString& capture, const QVector<float>& expected)
{
    QVector<float> heard;
    if (!SoundTest::capturedSamples(capture, &heard))
        return QStringLiteral("no capture");
    const int from = firstSound(expected);
    const int at = firstSound(heard);
    if (from < 0 || at < 0)
        return QStringLiteral("no sound");
    const int length = expected.size() - from;
    if (heard.size() - at < length)
        return QString("heard %1 of %2").arg(heard.size() - at).arg(length);
    // 16-bit output rounds; a gap, a lost or an extra frame at a join shifts all that follows.
    for (int i = 0; i < length; ++i) {
        if (std::abs(heard[at + i] - expected[from + i]) > 2.0f / 32768) {
            return QString("first difference at sample %1 of %2 (%3 heard, %4 decoded)")
                .arg(i).arg(length).arg(heard[at + i]).arg(expected[from + i]);
        }
    }
    if (firstSound(heard, at + length) >= 0) // then only the silent entry
        return QStringLiteral("sound after the end");
    return QString();
}


} // namespace

class TestGapless : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void cutSignalPlaysAsOne_data();
    void cutSignalPlaysAsOne();
    void cueSheetOfThreeFilesPlaysAsOne();
    void rateAndChannelChangeJoinWithoutGap();
    void captionSwitchesWhenTheNextEntryIsHeard();
    void changeWhilePreparedDiscardsIt_data();
    void changeWhilePreparedDiscardsIt();
    void entryThatFailsIsSkippedAhead();
    void withoutTheExtensionTheClassicPathPlaysOn();
    void failingOutputIsReportedOnce();

private:
    QString tone(int entry) const { return m_dir.filePath(QStringLiteral("tone%1.wav").arg(entry)); }
    // Fills the playlist with the tones `entries` ("012": tones 0, 1, 2; "x": an unreadable file).
    bool fill(VSE_Playlist* playlist, const QString& entries) const;

    QTemporaryDir m_dir;
};

void TestGapless::initTestCase()
{
    QVERIFY(m_dir.isValid());
    for (int entry = 0; entry < kTones; ++entry)
        QVERIFY(SoundTest::run("sox", {"-n", "-r", "44100", "-c", "2", "-b", "16", tone(entry), "synth",
                                       QString::number(kToneSeconds), "sine", "440", "vol",
                                       QString::number(kLevels[entry])}));
    QFile bad(m_dir.filePath("bad.wav"));
    QVERIFY(bad.open(QIODevice::WriteOnly));
    bad.write(QByteArray(4096, 'z'));
    bad.close();
    QVERIFY(SoundTest::makeTone(m_dir.filePath("silence.wav"), 0.5, 0));
    // One continuous sweep, cut into three pieces. Each is longer than the output's queue (1 s), so
    // the next one can be linked once the piece before it is heard.
    QVERIFY(SoundTest::run("sox", {"-n", "-r", "44100", "-c", "2", "-b", "16", m_dir.filePath("sweep.wav"),
                                   "synth", "6", "sine", "200-2000", "vol", "0.5"}));
    for (int part = 0; part < 3; ++part)
        QVERIFY(SoundTest::run("sox", {m_dir.filePath("sweep.wav"), m_dir.filePath(QStringLiteral("part%1.wav").arg(part)),
                                       "trim", QString::number(2 * part), "2"}));
}

void TestGapless::cleanupTestCase()
{
    delete VSE_Engine::instance();
}

bool TestGapless::fill(VSE_Playlist* playlist, const QString& entries) const
{
    for (const QChar c : entries) {
        const QString path = c == 'x' ? m_dir.filePath("bad.wav") : tone(c.digitValue());
        if (!playlist->addFile(path))
            return false;
    }
    return true;
}

void TestGapless::cutSignalPlaysAsOne_data()
{
    QTest::addColumn<QString>("suffix");
    QTest::addColumn<QString>("program"); // makes "OUT" from "IN" (the piece as WAV)
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("rate");        // of the decoded pieces; the output runs at it

    QTest::newRow("wav") << "wav" << "" << QStringList{} << 44100; // the pieces themselves
    QTest::newRow("aiff") << "aiff" << "sox" << QStringList{"IN", "OUT"} << 44100;
    QTest::newRow("flac") << "flac" << "flac" << QStringList{"-s", "-f", "-o", "OUT", "IN"} << 44100;
    QTest::newRow("ogg") << "ogg" << "oggenc" << QStringList{"-Q", "-o", "OUT", "IN"} << 44100;
    QTest::newRow("opus") << "opus" << "ffmpeg"
                          << QStringList{"-loglevel", "error", "-y", "-i", "IN", "-c:a", "libopus", "OUT"} << 48000;
    QTest::newRow("mp3 (LAME delay and padding)") << "mp3" << "lame" << QStringList{"--quiet", "IN", "OUT"} << 44100;
}

void TestGapless::cutSignalPlaysAsOne()
{
    QFETCH(QString, suffix);
    QFETCH(QString, program);
    QFETCH(QStringList, arguments);
    QFETCH(int, rate);

    QStringList pieces;
    for (int part = 0; part < 3; ++part) {
        const QString in = m_dir.filePath(QStringLiteral("part%1.wav").arg(part));
        const QString out = m_dir.filePath(QStringLiteral("part%1.%2").arg(part).arg(suffix));
        QStringList args = arguments;
        args.replaceInStrings(QRegularExpression("^IN$"), in);
        args.replaceInStrings(QRegularExpression("^OUT$"), out);
        if (out != in)
            QVERIFY(SoundTest::run(program, args));
        pieces << out;
    }

    const QString capture = m_dir.filePath("capture-" + suffix + ".wav");
    QVERIFY(SoundTest::startEngine("2", capture, rate));
    QVector<float> expected;
    for (const QString& piece : pieces)
        QVERIFY(decodeFile(piece, &expected));
    {
        VSE_Sound sound;
        QVERIFY(sound.init());
        VSE_Playlist* playlist = sound.playlist();
        for (const QString& piece : pieces)
            QVERIFY(playlist->addFile(piece));
        QVERIFY(playlist->addFile(m_dir.filePath("silence.wav"))); // ends what is heard
        SoundTest::Errors reported(&sound);
        QList<int> opened;
        connect(&sound, &VSE_Sound::onOpen, this, [&] {
            opened << playlist->currentIndex();
            // The silent entry ends what is heard; the close comes before any continuation.
            if (opened.last() == 3)
                QMetaObject::invokeMethod(&sound, [&] { sound.close(); }, Qt::QueuedConnection);
        });
        QVERIFY(sound.playIndexValid(0));
        QTRY_VERIFY_WITH_TIMEOUT(opened.contains(3) && !sound.channel(), kHangGuardMs);
        QCOMPARE(opened, (QList<int>{0, 1, 2, 3}));
        QVERIFY(reported.codes.isEmpty());
    }
    delete VSE_Engine::instance(); // finishes the capture

    const QString difference = differenceFromDecoded(capture, expected);
    QVERIFY2(difference.isEmpty(), qPrintable(difference));
    QVERIFY(SoundTest::startEngine("0"));
}

void TestGapless::cueSheetOfThreeFilesPlaysAsOne()
{
    // The sweep cut into three FLAC files of one sheet, the middle one holding two tracks: file to
    // file the next is linked as the next entry is, within a file the channel runs on. The first
    // FILE line names a WAV that was encoded to FLAC since. As entries must be, the last track of
    // each file is longer than the output's queue, so the next file is linked while it decodes.
    const QStringList cuts[3] = {{"0", "1.5"}, {"1.5", "3"}, {"4.5", "1.5"}};
    for (int part = 0; part < 3; ++part) {
        const QString wav = m_dir.filePath(QStringLiteral("cue%1.wav").arg(part));
        QVERIFY(SoundTest::run("sox", QStringList{m_dir.filePath("sweep.wav"), wav, "trim"} + cuts[part]));
        QVERIFY(SoundTest::run("flac", {"-s", "-f", "--delete-input-file", wav}));
    }
    QFile sheet(m_dir.filePath("Sweep.cue"));
    QVERIFY(sheet.open(QIODevice::WriteOnly));
    sheet.write("TITLE \"Sweep\"\n"
                "FILE \"cue0.wav\" WAVE\n  TRACK 01 AUDIO\n    TITLE \"A\"\n    INDEX 01 00:00:00\n"
                "FILE \"cue1.flac\" WAVE\n  TRACK 02 AUDIO\n    TITLE \"B\"\n    INDEX 01 00:00:00\n"
                "  TRACK 03 AUDIO\n    TITLE \"C\"\n    INDEX 01 00:00:38\n"
                "FILE \"cue2.flac\" WAVE\n  TRACK 04 AUDIO\n    TITLE \"D\"\n    INDEX 01 00:00:00\n");
    sheet.close();

    const QString capture = m_dir.filePath("capture-cue.wav");
    QVERIFY(SoundTest::startEngine("2", capture));
    QVector<float> expected;
    for (int part = 0; part < 3; ++part)
        QVERIFY(decodeFile(m_dir.filePath(QStringLiteral("cue%1.flac").arg(part)), &expected));
    {
        VSE_Sound sound;
        QVERIFY(sound.init());
        VSE_Playlist* playlist = sound.playlist();
        QCOMPARE(playlist->addPath(m_dir.filePath("Sweep.cue")), 4);
        QVERIFY(playlist->addFile(m_dir.filePath("silence.wav"))); // ends what is heard
        SoundTest::Errors reported(&sound);
        QList<int> opened;
        QStringList titles;
        connect(&sound, &VSE_Sound::onOpen, this, [&] {
            opened << playlist->currentIndex();
            if (opened.last() == 4)
                QMetaObject::invokeMethod(&sound, [&] { sound.close(); }, Qt::QueuedConnection);
        });
        connect(&sound, &VSE_Sound::onInfoChange, this, [&] {
            if (titles.isEmpty() || titles.last() != sound.title())
                titles << sound.title();
        });
        QVERIFY(sound.playIndexValid(0));
        QTRY_VERIFY_WITH_TIMEOUT(opened.contains(4) && !sound.channel(), kHangGuardMs);
        // Track 3 follows track 2 in its file without an open of its own.
        QCOMPARE(opened, (QList<int>{0, 1, 3, 4}));
        QCOMPARE(titles.mid(0, 4), (QStringList{"A", "B", "C", "D"}));
        QVERIFY(reported.codes.isEmpty());
    }
    delete VSE_Engine::instance(); // finishes the capture

    const QString difference = differenceFromDecoded(capture, expected);
    QVERIFY2(difference.isEmpty(), qPrintable(difference));
    QVERIFY(SoundTest::startEngine("0"));
}

void TestGapless::rateAndChannelChangeJoinWithoutGap()
{
    const QString mono = m_dir.filePath("mono44.wav");
    const QString stereo = m_dir.filePath("stereo48.wav");
    QVERIFY(SoundTest::run("sox", {"-n", "-r", "44100", "-c", "1", "-b", "16", mono, "synth", "1", "sine", "440", "vol", "0.5"}));
    QVERIFY(SoundTest::run("sox", {"-n", "-r", "48000", "-c", "2", "-b", "16", stereo, "synth", "1", "sine", "440", "vol", "0.5"}));
    const QString capture = m_dir.filePath("capture-rates.wav");
    QVERIFY(SoundTest::startEngine("2", capture));
    const int periodSamples = int(BASS_GetConfig(BASS_CONFIG_UPDATEPERIOD)) * 44100 / 1000 * 2;
    {
        VSE_Sound sound;
        QVERIFY(sound.init());
        VSE_Playlist* playlist = sound.playlist();
        QVERIFY(playlist->addFile(mono));
        QVERIFY(playlist->addFile(stereo));
        QVERIFY(playlist->addFile(m_dir.filePath("silence.wav")));
        QList<int> opened;
        connect(&sound, &VSE_Sound::onOpen, this, [&] { opened << playlist->currentIndex(); });
        QVERIFY(sound.playIndexValid(0));
        QTRY_VERIFY_WITH_TIMEOUT(opened.contains(2), kHangGuardMs);
        sound.close();
    }
    delete VSE_Engine::instance();

    int heard = 0;
    const int gap = SoundTest::capturedInnerSilence(capture, &heard);
    QVERIFY2(heard > 2 * 44100 * 2 * 95 / 100, qPrintable(QString::number(heard)));
    QVERIFY2(gap >= 0 && gap <= periodSamples, qPrintable(QString("%1 silent samples").arg(gap)));
    QVERIFY(SoundTest::startEngine("0"));
}

void TestGapless::captionSwitchesWhenTheNextEntryIsHeard()
{
    const QString capture = m_dir.filePath("capture-caption.wav");
    QVERIFY(SoundTest::startEngine("2", capture));
    struct Seen {
        int playlistIndex;
        int itemIndex;
        QString caption;
        qint64 heardBytes;
    };
    QList<Seen> seen;
    qint64 bytesPerEntry = 0;
    {
        VSE_Sound sound;
        QVERIFY(sound.init());
        VSE_Playlist* playlist = sound.playlist();
        QVERIFY(fill(playlist, "012"));
        connect(&sound, &VSE_Sound::onInfoChange, this, [&] {
            seen.append({playlist->currentIndex(), sound.currentItem()->index, sound.caption(),
                         SoundTest::capturedBytes(capture)});
        });
        QVERIFY(sound.playIndexValid(0));
        // The next entry is opened ahead (at once, the entries being short) and nothing shows it.
        // Paused meanwhile: at twice real time entry 0 lasts 0.75 s, which a busy machine may
        // spend before the look.
        QVERIFY(sound.pause());
        QTRY_VERIFY_WITH_TIMEOUT(sound.preparedItem() == playlist->item(1), kHangGuardMs);
        QCOMPARE(playlist->currentIndex(), 0);
        QCOMPARE(sound.currentItem(), playlist->item(0));
        QCOMPARE(seen.size(), 1);
        QVERIFY(sound.resume());
        QTRY_VERIFY_WITH_TIMEOUT(seen.last().playlistIndex == 2, kHangGuardMs);
        sound.close();
    }
    delete VSE_Engine::instance();

    // What 1.5 s of entry 0 are in the capture's format (stereo, 16 or 32 bits).
    QVector<float> samples;
    QVERIFY(SoundTest::capturedSamples(capture, &samples));
    bytesPerEntry = qint64(kToneSeconds * 44100 * 2) * SoundTest::capturedBytes(capture) / samples.size();
    QCOMPARE(seen.size(), 3);
    for (int i = 0; i < 3; ++i) {
        QCOMPARE(seen[i].playlistIndex, i);
        QCOMPARE(seen[i].itemIndex, i);
        QCOMPARE(seen[i].caption, QStringLiteral("tone%1").arg(i));
    }
    // Each switch came once the entries before it had been heard (not when the next one was opened,
    // at once). Device 0 files what was heard when it next looks at its clock, up to an output
    // period (250 ms) later, so the capture may lag by that much and a little more.
    const qint64 period = bytesPerEntry / 3;
    QVERIFY2(seen[1].heardBytes >= bytesPerEntry - period, qPrintable(QString::number(seen[1].heardBytes)));
    QVERIFY2(seen[2].heardBytes >= 2 * bytesPerEntry - period, qPrintable(QString::number(seen[2].heardBytes)));
    QVERIFY(SoundTest::startEngine("0"));
}

void TestGapless::changeWhilePreparedDiscardsIt_data()
{
    QTest::addColumn<bool>("shuffled");
    QTest::addColumn<QString>("entries");
    QTest::addColumn<int>("start");
    QTest::addColumn<QString>("change");
    QTest::addColumn<int>("next"); // the entry heard after the start; -1: none, -2: the shuffle's pick

    QTest::newRow("previous") << false << "012" << 0 << "previous" << 2;
    QTest::newRow("next opens it afresh") << false << "012" << 0 << "next" << 1;
    QTest::newRow("stop") << false << "012" << 0 << "stop" << -1;
    QTest::newRow("pause, then stop") << false << "012" << 0 << "pause stop" << -1;
    QTest::newRow("close") << false << "012" << 0 << "close" << -1;
    QTest::newRow("clear") << false << "012" << 0 << "clear" << -1;
    // The last entry had the first prepared; after the append, the new one comes next.
    QTest::newRow("append") << false << "01" << 1 << "append 2" << 2;
    QTest::newRow("shuffle on") << false << "01234" << 0 << "shuffle on" << -2;
    QTest::newRow("shuffle off") << true << "01234" << 0 << "shuffle off" << 1;
    QTest::newRow("seek keeps it") << false << "012" << 0 << "seek" << 1;
    QTest::newRow("pause keeps it") << false << "012" << 0 << "pause resume" << 1;
}

void TestGapless::changeWhilePreparedDiscardsIt()
{
    QFETCH(bool, shuffled);
    QFETCH(QString, entries);
    QFETCH(int, start);
    QFETCH(QString, change);
    QFETCH(int, next);

    const QString capture = m_dir.filePath("capture-change.wav");
    QVERIFY(SoundTest::startEngine("1", capture));
    int prepared = -1;
    {
        VSE_Sound sound;
        QVERIFY(sound.init());
        VSE_Playlist* playlist = sound.playlist();
        QVERIFY(fill(playlist, entries));
        QList<int> opened;
        connect(&sound, &VSE_Sound::onOpen, this, [&] { opened << playlist->currentIndex(); });
        for (int attempt = 0; attempt < 20; ++attempt) {
            playlist->setPlayMode(shuffled ? PlayModeRandom : PlayModeLoop);
            QVERIFY(sound.playIndexValid(start));
            QTRY_VERIFY_WITH_TIMEOUT(sound.preparedItem() != nullptr, kHangGuardMs);
            prepared = sound.preparedItem()->index;
            // A shuffle that picked what the change leads to anyway would show nothing: draw again.
            if (!(shuffled && prepared == next))
                break;
        }
        opened.clear();
        // Changes are heard at once: the start entry must have been heard first.
        QTRY_VERIFY_WITH_TIMEOUT(heardOrder(capture).value(0, -1) == start, kHangGuardMs);

        for (const QString& step : change.split(' ')) {
            if (step == "previous")
                QVERIFY(sound.playPrevValid());
            else if (step == "next")
                QVERIFY(sound.playNextValid());
            else if (step == "stop")
                QVERIFY(sound.stop());
            else if (step == "pause")
                QVERIFY(sound.pause());
            else if (step == "resume")
                QVERIFY(sound.resume());
            else if (step == "close")
                QVERIFY(sound.close());
            else if (step == "clear")
                playlist->clear();
            else if (step == "2")
                QVERIFY(fill(playlist, step));
            else if (step == "on")
                playlist->setPlayMode(PlayModeRandom);
            else if (step == "off")
                playlist->setPlayMode(PlayModeLoop);
            else if (step == "seek")
                QVERIFY(sound.setPosition(0.5));
        }
        if (next == -2)
            next = playlist->peekNextIndex();
        if (next == -1) {
            QCOMPARE(sound.preparedItem(), nullptr);
            // Longer than what was left of the entry: a discarded entry would have been heard.
            QTest::qWait(int(kToneSeconds * 1000) + 500);
            QVERIFY(opened.isEmpty());
        } else {
            QTRY_VERIFY_WITH_TIMEOUT(!opened.isEmpty(), kHangGuardMs);
            QCOMPARE(opened.first(), next);
            // Until the capture holds it: the device files what was heard a period late.
            QTRY_VERIFY_WITH_TIMEOUT(heardOrder(capture).size() >= 2, kHangGuardMs);
        }
        sound.close();
    }
    delete VSE_Engine::instance();

    // The prepared entry is heard only where the change leads to it anyway.
    const QList<int> expected = next < 0 ? QList<int>{start} : QList<int>{start, next};
    QCOMPARE(heardOrder(capture), expected);
    QVERIFY(SoundTest::startEngine("0"));
}

void TestGapless::entryThatFailsIsSkippedAhead()
{
    const QString capture = m_dir.filePath("capture-bad.wav");
    QVERIFY(SoundTest::startEngine("2", capture));
    {
        VSE_Sound sound;
        QVERIFY(sound.init());
        VSE_Playlist* playlist = sound.playlist();
        QVERIFY(fill(playlist, "0x23"));
        SoundTest::Errors reported(&sound);
        QList<int> opened;
        QList<int> errorsAtOpen;
        connect(&sound, &VSE_Sound::onOpen, this, [&] {
            opened << playlist->currentIndex();
            errorsAtOpen << reported.count();
        });
        QVERIFY(sound.playIndexValid(0));
        QTRY_VERIFY_WITH_TIMEOUT(opened.contains(3), kHangGuardMs);
        sound.close();
        // The broken entry is reported once, when the look-ahead met it, and skipped as the end of
        // the track skips it; the playlist moved over it the same way.
        QCOMPARE(opened, (QList<int>{0, 2, 3}));
        QCOMPARE(errorsAtOpen, (QList<int>{0, 1, 1}));
        QCOMPARE(reported.codes, QList<int>{37});
        QCOMPARE(reported.data, QStringList{m_dir.filePath("bad.wav") + QStringLiteral(": Not a supported audio format")});
    }
    delete VSE_Engine::instance();
    QCOMPARE(heardOrder(capture).mid(0, 3), (QList<int>{0, 2, 3}));
    const int gap = SoundTest::capturedInnerSilence(capture);
    QVERIFY2(gap >= 0 && gap < 64, qPrintable(QString::number(gap)));
    QVERIFY(SoundTest::startEngine("0"));
}

void TestGapless::withoutTheExtensionTheClassicPathPlaysOn()
{
    const QString capture = m_dir.filePath("capture-classic.wav");
    VSE_Engine* engine = SoundTest::startEngine("0", capture);
    QVERIFY(engine);
    // As with a library that lacks the call.
    const_cast<VSE_Bass&>(engine->bass()).BASS_VP_ChannelSetNext = nullptr;
    {
        VSE_Sound sound;
        QVERIFY(sound.init());
        VSE_Playlist* playlist = sound.playlist();
        QVERIFY(fill(playlist, "012"));
        QVERIFY(playlist->addFile(m_dir.filePath("silence.wav")));
        QList<int> opened;
        bool everPrepared = false;
        connect(&sound, &VSE_Sound::onOpen, this, [&] {
            opened << playlist->currentIndex();
            everPrepared = everPrepared || sound.preparedItem();
            if (opened.last() == 3)
                QMetaObject::invokeMethod(&sound, [&] { sound.close(); }, Qt::QueuedConnection);
        });
        QVERIFY(sound.playIndexValid(0));
        QTRY_VERIFY_WITH_TIMEOUT(opened.contains(3) && !sound.channel(), kHangGuardMs);
        QCOMPARE(opened, (QList<int>{0, 1, 2, 3}));
        QVERIFY(!everPrepared);
    }
    delete VSE_Engine::instance();
    QCOMPARE(heardOrder(capture), (QList<int>{0, 1, 2}));
    QVERIFY(SoundTest::startEngine("0"));
}

void TestGapless::failingOutputIsReportedOnce()
{
    const QString failFlag = m_dir.filePath("device-fails");
    qputenv("VP_NOSOUND_FAIL", failFlag.toLocal8Bit());
    QVERIFY(SoundTest::startEngine("1"));
    {
        VSE_Sound sound;
        QVERIFY(sound.init());
        QVERIFY(fill(sound.playlist(), "01"));
        SoundTest::Errors reported(&sound);
        QVERIFY(sound.playIndexValid(0));
        // Two channels are open: the one heard and the one prepared to follow it.
        QTRY_VERIFY_WITH_TIMEOUT(sound.preparedItem() != nullptr, kHangGuardMs);
        QFile flag(failFlag);
        QVERIFY(flag.open(QIODevice::WriteOnly));
        flag.close();
        QTRY_VERIFY_WITH_TIMEOUT(reported.count() > 0, kHangGuardMs);
        // Retries while the device stays lost add nothing.
        QTest::qWait(3 * VP_REOPEN_INTERVAL_MS);
        QVERIFY(QFile::remove(failFlag));
        QTest::qWait(3 * VP_REOPEN_INTERVAL_MS);
        QCOMPARE(reported.codes, QList<int>{60});
        sound.close();
    }
    qunsetenv("VP_NOSOUND_FAIL");
    QVERIFY(SoundTest::startEngine("0"));
}

QTEST_MAIN(TestGapless)
#include "tst_vse_gapless.moc"
