#include "coreapp.h"
#include "platform/hotkeys.h"
#include "xvfbserver.h"

#include <QAbstractEventDispatcher>
#include <QProcess>
#include <QX11Info>
#include <QtTest>

#include <X11/XF86keysym.h>
#include <X11/keysym.h>
#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>

#include <cstdlib>
#include <memory>

// Hot keys on a private X server, pressed through XTest by xdotool, received through the
// application's native event filter. Keys are pressed by key code, so that xdotool does not touch
// the locks on its own to reach a key symbol.
namespace {

// Keys as GlobalHotKeys takes them: a Qt key and Qt modifiers, Qt::KeypadModifier for a keypad key.
constexpr int kKeypad = Qt::KeypadModifier;
constexpr int kCtrl = Qt::ControlModifier;
constexpr int kAlt = Qt::AltModifier;
constexpr int kShift = Qt::ShiftModifier;

constexpr int kSentinelId = 999;
constexpr int kSentinelKey = Qt::Key_9;
constexpr int kSentinelModifiers = kKeypad | kCtrl | kShift;
// What the X server and xdotool do reaches us in milliseconds; a busy machine may take seconds.
// Only bounds a hang.
constexpr int kWaitMs = 30000;

// Lock bits of the test server's map; ScrollLock is put on Mod3 by initTestCase.
enum Lock { NoLock = 0, NumLock = 1, CapsLock = 2, ScrollLock = 4 };

xcb_connection_t* connection()
{
    return QX11Info::connection();
}

xcb_window_t root()
{
    return static_cast<xcb_window_t>(QX11Info::appRootWindow());
}

xcb_keycode_t keycodeOf(xcb_keysym_t keysym)
{
    xcb_key_symbols_t* symbols = xcb_key_symbols_alloc(connection());
    xcb_keycode_t* codes = xcb_key_symbols_get_keycode(symbols, keysym);
    const xcb_keycode_t code = codes ? codes[0] : 0;
    std::free(codes);
    xcb_key_symbols_free(symbols);
    return code;
}

xcb_keysym_t keysymOf(int key, int modifiers)
{
    if ((modifiers & kKeypad) && key >= Qt::Key_0 && key <= Qt::Key_9)
        return XK_KP_0 + static_cast<xcb_keysym_t>(key - Qt::Key_0);
    switch (key) {
    case Qt::Key_MediaNext:
        return XF86XK_AudioNext;
    case Qt::Key_MediaPrevious:
        return XF86XK_AudioPrev;
    case Qt::Key_MediaTogglePlayPause:
        return XF86XK_AudioPlay;
    }
    return XCB_NO_SYMBOL;
}

// The modifier bit a key sits on in the server's modifier map.
uint16_t modifierBitOf(xcb_keysym_t keysym)
{
    const xcb_keycode_t code = keycodeOf(keysym);
    xcb_get_modifier_mapping_reply_t* reply =
        xcb_get_modifier_mapping_reply(connection(), xcb_get_modifier_mapping(connection()), nullptr);
    uint16_t bit = 0;
    const xcb_keycode_t* map = xcb_get_modifier_mapping_keycodes(reply);
    for (int i = 0; i < 8 * reply->keycodes_per_modifier && code; ++i) {
        if (map[i] == code)
            bit = static_cast<uint16_t>(1u << (i / reply->keycodes_per_modifier));
    }
    std::free(reply);
    return bit;
}

uint16_t xLockBits(int locks)
{
    return ((locks & NumLock) ? modifierBitOf(XK_Num_Lock) : 0) | ((locks & CapsLock) ? XCB_MOD_MASK_LOCK : 0)
           | ((locks & ScrollLock) ? modifierBitOf(XK_Scroll_Lock) : 0);
}

uint16_t xModifierBits(int modifiers)
{
    return ((modifiers & kShift) ? XCB_MOD_MASK_SHIFT : 0) | ((modifiers & kCtrl) ? XCB_MOD_MASK_CONTROL : 0)
           | ((modifiers & kAlt) ? XCB_MOD_MASK_1 : 0);
}

// The keyboard state as the core protocol reports it (independent of XKB).
uint16_t keyboardState()
{
    xcb_query_pointer_reply_t* reply =
        xcb_query_pointer_reply(connection(), xcb_query_pointer(connection(), root()), nullptr);
    const uint16_t mask = reply ? reply->mask : 0;
    std::free(reply);
    return mask;
}

bool xdotool(const QStringList& args)
{
    return QProcess::execute(QStringLiteral("xdotool"), args) == 0;
}

// Presses and releases the key with the modifiers held, as xdotool's "ctrl+alt+85".
bool press(int key, int modifiers)
{
    QStringList parts;
    if (modifiers & kCtrl)
        parts << QStringLiteral("ctrl");
    if (modifiers & kAlt)
        parts << QStringLiteral("alt");
    if (modifiers & kShift)
        parts << QStringLiteral("shift");
    parts << QString::number(keycodeOf(keysymOf(key, modifiers)));
    return xdotool({QStringLiteral("key"), parts.join('+')});
}

// GlobalHotKeys::registerHotKey with the modifiers as the test's rows keep them.
bool registerKey(GlobalHotKeys& keys, int id, int key, int modifiers)
{
    return keys.registerHotKey(id, key, Qt::KeyboardModifiers(QFlag(modifiers)));
}

// Switches each lock to the state `locks` asks for and waits until the server shows it.
bool setLocks(int locks)
{
    const struct {
        Lock lock;
        const char* keyName;
    } keys[] = {{NumLock, "Num_Lock"}, {CapsLock, "Caps_Lock"}, {ScrollLock, "Scroll_Lock"}};
    for (const auto& key : keys) {
        const bool on = keyboardState() & xLockBits(key.lock);
        if (on != bool(locks & key.lock) && !xdotool({QStringLiteral("key"), QString::fromLatin1(key.keyName)}))
            return false;
    }
    return QTest::qWaitFor([locks] { return (keyboardState() & xLockBits(NumLock | CapsLock | ScrollLock)) == xLockBits(locks); },
                           kWaitMs);
}

// Another X client holding grabs: `grabs` are key code and X modifier mask pairs.
class KeyGrabber
{
public:
    explicit KeyGrabber(const QList<QPair<int, int>>& grabs)
    {
        QStringList args;
        for (const auto& grab : grabs)
            args << QStringLiteral("%1:%2").arg(grab.first).arg(grab.second);
        m_process.start(QStringLiteral(KEYGRABBER_PATH), args);
        if (m_process.waitForStarted(10000)) {
            while (!m_process.canReadLine() && m_process.waitForReadyRead(10000)) {
            }
            m_answer = m_process.readLine().trimmed();
        }
    }
    ~KeyGrabber()
    {
        m_process.closeWriteChannel();
        if (!m_process.waitForFinished(10000))
            m_process.kill();
    }
    bool grabbed() const { return m_answer == "grabbed"; }
    bool refused() const { return m_answer == "refused"; }

private:
    QProcess m_process;
    QByteArray m_answer;
};

// Every lock combination of one key with its modifiers, as the grabber takes them.
QList<QPair<int, int>> allLockCombinations(int key, int modifiers)
{
    QList<QPair<int, int>> grabs;
    const int code = keycodeOf(keysymOf(key, modifiers));
    for (int locks = 0; locks < 8; ++locks)
        grabs << qMakePair(code, int(xModifierBits(modifiers) | xLockBits(locks)));
    return grabs;
}

} // namespace

