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
    QVERIFY(!keys.registerHotKey(6, Qt::Key_6, Qt::KeypadModifier));
    QVERIFY(!keys.registerHotKey(21, Qt::Key_1, Qt::KeypadModifier | Qt::ControlModifier));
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
