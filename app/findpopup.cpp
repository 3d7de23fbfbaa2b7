/*
 * A frameless, always-on-top tool window with a text field above a list of at most kMaxResults
 * matches and a line of hints. Each change of the field, and each tagsAdded() from the finder
 * while the window is visible, runs refresh(), which asks the FindIndex for matches and rebuilds
 * the rows; m_shown maps each row back to its playlist entry. eventFilter() catches keys on the
 * field so the field keeps the focus. Enter or a click hides the popup and emits chosen() with the
 * entry and whether Shift was held.
 */
#include "findpopup.h"

#include "app_captions.h"
#include "findindex.h"
#include "playerstate.h"

#include <QApplication>
#include <QCursor>
#include <QEvent>
#include <QFrame>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QScreen>
#include <QTreeWidget>
#include <QVBoxLayout>

FindPopup::FindPopup(const PlaylistFinder& finder, const PlayerState& state,
                     std::function<QString(int index)> entryName, QWidget* parent)
    : QWidget(parent, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint)
    , m_finder(finder)
    , m_state(state)
    , m_entryName(std::move(entryName))
{
    setObjectName(QStringLiteral("findPopup"));
    setWindowTitle(tr("Find in the playlist"));
    // Without a frame from the window manager it draws its own edge.
    auto* frame = new QFrame(this);
    frame->setFrameShape(QFrame::StyledPanel);
    frame->setFrameShadow(QFrame::Raised);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(frame);
    auto* layout = new QVBoxLayout(frame);

    m_field = new QLineEdit(frame);
    m_field->setPlaceholderText(tr("Words of a title, artist, album or file name"));
    m_field->setClearButtonEnabled(true);
    // The filter takes the arrow, Tab, Enter and Escape keys before the field handles them.
    m_field->installEventFilter(this);
    layout->addWidget(m_field);

    m_results = new QTreeWidget(frame);
    m_results->setColumnCount(2);
    m_results->setHeaderHidden(true);
    m_results->setRootIsDecorated(false);
    m_results->setUniformRowHeights(true);
    m_results->setFocusPolicy(Qt::NoFocus); // the keys stay in the field
    m_results->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_results->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_results->header()->setStretchLastSection(false);
    m_results->header()->setSectionResizeMode(0, QHeaderView::Stretch);
    m_results->header()->setSectionResizeMode(1, QHeaderView::ResizeToContents);
    layout->addWidget(m_results);

    m_note = new QLabel(frame);
    m_note->setEnabled(false); // the style's quiet colour
    layout->addWidget(m_note);

    connect(m_field, &QLineEdit::textChanged, this, &FindPopup::refresh);
    connect(m_results, &QTreeWidget::itemClicked, this, [this](QTreeWidgetItem* item) {
        // A click reads Shift from the application at that moment, as itemClicked carries no
        // modifiers.
        choose(m_results->indexOfTopLevelItem(item),
               QApplication::keyboardModifiers().testFlag(Qt::ShiftModifier));
    });
    connect(&m_finder, &PlaylistFinder::tagsAdded, this, [this] {
        if (isVisible())
            refresh();
    });

    // Sized in the font's units, so that it grows with the desktop's scaling and font.
    const QFontMetrics metrics = fontMetrics();
    // The row height is at least the font height plus four pixels, whatever the first row hints.
    const int rowHeight = qMax(metrics.height() + 4, m_results->sizeHintForRow(0));
    // The list height is fixed at kMaxResults rows plus its frame, so the popup keeps its size as
    // matches come and go.
    m_results->setFixedHeight(rowHeight * kMaxResults + 2 * m_results->frameWidth() + 4);
    setFixedWidth(metrics.averageCharWidth() * 70);
    // Filled once so that the hint line has text before the first popUp().
    refresh();
}

void FindPopup::popUp()
{
    // clear() signals a change only when there was text, so refresh() is called again for an
    // already empty field.
    m_field->clear();
    refresh();
    adjustSize();
    const QScreen* screen = QGuiApplication::screenAt(QCursor::pos());
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    if (screen) {
        const QRect area = screen->availableGeometry();
        // Centred across the screen under the mouse, a third of the way down its free area; with
        // no screen found the window stays where it was.
        move(area.x() + (area.width() - width()) / 2, area.y() + (area.height() - height()) / 3);
    }
    show();
    raise();
    activateWindow();
    m_field->setFocus(Qt::PopupFocusReason);
}

