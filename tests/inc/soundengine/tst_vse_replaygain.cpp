// Loudness correction from ReplayGain tags: the readers of every tag family, the choice of the gain,
// and what the player makes heard on the library's device 0, measured against the same audio
// without the tags.
#include "soundtestsupport.h"
#include "soundengine/vse_bass.h"
#include "soundengine/vse_playlist.h"
#include "soundengine/vse_replaygain.h"
#include "soundengine/vse_sound.h"

#include <QTemporaryDir>
#include <QtTest>

#include <cmath>

using namespace VSE_BassApi;
using VSE_ReplayGain::Values;

// Registers Values with Qt's meta-type system, which QTest::addColumn and QFETCH need before a
// Values column can hold test data.
Q_DECLARE_METATYPE(Values)

namespace {

// Marks a tag value that is absent or rejected. same() counts two NaNs as equal, so rows can
// expect "nothing read" for a field.
constexpr double kNone = std::numeric_limits<double>::quiet_NaN();
// Amplitude given to sox's vol for every generated sine. eachLinkedEntryHasItsOwnGain derives its
// untagged reference RMS from it.
constexpr double kToneAmplitude = 0.25;
// Player volume used by every playback check. play() verifies that the channel's own volume
// attribute still reads exactly this value after gain is applied.
constexpr float kVolume = 0.5f;
// Upper bound for the QTRY waits on playback ending, so a player that never ends fails the row
// instead of hanging the run.
constexpr int kHangGuardMs = 60000;

// Builds Values in the fixed argument order track gain, track peak, album gain, album peak. The
// data rows rely on that order.
Values values(double trackGain, double trackPeak, double albumGain, double albumPeak)
{
    Values v;
    v.trackGain = trackGain;
    v.trackPeak = trackPeak;
    v.albumGain = albumGain;
    v.albumPeak = albumPeak;
    return v;
}

// Two NaNs compare equal; a NaN against any number is unequal, because abs(NaN) < 1e-6 is false.
// Otherwise numbers match within 1e-6 absolute.
bool same(double a, double b)
{
    return (std::isnan(a) && std::isnan(b)) || std::abs(a - b) < 1e-6;
}

// Text shown in a failing QVERIFY2, listing every field that was read, so a mismatch shows which
// field was wrong.
QString shown(const Values& v)
{
    return QStringLiteral("track %1 / %2, album %3 / %4")
        .arg(v.trackGain)
        .arg(v.trackPeak)
        .arg(v.albumGain)
        .arg(v.albumPeak);
}

// ID3v2 pieces: a frame of `version` (2, 3 or 4) and a tag around frames.
QByteArray frame(int version, const QByteArray& id, const QByteArray& body)
{
    QByteArray out = id;
    const quint32 n = quint32(body.size());
    // v2.2 has a 3-byte big-endian size and no flags. v2.4 has a 4-byte syncsafe size (7 bits per
    // byte) plus two flag bytes. v2.3 has a plain 32-bit size plus two flag bytes. For example, a
    // 209-byte body is 00 00 01 51 syncsafe but 00 00 00 D1 plain.
    if (version == 2)
        out += QByteArray() + char(n >> 16) + char(n >> 8) + char(n);
    else if (version == 4)
        out += QByteArray() + char((n >> 21) & 0x7F) + char((n >> 14) & 0x7F) + char((n >> 7) & 0x7F)
               + char(n & 0x7F) + '\0' + '\0';
    else
        out += QByteArray() + char(n >> 24) + char(n >> 16) + char(n >> 8) + char(n) + '\0' + '\0';
    return out + body;
}

QByteArray tag(int version, const QByteArray& frames)
{
    const quint32 n = quint32(frames.size());
    // Ten-byte tag header: "ID3", major version, revision 0, flags 0, then the frames' total size
    // as four syncsafe bytes.
    return QByteArray("ID3") + char(version) + '\0' + '\0' + char((n >> 21) & 0x7F)
           + char((n >> 14) & 0x7F) + char((n >> 7) & 0x7F) + char(n & 0x7F) + frames;
}

QByteArray latin1Txxx(const QByteArray& key, const QByteArray& value)
{
    // Encoding byte 0 (Latin-1), the description, a NUL separator, then the value with no
    // terminator.
    return QByteArray(1, '\0') + key + '\0' + value;
}

QByteArray utf16Txxx(const QString& key, const QString& value)
{
    // Encoding byte 1 (UTF-16). Each of key and value gets a little-endian BOM FF FE,
    // low-then-high byte code units, and a two-byte NUL terminator.
    QByteArray out(1, '\1');
    for (const QString& text : {key, value}) {
        out += "\xFF\xFE";
        for (const QChar c : text)
            out += char(c.unicode() & 0xFF) + QByteArray(1, char(c.unicode() >> 8));
        out += QByteArray(2, '\0');
    }
    return out;
}

// RVA2 body: identification, then (channel type, gain in dB, 16-bit peak) per channel.
QByteArray rva2(const QByteArray& identification, QList<QPair<int, double>> channels, int peak)
{
    // The identification string is NUL-terminated. The rows show "Album" feeding album fields and
    // "track" feeding track fields.
    QByteArray out = identification + '\0';
    for (const auto& channel : channels) {
        // Gain is stored as signed fixed point in 1/512 dB. For example, -6.5 dB becomes -3328 and
        // 3.0 dB becomes 1536.
        const qint16 gain = qint16(std::lround(channel.second * 512));
        // Per channel: type byte, big-endian gain, a 16 meaning 16 bits of peak, then the peak
        // big-endian. The rows read the peak as peak/32768, so 16384 means 0.5.
        out += char(channel.first) + QByteArray(1, char(gain >> 8)) + char(gain & 0xFF) + char(16)
               + char(peak >> 8) + char(peak & 0xFF);
    }
    return out;
}

// Sum of the squared samples of a capture in the 0.4 s from its first sound: louder by g dB means
// 10^(g/10) times as much. A window, since a one-entry playlist goes on into its next round.
double capturedEnergy(const QString& capture)
{
    // Returns -1 when the capture can't be read, so play()'s check for energy > 0 fails.
    QVector<float> samples;
    if (!SoundTest::capturedSamples(capture, &samples))
        return -1;
    // Skips leading near-silence (|x| < 1e-3), so the window starts at the first audible sample
    // whatever the output latency.
    int from = 0;
    while (from < samples.size() && std::abs(samples[from]) < 1e-3f)
        ++from;
    // 0.4 s at 44100 Hz is 17640 frames. With two interleaved channels that is 35280 samples.
    const int to = from + int(0.4 * 44100) * 2;
    // A capture too short for the full window gives -1, not a smaller energy that would skew the
    // ratio.
    if (to > samples.size())
        return -1;
    double energy = 0;
    for (int i = from; i < to; ++i)
        energy += double(samples[i]) * samples[i];
    return energy;
}

} // namespace

