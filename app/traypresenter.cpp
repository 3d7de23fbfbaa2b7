#include "traypresenter.h"

#include "app_captions.h"
#include "app_settings.h"
#include "systrayicon.h"

#include <QAction>
#include <QMenu>
#include <QtDebug>

namespace {

const QString kLineBreak = QStringLiteral("\r\n");

} // namespace

TrayPresenter::TrayPresenter(const AppSettings& settings, const PlayerState& state, QObject* parent)
    : QObject(parent)
    , m_settings(settings)
    , m_state(state)
{
    connect(&state, &PlayerState::changed, this, &TrayPresenter::onStateChanged);
}

TrayPresenter::~TrayPresenter()
{
    removeIcon();
}

void TrayPresenter::showIcon(const QString& iconPath)
{
    if (m_icon)
        return;
    m_icon = new SysTrayIcon(this);
    m_icon->setIcon(QIcon(iconPath));
    QMenu* menu = m_icon->contextMenu();
    const auto request = [this](Action action) { return [this, action] { emit actionRequested(action); }; };

    // The checkable entries show the state; a click asks for the other one.
    m_actionShuffle = menu->addAction(tr("Shuffle"));
    m_actionShuffle->setCheckable(true);
    m_actionShuffle->setChecked(m_state.shuffle());
    connect(m_actionShuffle, &QAction::triggered, this,
            [this](bool on) { emit actionRequested(on ? Action::ShuffleOn : Action::ShuffleOff); });

    connect(menu->addAction(tr("Playlists")), &QAction::triggered, this, request(Action::OpenPlaylists));

    m_actionHotkeys = menu->addAction(tr("Hot Keys"));
    m_actionHotkeys->setCheckable(true);
    m_actionHotkeys->setChecked(m_state.hotKeysEnabled());
    connect(m_actionHotkeys, &QAction::triggered, this,
            [this](bool on) { emit actionRequested(on ? Action::HotKeysOn : Action::HotKeysOff); });

    connect(menu->addAction(tr("Current File")), &QAction::triggered, this, request(Action::ShowCurrentFile));

    // With close-on-stop, stopping closes the file already.
    QAction* closeFile = menu->addAction(tr("Close the File"));
    closeFile->setVisible(!m_settings.closeOnStop);
    connect(closeFile, &QAction::triggered, this, request(Action::CloseFile));

    connect(menu->addAction(tr("Quit")), &QAction::triggered, this, request(Action::StopAndQuit));

    // As in other desktop players: the middle button pauses and resumes, the wheel sets the volume.
    connect(m_icon, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        if (reason == QSystemTrayIcon::MiddleClick)
            emit actionRequested(Action::TogglePause);
    });
    connect(m_icon, &SysTrayIcon::wheelTurned, this, [this](int notches) {
        for (int i = 0; i < qAbs(notches); ++i)
            emit actionRequested(notches > 0 ? Action::VolumeUp : Action::VolumeDown);
    });
    connect(m_icon, &SysTrayIcon::toolTipShowing, this, &TrayPresenter::refreshToolTip);

    refreshToolTip();
    m_icon->setVisible(true);
}

void TrayPresenter::removeIcon()
{
    if (!m_icon)
        return;
    // The menu's entries go with the icon's menu.
    delete m_icon;
    m_icon = nullptr;
    m_actionShuffle = nullptr;
    m_actionHotkeys = nullptr;
}

