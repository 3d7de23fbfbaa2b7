#include "platform/hotkeys.h"

#include <QX11Info>

#include <X11/XF86keysym.h>
#include <X11/keysym.h>
#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>
// xkb.h names a struct member "explicit"; Qt's own xcb platform includes it the same way.
#define explicit xkb_explicit
#include <xcb/xkb.h>
#undef explicit
#include <xcb/xtest.h>

#include <algorithm>
#include <cstdlib>
#include <vector>

namespace {

// The keys the player asks for: keypad digits (Qt::Key_0..9 with Qt::KeypadModifier), keypad "/"
// and media keys.
struct KeyName {
    int key;
    bool keypad;
    xcb_keysym_t keysym;
    const char* name; // of the key symbol, as X names it
};

const KeyName kKeyNames[] = {
    {Qt::Key_0, true, XK_KP_0, "KP_0"},
    {Qt::Key_1, true, XK_KP_1, "KP_1"},
    {Qt::Key_2, true, XK_KP_2, "KP_2"},
    {Qt::Key_3, true, XK_KP_3, "KP_3"},
    {Qt::Key_4, true, XK_KP_4, "KP_4"},
    {Qt::Key_5, true, XK_KP_5, "KP_5"},
    {Qt::Key_6, true, XK_KP_6, "KP_6"},
    {Qt::Key_7, true, XK_KP_7, "KP_7"},
    {Qt::Key_8, true, XK_KP_8, "KP_8"},
    {Qt::Key_9, true, XK_KP_9, "KP_9"},
    {Qt::Key_Slash, true, XK_KP_Divide, "KP_Divide"},
    {Qt::Key_MediaNext, false, XF86XK_AudioNext, "XF86AudioNext"},
    {Qt::Key_MediaPrevious, false, XF86XK_AudioPrev, "XF86AudioPrev"},
    {Qt::Key_MediaTogglePlayPause, false, XF86XK_AudioPlay, "XF86AudioPlay"},
};

const Qt::KeyboardModifiers kKnownModifiers =
    Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::KeypadModifier;
// The eight modifier bits of a key event's state; the bits above are mouse buttons.
constexpr uint16_t kModifierBits = 0xff;

const KeyName* keyNamed(int key, Qt::KeyboardModifiers modifiers)
{
    const bool keypad = modifiers.testFlag(Qt::KeypadModifier);
    for (const KeyName& name : kKeyNames) {
        if (name.key == key && name.keypad == keypad)
            return &name;
    }
    return nullptr;
}

struct FreeDeleter {
    void operator()(void* p) const { std::free(p); }
};
template <class T>
using XcbPtr = std::unique_ptr<T, FreeDeleter>;

// True when the checked request succeeded.
bool succeeded(xcb_connection_t* connection, xcb_void_cookie_t cookie)
{
    XcbPtr<xcb_generic_error_t> error(xcb_request_check(connection, cookie));
    return !error;
}

// The keyboard map as the server has it now: key codes of key symbols and the modifier bits that
// Alt and the locks sit on. Read afresh for each registration, so a changed map is seen.
class KeyboardMap
{
public:
    explicit KeyboardMap(xcb_connection_t* connection)
        : m_symbols(xcb_key_symbols_alloc(connection))
        , m_modifiers(xcb_get_modifier_mapping_reply(
              connection, xcb_get_modifier_mapping(connection), nullptr))
    {
    }
    ~KeyboardMap() { xcb_key_symbols_free(m_symbols); }
    KeyboardMap(const KeyboardMap&) = delete;
    KeyboardMap& operator=(const KeyboardMap&) = delete;

    std::vector<xcb_keycode_t> keycodes(xcb_keysym_t keysym) const
    {
        std::vector<xcb_keycode_t> result;
        if (!m_symbols)
            return result;
        XcbPtr<xcb_keycode_t> codes(xcb_key_symbols_get_keycode(m_symbols, keysym));
        for (const xcb_keycode_t* code = codes.get(); code && *code != XCB_NO_SYMBOL; ++code) {
            if (std::find(result.begin(), result.end(), *code) == result.end())
                result.push_back(*code);
        }
        return result;
    }

    // The modifier bit a key with this symbol is mapped to, 0 when none.
    uint16_t modifierMask(xcb_keysym_t keysym) const
    {
        if (!m_modifiers)
            return 0;
        const std::vector<xcb_keycode_t> codes = keycodes(keysym);
        const xcb_keycode_t* map = xcb_get_modifier_mapping_keycodes(m_modifiers.get());
        const int perModifier = m_modifiers->keycodes_per_modifier;
        for (int modifier = 0; modifier < 8; ++modifier) {
            for (int i = 0; i < perModifier; ++i) {
                const xcb_keycode_t code = map[modifier * perModifier + i];
                if (code != 0 && std::find(codes.begin(), codes.end(), code) != codes.end())
                    return static_cast<uint16_t>(1u << modifier);
            }
        }
        return 0;
    }

