// Loudness correction of a track (ReplayGain): the gains and peaks its tags give, and the gain in
// dB that the player applies from them.
//
// Contract: pure functions over tag blocks owned by the caller (the layouts of
// BASS_ChannelGetTags), safe on any thread. A block is never read past its size; hostile blocks
// give no values, never a crash. A reader fills only the values still unknown, so the first source
// asked wins.
#pragma once

#include <QtGlobal>

namespace VSE_ReplayGain {

enum Mode { ModeOff = 0, ModeTrack = 1, ModeAlbum = 2 };

// Gains in dB relative to the ReplayGain reference (-18 LUFS), peaks as a fraction of full scale;
// NaN where no tag says.
struct Values {
    double trackGain = qQNaN();
    double trackPeak = qQNaN();
    double albumGain = qQNaN();
    double albumPeak = qQNaN();
    bool isEmpty() const;
};

// A comment list (OGG, APE, MP4, WMA: NUL-terminated UTF-8 "KEY=value" strings ended by an empty one;
// `size` bounds it, -1 trusts its terminator): REPLAYGAIN_TRACK_GAIN/PEAK and
// REPLAYGAIN_ALBUM_GAIN/PEAK in any case, also behind an MP4 freeform "----:com.apple.iTunes:"
// prefix; failing those, Opus's R128_TRACK_GAIN/R128_ALBUM_GAIN (Q7.8 dB against -23 LUFS,
// moved by +5 dB to the ReplayGain reference).
void readCommentList(const char* data, qint64 size, Values* values);

// An ID3v2 block (versions 2 to 4): TXXX (TXX) frames described REPLAYGAIN_*, then the master
// volume of RVA2 frames identified "track" or "album" (another identification counts as track).
void readId3v2(const char* data, qint64 size, Values* values);

// A gain text such as "-6.50 dB" or "+1,2": its number; NaN when it starts with none.
double parseNumber(const QString& text);

// The gain to apply in dB: none when off or when no gain is known. Album mode takes the album's
// gain and peak, each falling back to the track's. The preamp adds to a known gain, and a known
// peak limits the sum so that peak x gain stays within full scale.
double gainDb(const Values& values, Mode mode, double preampDb);

} // namespace VSE_ReplayGain
