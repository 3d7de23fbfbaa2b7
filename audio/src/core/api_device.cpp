// Entry points of the device and output group.
#include "bass.h"
#include "core/channel.h"
#include "core/device.h"
#include "core/errors.h"
#include "core/library.h"

#include <cstdint>
#include <cstring>
#include <mutex>
#include <set>
#include <string>

using namespace vbass;

namespace {

// Device 1 names the output it opened; the strings handed out must stay valid, so each name is
// kept once for the rest of the run (there are only a few).
const char* openedOutputName(const std::string& name) {
    // One lock for the shared set, so calls to BASS_GetDeviceInfo from several threads cannot
    // insert into it at the same time.
    static std::mutex mutex;
    // Allocated and never deleted, so the strings stay valid even during static destruction. A
    // std::set does not move its nodes on insert, so earlier c_str pointers stay good. A name
    // already present returns the existing node, so each name is stored once.
    static std::set<std::string>* names = new std::set<std::string>;
    std::lock_guard<std::mutex> lock(mutex);
    return names->insert(name).first->c_str();
}

// Answers null with BASS_ERROR_INIT already set, so callers just return FALSE and do not overwrite
// that error.
std::shared_ptr<Device> deviceOrFail() {
    std::shared_ptr<Device> device = currentDevice();
    if (!device)
        setError(BASS_ERROR_INIT);
    return device;
}

} // namespace