    uint16_t altMask() const
    {
        for (xcb_keysym_t alt : {XK_Alt_L, XK_Alt_R}) {
            if (const uint16_t mask = modifierMask(alt))
                return mask;
        }
        return XCB_MOD_MASK_1; // where Alt usually is
    }
    uint16_t numLockMask() const { return modifierMask(XK_Num_Lock); }
    uint16_t scrollLockMask() const { return modifierMask(XK_Scroll_Lock); }

private:
    xcb_key_symbols_t* m_symbols;
    XcbPtr<xcb_get_modifier_mapping_reply_t> m_modifiers;
};

// Every combination of the lock bits, each once (a lock on no modifier adds nothing).
std::vector<uint16_t> lockCombinations(const KeyboardMap& map)
{
    const uint16_t locks[] = {XCB_MOD_MASK_LOCK, map.numLockMask(), map.scrollLockMask()};
    std::vector<uint16_t> result;
    for (unsigned subset = 0; subset < 8; ++subset) {
        uint16_t mask = 0;
        for (unsigned i = 0; i < 3; ++i) {
            if (subset & (1u << i))
                mask |= locks[i];
        }
        if (std::find(result.begin(), result.end(), mask) == result.end())
            result.push_back(mask);
    }
    return result;
}

} // namespace

struct GlobalHotKeys::Private {
    struct HotKey {
        int id;
        std::vector<xcb_keycode_t> keycodes;
        uint16_t modifiers;         // X modifier bits
        std::vector<uint16_t> lockMasks; // grabbed in addition to `modifiers`
        uint16_t ignored;           // all lock bits, dropped from a key press's state
    };

    xcb_connection_t* connection = nullptr;
    xcb_window_t root = XCB_WINDOW_NONE;
    std::vector<HotKey> keys;

    // The connection is the application's: gone with the application, unusable after an I/O error.
    bool usable() const
    {
        return connection && QX11Info::connection() == connection
               && xcb_connection_has_error(connection) == 0;
    }

    // Answers whether every request succeeded; always checks all of them so that no error is left
    // for the application's event queue.
    bool ungrab(const HotKey& key) const
    {
        std::vector<xcb_void_cookie_t> cookies;
        for (xcb_keycode_t code : key.keycodes) {
            for (uint16_t locks : key.lockMasks)
                cookies.push_back(xcb_ungrab_key_checked(connection, code, root, key.modifiers | locks));
        }
        bool ok = true;
        for (xcb_void_cookie_t cookie : cookies)
            ok = succeeded(connection, cookie) && ok;
        return ok && xcb_connection_has_error(connection) == 0;
    }

    std::vector<HotKey>::iterator find(int id)
    {
        return std::find_if(keys.begin(), keys.end(), [id](const HotKey& key) { return key.id == id; });
    }
};

GlobalHotKeys::GlobalHotKeys()
    : d(std::make_unique<Private>())
{
    if (!QX11Info::isPlatformX11())
        return;
    d->connection = QX11Info::connection();
    d->root = static_cast<xcb_window_t>(QX11Info::appRootWindow());
    if (!d->usable() || d->root == XCB_WINDOW_NONE)
        d->connection = nullptr;
}

GlobalHotKeys::~GlobalHotKeys()
{
    if (!d->usable())
        return;
    for (const Private::HotKey& key : d->keys)
        d->ungrab(key);
}

bool GlobalHotKeys::isAvailable() const
{
    return d->usable();
}

QString GlobalHotKeys::keyName(int key, Qt::KeyboardModifiers modifiers, Spelling spelling)
{
    const KeyName* name = keyNamed(key, modifiers);
    if (!name)
        return QString();
    // A grab is refused for the whole combination, so a report names the modifiers too.
    static const struct {
        Qt::KeyboardModifier modifier;
        const char* report;
        const char* portal;
    } kModifierNames[] = {
        {Qt::ControlModifier, "Ctrl+", "CTRL+"},
        {Qt::AltModifier, "Alt+", "ALT+"},
        {Qt::ShiftModifier, "Shift+", "SHIFT+"},
    };
    QString text;
    for (const auto& word : kModifierNames) {
        if (modifiers & word.modifier)
            text += QLatin1String(spelling == Spelling::PortalTrigger ? word.portal : word.report);
    }
    return text + QLatin1String(name->name);
}