class TestHotKeys : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void pressedKeyReachesItsId_data();
    void pressedKeyReachesItsId();
    void otherKeysDoNotReach_data();
    void otherKeysDoNotReach();
    void registrationIsRefused_data();
    void registrationIsRefused();
    void keyHeldByAnotherClientIsRefusedWhole();
    void unregisterReleasesTheGrab();
    void destructionReleasesTheGrabs();
    void numLockIsOnAfterTheSwitch();

private:
    // Presses the sentinel hot key and waits for it: every press before it has arrived by then.
    // Answers the ids received before the sentinel.
    QList<int> idsUpToSentinel();

    CoreAppNativeEventFilter m_filter;
    std::unique_ptr<GlobalHotKeys> m_keys;
    QList<int> m_received;
};

void TestHotKeys::initTestCase()
{
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        QSKIP("no X server");
    QVERIFY(QX11Info::connection());

    // Put ScrollLock on a modifier (Xvfb's map leaves it on none), so its lock state counts too.
    xcb_get_modifier_mapping_reply_t* reply =
        xcb_get_modifier_mapping_reply(connection(), xcb_get_modifier_mapping(connection()), nullptr);
    QVERIFY(reply);
    const int perModifier = reply->keycodes_per_modifier;
    std::vector<xcb_keycode_t> map(xcb_get_modifier_mapping_keycodes(reply),
                                   xcb_get_modifier_mapping_keycodes(reply) + 8 * perModifier);
    std::free(reply);
    constexpr int kMod3 = 5;
    map[kMod3 * perModifier] = keycodeOf(XK_Scroll_Lock);
    xcb_set_modifier_mapping_reply_t* set = xcb_set_modifier_mapping_reply(
        connection(), xcb_set_modifier_mapping(connection(), static_cast<uint8_t>(perModifier), map.data()),
        nullptr);
    QVERIFY(set && set->status == XCB_MAPPING_STATUS_SUCCESS);
    std::free(set);
    QCOMPARE(modifierBitOf(XK_Scroll_Lock), uint16_t(XCB_MOD_MASK_3));
    QVERIFY(modifierBitOf(XK_Num_Lock) != 0);

    QAbstractEventDispatcher::instance()->installNativeEventFilter(&m_filter);
    connect(&m_filter, &CoreAppNativeEventFilter::onEvent, this, [this](void* event, bool& stop) {
        const int id = m_keys ? m_keys->handleNativeEvent(event) : -1;
        if (id >= 0) {
            m_received << id;
            stop = true;
        }
    });
}

