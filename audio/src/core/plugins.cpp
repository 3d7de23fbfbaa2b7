// BASS_PluginLoad, BASS_PluginGetInfo and BASS_PluginFree over the interface of bass_plugin.h.
//
// Loaded plugins are tried, in load order, by one decoder kind registered with the core after the
// built-in decoders. BASS_PluginFree takes a plugin out of use at once (no new streams, its handle
// is gone); streams already made through it keep decoding until they are freed. The library itself
// is never unmapped once it loaded as a plugin (see `load`), so loading it again is cheap.
#include "bass.h"
#include "bass_plugin.h"
#include "core/bytesource.h"
#include "core/decoderregistry.h"
#include "core/errors.h"
#include "core/text.h"

#include <dlfcn.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace vbass {
namespace {

// Bounds on a descriptor before it is taken as garbage rather than a plugin.
constexpr uint32_t kMaxFormats = 256;
constexpr uint32_t kMaxRate = 768000;
constexpr uint32_t kMaxChannels = 32;

struct LoadedPlugin {
    HPLUGIN handle = 0;
    std::string path;  // canonical
    void* library = nullptr;
    const vbass_plugin* api = nullptr;
    // What BASS_PluginGetInfo hands out: copies, so a plugin's own tables are not exposed.
    std::vector<std::string> strings;
    std::vector<BASS_PLUGINFORM> formats;
    BASS_PLUGININFO info{};

    ~LoadedPlugin() {
        if (library) dlclose(library);
    }
};

std::mutex g_mutex;
std::vector<std::shared_ptr<LoadedPlugin>> g_plugins;  // load order
HPLUGIN g_nextHandle = 1;

std::vector<std::shared_ptr<LoadedPlugin>> snapshot() {
    std::lock_guard<std::mutex> lock(g_mutex);
    return g_plugins;
}

// ---- The decoder adapter: vbass::Decoder over a plugin's C operations ----

class PluginDecoder : public Decoder {
public:
    PluginDecoder(std::shared_ptr<LoadedPlugin> plugin, ByteSource& source) : plugin_(std::move(plugin)) {
        io_.user = &source;
        io_.read = [](void* user, void* buffer, size_t bytes) {
            return static_cast<ByteSource*>(user)->read(buffer, bytes);
        };
        io_.seek = [](void* user, uint64_t offset) -> int { return static_cast<ByteSource*>(user)->seek(offset); };
        io_.tell = [](void* user) { return static_cast<ByteSource*>(user)->tell(); };
        // A source that knows its size but cannot seek (a download in progress) is a live stream here.
        io_.size = [](void* user) -> int64_t {
            auto* source = static_cast<ByteSource*>(user);
            return source->seekable() ? source->size() : -1;
        };
    }
    ~PluginDecoder() override {
        if (handle_) plugin_->api->close(handle_);
    }

    // false when the plugin does not claim the content or describes it impossibly.
    bool open(uint32_t flags) {
        handle_ = plugin_->api->open(&io_, flags, &stream_);
        if (!handle_) return false;
        comments_ = plugin_->api->tags(handle_, BASS_TAG_OGG);
        return stream_.rate > 0 && stream_.rate <= kMaxRate && stream_.channels > 0 && stream_.channels <= kMaxChannels;
    }

