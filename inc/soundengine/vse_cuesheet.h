// CUE sheets: audio files described as tracks (one file for the whole disc, or one per FILE line).
//
// Ownership: a VSE_CueSheet owns its tracks; the sheets themselves are owned by the cache of the
// VSE_Playlist that parsed them (VSE_Playlist::loadCueSheet) and live as long as that playlist.
// Playlist entries point at tracks and never own them. Times are seconds from the start of the
// track's own audio file. GUI thread only, like the playlist. The parser here raises no errors: it
// answers what went wrong and the playlist reports it.
#pragma once

#include "soundengine/vse_engine.h"

#include <QList>
#include <QString>
#include <QStringList>

class QIODevice;
struct VSE_CueSheet;

struct VSE_CueTrack
{
    int index = 0;              // 0-based: TRACK 01 is 0
    double start = 0.0;         // seconds; 0 without a usable INDEX 01 line
    double end = 0.0;           // seconds; 0 = to the end of the audio file
    QString title;              // the track's TITLE, else the sheet's
    QString performer;          // the track's PERFORMER, else the sheet's
    VSE_CueSheet* sheet = nullptr;
    int file = 0;               // sheet->files[file]: the FILE line its INDEX 01 (else TRACK) came under
    QString sourcePath;         // that file as found on disk (set by the playlist with the sheet's)
    VSE_SourceKind sourceKind = SourceNone;
};

struct VSE_CueSheet
{
    VSE_CueSheet() = default;
    VSE_CueSheet(const VSE_CueSheet&) = delete;
    VSE_CueSheet& operator=(const VSE_CueSheet&) = delete;
    ~VSE_CueSheet() { qDeleteAll(tracks); }

    QString path;                        // the CUE file as it was asked for (the cache key)
    QString sourcePath;                  // the first track's audio file: absolute folder, "/", name
    QStringList files;                   // the FILE lines' names as written, in sheet order
    QList<VSE_CueTrack*> tracks;         // owned; tracks[i]->index == i
    QString title;                       // the sheet's own TITLE (the album), before any TRACK
    QString performer;                   // the sheet's own PERFORMER
    VSE_SourceKind sourceKind = SourceNone;
    bool valid = false;                  // parsed without a numbering error and audio files found
};

namespace CueSheet {

// Most tracks a sheet may hold (a CD holds 99); a TRACK line past this stops the parse like a
// numbering error, so a hostile sheet cannot grow without end.
constexpr int kMaxTracks = 999;

// Reads the sheet from `device` into `sheet`'s files and tracks, and its own title and performer:
// UTF-8 (a leading byte-order mark is skipped), or the tag readers' 8-bit code page when the text is
// not valid UTF-8. Keywords in any case; TITLE, PERFORMER and FILE values quoted or not (an unquoted
// FILE name runs up to its type word); REM lines are passed over wherever they stand. A track ends
// at the next INDEX 01 of the same file, else at its file's end. False when a TRACK number is out of
// sequence (or past kMaxTracks), with `problem` (when given) saying where and why ("line 4: TRACK 03
// where TRACK 02 was expected"); the tracks read so far stay in the sheet. Neither `path`, the
// source paths nor `valid` is touched.
bool parse(QIODevice& device, VSE_CueSheet& sheet, QString* problem = nullptr);

// Whether two tracks play from one channel: tracks of one sheet in one audio file.
bool sameFile(const VSE_CueTrack* a, const VSE_CueTrack* b);

// Splits a track address "<sheet>.cue:<digits>" (".cue:" in any case, its last occurrence, not at
// position 0; no digits means track 0). False when `address` is not a track address.
bool splitTrackAddress(const QString& address, QString* sheetPath, int* trackIndex);

// The address of a track: the sheet's path, ":" and the track's index.
QString trackAddress(const VSE_CueTrack& track);

} // namespace CueSheet