void TestHotKeys::init()
{
    QVERIFY(setLocks(NoLock));
    m_received.clear();
    m_keys = std::make_unique<GlobalHotKeys>();
    QVERIFY(m_keys->isAvailable());
    QVERIFY(registerKey(*m_keys, kSentinelId, kSentinelKey, kSentinelModifiers));
}

void TestHotKeys::cleanup()
{
    m_keys.reset();
}

QList<int> TestHotKeys::idsUpToSentinel()
{
    if (!press(kSentinelKey, kSentinelModifiers))
        return {-2};
    if (!QTest::qWaitFor([this] { return m_received.contains(kSentinelId); }, kWaitMs))
        return {-3};
    QList<int> ids = m_received.mid(0, m_received.indexOf(kSentinelId));
    m_received.clear();
    return ids;
}

void TestHotKeys::pressedKeyReachesItsId_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<int>("locks");

    const int ctrl = kCtrl, alt = kAlt, shift = kShift, kp = kKeypad;
    QTest::newRow("KP_6") << int(Qt::Key_6) << kp << int(NoLock);
    QTest::newRow("KP_6, NumLock") << int(Qt::Key_6) << kp << int(NumLock);
    QTest::newRow("KP_6, CapsLock") << int(Qt::Key_6) << kp << int(CapsLock);
    QTest::newRow("KP_6, NumLock+CapsLock") << int(Qt::Key_6) << kp << int(NumLock | CapsLock);
    QTest::newRow("KP_0, ScrollLock") << int(Qt::Key_0) << kp << int(ScrollLock);
    QTest::newRow("Ctrl+KP_1") << int(Qt::Key_1) << (kp | ctrl) << int(NoLock);
    QTest::newRow("Ctrl+KP_1, NumLock") << int(Qt::Key_1) << (kp | ctrl) << int(NumLock);
    QTest::newRow("Alt+KP_3") << int(Qt::Key_3) << (kp | alt) << int(NoLock);
    QTest::newRow("Alt+KP_3, all locks") << int(Qt::Key_3) << (kp | alt) << int(NumLock | CapsLock | ScrollLock);
    QTest::newRow("Shift+KP_5, NumLock") << int(Qt::Key_5) << (kp | shift) << int(NumLock);
    QTest::newRow("XF86AudioNext") << int(Qt::Key_MediaNext) << 0 << int(NoLock);
    QTest::newRow("XF86AudioNext, NumLock") << int(Qt::Key_MediaNext) << 0 << int(NumLock);
    QTest::newRow("XF86AudioPrev") << int(Qt::Key_MediaPrevious) << 0 << int(CapsLock);
    QTest::newRow("Ctrl+XF86AudioPlay") << int(Qt::Key_MediaTogglePlayPause) << ctrl << int(NumLock);
}

