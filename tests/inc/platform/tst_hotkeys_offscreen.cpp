#include "platform/hotkeys.h"

#include <QGuiApplication>
#include <QtTest>

#include <xcb/xcb.h>

// Without an X server (here the offscreen platform) the player runs on without hot keys.
class TestHotKeysOffscreen : public QObject
{
    Q_OBJECT

private slots:
    void everythingAnswersNo();
};

void TestHotKeysOffscreen::everythingAnswersNo()
{
    QCOMPARE(QGuiApplication::platformName(), QStringLiteral("offscreen"));
    GlobalHotKeys keys;
    QVERIFY(!keys.isAvailable());
    QVERIFY(!keys.registerHotKey(6, GlobalHotKeys::VkNumpad0 + 6, 0));
    QVERIFY(!keys.registerHotKey(21, GlobalHotKeys::VkNumpad0 + 1, GlobalHotKeys::ModControl));
    QVERIFY(!keys.isRegistered(6));
    QVERIFY(!keys.unregisterHotKey(6));
    QVERIFY(!keys.isNumLockOn());
    QVERIFY(!keys.switchNumLockOn());

    // Native events here are not xcb events, even when their bytes look like a key press.
    xcb_key_press_event_t press = {};
    press.response_type = XCB_KEY_PRESS;
    press.detail = 85;
    QCOMPARE(keys.handleNativeEvent(&press), -1);
    QCOMPARE(keys.handleNativeEvent(nullptr), -1);
}

QTEST_MAIN(TestHotKeysOffscreen)
#include "tst_hotkeys_offscreen.moc"
