// The find popup: a small frameless window with a search field and the first twelve entries of the
// playlist that match what is typed, for a player that has no window of its own.
//
// It reads the match index (PlaylistFinder) and what plays (PlayerState), and asks for what the user
// chose through `chosen`; it changes nothing itself. Results follow each key; Up, Down, Tab and
// Shift+Tab choose, Enter plays, Shift+Enter enqueues after the current entry, a click does the same
// as Enter (with Shift, as Shift+Enter). Esc, a choice or the focus going elsewhere closes it: it
// never stays open and never shows in the task bar. GUI thread.
#pragma once

#include <QVector>
#include <QWidget>

#include <functional>

class PlayerState;
class PlaylistFinder;
class QLabel;
class QLineEdit;
class QTreeWidget;

class FindPopup : public QWidget
{
    Q_OBJECT

public:
    static constexpr int kMaxResults = 12;

    // `entryName`: what to show for an entry whose tags say nothing (its file name or address).
    FindPopup(const PlaylistFinder& finder, const PlayerState& state,
              std::function<QString(int index)> entryName, QWidget* parent = nullptr);

    // Shows it empty near the centre of the screen under the pointer, raised, with the keyboard
    // focus in its field.
    void popUp();

signals:
    void chosen(int index, bool enqueue);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    bool event(QEvent* event) override;

private:
    void refresh();
    void moveCurrent(int step);
    void choose(int row, bool enqueue);

    const PlaylistFinder& m_finder;
    const PlayerState& m_state;
    std::function<QString(int)> m_entryName;
    QLineEdit* m_field;
    QTreeWidget* m_results;
    QLabel* m_note;
    QVector<int> m_shown; // the playlist index of each row
};