void TestHotKeys::pressedKeyReachesItsId()
{
    QFETCH(int, key);
    QFETCH(int, modifiers);
    QFETCH(int, locks);

    constexpr int kId = 16;
    QVERIFY(registerKey(*m_keys, kId, key, modifiers));
    QVERIFY(setLocks(locks));
    QVERIFY(press(key, modifiers));
    QCOMPARE(idsUpToSentinel(), QList<int>{kId});
    QVERIFY(press(key, modifiers));
    QVERIFY(press(key, modifiers));
    QCOMPARE(idsUpToSentinel(), (QList<int>{kId, kId}));
}

void TestHotKeys::otherKeysDoNotReach_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");

    const int ctrl = kCtrl, alt = kAlt, shift = kShift, kp = kKeypad;
    QTest::newRow("KP_7, not registered") << int(Qt::Key_7) << kp;
    QTest::newRow("KP_1 without its Ctrl") << int(Qt::Key_1) << kp;
    QTest::newRow("Alt+KP_1 instead of Ctrl") << int(Qt::Key_1) << (kp | alt);
    QTest::newRow("Ctrl+Shift+KP_1, one modifier more") << int(Qt::Key_1) << (kp | ctrl | shift);
    QTest::newRow("Ctrl+KP_6, one modifier more") << int(Qt::Key_6) << (kp | ctrl);
    QTest::newRow("XF86AudioPlay, not registered") << int(Qt::Key_MediaTogglePlayPause) << 0;
}

void TestHotKeys::otherKeysDoNotReach()
{
    QFETCH(int, key);
    QFETCH(int, modifiers);

    QVERIFY(registerKey(*m_keys, 21, Qt::Key_1, kKeypad | kCtrl));
    QVERIFY(registerKey(*m_keys, 6, Qt::Key_6, kKeypad));
    for (int locks : {int(NoLock), int(NumLock)}) {
        QVERIFY(setLocks(locks));
        QVERIFY(press(key, modifiers));
        QCOMPARE(idsUpToSentinel(), QList<int>{});
    }
}

void TestHotKeys::registrationIsRefused_data()
{
    QTest::addColumn<int>("id");
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");

    // Against the sentinel, id 999 on Ctrl+Shift+KP_9.
    QTest::newRow("id taken") << kSentinelId << int(Qt::Key_4) << kKeypad;
    QTest::newRow("key taken under another id") << 5 << kSentinelKey << kSentinelModifiers;
    QTest::newRow("unknown key (A)") << 5 << int(Qt::Key_A) << 0;
    QTest::newRow("no key (0)") << 5 << 0 << 0;
    QTest::newRow("Meta modifier (the Windows key)") << 5 << int(Qt::Key_4) << (kKeypad | int(Qt::MetaModifier));
    // Qt's keypad flag makes the key: without it Qt::Key_4 is the 4 above the letters.
    QTest::newRow("digit without the keypad flag") << 5 << int(Qt::Key_4) << 0;
    QTest::newRow("media key with the keypad flag") << 5 << int(Qt::Key_MediaNext) << kKeypad;
}

void TestHotKeys::registrationIsRefused()
{
    QFETCH(int, id);
    QFETCH(int, key);
    QFETCH(int, modifiers);

    QVERIFY(!registerKey(*m_keys, id, key, modifiers));
    // The sentinel keeps its key and id.
    QVERIFY(m_keys->isRegistered(kSentinelId));
    QCOMPARE(idsUpToSentinel(), QList<int>{});
    QVERIFY(!m_keys->isRegistered(5));
}

