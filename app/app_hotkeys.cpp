// Hot keys: the player's key lists, the dispatcher, slot numbers typed digit by digit and the
// application commands typed after "00". The window-system side is GlobalHotKeys.
#include "app.h"

#include "platform/hotkeys.h"

#include <QAction>
#include <QTimerEvent>
#include <QtDebug>

namespace {

// The records keep Windows codes (GlobalHotKeys maps them); 0 for a key the player never asks for.
int virtualKey(int qtKey)
{
    if (qtKey >= Qt::Key_0 && qtKey <= Qt::Key_9)
        return GlobalHotKeys::VkNumpad0 + (qtKey - Qt::Key_0);
    switch (qtKey) {
    case Qt::Key_MediaPrevious:
        return GlobalHotKeys::VkMediaPrevTrack;
    case Qt::Key_MediaNext:
        return GlobalHotKeys::VkMediaNextTrack;
    case Qt::Key_MediaTogglePlayPause:
        return GlobalHotKeys::VkMediaPlayPause;
    default:
        return 0;
    }
}

int virtualModifiers(Qt::KeyboardModifiers modifiers)
{
    return ((modifiers & Qt::ShiftModifier) ? GlobalHotKeys::ModShift : 0)
           | ((modifiers & Qt::ControlModifier) ? GlobalHotKeys::ModControl : 0)
           | ((modifiers & Qt::AltModifier) ? GlobalHotKeys::ModAlt : 0);
}

HotKeyRecord hotKey(int id, int qtKey, Qt::KeyboardModifiers modifiers)
{
    HotKeyRecord record;
    record.id = id;
    record.key = virtualKey(qtKey);
    record.modifiers = virtualModifiers(modifiers);
    return record;
}

// Ids 0 to 9 (keypad) and 10 to 19 (media keys) share their actions by the last digit.
void (App::*const kKeyCommands[10])() = {
    &App::cmdTogglePause, &App::cmdMasterVolumeDown, &App::cmdVolumeDown, &App::cmdMasterVolumeUp,
    &App::cmdPrev,        &App::cmdTogglePlay,       &App::cmdNext,       &App::cmdFolderBack,
    &App::cmdVolumeUp,    &App::cmdFolderForward,
};

} // namespace

QString hotKeyDetail(const HotKeyRecord& record)
{
    return QStringLiteral("id=%1, key=%2, mod=%3")
        .arg(record.id)
        .arg(record.key)
        .arg(record.modifiers);
}

void App::buildHotKeyLists()
{
    if (!m_hotKeys)
        m_hotKeys = std::make_unique<GlobalHotKeys>();
    m_mainKeys.clear();
    m_mediaKeys.clear();
    m_alwaysKeys.clear();
    m_loadKeys.clear();

    if (m_settings.appCommands) {
        for (int digit = 0; digit <= 9; ++digit) {
            HotKeyList& list = digit == 0 ? m_alwaysKeys : m_loadKeys;
            list.append(hotKey(20 + digit, Qt::Key_0 + digit, m_settings.modsLoad));
        }
    }
    if (m_settings.keysNum) {
        for (int digit = 0; digit <= 9; ++digit)
            m_mainKeys.append(hotKey(digit, Qt::Key_0 + digit, m_settings.modsCmd));
        if (!m_settings.appCommands) {
            for (int digit = 0; digit <= 9; ++digit)
                m_mainKeys.append(hotKey(20 + digit, Qt::Key_0 + digit, m_settings.modsLoad));
        }
        for (int digit = 0; digit <= 9; ++digit)
            m_mainKeys.append(hotKey(30 + digit, Qt::Key_0 + digit, m_settings.modsSave));
    }
    if (m_settings.keysMm) {
        m_mediaKeys.append(hotKey(14, Qt::Key_MediaPrevious, m_settings.modsMm));
        m_mediaKeys.append(hotKey(15, Qt::Key_MediaTogglePlayPause, m_settings.modsMm));
        m_mediaKeys.append(hotKey(16, Qt::Key_MediaNext, m_settings.modsMm));
        m_mediaKeys.append(hotKey(17, Qt::Key_MediaPrevious, m_settings.modsMm2));
        m_mediaKeys.append(hotKey(19, Qt::Key_MediaNext, m_settings.modsMm2));
        m_mediaKeys.append(hotKey(10, Qt::Key_MediaTogglePlayPause, m_settings.modsMm2));
    }
}

bool App::registerHotKeys(HotKeyList& list)
{
    bool all = true;
    for (HotKeyRecord& record : list) {
        if (record.registered)
            continue;
        if (m_hotKeys && m_hotKeys->registerHotKey(record.id, record.key, record.modifiers)) {
            record.registered = true;
        } else {
            REPORT_ERROR(ErrorRegisterHotKey, hotKeyDetail(record));
            all = false;
        }
    }
    return all;
}