// Tests the ReplayGain tag readers and the gain calculation as pure functions, then compares
// playback captures from the library's output device against untagged copies of the same audio.
class TestVseReplayGain : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();

    void commentLists_data();
    void commentLists();
    void id3v2Blocks_data();
    void id3v2Blocks();
    void gainChoice_data();
    void gainChoice();

    void levelHeard_data();
    void levelHeard();
    void eachLinkedEntryHasItsOwnGain();

private:
    // Resolves a fixture name inside the temporary folder where initTestCase wrote every file.
    QString file(const QString& name) const { return m_dir.filePath(name); }
    bool make(const QString& program, const QStringList& arguments) const
    {
        // Runs the tool with the temporary folder as working directory, so bare file names in the
        // arguments refer to the fixtures.
        return SoundTest::run(program, arguments, m_dir.path());
    }
    // Plays entry `index` of what `path` adds to the playlist to its end with the given options,
    // at volume kVolume, and answers the energy heard; the channel's volume must stay kVolume.
    void play(const QString& path, int index, int mode, double preamp, double* energy);

    // Holds every generated fixture and capture, and is removed with the test object.
    QTemporaryDir m_dir;
};

void TestVseReplayGain::initTestCase()
{
    // Every later make() call and file() path depends on this folder existing.
    QVERIFY(m_dir.isValid());
    // Path of a Python helper used to write Opus header gain, TXXX, RVA2, APE and MP4 tags.
    const QString tagger = QStringLiteral(VP_GAIN_TAGGER);
    // One second of 440 Hz stereo 16-bit 44.1 kHz sine. Every tagged file is derived from it, so
    // the only difference from its reference is the tag.
    QVERIFY(make("sox", {"-n", "-r", "44100", "-c", "2", "-b", "16", "tone.wav", "synth", "1", "sine",
                         "440", "vol", QString::number(kToneAmplitude)}));

    // FLAC: Vorbis comments written by metaflac on copies of one file.
    QVERIFY(make("flac", {"-s", "-f", "-o", "tone.flac", "tone.wav"}));
    // track.flac has a lowercase key and gain only. album.flac has all four values with different
    // track and album gains. peak.flac asks for +9 dB over a 0.5 peak, so the peak limit takes
    // effect.
    const QList<QPair<QString, QStringList>> flacs = {
        {"track.flac", {"replaygain_track_gain=-6.00 dB"}},
        {"album.flac",
         {"REPLAYGAIN_TRACK_GAIN=-3.00 dB", "REPLAYGAIN_TRACK_PEAK=0.25", "REPLAYGAIN_ALBUM_GAIN=-8.00 dB",
          "REPLAYGAIN_ALBUM_PEAK=0.3"}},
        {"peak.flac", {"REPLAYGAIN_TRACK_GAIN=+9.00 dB", "REPLAYGAIN_TRACK_PEAK=0.5"}},
    };
    for (const auto& flac : flacs) {
        QVERIFY(QFile::copy(file("tone.flac"), file(flac.first)));
        QStringList args;
        for (const QString& t : flac.second)
            args << "--set-tag=" + t;
        // Appending the file name after the --set-tag options makes metaflac tag that copy in
        // place.
        QVERIFY(make("metaflac", args << flac.first));
    }
    // A CUE sheet of two tracks over a tagged and over the untagged file.
    for (const QString audio : {"track", "tone"}) {
        // Both sheets cut their file at 00:00:37, 37 CUE frames of 1/75 s (about 0.49 s). The
        // tagged and untagged sheets differ only in which FLAC they point at.
        QFile cue(file(audio + ".cue"));
        QVERIFY(cue.open(QIODevice::WriteOnly));
        cue.write("FILE \"" + audio.toUtf8() + ".flac\" WAVE\n  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n"
                  "  TRACK 02 AUDIO\n    INDEX 01 00:00:37\n");
    }

    QVERIFY(make("oggenc", {"-Q", "-o", "tone.ogg", "tone.wav"}));
    // Writes the tagged copy to rg.ogg and leaves tone.ogg untagged as the reference.
    QVERIFY(make("vorbiscomment", {"-w", "-t", "REPLAYGAIN_TRACK_GAIN=-7.50 dB", "tone.ogg", "rg.ogg"}));

    // Opus: the same packets with and without tags, and with a header gain patched in.
    QVERIFY(make("ffmpeg", {"-loglevel", "error", "-y", "-i", "tone.wav", "-c:a", "libopus", "encoded.opus"}));
    // Stream copy with no tags. The reference carries the same packets as r128.opus, so only the
    // tag differs.
    QVERIFY(make("ffmpeg", {"-loglevel", "error", "-y", "-i", "encoded.opus", "-c", "copy", "tone.opus"}));
    // -3584 / 256 = -14 dB. Per the commentLists rows, the player adds 5 dB for the -18 LUFS
    // reference, giving the -9 dB that levelHeard expects.
    QVERIFY(make("ffmpeg", {"-loglevel", "error", "-y", "-i", "encoded.opus", "-c", "copy", "-metadata",
                            "R128_TRACK_GAIN=-3584", "r128.opus"}));
    // Patches a -6 dB gain into the Opus header. levelHeard expects it to be heard even with
    // correction off.
    QVERIFY(make("python3", {tagger, "opushead", "tone.opus", "head.opus", "-6"}));

    QVERIFY(make("lame", {"--quiet", "tone.wav", "tone.mp3"}));
    QVERIFY(make("python3", {tagger, "txxx", "tone.mp3", "txxx.mp3", "REPLAYGAIN_TRACK_GAIN=-4.50 dB",
                             "REPLAYGAIN_TRACK_PEAK=0.9"}));
    // RVA2 track frame of -6 dB with peak 0.3.
    QVERIFY(make("python3", {tagger, "rva2", "tone.mp3", "rva2.mp3", "track", "-6", "0.3"}));
    // APE tag on the MP3. The levelHeard row name says an ID3v1 tag follows it, so the reader has
    // to find APE before ID3v1.
    QVERIFY(make("python3", {tagger, "ape", "tone.mp3", "ape.mp3", "REPLAYGAIN_TRACK_GAIN=-8.00 dB",
                             "REPLAYGAIN_TRACK_PEAK=0.27"}));

    QVERIFY(make("ffmpeg", {"-loglevel", "error", "-y", "-i", "tone.wav", "-c:a", "aac", "-metadata",
                            "title=Tone", "tone.m4a"}));
    // Freeform MP4 atoms with lowercase names, added to a file that already carries a title tag.
    QVERIFY(make("python3", {tagger, "mp4", "tone.m4a", "rg.m4a", "replaygain_track_gain=-3.50 dB",
                             "replaygain_track_peak=0.26"}));
}

