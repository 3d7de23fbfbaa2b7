/*
 * Keeps plugin decoder kinds in a static vector under g_mutex. Registering ignores null and
 * duplicates, so each kind appears once, in registration order.
 */
#include "core/decoderregistry.h"

#include <algorithm>
#include <mutex>

namespace vbass {

namespace {
std::mutex g_mutex;
std::vector<const DecoderKind*>& registered() {
    static std::vector<const DecoderKind*> kinds;
    return kinds;
}
} // namespace

void registerDecoderKind(const DecoderKind* kind) {
    if (!kind)
        return;
    std::lock_guard<std::mutex> lock(g_mutex);
    auto& kinds = registered();
    if (std::find(kinds.begin(), kinds.end(), kind) == kinds.end())
        kinds.push_back(kind);
}

void unregisterDecoderKind(const DecoderKind* kind) {
    std::lock_guard<std::mutex> lock(g_mutex);
    auto& kinds = registered();
    kinds.erase(std::remove(kinds.begin(), kinds.end(), kind), kinds.end());
}

// The result is a copy: a kind unregistered after this call still appears in a snapshot taken
// before it.
std::vector<const DecoderKind*> decoderKinds() {
    size_t count = 0;
    const DecoderKind* table = decoderTable(&count);
    std::vector<const DecoderKind*> all;
    all.reserve(count);
    for (size_t i = 0; i < count; ++i)
        all.push_back(&table[i]);
    std::lock_guard<std::mutex> lock(g_mutex);
    const auto& kinds = registered();
    all.insert(all.end(), kinds.begin(), kinds.end());
    return all;
}

} // namespace vbass
