/*
 * Reads ReplayGain values from two tag layouts and turns them into a playback gain.
 * readCommentList walks NUL-terminated "KEY=value" strings, and readId3v2 walks ID3v2 frames
 * through VSE_Tags; both hand each name and text to takeReplayGain. Fields are written only while
 * still NaN. Opus R128 gains and RVA2 volumes are collected aside and merged after the walk, so
 * REPLAYGAIN_* values found anywhere in the block win over them. gainDb then picks album or track
 * values, adds the preamp and limits the sum by the peak.
 */
#include "soundengine/vse_replaygain.h"

#include "soundengine/vse_tags.h"

#include <QRegularExpression>
#include <QString>

#include <algorithm>
#include <climits>
#include <cmath>

namespace {

using VSE_ReplayGain::Values;

bool known(double value)
{
    // NaN is the only "unknown" marker; an infinity would count as known, but fill never stores
    // one.
    return !std::isnan(value);
}

void fill(double* field, double value)
{
    // The first finite value stays: a known trackGain of -6.5 is kept when a later tag says -3,
    // and NaN or infinite input is dropped.
    if (!known(*field) && std::isfinite(value))
        *field = value;
}

// A peak of 0 or less says nothing about clipping (some taggers write 0 for "not measured").
double peakValue(const QString& text)
{
    const double peak = VSE_ReplayGain::parseNumber(text);
    return peak > 0 ? peak : qQNaN();
}

// Sets the value a "REPLAYGAIN_..." name stands for; other names are passed over.
void takeReplayGain(const QString& name, const QString& text, Values* values)
{
    // Trimmed and upper-cased, so " replaygain_track_gain" matches too.
    const QString key = name.trimmed().toUpper();
    if (key == QLatin1String("REPLAYGAIN_TRACK_GAIN"))
        fill(&values->trackGain, VSE_ReplayGain::parseNumber(text));
    else if (key == QLatin1String("REPLAYGAIN_TRACK_PEAK"))
        fill(&values->trackPeak, peakValue(text));
    else if (key == QLatin1String("REPLAYGAIN_ALBUM_GAIN"))
        fill(&values->albumGain, VSE_ReplayGain::parseNumber(text));
    else if (key == QLatin1String("REPLAYGAIN_ALBUM_PEAK"))
        fill(&values->albumPeak, peakValue(text));
}

// Opus gains: a Q7.8 integer in dB against -23 LUFS, moved to the ReplayGain reference of -18.
double r128Gain(const QString& text)
{
    bool ok = false;
    const int q78 = text.trimmed().toInt(&ok);
    // Example: "-1280" gives -1280 / 256 = -5.0 dB against -23 LUFS, and +5 makes it 0.0 dB
    // against the ReplayGain reference; values outside signed 16 bits give NaN.
    return ok && q78 >= -32768 && q78 <= 32767 ? q78 / 256.0 + 5.0 : qQNaN();
}

// ID3v2 text in the frame's own encoding (0 Latin-1, 1 UTF-16 with BOM, 2 UTF-16BE, 3 UTF-8), up
// to its first NUL.
QString frameText(int encoding, const unsigned char* p, qint64 size)
{
    QString text;
    if (encoding == 2) {
        // Bytes are taken as big-endian pairs; an odd last byte is dropped.
        for (qint64 i = 0; i + 1 < size; i += 2)
            text.append(QChar(ushort((p[i] << 8) | p[i + 1])));
    } else {
        text = VSE_Tags::decodeText(reinterpret_cast<const char*>(p), size);
    }
    const int nul = text.indexOf(QChar(0));
    return nul >= 0 ? text.left(nul) : text;
}

// TXXX: encoding, description ended by its NUL (two for UTF-16), value.
void readTxxx(const unsigned char* p, qint64 size, Values* values)
{
    if (size < 2)
        return;
    const int encoding = p[0];
    const bool wide = encoding == 1 || encoding == 2;
    qint64 end = 1;
    // Looks from the byte after the encoding for the terminator: one zero byte, or for UTF-16 a
    // zero pair stepped over two bytes at a time; without one, end stops near size.
    while (end + (wide ? 1 : 0) < size && !(p[end] == 0 && (!wide || p[end + 1] == 0)))
        end += wide ? 2 : 1;
    // Clamped so that a missing terminator leaves an empty value rather than reading past the
    // frame.
    const qint64 valueStart = std::min(size, end + (wide ? 2 : 1));
    // The length end - 1 leaves out the encoding byte at p[0].
    const QString name = frameText(encoding, p + 1, end - 1);
    // A UTF-16 value carries a BOM of its own.
    const QString value = frameText(encoding, p + valueStart, size - valueStart);
    takeReplayGain(name, value, values);
}

// RVA2: identification ended by NUL, then per channel: type, gain (signed 16-bit, 1/512 dB), bits
// of the peak and the peak. Only the master volume (type 1) is taken.
void readRva2(const unsigned char* p, qint64 size, Values* rvaTrack, Values* rvaAlbum)
{
    qint64 pos = 0;
    while (pos < size && p[pos] != 0)
        ++pos;
    const QString identification = QString::fromLatin1(reinterpret_cast<const char*>(p), int(pos));
    Values* target = identification.compare(QLatin1String("album"), Qt::CaseInsensitive) == 0 ? rvaAlbum
                                                                                            : rvaTrack;
    for (++pos; pos + 4 <= size;) {
        const int type = p[pos];
        // Example: bytes FC 00 read as -1024, which is -1024 / 512 = -2.0 dB.
        const double gain = qint16(VSE_Tags::bigEndian(p + pos + 1, 2)) / 512.0;
        const int bits = p[pos + 3];
        // The peak takes whole bytes: 16 bits give 2, 1 bit gives 1.
        const qint64 peakBytes = (bits + 7) / 8;
        if (pos + 4 + peakBytes > size)
            break;
        if (type == 1) {
            double peak = qQNaN();
            if (bits > 0 && bits <= 64) {
                double raw = 0;
                for (qint64 i = 0; i < peakBytes; ++i)
                    raw = raw * 256 + p[pos + 4 + i];
                // Scaled by 2^(bits-1), so with 16 bits a raw 32768 is 1.0 (full scale); with 0 or
                // more than 64 bits the peak stays NaN but the gain is still taken.
                peak = raw > 0 ? raw / std::ldexp(1.0, bits - 1) : qQNaN();
            }
            fill(&target->trackGain, gain);
            fill(&target->trackPeak, peak);
            // Only the first master-volume channel of a frame is used.
            return;
        }
        pos += 4 + peakBytes;
    }
}

void fillFrom(Values* values, const Values& from)
{
    fill(&values->trackGain, from.trackGain);
    fill(&values->trackPeak, from.trackPeak);
    fill(&values->albumGain, from.albumGain);
    fill(&values->albumPeak, from.albumPeak);
}

} // namespace

