/*
 * Keeps the numeric and string options in one function-local store, reading and changing each only
 * under its single mutex. A numeric option carries its current value with inclusive bounds, and
 * setConfigValue refuses an unknown option or an out-of-range value, leaving it unchanged. String
 * options take any text; null is stored as empty, and an unknown option is ignored without a
 * report.
 */
#include "core/config.h"

#include <map>
#include <mutex>

namespace vbass {

namespace {

// The current value and the inclusive bounds that setConfigValue checks it against.
struct Range {
    DWORD value;
    DWORD min;
    DWORD max;
};

struct Store {
    std::mutex mutex;
    std::map<DWORD, Range> values{
        {BASS_CONFIG_BUFFER, {500, 10, 5000}},
        {BASS_CONFIG_UPDATEPERIOD, {250, 5, 1000}},
        {BASS_CONFIG_DEV_BUFFER, {1000, 5, 5000}},
        {BASS_CONFIG_DEV_DEFAULT, {0, 0, 1}},
        {BASS_CONFIG_GVOL_STREAM, {10000, 0, 10000}},
        {BASS_CONFIG_GVOL_MUSIC, {10000, 0, 10000}},
        {BASS_CONFIG_GVOL_SAMPLE, {10000, 0, 10000}},
        {BASS_CONFIG_SRC, {1, 0, 6}},
        {BASS_CONFIG_NET_TIMEOUT, {5000, 0, 0xffffffff}},
        {BASS_CONFIG_NET_READTIMEOUT, {0, 0, 0xffffffff}},
        {BASS_CONFIG_NET_BUFFER, {5000, 100, 0xffffffff}},
        {BASS_CONFIG_NET_PREBUF, {75, 0, 100}},
        {BASS_CONFIG_NET_PLAYLIST, {0, 0, 2}},
    };
    std::map<DWORD, std::string> strings{
        {BASS_CONFIG_NET_AGENT, {}},
        {BASS_CONFIG_NET_PROXY, {}},
    };
};

// A function-local static is built on first use, with thread-safe initialisation, so even a call
// made during static initialisation finds the store filled.
Store& store() {
    static Store s;
    return s;
}

} // namespace

bool knownOption(DWORD option) {
    Store& s = store();
    std::lock_guard<std::mutex> lock(s.mutex);
    return s.values.count(option) != 0;
}

DWORD configValue(DWORD option) {
    Store& s = store();
    std::lock_guard<std::mutex> lock(s.mutex);
    auto it = s.values.find(option);
    return it == s.values.end() ? 0 : it->second.value;
}

bool setConfigValue(DWORD option, DWORD value) {
    Store& s = store();
    std::lock_guard<std::mutex> lock(s.mutex);
    auto it = s.values.find(option);
    // Both bounds are inclusive: for BASS_CONFIG_NET_PREBUF, 0 and 100 are accepted, while 101
    // returns false and keeps the old value.
    if (it == s.values.end() || value < it->second.min || value > it->second.max)
        return false;
    it->second.value = value;
    return true;
}

bool knownStringOption(DWORD option) {
    Store& s = store();
    std::lock_guard<std::mutex> lock(s.mutex);
    return s.strings.count(option) != 0;
}

std::string configString(DWORD option) {
    Store& s = store();
    std::lock_guard<std::mutex> lock(s.mutex);
    auto it = s.strings.find(option);
    return it == s.strings.end() ? std::string() : it->second;
}

void setConfigString(DWORD option, const char* value) {
    Store& s = store();
    std::lock_guard<std::mutex> lock(s.mutex);
    auto it = s.strings.find(option);
    if (it != s.strings.end())
        it->second = value ? value : "";
}

// Points into the stored string, so it stays valid only until the option is assigned again; an
// empty value gives nullptr.
const char* configStringPtr(DWORD option) {
    Store& s = store();
    std::lock_guard<std::mutex> lock(s.mutex);
    auto it = s.strings.find(option);
    if (it == s.strings.end() || it->second.empty())
        return nullptr;
    return it->second.c_str();
}

} // namespace vbass