void TestVseReplayGain::cleanupTestCase()
{
    // The engine is a singleton that survives each VSE_Sound, so it is freed once after all rows.
    delete VSE_Engine::instance();
}

void TestVseReplayGain::commentLists_data()
{
    QTest::addColumn<QByteArray>("list");
    QTest::addColumn<Values>("expected");

    // Each entry ends with a NUL and one extra NUL ends the list. That terminator lets the size =
    // -1 pass find the end.
    const auto list = [](std::initializer_list<const char*> entries) {
        QByteArray out;
        for (const char* entry : entries)
            out += QByteArray(entry) + '\0';
        return out + '\0';
    };
    QTest::newRow("all four") << list({"TITLE=x", "REPLAYGAIN_TRACK_GAIN=-6.50 dB", "REPLAYGAIN_TRACK_PEAK=0.98",
                                       "REPLAYGAIN_ALBUM_GAIN=+1.25 dB", "REPLAYGAIN_ALBUM_PEAK=1.05"})
                              << values(-6.5, 0.98, 1.25, 1.05);
    // Keys are matched regardless of case and surrounding blanks, a "db" unit is accepted, and
    // ".5" parses without a leading zero.
    QTest::newRow("any case, blanks") << list({" replaygain_album_gain =-2 db", "Replaygain_Track_Peak=.5"})
                                      << values(kNone, 0.5, -2, kNone);
    QTest::newRow("decimal comma") << list({"REPLAYGAIN_TRACK_GAIN=-6,5 dB"}) << values(-6.5, kNone, kNone, kNone);
    QTest::newRow("mp4 freeform name") << list({"----:com.apple.iTunes:replaygain_track_gain=-2.00 dB"})
                                       << values(-2, kNone, kNone, kNone);
    // -2816 / 256 = -11, plus 5 = -6. 256 / 256 = 1, plus 5 = 6.
    QTest::newRow("opus r128 to the -18 LUFS reference")
        << list({"R128_TRACK_GAIN=-2816", "R128_ALBUM_GAIN=256"}) << values(-6, kNone, 6, kNone);
    // The REPLAYGAIN value wins even though the R128 entry comes first in the list.
    QTest::newRow("replaygain before r128") << list({"R128_TRACK_GAIN=0", "REPLAYGAIN_TRACK_GAIN=-1 dB"})
                                            << values(-1, kNone, kNone, kNone);
    // Rejected here: a non-numeric gain, peaks of zero or below, an out-of-range or non-integer
    // R128 value, a key with no '=', and an entry with an empty key.
    QTest::newRow("nonsense gives nothing")
        << list({"REPLAYGAIN_TRACK_GAIN=loud", "REPLAYGAIN_TRACK_PEAK=0", "REPLAYGAIN_ALBUM_PEAK=-1",
                 "R128_ALBUM_GAIN=99999", "R128_TRACK_GAIN=1.5", "REPLAYGAIN_ALBUM_GAIN", "=-3 dB"})
        << values(kNone, kNone, kNone, kNone);
    QTest::newRow("empty list") << list({}) << values(kNone, kNone, kNone, kNone);
}