bool App::unregisterHotKeys(HotKeyList& list)
{
    bool all = true;
    for (HotKeyRecord& record : list) {
        if (!record.registered)
            continue;
        if (m_hotKeys && m_hotKeys->unregisterHotKey(record.id)) {
            record.registered = false;
        } else {
            REPORT_ERROR(ErrorUnregisterHotKey, hotKeyDetail(record));
            all = false;
        }
    }
    return all;
}

void App::enableHotKeys()
{
    registerHotKeys(m_mainKeys);
    registerHotKeys(m_mediaKeys);
    m_loadKeysRegistered = true;
    // In command mode the load keys are registered already.
    if (!m_commandMode)
        registerHotKeys(m_loadKeys);
    m_hotKeysEnabled = true;
    if (m_actionHotkeys)
        m_actionHotkeys->setChecked(true);
    qDebug() << "hot keys enabled";
}

void App::disableHotKeys()
{
    unregisterHotKeys(m_mainKeys);
    unregisterHotKeys(m_mediaKeys);
    m_loadKeysRegistered = false;
    // Command mode still needs the load keys; the typing timer releases them.
    if (!m_commandMode)
        unregisterHotKeys(m_loadKeys);
    m_hotKeysEnabled = false;
    if (m_actionHotkeys)
        m_actionHotkeys->setChecked(false);
    qDebug() << "hot keys disabled";
}

void App::dispatchHotKey(int id)
{
    if (id >= 0 && id < 20)
        (this->*kKeyCommands[id % 10])();
    else if (id >= 20 && id < 30)
        onLoadSaveKey(id - 20, false);
    else if (id >= 30 && id < 40)
        onLoadSaveKey(id - 30, true);
}

void App::onLoadSaveKey(int digit, bool save)
{
    m_saveMode = save;
    if (!m_settings.unlimitedPlaylists) {
        m_typedNumber = QString::number(digit);
        if (save)
            saveSlot();
        else
            loadSlot();
        return;
    }
    m_typedNumber += QString::number(digit);
    if (m_typingTimer != 0)
        killTimer(m_typingTimer);
    m_typingTimer = startTimer(m_settings.typeTimeout, Qt::CoarseTimer);

    if (!save && m_settings.appCommands && !m_commandMode && m_typedNumber == QLatin1String("00")) {
        // The command's digits come from the load keys, also while hot keys are off.
        if (!m_loadKeysRegistered) {
            m_loadKeysRegistered = true;
            registerHotKeys(m_loadKeys);
        }
        m_commandMode = true;
    }
}

void App::timerEvent(QTimerEvent* event)
{
    if (m_typingTimer == 0 || event->timerId() != m_typingTimer) {
        CoreApp::timerEvent(event);
        return;
    }
    killTimer(m_typingTimer);
    m_typingTimer = 0;
    const bool commandTyped = m_commandMode && !m_saveMode;
    if (m_saveMode)
        saveSlot();
    else if (commandTyped)
        runAppCommand(m_typedNumber.mid(2));
    else
        loadSlot();
    // A save key typed after "00" ends command mode too; left on, it would take the next slot
    // number typed with the load keys for a command.
    if (m_commandMode) {
        m_commandMode = false;
        if (!m_hotKeysEnabled) {
            m_loadKeysRegistered = false;
            unregisterHotKeys(m_loadKeys);
        }
    }
    m_typedNumber.clear();
}

void App::runAppCommand(const QString& code)
{
    qDebug() << "application command" << code;
    if (code == QLatin1String("11")) {
        cmdStop();
        requestQuit(0);
    } else if (code == QLatin1String("22")) {
        if (!m_hotKeysEnabled)
            enableHotKeys();
    } else if (code == QLatin1String("2")) {
        if (m_hotKeysEnabled)
            disableHotKeys();
    } else if (code == QLatin1String("5")) {
        onActionCloseFile();
    } else if (code == QLatin1String("8")) {
        if (m_shuffle)
            switchShuffle(false);
    } else if (code == QLatin1String("88")) {
        if (!m_shuffle)
            switchShuffle(true);
    } else if (code == QLatin1String("7")) {
        onActionCurrentFile();
    } else if (code == QLatin1String("77")) {
        onActionPlaylists();
    }
}

void App::onActionHotkeys(bool checked)
{
    if (checked)
        enableHotKeys();
    else
        disableHotKeys();
    updateCaptions(false);
}

void App::onNativeEvent(void* event, bool& stopPropagation)
{
    const int id = m_hotKeys ? m_hotKeys->handleNativeEvent(event) : -1;
    stopPropagation = id >= 0;
    if (id >= 0) {
        // Carried out from the event loop, not inside the native event filter: a key's action may
        // wait in a nested event loop (an internet address is fetched before it plays).
        QMetaObject::invokeMethod(this, [this, id] { dispatchHotKey(id); }, Qt::QueuedConnection);
    }
    CoreApp::onNativeEvent(event, stopPropagation);
}
