// Readers of the tag blocks the audio library hands out, turned into a title and an artist.
//
// Contract: pure functions over a block of bytes owned by the caller, safe on any thread. A block
// with a known size is never read past that size; hostile blocks give empty or partial texts, never
// a crash. Each reader answers whether it "found" something, which ends the caller's chain of
// readers; it leaves `title` and `artist` alone where it has nothing for them.
#pragma once

#include <QByteArray>
#include <QString>

#include <functional>

namespace VSE_Tags {

// The integers of ID3v2 headers and frames: `bytes` big-endian bytes, and the four 7-bit bytes of a
// syncsafe size.
quint32 bigEndian(const unsigned char* p, int bytes);
quint32 syncsafe(const unsigned char* p);

// The size an ID3v2 block declares, header included (10 + its syncsafe size); 0 for a block too
// short for a header.
qint64 id3v2BlockSize(const char* data, qint64 available);

// Hands each frame of the ID3v2 block at `data` (versions 2 to 4) to `visit`: its identifier (3
// characters in version 2, else 4), its body cut at the tag's end, and whether it is whole, until
// `visit` answers false. The extended header is skipped and version 4 sizes are syncsafe; padding
// or anything else that is no frame identifier ends the walk, and so does a frame of size 0 after
// it was handed on.
using Id3v2Frame = std::function<bool(const QByteArray& id, const char* body, qint64 size, bool whole)>;
void forEachId3v2Frame(const char* data, qint64 size, const Id3v2Frame& visit);

// ID3v2: title and artist frames of versions 2, 3 and 4, the album artist when no artist is given.
// Found whenever the block exists.
bool readId3v2(const char* data, qint64 size, QString* title, QString* artist);

// ID3v1: the 128-byte "TAG" block. Found whenever it exists.
bool readId3v1(const char* data, qint64 size, QString* title, QString* artist);

// A list of NUL-terminated UTF-8 "KEY=value" strings ended by an empty one (OGG, MP4, APE, WMA).
// `size` bounds the block; -1 trusts its terminator. Found only when both texts are set afterwards.
bool readCommentList(const char* data, qint64 size, const QString& artistKey, QString* title,
                     QString* artist);

// What the tags say about the record a track belongs to (for the desktop's media controls).
struct Details {
    QString album;
    QString albumArtist;
    int trackNumber = 0; // 0: not known
    QString recordingId; // MusicBrainz recording id (lower-case UUID); empty: none or malformed
};

// ID3v2: TALB, TRCK and TPE2 (TAL, TRK and TP2 in version 2), walked like readId3v2 walks, and
// the recording id from the UFID frame owned by "http://musicbrainz.org".
void readId3v2Details(const char* data, qint64 size, Details* details);

// ID3v1: the album (30 bytes from byte 63) and, in ID3v1.1 (byte 125 zero, byte 126 not), the
// track number in byte 126.
void readId3v1Details(const char* data, qint64 size, Details* details);

// A comment list: ALBUM, TRACKNUMBER (or TRACK), ALBUMARTIST (or ALBUM_ARTIST, ALBUM ARTIST) and
// MUSICBRAINZ_TRACKID (the recording id; MP4's and WMA's names for it too), and the WM/ names of
// WMA. `size` as for readCommentList.
void readCommentDetails(const char* data, qint64 size, Details* details);

// Text up to its first NUL, without surrounding white space: what the player makes of a tag's text.
QString cleaned(const QString& text);

// The tag blocks of an open channel, by the library's tag type (BASS_TAG_*); null when it has none.
using TagBlocks = std::function<const char*(quint32 type)>;
// Title, artist and details of an opened file (`module`: a tracker module, which has only its
// name), each reader in the order the player trusts them: ID3v2, ID3v1, then the comment lists
// (`allLists`: also MP4, APE and WMA ones, for files the plugins decode). Texts are as found, not
// cleaned. Defined beside the library's tag types, in vse_sound_tags.cpp.
void readOpenedTags(const TagBlocks& block, bool module, bool allLists, QString* title,
                    QString* artist, Details* details);

// The number a track field starts with ("7", "07/12", " 3 of 9"); 0 when it starts with none.
int trackNumber(const QString& text);

// An ICY metadata text "StreamTitle='...';": the title. Found whenever the text exists.
bool readStreamTitle(const char* data, QString* title);

// A stream title "Artist - Title" (ICY, or an HLS timed ID3 tag, which come as one text): split at
// its first " - " into `artist` and `title`. A text without the separator, or with nothing on one
// side of it, stays whole in `title`.
void splitStreamTitle(QString* title, QString* artist);

// The station's name from a block of "Name: value" header lines (BASS_TAG_ICY, BASS_TAG_HTTP): the
// value of icy-name, trimmed; empty when there is none or it is a server's placeholder for none.
QString stationName(const char* headers);

// Decodes frame text: UTF-16 with a byte-order mark, else UTF-8 when valid, else the system's
// 8-bit code page.
QString decodeText(const char* data, qint64 size);
// UTF-8 as the tag writers produce it, five-byte sequences included; a byte 0x80 to 0xBF without
// its lead or a byte 0xFC to 0xFF means 8-bit text (such as the quotes of Windows-1252).
bool isValidUtf8(const char* data, qint64 size);

} // namespace VSE_Tags
