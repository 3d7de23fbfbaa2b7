// Cover pictures as files the desktop can show (MPRIS art, balloon images): an embedded picture is
// written once into a cache folder under the hash of its bytes; a file without one may have a
// cover.* / folder.* / front.* image beside it.
//
// Contract: runs on the calling thread, touches only `folder` and what it names. Bad input (no
// image, an unwritable folder) answers an empty path, with a debug line where a write failed.
#pragma once

#include <QByteArray>
#include <QString>

namespace VSE_Covers {

// The cache's size bound, in bytes; older pictures go first when a new one is written.
constexpr qint64 kCacheBytes = 50 * 1024 * 1024;

// $XDG_CACHE_HOME/velmorplayer/covers (~/.cache/velmorplayer/covers by default).
QString defaultCacheFolder();

// The image type of `data` by its first bytes, else by `mime`, as a file name extension ("jpg",
// "png", "gif", "webp", "bmp"); empty when it is no image known here.
QString imageExtension(const QByteArray& data, const QString& mime);

// The path of `data` in `folder` (its SHA-1 in hex and its extension), written atomically when it
// is not there yet; afterwards the cache's oldest pictures are removed until they take at most
// `bound` bytes (the picture just stored stays). The cache owns only what it made: `folder` must be
// a real folder of this user (else the cache is off for the run, with one warning), only files
// under its own names are counted and removed, nothing is written through a link (a link under a
// picture's name is replaced), and modes are set only on what it creates (the folder 0700, the
// pictures 0600). Empty when `data` is no image or the write failed.
QString store(const QByteArray& data, const QString& mime, const QString& folder, qint64 bound = kCacheBytes);

// An image named cover, folder or front (in that order; jpg, jpeg, png or webp; any case) in the
// folder of `audioPath`; empty when there is none.
QString besideFile(const QString& audioPath);

} // namespace VSE_Covers