namespace VSE_ReplayGain {

bool Values::isEmpty() const
{
    return !known(trackGain) && !known(trackPeak) && !known(albumGain) && !known(albumPeak);
}

double parseNumber(const QString& text)
{
    // Only a leading number counts: "-6.50 dB" yields "-6.50", and ".5" or "5," match as well.
    static const QRegularExpression number(QStringLiteral("^\\s*([+-]?(?:\\d+(?:[.,]\\d*)?|[.,]\\d+))"));
    const QRegularExpressionMatch match = number.match(text);
    if (!match.hasMatch())
        return qQNaN();
    QString digits = match.captured(1);
    digits.replace(QLatin1Char(','), QLatin1Char('.'));
    bool ok = false;
    const double value = digits.toDouble(&ok);
    return ok ? value : qQNaN();
}

void readCommentList(const char* data, qint64 size, Values* values)
{
    if (!data)
        return;
    static const QString freeform = QStringLiteral("----:com.apple.iTunes:");
    double r128Track = qQNaN(), r128Album = qQNaN();
    for (qint64 pos = 0;;) {
        // A negative size means no bound; the empty terminating string alone ends the walk.
        if (size >= 0 && pos >= size)
            break;
        const char* entry = data + pos;
        qint64 length = 0;
        while ((size < 0 || pos + length < size) && entry[length] != '\0')
            ++length;
        if (length == 0)
            break;
        const QString text = QString::fromUtf8(entry, int(std::min<qint64>(length, INT_MAX)));
        pos += length + 1;
        const int equals = text.indexOf(QLatin1Char('='));
        if (equals < 0)
            continue;
        QString key = text.left(equals).trimmed();
        // Stripping the MP4 freeform prefix lets the same key comparisons serve MP4 lists.
        if (key.startsWith(freeform, Qt::CaseInsensitive))
            key = key.mid(freeform.size());
        const QString value = text.mid(equals + 1);
        takeReplayGain(key, value, values);
        // R128 gains wait in locals and fill only after the loop, so a REPLAYGAIN_* gain later in
        // the list still takes precedence.
        if (key.compare(QLatin1String("R128_TRACK_GAIN"), Qt::CaseInsensitive) == 0)
            fill(&r128Track, r128Gain(value));
        else if (key.compare(QLatin1String("R128_ALBUM_GAIN"), Qt::CaseInsensitive) == 0)
            fill(&r128Album, r128Gain(value));
    }
    fill(&values->trackGain, r128Track);
    fill(&values->albumGain, r128Album);
}

void readId3v2(const char* data, qint64 size, Values* values)
{
    // Byte 3 of the header is the major version; version 2 uses three-letter frame ids.
    const bool version2 = data && size > 3 && data[3] == 2;
    Values rvaTrack, rvaAlbum;
    VSE_Tags::forEachId3v2Frame(data, size, [&](const QByteArray& id, const char* body, qint64 length, bool whole) {
        // A cut value would be a wrong number ("-2" of "-2.5 dB").
        if (!whole)
            return false;
        const auto* p = reinterpret_cast<const unsigned char*>(body);
        if (id == (version2 ? "TXX" : "TXXX"))
            readTxxx(p, length, values);
        else if (id == "RVA2")
            readRva2(p, length, &rvaTrack, &rvaAlbum);
        return true;
    });
    // An RVA2 frame identified "album" leaves its volume in rvaAlbum's track fields, so it is
    // moved to the album fields here, after all TXXX frames.
    Values rva;
    rva.trackGain = rvaTrack.trackGain;
    rva.trackPeak = rvaTrack.trackPeak;
    rva.albumGain = rvaAlbum.trackGain;
    rva.albumPeak = rvaAlbum.trackPeak;
    fillFrom(values, rva);
}

double gainDb(const Values& values, Mode mode, double preampDb)
{
    if (mode == ModeOff)
        return 0.0;
    const bool album = mode == ModeAlbum;
    // Album mode falls back field by field: a known album gain with only a track peak uses that
    // track peak.
    const double gain = album && known(values.albumGain) ? values.albumGain : values.trackGain;
    const double peak = album && known(values.albumPeak) ? values.albumPeak : values.trackPeak;
    if (!known(gain))
        return 0.0;
    double result = gain + (std::isfinite(preampDb) ? preampDb : 0.0);
    // Example: gain +8 dB with peak 0.5 gives -20 x log10(0.5) = about 6.02, so 6.02 dB is
    // returned and 0.5 times the gain stays at full scale.
    if (known(peak))
        result = std::min(result, -20.0 * std::log10(peak));
    return result;
}

} // namespace VSE_ReplayGain