    int rate() const override { return static_cast<int>(stream_.rate); }
    int channels() const override { return static_cast<int>(stream_.channels); }
    uint32_t ctype() const override { return stream_.ctype; }
    size_t read(float* out, size_t frames) override {
        size_t got = plugin_->api->read(handle_, out, frames);
        // A new block means new comments (see "Changing tags" in bass_plugin.h).
        const char* comments = plugin_->api->tags(handle_, BASS_TAG_OGG);
        if (comments != comments_) {
            tagsChanged_ = true;
            comments_ = comments;
        }
        return got > frames ? frames : got;  // a plugin answering more than asked is not believed
    }
    int64_t length() const override { return plugin_->api->length(handle_); }
    bool seek(int64_t frame) override { return plugin_->api->seek(handle_, frame) != 0; }
    const char* tags(uint32_t type) override { return plugin_->api->tags(handle_, type); }
    uint32_t plugin() const override { return plugin_->handle; }

private:
    std::shared_ptr<LoadedPlugin> plugin_;  // keeps the descriptor's record while this decoder lives
    vbass_plugin_io io_{};
    vbass_plugin_stream stream_{};
    vbass_plugin_decoder* handle_ = nullptr;
    const char* comments_ = nullptr;  // the BASS_TAG_OGG block last seen
};

std::unique_ptr<Decoder> openThroughPlugins(ByteSource& source, const DecoderParams& params) {
    const uint64_t start = source.tell();
    bool first = true;
    for (const std::shared_ptr<LoadedPlugin>& plugin : snapshot()) {
        // Each plugin sees the content from its start, as the core hands it to each decoder kind.
        if (!first && !source.seek(start)) break;
        first = false;
        auto decoder = std::make_unique<PluginDecoder>(plugin, source);
        if (decoder->open(params.flags)) return decoder;
    }
    return nullptr;
}

const DecoderKind kPluginKind = {"plugins", false, openThroughPlugins};

// ---- Loading ----

// A descriptor the host can rely on; anything less is not one of our plugins.
bool complete(const vbass_plugin& api) {
    if (!api.open || !api.read || !api.length || !api.seek || !api.tags || !api.close) return false;
    if (api.format_count == 0 || api.format_count > kMaxFormats || !api.formats) return false;
    for (uint32_t i = 0; i < api.format_count; ++i) {
        const vbass_plugin_format& format = api.formats[i];
        if (!format.name || !format.name[0] || !format.exts || !format.exts[0]) return false;
    }
    return true;
}

void describe(LoadedPlugin& plugin) {
    const vbass_plugin& api = *plugin.api;
    plugin.strings.reserve(2 * api.format_count);  // no reallocation: formats point into it
    for (uint32_t i = 0; i < api.format_count; ++i) {
        plugin.strings.emplace_back(api.formats[i].name);
        const char* name = plugin.strings.back().c_str();
        plugin.strings.emplace_back(api.formats[i].exts);
        const char* exts = plugin.strings.back().c_str();
        plugin.formats.push_back(BASS_PLUGINFORM{api.formats[i].ctype, name, exts});
    }
    plugin.info.version = api.version;
    plugin.info.formatc = static_cast<DWORD>(plugin.formats.size());
    plugin.info.formats = plugin.formats.data();
}

HPLUGIN load(const char* file, DWORD flags) {
    if (!file) return fail(BASS_ERROR_FILEOPEN, HPLUGIN(0));
    std::string path = (flags & BASS_UNICODE) ? utf16ToUtf8(reinterpret_cast<const char16_t*>(file)) : file;
    std::unique_ptr<char, decltype(&std::free)> resolved(realpath(path.c_str(), nullptr), &std::free);
    if (!resolved) return fail(BASS_ERROR_FILEOPEN, HPLUGIN(0));
    // dlopen opens in blocking mode: a FIFO would hold it until a writer came. dlopen takes only a
    // path, so the check is on the path just before; a file swapped in between is the caller's own.
    const int probe = vbass::openRegularFile(resolved.get());
    if (probe < 0) return fail(BASS_ERROR_FILEOPEN, HPLUGIN(0));
    ::close(probe);

    // Held across the whole load so that two threads loading one file cannot both succeed.
    std::lock_guard<std::mutex> lock(g_mutex);
    for (const auto& loaded : g_plugins) {
        if (loaded->path == resolved.get()) return fail(BASS_ERROR_ALREADY, HPLUGIN(0));
    }

    auto plugin = std::make_shared<LoadedPlugin>();
    plugin->path = resolved.get();
    // RTLD_LOCAL: two plugins built on different versions of one library must not share symbols.
    plugin->library = dlopen(plugin->path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!plugin->library) return fail(BASS_ERROR_FILEOPEN, HPLUGIN(0));
    auto entry = reinterpret_cast<vbass_plugin_entry_fn>(dlsym(plugin->library, VBASS_PLUGIN_ENTRY_NAME));
    if (!entry) return fail(BASS_ERROR_FILEFORM, HPLUGIN(0));
    plugin->api = entry();
    if (!plugin->api) return fail(BASS_ERROR_FILEFORM, HPLUGIN(0));
    // Only `abi` is read before it is known to match: the rest of the layout may differ.
    if (plugin->api->abi != VBASS_PLUGIN_ABI) return fail(BASS_ERROR_VERSION, HPLUGIN(0));
    if (!complete(*plugin->api)) return fail(BASS_ERROR_FILEFORM, HPLUGIN(0));
    // A hard link is another path to a library that is already in.
    for (const auto& loaded : g_plugins) {
        if (loaded->api == plugin->api) return fail(BASS_ERROR_ALREADY, HPLUGIN(0));
    }
    describe(*plugin);
    // A plugin that fits stays mapped for good: libraries such as FFmpeg's dependencies keep
    // process-wide state (allocations, thread-specific data) that does not survive being unmapped.
    if (!dlopen(plugin->path.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NOLOAD | RTLD_NODELETE)) {
        return fail(BASS_ERROR_FILEOPEN, HPLUGIN(0));
    }

    if (g_nextHandle == 0) g_nextHandle = 1;  // 0 is "no plugin" and "all plugins"
    plugin->handle = g_nextHandle++;
    g_plugins.push_back(plugin);
    registerDecoderKind(&kPluginKind);
    return ok(plugin->handle);
}

BOOL unload(HPLUGIN handle) {
    std::vector<std::shared_ptr<LoadedPlugin>> released;  // dropped after the lock is let go
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        if (handle == 0) {
            released.swap(g_plugins);
        } else {
            for (auto it = g_plugins.begin(); it != g_plugins.end(); ++it) {
                if ((*it)->handle == handle) {
                    released.push_back(*it);
                    g_plugins.erase(it);
                    break;
                }
            }
            if (released.empty()) return fail(BASS_ERROR_HANDLE, FALSE);
        }
        if (g_plugins.empty()) unregisterDecoderKind(&kPluginKind);
    }
    return ok(TRUE);
}

const BASS_PLUGININFO* info(HPLUGIN handle) {
    std::lock_guard<std::mutex> lock(g_mutex);
    for (const auto& plugin : g_plugins) {
        if (plugin->handle == handle) return ok(static_cast<const BASS_PLUGININFO*>(&plugin->info));
    }
    return fail(BASS_ERROR_HANDLE, static_cast<const BASS_PLUGININFO*>(nullptr));
}

} // namespace
} // namespace vbass

extern "C" {

HPLUGIN BASS_PluginLoad(const char* file, DWORD flags) {
    return vbass::guarded(HPLUGIN(0), [&] { return vbass::load(file, flags); });
}

BOOL BASS_PluginFree(HPLUGIN handle) {
    return vbass::guarded(BOOL(FALSE), [&] { return vbass::unload(handle); });
}

const BASS_PLUGININFO* BASS_PluginGetInfo(HPLUGIN handle) {
    return vbass::guarded(static_cast<const BASS_PLUGININFO*>(nullptr), [&] { return vbass::info(handle); });
}

} // extern "C"
