#include "app.h"

#include "platform/hotkeys.h"

#include <QTimerEvent>

void App::buildHotKeyLists() {}
bool App::registerHotKeys(HotKeyList& list)
{
    Q_UNUSED(list)
    return true;
}
bool App::unregisterHotKeys(HotKeyList& list)
{
    Q_UNUSED(list)
    return true;
}
void App::enableHotKeys() {}
void App::disableHotKeys() {}
void App::dispatchHotKey(int id)
{
    Q_UNUSED(id)
}
void App::onLoadSaveKey(int digit, bool save)
{
    Q_UNUSED(digit)
    Q_UNUSED(save)
}
void App::runAppCommand(const QString& code)
{
    Q_UNUSED(code)
}
void App::timerEvent(QTimerEvent* event)
{
    CoreApp::timerEvent(event);
}
void App::onActionHotkeys(bool checked)
{
    Q_UNUSED(checked)
}
void App::onNativeEvent(void* event, bool& stopPropagation)
{
    CoreApp::onNativeEvent(event, stopPropagation);
}
