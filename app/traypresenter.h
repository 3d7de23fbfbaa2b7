// The player in the tray: the icon with its menu, the hover tool tip and the balloons, and the line
// a player started from a terminal prints about what plays.
//
// Contract
// - It shows the published PlayerState and nothing else; what the user asks for in the menu, with
//   the middle button or the wheel leaves as actionRequested, to be carried out by the controller.
// - A balloon comes with each entry opened or anything else known of it changed (a station's new
//   title), and when someone asks for it (PlayerState::Announced); the short feedback balloons of
//   typed digits and commands come through showFeedback.
// - Without a tray host (showIcon not called) only the terminal line is kept.
// - Thread: the GUI thread.
#pragma once

#include "app_actions.h"
#include "playerstate.h"

#include <QObject>
#include <QString>

class QAction;
class SysTrayIcon;
struct AppSettings;

class TrayPresenter : public QObject
{
    Q_OBJECT

public:
    TrayPresenter(const AppSettings& settings, const PlayerState& state, QObject* parent = nullptr);
    ~TrayPresenter() override;

    // Shows the icon from the image file `iconPath` with its menu.
    void showIcon(const QString& iconPath);
    bool hasIcon() const { return m_icon != nullptr; }
    // Takes the icon away (quit).
    void removeIcon();

    // With the image file `imagePath` where the notification service shows one (empty: none), for
    // `msecs` milliseconds. Each balloon takes the place of the one shown.
    // Its text goes to the terminal too; when the caption's line has said it already (`echoed`), only
    // as a debug line.
    void showBalloon(const QString& text, const QString& imagePath = QString(), int msecs = 10000,
                     bool echoed = false);
    // The short balloon that answers a typed digit, a slot or an application command.
    void showFeedback(const QString& text);
    // The balloon of an entry that did not open, told at once, whatever opens after it: `failure`
    // in words, as the captions carry it when `nothingLoaded`.
    void showOpenFailure(const QString& failure, bool nothingLoaded);

    // A last line of the tool tip beside what plays ("not sent: 3 listens"); empty: none.
    void setNote(const QString& note);

    // The tool tip's caption as it stands (without the play mark and time).
    QString caption() const { return m_caption; }

signals:
    void actionRequested(Action action);

private:
    void onStateChanged(PlayerState::Changes what);
    // Gives the icon the caption with the play state's mark and the playing time; on its own while
    // the hover tool tip shows.
    void refreshToolTip();

    const AppSettings& m_settings;
    const PlayerState& m_state;
    SysTrayIcon* m_icon = nullptr;
    QAction* m_actionShuffle = nullptr;
    QAction* m_actionHotkeys = nullptr;
    QString m_caption;     // the tool tip's text, lines separated by CR LF
    QString m_balloon;     // the balloon's text about what plays
    QString m_printed;     // the caption as the terminal last got it
    QString m_note;
};