bool GlobalHotKeys::registerHotKey(int id, int qtKey, Qt::KeyboardModifiers modifiers)
{
    if (!d->usable() || (modifiers & ~kKnownModifiers) || isRegistered(id))
        return false;
    const KeyName* name = keyNamed(qtKey, modifiers);
    if (!name)
        return false;

    const KeyboardMap map(d->connection);
    Private::HotKey key;
    key.id = id;
    key.keycodes = map.keycodes(name->keysym);
    if (key.keycodes.empty())
        return false;
    key.modifiers = 0;
    if (modifiers & Qt::ShiftModifier)
        key.modifiers |= XCB_MOD_MASK_SHIFT;
    if (modifiers & Qt::ControlModifier)
        key.modifiers |= XCB_MOD_MASK_CONTROL;
    if (modifiers & Qt::AltModifier)
        key.modifiers |= map.altMask();
    key.lockMasks = lockCombinations(map);
    key.ignored = 0;
    for (uint16_t locks : key.lockMasks)
        key.ignored |= locks;

    // Our own grab of the same combination would silently be replaced, and releasing either id
    // would release both.
    for (const Private::HotKey& other : d->keys) {
        if (other.modifiers != key.modifiers)
            continue;
        for (xcb_keycode_t code : key.keycodes) {
            if (std::find(other.keycodes.begin(), other.keycodes.end(), code) != other.keycodes.end())
                return false;
        }
    }

    std::vector<xcb_void_cookie_t> cookies;
    for (xcb_keycode_t code : key.keycodes) {
        for (uint16_t locks : key.lockMasks) {
            // owner_events off: the press always goes to the root window, never as an ordinary key
            // event to one of our own windows.
            cookies.push_back(xcb_grab_key_checked(d->connection, 0, d->root, key.modifiers | locks, code,
                                                   XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC));
        }
    }
    bool ok = true;
    // BadAccess: another client holds this combination.
    for (xcb_void_cookie_t cookie : cookies)
        ok = succeeded(d->connection, cookie) && ok;
    if (!ok || xcb_connection_has_error(d->connection) != 0) {
        // Releasing a combination another client holds leaves that grab alone.
        d->ungrab(key);
        return false;
    }
    d->keys.push_back(std::move(key));
    return true;
}

bool GlobalHotKeys::unregisterHotKey(int id)
{
    if (!d->usable())
        return false;
    const auto key = d->find(id);
    if (key == d->keys.end() || !d->ungrab(*key))
        return false;
    d->keys.erase(key);
    return true;
}

bool GlobalHotKeys::isRegistered(int id) const
{
    return d->find(id) != d->keys.end();
}

int GlobalHotKeys::handleNativeEvent(void* event) const
{
    // Only on xcb is every native event an xcb_generic_event_t.
    if (!event || !d->connection)
        return -1;
    const auto* generic = static_cast<const xcb_generic_event_t*>(event);
    if ((generic->response_type & ~0x80) != XCB_KEY_PRESS)
        return -1;
    const auto* press = static_cast<const xcb_key_press_event_t*>(event);
    if (press->root != d->root)
        return -1;
    for (const Private::HotKey& key : d->keys) {
        if ((press->state & kModifierBits & ~key.ignored) == key.modifiers
            && std::find(key.keycodes.begin(), key.keycodes.end(), press->detail) != key.keycodes.end())
            return key.id;
    }
    return -1;
}

bool GlobalHotKeys::isNumLockOn() const
{
    if (!d->usable())
        return false;
    xcb_connection_t* c = d->connection;
    XcbPtr<xcb_xkb_use_extension_reply_t> xkb(xcb_xkb_use_extension_reply(
        c, xcb_xkb_use_extension(c, XCB_XKB_MAJOR_VERSION, XCB_XKB_MINOR_VERSION), nullptr));
    if (!xkb || !xkb->supported)
        return false;
    XcbPtr<xcb_xkb_get_state_reply_t> state(
        xcb_xkb_get_state_reply(c, xcb_xkb_get_state(c, XCB_XKB_ID_USE_CORE_KBD), nullptr));
    const uint16_t mask = KeyboardMap(c).numLockMask();
    return state && mask != 0 && (state->lockedMods & mask) != 0;
}

bool GlobalHotKeys::switchNumLockOn()
{
    if (!d->usable())
        return false;
    if (isNumLockOn())
        return true;
    xcb_connection_t* c = d->connection;
    const xcb_query_extension_reply_t* xtest = xcb_get_extension_data(c, &xcb_test_id);
    if (!xtest || !xtest->present)
        return false;
    const std::vector<xcb_keycode_t> codes = KeyboardMap(c).keycodes(XK_Num_Lock);
    if (codes.empty())
        return false;
    const xcb_void_cookie_t press =
        xcb_test_fake_input_checked(c, XCB_KEY_PRESS, codes.front(), XCB_CURRENT_TIME, d->root, 0, 0, 0);
    const xcb_void_cookie_t release =
        xcb_test_fake_input_checked(c, XCB_KEY_RELEASE, codes.front(), XCB_CURRENT_TIME, d->root, 0, 0, 0);
    const bool pressed = succeeded(c, press);
    const bool released = succeeded(c, release);
    return pressed && released;
}
