// Hot keys: the player's key lists, the dispatcher, slot numbers typed digit by digit and the
// application commands typed after "00". The window-system side is GlobalHotKeys (X11 grabs) or, on
// a Wayland session whose desktop portal has global shortcuts, PortalHotKeys; both end in
// dispatchHotKey().
#include "app.h"

#include "platform/hotkeys.h"
#include "platform/hotkeys_portal.h"

#include <QAction>
#include <QFileInfo>
#include <QGuiApplication>
#include <QTimerEvent>
#include <QtDebug>

namespace {

// The keypad command keys: keypad digit d is id d, on mods-cmd.
const Action kKeypadActions[10] = {
    Action::TogglePause, // 0
    Action::MasterVolumeDown, Action::VolumeDown, Action::MasterVolumeUp, // 1 2 3
    Action::Prev, Action::TogglePlay, Action::Next, // 4 5 6
    Action::FolderBack, Action::VolumeUp, Action::FolderForward, // 7 8 9
};

// Keypad "/" with the command keys' modifiers opens the find popup.
constexpr int kFindKeyId = 40;

// The media keys, in the order they are registered.
struct MediaKey {
    int id;
    int key;
    Qt::KeyboardModifiers AppSettings::*modifiers;
    Action action;
};
const MediaKey kMediaKeys[] = {
    {14, Qt::Key_MediaPrevious, &AppSettings::modsMm, Action::Prev},
    {15, Qt::Key_MediaTogglePlayPause, &AppSettings::modsMm, Action::TogglePlay},
    {16, Qt::Key_MediaNext, &AppSettings::modsMm, Action::Next},
    {17, Qt::Key_MediaPrevious, &AppSettings::modsMm2, Action::FolderBack},
    {19, Qt::Key_MediaNext, &AppSettings::modsMm2, Action::FolderForward},
    {10, Qt::Key_MediaTogglePlayPause, &AppSettings::modsMm2, Action::TogglePause},
};

HotKeyRecord commandKey(int id, int key, Qt::KeyboardModifiers modifiers, Action action)
{
    HotKeyRecord record;
    record.id = id;
    record.key = key;
    record.modifiers = modifiers;
    record.action = action;
    return record;
}

HotKeyRecord keypadCommandKey(int digit, Qt::KeyboardModifiers modifiers)
{
    return commandKey(digit, Qt::Key_0 + digit, modifiers | Qt::KeypadModifier, kKeypadActions[digit]);
}

// Load keys are ids 20 to 29, save keys 30 to 39.
HotKeyRecord slotKey(int digit, Qt::KeyboardModifiers modifiers, bool saves)
{
    HotKeyRecord record;
    record.id = (saves ? 30 : 20) + digit;
    record.key = Qt::Key_0 + digit;
    record.modifiers = modifiers | Qt::KeypadModifier;
    record.slotDigit = digit;
    record.saves = saves;
    return record;
}

// The Windows virtual-key code of the key, as the settings' documentation and the error lines speak
// of keys: 0 for a key the player never asks for.
int virtualKey(const HotKeyRecord& record)
{
    if ((record.modifiers & Qt::KeypadModifier) && record.key >= Qt::Key_0 && record.key <= Qt::Key_9)
        return 0x60 + (record.key - Qt::Key_0); // VK_NUMPAD0 + d
    if ((record.modifiers & Qt::KeypadModifier) && record.key == Qt::Key_Slash)
        return 0x6F; // VK_DIVIDE
    switch (record.key) {
    case Qt::Key_MediaPrevious:
        return 0xB1; // VK_MEDIA_PREV_TRACK
    case Qt::Key_MediaNext:
        return 0xB0; // VK_MEDIA_NEXT_TRACK
    case Qt::Key_MediaTogglePlayPause:
        return 0xB3; // VK_MEDIA_PLAY_PAUSE
    default:
        return 0;
    }
}

// Windows modifier flags: Alt 1, Control 2, Shift 4.
int virtualModifiers(Qt::KeyboardModifiers modifiers)
{
    return ((modifiers & Qt::ShiftModifier) ? 4 : 0) | ((modifiers & Qt::ControlModifier) ? 2 : 0)
           | ((modifiers & Qt::AltModifier) ? 1 : 0);
}

} // namespace

