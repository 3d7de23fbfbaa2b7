// The library's state: the initialised devices and the table of channel handles.
//
// Lock strategy (the one rule for the whole core):
//   Library::mutex   the device map and the handle table. Held only to look up, add or remove;
//                    nothing else is locked or called while it is held.
//   Device::mutex_   a device's list of playing channels and its run state.
//   Channel::mutex_  a channel's state; the output thread holds it for one render call at a time.
//     -> Channel::decoderMutex_  serialises decoder calls (taken inside mutex_, or alone by a
//                                feeder thread or by BASS_ChannelGetData on a decoding network
//                                stream, which may block in it on a network read). mutex_ is never
//                                held across a network read.
//       -> Channel::fifoMutex_   the decoded-ahead PCM of a feeder or read-ahead channel.
//     -> Channel::syncMutex_     a channel's syncs: a leaf, taken inside mutex_ or alone. A network
//                                stream's download thread fires META syncs with it alone, so it
//                                never waits for whoever holds the channel.
//   SyncThread's mutex, the config store's and the decoder registry's: leaves, held only inside
//                    their own short calls.
// Device::mutex_ and a channel's locks are never held together: entry points update the channel,
// release it, then tell the device. No lock is held while a SYNCPROC runs, so callbacks may call
// anything, including freeing their own channel.
#pragma once

#include "bass.h"
#include "outputs/output.h"

#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace vbass {

class Channel;
class Device;

// One entry of BASS_GetDeviceInfo's list: 0 = no sound, 1 = the first output that works, then
// the devices of each output driver in the table's order.
struct DeviceEntry {
    std::string name;
    std::string id;      // BASS_DEVICEINFO.driver: the driver's name or the ALSA PCM; empty for 0 and 1
    int driver = -1;     // index in outputDrivers(); -1 for devices 0 and 1
    std::string device;  // what that driver's open takes
};
// The list, made once per process so numbers stay stable. Making it asks every driver.
const std::vector<DeviceEntry>& deviceList();
// Whether device `number` exists, and its entry; devices 0 and 1 are answered without asking the
// drivers (device 0 never touches a sound system at all).
bool deviceExists(int number);
DeviceEntry deviceEntry(int number);

// Stream properties for outputs (BASS_VP_SetOutputProperty); a null value removes one.
OutputProperties outputProperties();
void setOutputProperty(const std::string& key, const char* value);

std::shared_ptr<Device> findDevice(int number);
std::vector<std::shared_ptr<Device>> initialisedDevices();
bool addDevice(int number, std::shared_ptr<Device> device);  // false if already there
std::shared_ptr<Device> removeDevice(int number);
// The calling thread's device (BASS_SetDevice), else the one most recently initialised or set.
std::shared_ptr<Device> currentDevice();
int currentDeviceNumber();  // -1 when none
void setCurrentDevice(int number);

// Handle table. Handles are never 0 and are not reused within a run.
DWORD addChannel(const std::shared_ptr<Channel>& channel);
std::shared_ptr<Channel> findChannel(DWORD handle);
std::shared_ptr<Channel> removeChannel(DWORD handle);
// Every channel of `device`.
std::vector<std::shared_ptr<Channel>> channelsOf(const Device* device);
// Removes and answers every channel of `device`.
std::vector<std::shared_ptr<Channel>> removeChannelsOf(const Device* device);

// Frees a channel: removes its handle, stops it and waits for a running callback of it (unless
// called from that callback's thread). False when the handle is unknown.
bool freeChannel(DWORD handle);

} // namespace vbass