void TestVseReplayGain::commentLists()
{
    QFETCH(QByteArray, list);
    QFETCH(Values, expected);
    // Bounded by the size, and trusting the terminator: the same answer.
    for (const qint64 size : {qint64(list.size()), qint64(-1)}) {
        Values got;
        VSE_ReplayGain::readCommentList(list.constData(), size, &got);
        QVERIFY2(same(got.trackGain, expected.trackGain) && same(got.trackPeak, expected.trackPeak)
                     && same(got.albumGain, expected.albumGain) && same(got.albumPeak, expected.albumPeak),
                 qPrintable(shown(got)));
    }
}

void TestVseReplayGain::id3v2Blocks_data()
{
    QTest::addColumn<QByteArray>("block");
    QTest::addColumn<Values>("expected");

    // A TIT2 frame comes first and must be skipped. The key case differs between the two TXXX
    // frames.
    QTest::newRow("v2.3 TXXX Latin-1")
        << tag(3, frame(3, "TIT2", QByteArray("\0Song", 5))
                      + frame(3, "TXXX", latin1Txxx("REPLAYGAIN_TRACK_GAIN", "-7.10 dB"))
                      + frame(3, "TXXX", latin1Txxx("replaygain_track_peak", "0.800000")))
        << values(-7.1, 0.8, kNone, kNone);
    QTest::newRow("v2.4 TXXX UTF-16")
        << tag(4, frame(4, "TXXX", utf16Txxx("REPLAYGAIN_ALBUM_GAIN", "+2.00 dB")))
        << values(kNone, kNone, 2, kNone);
    // The comment frame's body is 1 + 7 + 1 + 200 = 209 bytes: syncsafe 00 00 01 51, which a plain
    // reading would take as 337. The gain in the next frame is found only with the syncsafe size.
    QTest::newRow("v2.4 syncsafe size past 127 bytes")
        << tag(4, frame(4, "TXXX", latin1Txxx("comment", QByteArray(200, 'x')))
                      + frame(4, "TXXX", latin1Txxx("REPLAYGAIN_TRACK_GAIN", "-1 dB")))
        << values(-1, kNone, kNone, kNone);
    // v2.2 uses three-character ids such as TXX and 3-byte sizes.
    QTest::newRow("v2.2 TXX") << tag(2, frame(2, "TXX", latin1Txxx("REPLAYGAIN_TRACK_GAIN", "-3 dB")))
                              << values(-3, kNone, kNone, kNone);
    // The type-1 channel is used even though a type-2 channel comes before it. Peak 16384 / 32768
    // = 0.5.
    QTest::newRow("RVA2 master after another channel")
        << tag(4, frame(4, "RVA2", rva2("track", {{2, -1.0}, {1, -6.5}}, 16384)))
        << values(-6.5, 0.5, kNone, kNone);
    QTest::newRow("RVA2 album") << tag(4, frame(4, "RVA2", rva2("Album", {{1, 3.0}}, 32767)))
                                << values(kNone, kNone, 3, 32767 / 32768.0);
    QTest::newRow("RVA2 without a master channel") << tag(4, frame(4, "RVA2", rva2("track", {{2, -6.0}}, 100)))
                                                   << values(kNone, kNone, kNone, kNone);
    // The TXXX gain overrides the RVA2 gain even though it appears later, while RVA2's peak still
    // fills trackPeak.
    QTest::newRow("TXXX before RVA2")
        << tag(4, frame(4, "RVA2", rva2("track", {{1, -9.0}}, 100))
                      + frame(4, "TXXX", latin1Txxx("REPLAYGAIN_TRACK_GAIN", "-2 dB")))
        << values(-2, 100 / 32768.0, kNone, kNone);
    QByteArray cut = tag(3, frame(3, "TXXX", latin1Txxx("REPLAYGAIN_TRACK_GAIN", "-2 dB")));
    // Byte 17 is the low byte of the first frame's 4-byte size (header 10, id 4). 0x7F claims 127
    // bytes where only 28 follow.
    cut[17] = char(0x7F); // the frame claims far more than the tag holds
    QTest::newRow("frame past the tag's end") << cut << values(kNone, kNone, kNone, kNone);
    // Eight bytes are "track", NUL, the channel type and one gain byte, so the channel entry stops
    // mid-gain.
    QTest::newRow("RVA2 cut inside a channel")
        << tag(4, frame(4, "RVA2", rva2("track", {{1, -6.0}}, 100).left(8)))
        << values(kNone, kNone, kNone, kNone);
    // A bare header with size 0 gives no values.
    QTest::newRow("header only") << QByteArray("ID3\3\0\0\0\0\0\0", 10) << values(kNone, kNone, kNone, kNone);
}