void TestHotKeys::keyHeldByAnotherClientIsRefusedWhole()
{
    const int kp1 = Qt::Key_1, ctrlKp = kKeypad | kCtrl;
    const int code = keycodeOf(XK_KP_1);
    // The other client holds only the NumLock state of Ctrl+KP_1.
    auto holder = std::make_unique<KeyGrabber>(
        QList<QPair<int, int>>{qMakePair(code, int(XCB_MOD_MASK_CONTROL | xLockBits(NumLock)))});
    QVERIFY(holder->grabbed());

    QVERIFY(!registerKey(*m_keys, 21, kp1, ctrlKp));
    QVERIFY(!m_keys->isRegistered(21));
    // Nothing of it stays ours: a third client can take the other lock states.
    QList<QPair<int, int>> rest = allLockCombinations(kp1, ctrlKp);
    rest.removeAll(qMakePair(code, int(XCB_MOD_MASK_CONTROL | xLockBits(NumLock))));
    QVERIFY(KeyGrabber(rest).grabbed());

    // The others work.
    QVERIFY(registerKey(*m_keys, 6, Qt::Key_6, kKeypad));
    QVERIFY(press(Qt::Key_6, kKeypad));
    QCOMPARE(idsUpToSentinel(), QList<int>{6});

    // Once the other client lets go, the next attempt succeeds.
    holder.reset();
    QVERIFY(registerKey(*m_keys, 21, kp1, ctrlKp));
    QVERIFY(setLocks(NumLock));
    QVERIFY(press(kp1, ctrlKp));
    QCOMPARE(idsUpToSentinel(), QList<int>{21});
}

void TestHotKeys::unregisterReleasesTheGrab()
{
    const int kp1 = Qt::Key_1, ctrlKp = kKeypad | kCtrl;
    QVERIFY(registerKey(*m_keys, 21, kp1, ctrlKp));
    QVERIFY(KeyGrabber(allLockCombinations(kp1, ctrlKp)).refused());

    QVERIFY(m_keys->unregisterHotKey(21));
    QVERIFY(!m_keys->isRegistered(21));
    QVERIFY(!m_keys->unregisterHotKey(21));
    QVERIFY(KeyGrabber(allLockCombinations(kp1, ctrlKp)).grabbed());
    QVERIFY(press(kp1, ctrlKp));
    QCOMPARE(idsUpToSentinel(), QList<int>{});

    // The id is free again.
    QVERIFY(registerKey(*m_keys, 21, kp1, ctrlKp));
    QVERIFY(press(kp1, ctrlKp));
    QCOMPARE(idsUpToSentinel(), QList<int>{21});
}

void TestHotKeys::destructionReleasesTheGrabs()
{
    const int kpNext = Qt::Key_MediaNext;
    QVERIFY(registerKey(*m_keys, 16, kpNext, 0));
    QVERIFY(KeyGrabber(allLockCombinations(kpNext, 0)).refused());
    m_keys.reset();
    QVERIFY(KeyGrabber(allLockCombinations(kpNext, 0)).grabbed());
    QVERIFY(KeyGrabber(allLockCombinations(kSentinelKey, kSentinelModifiers)).grabbed());
}

void TestHotKeys::numLockIsOnAfterTheSwitch()
{
    const uint16_t numLock = xLockBits(NumLock);
    QVERIFY(!(keyboardState() & numLock));
    QVERIFY(!m_keys->isNumLockOn());

    QVERIFY(m_keys->switchNumLockOn());
    QTRY_VERIFY_WITH_TIMEOUT(keyboardState() & numLock, kWaitMs);
    QVERIFY(m_keys->isNumLockOn());

    // Already on: it stays on (the sentinel's round trip lets a stray NumLock press land first).
    QVERIFY(m_keys->switchNumLockOn());
    QCOMPARE(idsUpToSentinel(), QList<int>{});
    QVERIFY(keyboardState() & numLock);
    QVERIFY(m_keys->isNumLockOn());
}

VP_XVFB_TEST_MAIN(TestHotKeys)
#include "tst_hotkeys.moc"