void TrayPresenter::onStateChanged(PlayerState::Changes what)
{
    using Change = PlayerState::Change;
    const PlayerState::NowPlaying& now = m_state.nowPlaying();
    const QString volume = QString::number(m_state.volumePercent()) + QLatin1Char('%');
    if (!now.loaded) {
        // After a failed open, what failed and why take the place of "file not loaded".
        const QString text = !now.failure.isEmpty()
                                 ? now.failure
                                 : QStringLiteral(" - ") + tr("file not loaded") + QStringLiteral(" - ");
        if (m_settings.shortCaptions) {
            m_caption = m_balloon = text;
        } else {
            m_caption = QStringLiteral("[???] - ") + volume + kLineBreak + text;
            m_balloon = QStringLiteral("[???]") + kLineBreak + text;
        }
    } else {
        const QString caption = reconnectingMark(now.caption, now.reconnecting);
        if (m_settings.shortCaptions) {
            m_caption = m_balloon = caption;
        } else {
            const QString line2 = QString::number(m_state.index() + 1) + QStringLiteral(". ") + caption;
            m_caption = QLatin1Char('[') + now.folderLabel + QStringLiteral("] - ") + volume + kLineBreak + line2;
            m_balloon = QLatin1Char('[') + now.folderLabel + QLatin1Char(']') + kLineBreak + line2;
        }
    }
    // A player started from a terminal shows there what it plays, once per change.
    const QString line = QString(m_caption).replace(kLineBreak, QStringLiteral(" | "));
    if (line != m_printed) {
        m_printed = line;
        qInfo().noquote() << line;
    }
    if (!m_icon)
        return;
    if (what & Change::ShuffleChange)
        m_actionShuffle->setChecked(m_state.shuffle());
    if (what & Change::HotKeysChange)
        m_actionHotkeys->setChecked(m_state.hotKeysEnabled());
    refreshToolTip();
    // The track's cover goes with its balloon, as desktop media players show it. The balloon says
    // what the caption's line said: a track change is one line in the terminal.
    if (what & Change::Announced || (what & Change::TrackChange && now.loaded))
        showBalloon(m_balloon, now.loaded ? now.coverPath : QString(), 10000, true);
}

void TrayPresenter::refreshToolTip()
{
    if (!m_icon)
        return;
    PlayMark mark = PlayMark::Playing;
    double position = -1;
    double length = -1;
    if (m_state.nowPlaying().loaded) {
        const PlayerState::Status status = m_state.status();
        mark = status == PlayerState::Status::Paused    ? PlayMark::Paused
               : status == PlayerState::Status::Stopped ? PlayMark::Stopped
                                                        : PlayMark::Playing;
        // The platform's tool tip is not told when it shows, so a running time would stand still
        // there; a paused or stopped one is right as it is.
        if (mark != PlayMark::Playing || !m_icon->usesPlatformToolTip()) {
            position = m_state.position();
            length = m_state.nowPlaying().length;
        }
    }
    QString text = toolTipCaption(m_caption, mark, position, length);
    if (!m_note.isEmpty())
        text += kLineBreak + m_note;
    m_icon->setToolTipText(text);
}

void TrayPresenter::setNote(const QString& note)
{
    if (note == m_note)
        return;
    m_note = note;
    refreshToolTip();
}

void TrayPresenter::showBalloon(const QString& text, const QString& imagePath, int msecs, bool echoed)
{
    if (!m_icon || !m_settings.balloons)
        return;
    const QString title =
        QStringLiteral("Velmor Player [") + QString::number(m_state.volumePercent()) + QStringLiteral("%]");
    // Like the tool tip: what was announced can be read in the terminal.
    const QString line = QStringLiteral("balloon: ") + title + QStringLiteral(" | ")
                         + QString(text).replace(kLineBreak, QLatin1String(" | "));
    if (echoed)
        qDebug().noquote() << line;
    else
        qInfo().noquote() << line;
    m_icon->showBalloon(title, text, msecs, imagePath);
}

void TrayPresenter::showOpenFailure(const QString& failure, bool nothingLoaded)
{
    // The entry after it may open in the same turn, so the captions never show this failure: the
    // terminal hears it here when no balloon says it.
    if (!m_icon || !m_settings.balloons)
        qInfo().noquote() << failure;
    if (!nothingLoaded || m_settings.shortCaptions)
        showBalloon(failure);
    else
        showBalloon(QStringLiteral("[???]") + kLineBreak + failure);
}

void TrayPresenter::showFeedback(const QString& text)
{
    // Short: the next key's answer, or the track it started, takes its place anyway.
    showBalloon(text, QString(), 3000);
}