void TestVseReplayGain::id3v2Blocks()
{
    QFETCH(QByteArray, block);
    QFETCH(Values, expected);
    Values got;
    VSE_ReplayGain::readId3v2(block.constData(), block.size(), &got);
    QVERIFY2(same(got.trackGain, expected.trackGain) && same(got.trackPeak, expected.trackPeak)
                 && same(got.albumGain, expected.albumGain) && same(got.albumPeak, expected.albumPeak),
             qPrintable(shown(got)));
    // Every shorter piece of the block is read without going past it.
    for (int size = 0; size < block.size(); ++size) {
        const QByteArray piece = block.left(size);
        Values ignored;
        VSE_ReplayGain::readId3v2(piece.constData(), piece.size(), &ignored);
    }
}

void TestVseReplayGain::gainChoice_data()
{
    QTest::addColumn<Values>("tags");
    QTest::addColumn<int>("mode");
    QTest::addColumn<double>("preamp");
    QTest::addColumn<double>("expected");

    const Values all = values(-3, 0.5, -8, 0.9);
    const Values trackOnly = values(-3, 0.5, kNone, kNone);
    // 20·log10(2) ≈ 6.02 dB. The rows show the limit as the gain that lifts the peak to 1.0.
    const double limitOfHalf = -20 * std::log10(0.5); // +6.02 dB lifts a peak of 0.5 to full scale
    // Mode 0 gives 0 dB, and the 5 dB preamp is ignored too.
    QTest::newRow("off") << all << 0 << 5.0 << 0.0;
    QTest::newRow("track") << all << 1 << 0.0 << -3.0;
    QTest::newRow("album") << all << 2 << 0.0 << -8.0;
    QTest::newRow("album falls back to the track") << trackOnly << 2 << 0.0 << -3.0;
    // Album gain 10 with no album peak is limited by the track's 0.5 peak to 6.02.
    QTest::newRow("album gain with the track's peak")
        << values(-3, 0.5, 10, kNone) << 2 << 0.0 << limitOfHalf;
    // -3 + 2.5 = -0.5.
    QTest::newRow("preamp adds") << all << 1 << 2.5 << -0.5;
    // -3 + 12 = 9 exceeds 6.02, so the result is capped.
    QTest::newRow("preamp limited by the peak") << trackOnly << 1 << 12.0 << limitOfHalf;
    QTest::newRow("gain limited by the peak") << values(9, 0.5, kNone, kNone) << 1 << 0.0 << limitOfHalf;
    // Gain 0 with peak 1.2 gives -1.58 dB. The limit lowers the level as well as capping lifts.
    QTest::newRow("peak above full scale lowers") << values(0, 1.2, kNone, kNone) << 1 << 0.0
                                                  << -20 * std::log10(1.2);
    // With no gain tag, the preamp alone is not applied.
    QTest::newRow("no gain, no preamp") << values(kNone, 0.5, kNone, kNone) << 1 << 6.0 << 0.0;
    // 9 + 3 = 12, uncapped since no peak is known.
    QTest::newRow("without a peak no limit") << values(9, kNone, kNone, kNone) << 1 << 3.0 << 12.0;
}

