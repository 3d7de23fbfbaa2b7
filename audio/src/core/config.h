// The BASS_SetConfig options: a fixed set of values with defaults, shared by every part of the
// library. Readers take a snapshot with `configValue`; all calls are thread-safe.
//
// Options kept (unit, default):
//   BASS_CONFIG_BUFFER         ms of decoded audio buffered ahead of the output, 500
//   BASS_CONFIG_UPDATEPERIOD   ms between output refills (at most half the device buffer), 250
//   BASS_CONFIG_DEV_BUFFER     ms of sound kept queued in the output, 1000 (changes are heard at
//                              once all the same: see device.h)
//   BASS_CONFIG_DEV_DEFAULT    follow the system default device (0/1), 0
//   BASS_CONFIG_GVOL_STREAM / _MUSIC / _SAMPLE  global volume 0..10000, 10000
//   BASS_CONFIG_SRC            default BASS_ATTRIB_SRC of new channels (0..6), 1
//   BASS_CONFIG_NET_TIMEOUT    ms to connect, 5000
//   BASS_CONFIG_NET_READTIMEOUT ms without data before a network read gives up (0 = never), 0
//   BASS_CONFIG_NET_BUFFER     ms of network download buffer, 5000
//   BASS_CONFIG_NET_PREBUF     % of the download buffer filled before playback starts, 75
//   BASS_CONFIG_NET_PLAYLIST   process playlist URLs (0..2), 0
//   BASS_CONFIG_NET_AGENT / NET_PROXY  strings (SetConfigPtr), empty
// Any other option number is refused with BASS_ERROR_ILLTYPE.
#pragma once

#include "bass.h"

#include <string>

namespace vbass {

// Whether the library keeps `option`; its current value (0 for an option it does not keep).
bool knownOption(DWORD option);
DWORD configValue(DWORD option);
// Stores a value; false (no change) for an unknown option or a value out of its range.
bool setConfigValue(DWORD option, DWORD value);

// String options (BASS_CONFIG_NET_AGENT, BASS_CONFIG_NET_PROXY), UTF-8; empty when unset.
bool knownStringOption(DWORD option);
std::string configString(DWORD option);
void setConfigString(DWORD option, const char* value);
// The stable C string handed out by BASS_GetConfigPtr (valid until the option is set again).
const char* configStringPtr(DWORD option);

} // namespace vbass