void FindPopup::refresh()
{
    const QString query = m_field->text();
    const FindIndex& index = m_finder.index();
    // Only kMaxResults are asked for, so the index stops its scan after one screenful, and a
    // narrower query goes on from that scan.
    const QVector<int> found = index.match(query, kMaxResults);
    const int playing = m_state.index();
    // The entry of the current row before the rebuild, so that the same entry stays selected while
    // it is still among the matches; otherwise the first row is.
    const int keep = m_results->currentItem() ? m_shown.value(m_results->indexOfTopLevelItem(m_results->currentItem()), -1) : -1;

    m_results->clear();
    m_shown = found;
    int current = 0;
    for (int row = 0; row < found.size(); ++row) {
        const int entry = found.at(row);
        const FindTags tags = index.tags(entry);
        QString caption;
        // The caption uses what is known: artist and title, then title alone, then the entry's
        // name from m_entryName; the full name always goes into the tooltip.
        if (!tags.artist.isEmpty() && !tags.title.isEmpty())
            caption = tags.artist + QStringLiteral(" – ") + tags.title;
        else if (!tags.title.isEmpty())
            caption = tags.title;
        else
            caption = m_entryName(entry);
        const bool isPlaying = entry == playing;
        if (isPlaying)
            caption = QStringLiteral("▶ ") + caption;
        // The time column stays empty unless the length is known and above zero.
        auto* item = new QTreeWidgetItem(m_results, {caption, tags.seconds > 0 ? playTime(tags.seconds) : QString()});
        item->setTextAlignment(1, Qt::AlignRight | Qt::AlignVCenter);
        item->setToolTip(0, m_entryName(entry));
        if (isPlaying) {
            QFont bold = item->font(0);
            bold.setBold(true);
            item->setFont(0, bold);
            item->setFont(1, bold);
        }
        if (entry == keep)
            current = row;
    }
    if (!found.isEmpty())
        m_results->setCurrentItem(m_results->topLevelItem(current));

    // An empty field and a query with matches show the same key hints; a miss while the finder is
    // still reading says tags may still match.
    if (query.trimmed().isEmpty())
        m_note->setText(tr("Enter plays, Shift+Enter plays next, Esc closes"));
    else if (found.isEmpty())
        m_note->setText(m_finder.isReading() ? tr("No match yet: tags are still being read") : tr("No match"));
    else
        m_note->setText(tr("Enter plays, Shift+Enter plays next, Esc closes"));
}

void FindPopup::moveCurrent(int step)
{
    const int rows = m_results->topLevelItemCount();
    if (rows == 0)
        return;
    const int row = m_results->currentItem() ? m_results->indexOfTopLevelItem(m_results->currentItem()) : -1;
    // Wraps round both ways, and the double modulo keeps a negative sum in range. Example with 5
    // rows: row 0 and step -1 give ((-1 % 5) + 5) % 5 = 4; no current row (-1) and step 1 give 0.
    m_results->setCurrentItem(m_results->topLevelItem(((row + step) % rows + rows) % rows));
}

void FindPopup::choose(int row, bool enqueue)
{
    // Row -1, from no current item, also gives -1, so nothing happens.
    const int entry = m_shown.value(row, -1);
    if (entry < 0)
        return;
    // Hidden before the signal, so the popup is already gone when a handler of chosen() runs.
    hide();
    emit chosen(entry, enqueue);
}

bool FindPopup::eventFilter(QObject* watched, QEvent* event)
{
    if (watched != m_field || event->type() != QEvent::KeyPress)
        return QWidget::eventFilter(watched, event);
    const auto* key = static_cast<QKeyEvent*>(event);
    switch (key->key()) {
    case Qt::Key_Down:
    // Tab and Backtab move the selection instead of the focus, since the list takes no focus.
    case Qt::Key_Tab:
        moveCurrent(1);
        return true;
    case Qt::Key_Up:
    case Qt::Key_Backtab:
        moveCurrent(-1);
        return true;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        if (m_results->currentItem())
            choose(m_results->indexOfTopLevelItem(m_results->currentItem()),
                   key->modifiers().testFlag(Qt::ShiftModifier));
        // Enter is consumed even with nothing selected, so the field never sees it.
        return true;
    case Qt::Key_Escape:
        hide();
        return true;
    default:
        return QWidget::eventFilter(watched, event);
    }
}

bool FindPopup::event(QEvent* event)
{
    // The focus went to another window: a popup does not stay behind.
    if (event->type() == QEvent::WindowDeactivate && isVisible())
        hide();
    // The event goes on to QWidget in every case, so its own handling still runs.
    return QWidget::event(event);
}