void TestVseReplayGain::gainChoice()
{
    QFETCH(Values, tags);
    QFETCH(int, mode);
    QFETCH(double, preamp);
    QFETCH(double, expected);
    QVERIFY2(std::abs(VSE_ReplayGain::gainDb(tags, VSE_ReplayGain::Mode(mode), preamp) - expected) < 1e-9,
             qPrintable(QString::number(VSE_ReplayGain::gainDb(tags, VSE_ReplayGain::Mode(mode), preamp))));
}

// Each call starts its own engine writing to capture.wav and deletes it at the end, so each row
// and its reference get separate captures.
void TestVseReplayGain::play(const QString& path, int index, int mode, double preamp, double* energy)
{
    *energy = -1;
    const QString capture = file("capture.wav");
    VSE_Engine* engine = SoundTest::startEngine("0", capture);
    QVERIFY(engine);
    {
        VSE_Sound sound;
        VSE_SoundOptions options;
        sound.defaultOptions(&options);
        options.replayGain = mode;
        options.replayGainPreamp = preamp;
        QVERIFY(sound.init(&options));
        QVERIFY(sound.setVolume(kVolume));
        // The entry must exist. For the CUE rows, index 1 is the second track.
        QVERIFY(sound.playlist()->addPath(path) > index);
        int ended = 0;
        // Queued, so close() runs outside the end signal. The counter makes only the first end
        // close the sound when a one-entry playlist loops.
        connect(&sound, &VSE_Sound::onPlayEnd, this, [&] {
            if (!ended++)
                sound.close();
        }, Qt::QueuedConnection);
        QVERIFY(sound.playIndexValid(index));
        // The correction stands beside the volume: what the user set reads back unchanged.
        float volume = 0;
        // The gain must not go through the channel's volume attribute, which still reads the
        // user's volume.
        QVERIFY(engine->bass().BASS_ChannelGetAttribute(sound.channel(), ATTRIB_VOL, &volume));
        QCOMPARE(volume, kVolume);
        QCOMPARE(sound.volume(), kVolume);
        // Waits for the end and for close() to free the channel, so the capture holds the whole
        // window.
        QTRY_VERIFY_WITH_TIMEOUT(ended > 0 && !sound.channel(), kHangGuardMs);
    }
    delete engine; // finishes the capture
    *energy = capturedEnergy(capture);
    // Zero or -1 means nothing audible was captured, or too little for the window.
    QVERIFY(*energy > 0);
}

