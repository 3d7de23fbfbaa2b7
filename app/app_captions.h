// The tray tool tip's caption as composed from what the player knows. Pure functions; any thread.
#pragma once

#include <QString>

// What the tool tip's first line says of the player's state. Playing says nothing: it is the
// usual state, and the caption itself tells what plays.
enum class PlayMark { Playing, Paused, Stopped };

// `text` about what plays as shown: marked while a dropped stream is being connected again.
QString reconnectingMark(const QString& text, bool reconnecting);

// A playing time as "m:ss", or "h:mm:ss" from an hour on; whole seconds, rounded down. Negative
// times (unknown) are "0:00".
QString playTime(double seconds);

// `caption` (lines separated by CR LF) as the tool tip shows it: its first line after "⏸ " while
// paused or "⏹ " while stopped, and with a last line "elapsed / total" when the entry's length
// is known (`length` > 0; not for a live stream).
QString toolTipCaption(const QString& caption, PlayMark mark, double position, double length);