HotKeyLists hotKeyLists(const AppSettings& settings)
{
    HotKeyLists lists;
    if (settings.appCommands) {
        for (int digit = 0; digit <= 9; ++digit) {
            HotKeyList& list = digit == 0 ? lists.always : lists.load;
            list.append(slotKey(digit, settings.modsLoad, false));
        }
    }
    if (settings.keysNum) {
        for (int digit = 0; digit <= 9; ++digit)
            lists.main.append(keypadCommandKey(digit, settings.modsCmd));
        lists.main.append(commandKey(kFindKeyId, Qt::Key_Slash, settings.modsCmd | Qt::KeypadModifier, Action::Find));
        if (!settings.appCommands) {
            for (int digit = 0; digit <= 9; ++digit)
                lists.main.append(slotKey(digit, settings.modsLoad, false));
        }
        for (int digit = 0; digit <= 9; ++digit)
            lists.main.append(slotKey(digit, settings.modsSave, true));
    }
    if (settings.keysMm) {
        for (const MediaKey& key : kMediaKeys)
            lists.media.append(commandKey(key.id, key.key, settings.*key.modifiers, key.action));
    }
    return lists;
}

QString hotKeyDetail(const HotKeyRecord& record)
{
    QString detail = QStringLiteral("id=%1, key=%2, mod=%3")
                         .arg(record.id)
                         .arg(virtualKey(record))
                         .arg(virtualModifiers(record.modifiers));
    const QString name = GlobalHotKeys::keyName(record.key, record.modifiers);
    if (!name.isEmpty())
        detail += QStringLiteral(" (") + name + QLatin1Char(')');
    return detail;
}

QString hotKeyDescription(const HotKeyRecord& record)
{
    if (record.slotDigit < 0)
        return actionDescription(record.action);
    return record.saves ? App::tr("Save playlist: digit %1").arg(record.slotDigit)
                        : App::tr("Load playlist: digit %1").arg(record.slotDigit);
}

void App::buildHotKeyLists()
{
    if (!m_hotKeys)
        m_hotKeys = std::make_unique<GlobalHotKeys>();
    HotKeyLists lists = hotKeyLists(m_settings);
    m_mainKeys = std::move(lists.main);
    m_mediaKeys = std::move(lists.media);
    m_alwaysKeys = std::move(lists.always);
    m_loadKeys = std::move(lists.load);
    if (!m_portalKeys && PortalHotKeys::isWaylandSession())
        startPortalHotKeys();
}

void App::startPortalHotKeys()
{
    auto* portal = new PortalHotKeys(QStringLiteral(VP_APP_ID), this);
    if (!portal->isAvailable()) {
        delete portal;
        logLine(QStringLiteral("Wayland session without the desktop portal's global shortcuts: hot keys "
                               "work only through MPRIS (media keys) and while an XWayland window has "
                               "the focus"));
        return;
    }
    m_portalKeys = portal;
    connect(portal, &PortalHotKeys::logLine, this, &App::logLine);
    // Queued like an X11 key press: the action may wait in a nested event loop.
    connect(portal, &PortalHotKeys::activated, this, &App::dispatchHotKey, Qt::QueuedConnection);
    // Every key the player may ever want is bound at once; which of them act follows the hot keys
    // switch and command mode through the records' registered flags, as on X11.
    QList<PortalHotKeys::Shortcut> shortcuts;
    for (const HotKeyList* list : {&m_mainKeys, &m_mediaKeys, &m_alwaysKeys, &m_loadKeys}) {
        for (const HotKeyRecord& record : *list)
            shortcuts.append({record.id, record.key, record.modifiers, hotKeyDescription(record)});
    }
    portal->bind(shortcuts);
    logLine(QStringLiteral("Wayland session: hot keys through the desktop portal's global shortcuts"));
}

bool App::hotKeysAvailable() const
{
    return m_portalKeys || (m_hotKeys && m_hotKeys->isAvailable());
}

void App::tellHotKeysUnavailable()
{
    // Without a display the start's line has said so; a Wayland session without the portal has
    // its own line (startPortalHotKeys).
    if (hotKeysAvailable() || m_headless || PortalHotKeys::isWaylandSession())
        return;
    int count = 0;
    for (const HotKeyList* list : {&m_mainKeys, &m_mediaKeys, &m_alwaysKeys, &m_loadKeys})
        count += list->size();
    qInfo().noquote() << QStringLiteral("%1 hot keys are off: the window system (%2) offers no global "
                                        "key grabs (X11 only); commands and MPRIS work")
                             .arg(count)
                             .arg(QGuiApplication::platformName());
}