void TestVseReplayGain::levelHeard_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("reference"); // the same audio without the tags
    QTest::addColumn<int>("index");         // the entry of the playlist played
    QTest::addColumn<int>("mode");
    QTest::addColumn<double>("preamp");
    QTest::addColumn<double>("expected");   // dB against the reference

    const double half = -20 * std::log10(0.5);
    QTest::newRow("FLAC comment") << "track.flac" << "tone.flac" << 0 << 1 << 0.0 << -6.0;
    QTest::newRow("Ogg Vorbis comment") << "rg.ogg" << "tone.ogg" << 0 << 1 << 0.0 << -7.5;
    QTest::newRow("Opus R128") << "r128.opus" << "tone.opus" << 0 << 1 << 0.0 << -9.0;
    QTest::newRow("ID3v2 TXXX") << "txxx.mp3" << "tone.mp3" << 0 << 1 << 0.0 << -4.5;
    QTest::newRow("ID3v2 RVA2") << "rva2.mp3" << "tone.mp3" << 0 << 1 << 0.0 << -6.0;
    QTest::newRow("APEv2 on MP3, ID3v1 after it") << "ape.mp3" << "tone.mp3" << 0 << 1 << 0.0 << -8.0;
    QTest::newRow("MP4 freeform") << "rg.m4a" << "tone.m4a" << 0 << 1 << 0.0 << -3.5;
    QTest::newRow("Opus header gain, correction off") << "head.opus" << "tone.opus" << 0 << 0 << 0.0 << -6.0;
    QTest::newRow("peak limits a lift") << "peak.flac" << "tone.flac" << 0 << 1 << 0.0 << half;
    QTest::newRow("album") << "album.flac" << "tone.flac" << 0 << 2 << 0.0 << -8.0;
    QTest::newRow("album falls back to track") << "track.flac" << "tone.flac" << 0 << 2 << 0.0 << -6.0;
    QTest::newRow("track of an album file") << "album.flac" << "tone.flac" << 0 << 1 << 0.0 << -3.0;
    QTest::newRow("preamp") << "track.flac" << "tone.flac" << 0 << 1 << 2.0 << -4.0;
    // Track gain -3 + 20 = 17 exceeds the 0.25 peak's limit of 20·log10(4) ≈ 12.04 dB.
    QTest::newRow("preamp limited by the peak") << "album.flac" << "tone.flac" << 0 << 1 << 20.0
                                                << -20 * std::log10(0.25);
    // Mode 0 ignores the 3 dB preamp, so the file matches its reference.
    QTest::newRow("off") << "track.flac" << "tone.flac" << 0 << 0 << 3.0 << 0.0;
    // Plays the second CUE track: the gain comes from the FLAC that the sheet points at.
    QTest::newRow("CUE track of a tagged file") << "track.cue" << "tone.cue" << 1 << 1 << 0.0 << -6.0;
}

void TestVseReplayGain::levelHeard()
{
    QFETCH(QString, name);
    QFETCH(QString, reference);
    QFETCH(int, index);
    QFETCH(int, mode);
    QFETCH(double, preamp);
    QFETCH(double, expected);

    double heard = 0, plain = 0;
    play(file(name), index, mode, preamp, &heard);
    // A QVERIFY failing inside play() returns only from play(), so the row stops here.
    if (QTest::currentTestFailed())
        return;
    play(file(reference), index, mode, preamp, &plain);
    if (QTest::currentTestFailed())
        return;
    // Energy ratio in dB. For example, -6 dB means heard is about 0.251 times plain.
    const double level = 10 * std::log10(heard / plain);
    QVERIFY2(std::abs(level - expected) <= 0.1,
             qPrintable(QStringLiteral("heard %1 dB, expected %2 dB").arg(level).arg(expected)));
}