extern "C" {

// The number indexes deviceList() and is checked before info. With a list of 2 entries, device 2
// fails with BASS_ERROR_DEVICE even when info is null.
BOOL BASS_GetDeviceInfo(DWORD device, BASS_DEVICEINFO* info) {
    return guarded(FALSE, [&]() -> BOOL {
        const auto& list = deviceList();
        if (device >= list.size())
            return fail(BASS_ERROR_DEVICE, FALSE);
        if (!info)
            return fail(BASS_ERROR_ILLPARAM, FALSE);
        const DeviceEntry& e = list[device];
        info->name = e.name.c_str();
        // An entry with an empty id reports a null driver.
        info->driver = e.id.empty() ? nullptr : e.id.c_str();
        info->flags = BASS_DEVICE_ENABLED;
        // Device 1 is the default, and it is also where BASS_Init sends -1.
        if (device == 1)
            info->flags |= BASS_DEVICE_DEFAULT;
        if (auto opened = findDevice(static_cast<int>(device))) {
            info->flags |= BASS_DEVICE_INIT;
            // For an opened device 1, the driver field names the output actually opened, through
            // the kept copy so the pointer outlives this call.
            if (device == 1)
                info->driver = openedOutputName(opened->outputName());
        }
        return ok(TRUE);
    });
}

// The checks run in this order: existence (a note of the cause plus BASS_ERROR_DEVICE), then
// already open (BASS_ERROR_ALREADY), then the open itself. Device::open reports its own code
// through error, which stays BASS_ERROR_UNKNOWN if it sets none.
BOOL BASS_Init(int device, DWORD freq, DWORD flags, void* /*win*/, const void* /*dsguid*/) {
    return guarded(FALSE, [&]() -> BOOL {
        if (device == -1)
            device = 1;
        if (!deviceExists(device)) {
            noteCause(BASS_VP_CAUSE_NONE, 0, "there is no device " + std::to_string(device));
            return fail(BASS_ERROR_DEVICE, FALSE);
        }
        if (findDevice(device))
            return fail(BASS_ERROR_ALREADY, FALSE);
        int error = BASS_ERROR_UNKNOWN;
        std::shared_ptr<Device> opened = Device::open(device, freq, flags, &error);
        if (!opened)
            return fail(error, FALSE);
        // A refusal here means the number was registered after the findDevice check. The device
        // just opened is shut down before the failure is returned.
        if (!addDevice(device, opened)) {
            opened->shutdown();
            return fail(BASS_ERROR_ALREADY, FALSE);
        }
        return ok(TRUE);
    });
}

BOOL BASS_SetDevice(DWORD device) {
    return guarded(FALSE, [&]() -> BOOL {
        // The INT32_MAX test keeps the cast to int from turning a value like 0x80000000 negative.
        if (device > INT32_MAX || !deviceExists(static_cast<int>(device)))
            return fail(BASS_ERROR_DEVICE, FALSE);
        // A device that exists but was never initialised cannot become current.
        if (!findDevice(static_cast<int>(device)))
            return fail(BASS_ERROR_INIT, FALSE);
        setCurrentDevice(static_cast<int>(device));
        return ok(TRUE);
    });
}

DWORD BASS_GetDevice(void) {
    int number = currentDeviceNumber();
    if (number < 0)
        return fail(BASS_ERROR_INIT, static_cast<DWORD>(-1));
    return ok(static_cast<DWORD>(number));
}

// The device is removed from the registry first, so no later lookup finds it, then shut down. Only
// after that are its channels taken off the list and shut down.
BOOL BASS_Free(void) {
    return guarded(FALSE, [&]() -> BOOL {
        int number = currentDeviceNumber();
        std::shared_ptr<Device> device = number < 0 ? nullptr : findDevice(number);
        if (!device)
            return fail(BASS_ERROR_INIT, FALSE);
        // The output thread cannot end itself; a MIXTIME callback must leave this to another thread.
        if (device->isOutputThread())
            return fail(BASS_ERROR_BUSY, FALSE);
        removeDevice(number);
        device->shutdown();
        for (auto& channel : removeChannelsOf(device.get()))
            channel->shutdown();
        return ok(TRUE);
    });
}

BOOL BASS_GetInfo(BASS_INFO* info) {
    return guarded(FALSE, [&]() -> BOOL {
        // Info is checked before the device, so a null pointer gives BASS_ERROR_ILLPARAM even
        // without a device.
        if (!info)
            return fail(BASS_ERROR_ILLPARAM, FALSE);
        std::shared_ptr<Device> device = deviceOrFail();
        if (!device)
            return FALSE;
        const OutputFormat& f = device->format();
        // Zeroes every field not filled below.
        std::memset(info, 0, sizeof *info);
        info->flags = DSCAPS_CONTINUOUSRATE | DSCAPS_SECONDARYMONO | DSCAPS_SECONDARYSTEREO |
                      DSCAPS_SECONDARY8BIT | DSCAPS_SECONDARY16BIT;
        // The minimum and maximum rates are both the device's one output rate.
        info->minrate = static_cast<DWORD>(f.rate);
        info->maxrate = static_cast<DWORD>(f.rate);
        info->eax = FALSE;
        info->minbuf = static_cast<DWORD>(device->latencyMs());
        // Latency is reported only when the device was initialised with BASS_DEVICE_LATENCY, while
        // minbuf always gets it.
        info->latency = (device->initFlags() & BASS_DEVICE_LATENCY) ? static_cast<DWORD>(device->latencyMs()) : 0;
        info->initflags = device->initFlags();
        info->speakers = static_cast<DWORD>(f.channels);
        info->freq = static_cast<DWORD>(f.rate);
        return ok(TRUE);
    });
}

BOOL BASS_Update(DWORD /*length*/) {
    // Does no work beyond checking that a current device exists.
    return deviceOrFail() ? ok(TRUE) : FALSE;
}

BOOL BASS_Start(void) {
    std::shared_ptr<Device> device = deviceOrFail();
    if (!device)
        return FALSE;
    // While this is false, Channel::play fails with BASS_ERROR_START, and pause or stop cut the
    // sound without a fade.
    device->setRunning(true);
    return ok(TRUE);
}

BOOL BASS_Stop(void) {
    std::shared_ptr<Device> device = deviceOrFail();
    if (!device)
        return FALSE;
    device->setRunning(false);
    return ok(TRUE);
}

// At device level, pausing is the same as stopping.
BOOL BASS_Pause(void) { return BASS_Stop(); }

BOOL BASS_VP_SetOutputProperty(const char* key, const char* value) {
    return guarded(FALSE, [&]() -> BOOL {
        // The key must be non-empty. A null value is passed on unchanged.
        if (!key || !*key)
            return fail(BASS_ERROR_ILLPARAM, FALSE);
        // Goes both to setOutputProperty and to every device already initialised.
        setOutputProperty(key, value);
        for (auto& device : initialisedDevices())
            device->setProperty(key, value);
        return ok(TRUE);
    });
}

} // extern "C"
