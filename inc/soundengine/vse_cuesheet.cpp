#include "soundengine/vse_cuesheet.h"

namespace CueSheet {
bool parse(QIODevice&, VSE_CueSheet&) { return false; }
bool splitTrackAddress(const QString&, QString*, int*) { return false; }
QString trackAddress(const VSE_CueTrack& track) { return track.sheet ? track.sheet->path + QLatin1Char(':') + QString::number(track.index) : QString(); }
} // namespace CueSheet