void TestVseReplayGain::eachLinkedEntryHasItsOwnGain()
{
    // Tones of 2 s (longer than the output's queue, so each next entry is linked while the one
    // before it is heard): -6 dB, none, then -12 dB from RVA2, then silence that ends it.
    QVERIFY(make("sox", {"-n", "-r", "44100", "-c", "2", "-b", "16", "long.wav", "synth", "2", "sine", "440",
                         "vol", QString::number(kToneAmplitude)}));
    QVERIFY(make("flac", {"-s", "-f", "-o", "long.flac", "long.wav"}));
    QVERIFY(QFile::copy(file("long.flac"), file("long-6.flac")));
    QVERIFY(make("metaflac", {"--set-tag=REPLAYGAIN_TRACK_GAIN=-6 dB", "long-6.flac"}));
    QVERIFY(make("lame", {"--quiet", "-b", "320", "long.wav", "long.mp3"}));
    QVERIFY(make("python3", {QStringLiteral(VP_GAIN_TAGGER), "rva2", "long.mp3", "long-12.mp3", "track", "-12", "0.25"}));
    // Half a second of silence as the last entry. Its opening triggers the close below.
    QVERIFY(SoundTest::makeTone(file("silence.wav"), 0.5, 0));

    const QString capture = file("linked.wav");
    // Device 2 with a capture file, unlike play()'s device 0.
    QVERIFY(SoundTest::startEngine("2", capture));
    {
        VSE_Sound sound;
        QVERIFY(sound.init());
        QVERIFY(sound.setVolume(kVolume));
        VSE_Playlist* playlist = sound.playlist();
        for (const char* name : {"long-6.flac", "long.flac", "long-12.mp3", "silence.wav"})
            QVERIFY(playlist->addFile(file(QString::fromLatin1(name))));
        QList<int> opened;
        // Records each entry as it opens. When the silence (index 3) opens, close() is queued so
        // it runs after this handler returns.
        connect(&sound, &VSE_Sound::onOpen, this, [&] {
            opened << playlist->currentIndex();
            if (opened.last() == 3)
                QMetaObject::invokeMethod(&sound, [&] { sound.close(); }, Qt::QueuedConnection);
        });
        QVERIFY(sound.playIndexValid(0));
        QTRY_VERIFY_WITH_TIMEOUT(opened.contains(3) && !sound.channel(), kHangGuardMs);
        // Each entry opened once, in order, with nothing skipped or repeated.
        QCOMPARE(opened, (QList<int>{0, 1, 2, 3}));
    }
    delete VSE_Engine::instance(); // finishes the capture

    QVector<float> samples;
    QVERIFY(SoundTest::capturedSamples(capture, &samples));
    // Measures from the first audible sample, as in capturedEnergy.
    int start = 0;
    while (start < samples.size() && std::abs(samples[start]) < 1e-3f)
        ++start;
    // The middle second of each entry, against the tone's own RMS at the volume set.
    const double plainRms = kToneAmplitude / std::sqrt(2.0) * kVolume;
    const double expected[] = {-6, 0, -12};
    for (int entry = 0; entry < 3; ++entry) {
        // Skips the first and last half second of each 2 s entry. For entry 1 that is start + 2.5
        // s × 88200 = start + 220500 samples.
        const int from = start + (entry * 2 + 0.5) * 44100 * 2;
        const int to = from + 44100 * 2;
        QVERIFY(to <= samples.size());
        double energy = 0;
        for (int i = from; i < to; ++i)
            energy += double(samples[i]) * samples[i];
        // Window RMS against the reference RMS in dB. 20·log10, since RMS is an amplitude.
        const double level = 20 * std::log10(std::sqrt(energy / (to - from)) / plainRms);
        QVERIFY2(std::abs(level - expected[entry]) <= 0.1,
                 qPrintable(QStringLiteral("entry %1: heard %2 dB, expected %3 dB")
                                .arg(entry)
                                .arg(level)
                                .arg(expected[entry])));
    }
}

QTEST_GUILESS_MAIN(TestVseReplayGain)
#include "tst_vse_replaygain.moc"