bool App::registerHotKeys(HotKeyList& list)
{
    return setRegistered(list, true);
}

bool App::unregisterHotKeys(HotKeyList& list)
{
    return setRegistered(list, false);
}

bool App::setRegistered(HotKeyList& list, bool registered)
{
    bool all = true;
    for (HotKeyRecord& record : list) {
        if (record.registered == registered)
            continue;
        // The portal binds every key once; a key registered there is one that acts when pressed.
        if (m_portalKeys) {
            record.registered = registered;
            continue;
        }
        // Said once at start-up (tellHotKeysUnavailable), not once per key.
        if (!hotKeysAvailable())
            continue;
        const bool done = m_hotKeys
                          && (registered
                                  ? m_hotKeys->registerHotKey(record.id, record.key, record.modifiers)
                                  : m_hotKeys->unregisterHotKey(record.id));
        if (done) {
            record.registered = registered;
        } else {
            REPORT_ERROR(registered ? ErrorRegisterHotKey : ErrorUnregisterHotKey,
                         hotKeyDetail(record));
            all = false;
        }
    }
    return all;
}

void App::enableHotKeys()
{
    setHotKeysEnabled(true);
}

void App::disableHotKeys()
{
    setHotKeysEnabled(false);
}

void App::setHotKeysEnabled(bool enabled)
{
    setRegistered(m_mainKeys, enabled);
    setRegistered(m_mediaKeys, enabled);
    m_loadKeysRegistered = enabled;
    // Command mode needs the load keys whatever the switch: they are registered already, and the
    // typing timer releases them.
    if (!m_commandMode)
        setRegistered(m_loadKeys, enabled);
    m_hotKeysEnabled = enabled;
    if (m_state)
        m_state->setHotKeysEnabled(enabled);
    qDebug() << (enabled ? "hot keys enabled" : "hot keys disabled");
}

void App::dispatchHotKey(int id)
{
    for (const HotKeyList* list : {&m_mainKeys, &m_mediaKeys, &m_alwaysKeys, &m_loadKeys}) {
        for (const HotKeyRecord& record : *list) {
            // A key released while its press waited in the queue does nothing, and so does a
            // portal key the player has not registered.
            if (record.id != id || !record.registered)
                continue;
            if (record.slotDigit >= 0)
                onLoadSaveKey(record.slotDigit, record.saves);
            else
                perform(record.action);
            return;
        }
    }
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
    // Keys pressed blind (the player has no window): each digit shows what has been typed so far.
    if (save)
        showFeedback(tr("Save to slot %1_").arg(m_typedNumber));
    else if (m_commandMode)
        showFeedback(tr("Command %1_").arg(m_typedNumber));
    else
        showFeedback(tr("Slot %1_").arg(m_typedNumber));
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
    const Action action = appCommandAction(code);
    perform(action);
    const QString typed = QStringLiteral("00") + code;
    switch (action) {
    case Action::None:
        showFeedback(tr("Command %1 does not exist").arg(typed));
        return;
    case Action::HotKeysOn:
    case Action::HotKeysOff:
        // The state reached, not the one asked for: "on" while on changes nothing and says so.
        showFeedback(m_hotKeysEnabled ? tr("Hot keys on") : tr("Hot keys off"));
        return;
    case Action::ShuffleOn:
    case Action::ShuffleOff:
        showFeedback(m_shuffle ? tr("Shuffle on") : tr("Shuffle off"));
        return;
    case Action::CloseFile:
        showFeedback(tr("File closed"));
        return;
    case Action::ShowCurrentFile:
        // Whether it was shown, showCurrentFile says once the file manager has answered.
        if (currentLocalFile().isEmpty())
            showFeedback(tr("No file to show"));
        return;
    case Action::Find:
        // The popup is the answer.
        return;
    case Action::OpenPlaylists:
        // Said by openPlaylistsFolder once the opener has ended; a folder that could not be made
        // has its error line.
        return;
    default:
        // Stop and quit: the player is gone before a balloon could be read.
        return;
    }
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
