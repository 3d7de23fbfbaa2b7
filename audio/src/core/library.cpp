/*
 * Keeps the process-wide tables of initialised devices and channel handles under one mutex, and
 * separately the output properties under their own. It also builds the numbered device list: 0 (no
 * sound) and 1 (default) come first, then every device each output driver lists, in driver order.
 * Handles come from a counter and map to shared channel pointers. Lookups answer copies of those
 * pointers, so a channel stays alive for a caller after it is removed. The current device is per
 * thread and falls back to the one most recently added or set.
 */
#include "core/library.h"

#include "core/channel.h"
#include "core/device.h"
#include "outputs/output.h"

#include <map>
#include <unordered_map>

namespace vbass {

namespace {

struct Library {
    std::mutex mutex;
    std::map<int, std::shared_ptr<Device>> devices;
    std::unordered_map<DWORD, std::shared_ptr<Channel>> channels;
    // Handles count up from here; addChannel answers 0 for failure, so 0 is skipped if the counter
    // wraps.
    DWORD nextHandle = 0x10000001;
    // The fallback current device for threads without a choice of their own; -1 means none.
    int lastDevice = -1;
};

Library& library() {
    // Never destroyed: threads of the library may still run while static destructors do.
    static Library* lib = new Library;
    return *lib;
}

// The calling thread's own current device; it stays -1 until addDevice or setCurrentDevice runs on
// this thread.
thread_local int t_device = -1;

} // namespace

const std::vector<DeviceEntry>& deviceList() {
    // Built once, at the first call, so device numbers stay fixed for the life of the process;
    // devices that appear later are not listed.
    static const std::vector<DeviceEntry> list = [] {
        std::vector<DeviceEntry> l;
        l.push_back({"No sound", "", -1, ""});
        l.push_back({"Default", "", -1, ""});
        const auto& drivers = outputDrivers();
        for (size_t d = 0; d < drivers.size(); ++d)
            for (const OutputDevice& device : drivers[d].list()) {
                // The id is the device's own driver string, or the driver's name when that string
                // is empty; `d` records which driver lists it.
                const std::string id = device.driver.empty() ? drivers[d].name : device.driver;
                l.push_back({device.name, id, static_cast<int>(d), device.driver});
            }
        return l;
    }();
    return list;
}

bool deviceExists(int number) {
    // 0 and 1 always exist and negatives never do; only higher numbers build and consult the list.
    return number == 0 || number == 1 || (number > 1 && static_cast<size_t>(number) < deviceList().size());
}

DeviceEntry deviceEntry(int number) {
    if (!deviceExists(number))
        return {};
    // 0 and 1 are answered without building the list, with the same fields as its first two
    // entries.
    if (number < 2)
        return {number == 0 ? "No sound" : "Default", "", -1, ""};
    return deviceList()[static_cast<size_t>(number)];
}

namespace {

struct Properties {
    std::mutex mutex;
    OutputProperties values;
};

Properties& properties() {
    static Properties* p = new Properties;  // outlives static destructors, like the library
    return *p;
}

} // namespace

OutputProperties outputProperties() {
    Properties& p = properties();
    std::lock_guard<std::mutex> lock(p.mutex);
    return p.values;
}

void setOutputProperty(const std::string& key, const char* value) {
    Properties& p = properties();
    std::lock_guard<std::mutex> lock(p.mutex);
    // A null value removes the key.
    if (value)
        p.values[key] = value;
    else
        p.values.erase(key);
}

std::shared_ptr<Device> findDevice(int number) {
    Library& lib = library();
    std::lock_guard<std::mutex> lock(lib.mutex);
    auto it = lib.devices.find(number);
    return it == lib.devices.end() ? nullptr : it->second;
}

std::vector<std::shared_ptr<Device>> initialisedDevices() {
    Library& lib = library();
    std::lock_guard<std::mutex> lock(lib.mutex);
    std::vector<std::shared_ptr<Device>> out;
    for (const auto& d : lib.devices)
        out.push_back(d.second);
    return out;
}

bool addDevice(int number, std::shared_ptr<Device> device) {
    Library& lib = library();
    std::lock_guard<std::mutex> lock(lib.mutex);
    // False, with the table unchanged, when that number is already initialised.
    if (!lib.devices.emplace(number, std::move(device)).second)
        return false;
    // A newly added device becomes current for this thread and the fallback for all others.
    lib.lastDevice = number;
    t_device = number;
    return true;
}

std::shared_ptr<Device> removeDevice(int number) {
    Library& lib = library();
    std::lock_guard<std::mutex> lock(lib.mutex);
    auto entry = lib.devices.extract(number);
    if (!entry)
        return nullptr;
    if (lib.lastDevice == number)
        lib.lastDevice = lib.devices.empty() ? -1 : lib.devices.begin()->first;
    return std::move(entry.mapped());
}

int currentDeviceNumber() {
    Library& lib = library();
    std::lock_guard<std::mutex> lock(lib.mutex);
    // The thread's own choice wins only while that device is still initialised.
    if (t_device >= 0 && lib.devices.count(t_device))
        return t_device;
    return lib.devices.count(lib.lastDevice) ? lib.lastDevice : -1;
}

std::shared_ptr<Device> currentDevice() {
    // The number and the device are looked up under two separate locks, so a device removed in
    // between makes the answer null.
    int number = currentDeviceNumber();
    return number < 0 ? nullptr : findDevice(number);
}

void setCurrentDevice(int number) {
    Library& lib = library();
    std::lock_guard<std::mutex> lock(lib.mutex);
    // The number is not checked here; currentDeviceNumber passes over it while no such device is
    // initialised.
    t_device = number;
    lib.lastDevice = number;
}

DWORD addChannel(const std::shared_ptr<Channel>& channel) {
    Library& lib = library();
    std::lock_guard<std::mutex> lock(lib.mutex);
    // A device freed meanwhile takes its channels with it; don't add an orphan.
    bool deviceLive = false;
    // The check runs under the same lock that removeDevice takes, so no removal can fall between
    // the check and the insert.
    for (const auto& d : lib.devices)
        deviceLive = deviceLive || d.second == channel->device();
    if (!deviceLive)
        return 0;
    DWORD handle = lib.nextHandle++;
    if (!handle)
        handle = lib.nextHandle++;
    lib.channels.emplace(handle, channel);
    // The channel is given its handle while the lock is still held.
    channel->setHandle(handle);
    return handle;
}

std::shared_ptr<Channel> findChannel(DWORD handle) {
    Library& lib = library();
    std::lock_guard<std::mutex> lock(lib.mutex);
    auto it = lib.channels.find(handle);
    return it == lib.channels.end() ? nullptr : it->second;
}

std::shared_ptr<Channel> removeChannel(DWORD handle) {
    Library& lib = library();
    std::lock_guard<std::mutex> lock(lib.mutex);
    auto entry = lib.channels.extract(handle);
    // The entry is taken out under the lock, so a second removal of the same handle answers null.
    return entry ? std::move(entry.mapped()) : nullptr;
}

std::vector<std::shared_ptr<Channel>> channelsOf(const Device* device) {
    Library& lib = library();
    std::lock_guard<std::mutex> lock(lib.mutex);
    std::vector<std::shared_ptr<Channel>> out;
    for (const auto& c : lib.channels)
        if (c.second->device().get() == device)
            out.push_back(c.second);
    return out;
}

std::vector<std::shared_ptr<Channel>> removeChannelsOf(const Device* device) {
    Library& lib = library();
    std::lock_guard<std::mutex> lock(lib.mutex);
    std::vector<std::shared_ptr<Channel>> out;
    for (auto it = lib.channels.begin(); it != lib.channels.end();) {
        if (it->second->device().get() == device) {
            out.push_back(std::move(it->second));
            // erase answers the next entry, so the loop goes on safely after removing one.
            it = lib.channels.erase(it);
        } else {
            ++it;
        }
    }
    return out;
}

bool freeChannel(DWORD handle) {
    std::shared_ptr<Channel> channel = removeChannel(handle);
    if (!channel)
        return false;
    // shutdown runs after the library lock is released, on the pointer taken from the table.
    channel->shutdown();
    return true;
}

} // namespace vbass
