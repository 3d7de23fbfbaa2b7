// The tray icon on a private X server with a real tray host (trayer), the pointer moved by xdotool.
// There is no window manager: the test sets the EWMH properties a window manager would set
// (_NET_ACTIVE_WINDOW, _NET_FRAME_EXTENTS, _NET_WM_WINDOW_TYPE) itself.
//
// VP_SCREENSHOT=file.png saves a picture of the screen while the two-line tool tip shows.
#include "dbusdaemon.h"
#include "systrayicon.h"
#include "trayhost.h"
#include "xvfbserver.h"

#include <QAbstractEventDispatcher>
#include <QLabel>
#include <QMenu>
#include <QProcess>
#include <QScreen>
#include <QSignalSpy>
#include <QTextDocument>
#include <QWidget>
#include <QX11Info>
#include <QtTest>

#include <xcb/xcb.h>

#include <cstring>
#include <memory>

namespace {

// Generous: the polling runs once a second while the pointer is on the icon, and the machine may be busy.
constexpr int kWaitMs = 8000;

xcb_atom_t atom(const char* name)
{
    xcb_connection_t* c = QX11Info::connection();
    xcb_intern_atom_reply_t* reply =
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, std::strlen(name), name), nullptr);
    const xcb_atom_t result = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    std::free(reply);
    return result;
}

void setCardinals(xcb_window_t window, const char* property, xcb_atom_t type, const QVector<quint32>& values)
{
    xcb_change_property(QX11Info::connection(), XCB_PROP_MODE_REPLACE, window, atom(property), type, 32,
                        values.size(), values.constData());
    xcb_flush(QX11Info::connection());
}

// Plays the window manager's part in telling which window has the focus; 0 for none.
void setActiveWindow(quint32 window)
{
    setCardinals(QX11Info::appRootWindow(), "_NET_ACTIVE_WINDOW", XCB_ATOM_WINDOW, {window});
}

bool xdotool(const QStringList& args)
{
    return QProcess::execute(QStringLiteral("xdotool"), args) == 0;
}

// Moves the pointer and waits until the X server has it there.
bool movePointer(QPoint to)
{
    if (!xdotool({QStringLiteral("mousemove"), QString::number(to.x()), QString::number(to.y())}))
        return false;
    return QTest::qWaitFor([to] { return QCursor::pos() == to; }, kWaitMs);
}

// The tool tip QToolTip shows, when it is on screen.
QLabel* visibleToolTip()
{
    const auto widgets = QApplication::topLevelWidgets();
    for (QWidget* widget : widgets) {
        if (widget->inherits("QTipLabel") && widget->isVisible())
            return qobject_cast<QLabel*>(widget);
    }
    return nullptr;
}

QString toolTipPlainText()
{
    const QLabel* label = visibleToolTip();
    if (!label)
        return QString();
    QTextDocument document;
    document.setHtml(label->text());
    return document.toPlainText();
}

int pollingTimers(QObject* object)
{
    int count = 0;
    const auto timers = QAbstractEventDispatcher::instance()->registeredTimers(object);
    for (const auto& timer : timers) {
        if (timer.interval == 1000 && timer.timerType == Qt::CoarseTimer)
            ++count;
    }
    return count;
}

// Counts the timer events the icon receives: each is one poll of the pointer.
class PollCounter : public QObject
{
public:
    int polls = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Timer)
            ++polls;
        return false;
    }
};

} // namespace

class TestSysTrayIcon : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void embedsInTrayHost();
    void hoverShowsCaption_data();
    void hoverShowsCaption();
    void newTextShowsAtOnce();
    void openMenuHidesToolTip_data();
    void openMenuHidesToolTip();
    void fullScreenTest_data();
    void fullScreenTest();
    void fullScreenWindowHidesToolTip();
    void pollsOnlyWhileHovered();

private:
    QRect iconRect() const { return Desktop::trayIconGeometry(*tray); }
    QPoint iconCentre() const { return iconRect().center(); }
    QPoint awayFromIcon() const { return QGuiApplication::primaryScreen()->geometry().center(); }
    bool hoverUntilShown();
    bool waitForPoll();
    bool waitUntilNotPolling();

    TrayHost trayHost;
    std::unique_ptr<SysTrayIcon> tray;
    std::unique_ptr<QWidget> window;
    PollCounter pollCounter;
};

void TestSysTrayIcon::initTestCase()
{
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        QSKIP("needs an X server");
    QVERIFY2(trayHost.start(), qPrintable(trayHost.errorString()));

    tray = std::make_unique<SysTrayIcon>();
    tray->installEventFilter(&pollCounter);
    tray->setIcon(QIcon(QStringLiteral(ICON_PATH)));
    tray->contextMenu()->addAction(QStringLiteral("Quit"));
    tray->setToolTipText(QStringLiteral("[Album/CD1] - 80%\r\n1. Artist - Title"));
    tray->show();
    QTRY_VERIFY_WITH_TIMEOUT(!iconRect().isEmpty(), kWaitMs);
    // The icon settles where the host puts it, at the bottom right.
    QTRY_VERIFY_WITH_TIMEOUT(iconRect().top() > QGuiApplication::primaryScreen()->geometry().center().y(), kWaitMs);
}

void TestSysTrayIcon::cleanupTestCase()
{
    tray.reset();
    trayHost.stop();
}

void TestSysTrayIcon::init()
{
    // Every case starts with the pointer away from the icon, the tool tip gone, no polling and no
    // focused window. Qt itself hides a tool tip when the pointer leaves the icon's window, or on a
    // click; the icon takes its own tool tip for hidden only once a poll has seen the cause, and that
    // poll, finding the pointer gone, is its last.
    setActiveWindow(0);
    QVERIFY(movePointer(awayFromIcon()));
    QVERIFY(waitUntilNotPolling());
    QTRY_VERIFY_WITH_TIMEOUT(!visibleToolTip(), kWaitMs);
}

void TestSysTrayIcon::cleanup()
{
    window.reset();
    tray->contextMenu()->hide();
    setActiveWindow(0);
}

// Waits until the icon has polled at least once from now on.
bool TestSysTrayIcon::waitForPoll()
{
    const int before = pollCounter.polls;
    return QTest::qWaitFor([&] { return pollCounter.polls > before; }, kWaitMs);
}

bool TestSysTrayIcon::waitUntilNotPolling()
{
    return QTest::qWaitFor([&] { return pollingTimers(tray.get()) == 0; }, kWaitMs);
}

bool TestSysTrayIcon::hoverUntilShown()
{
    if (!movePointer(iconCentre()))
        return false;
    return QTest::qWaitFor([] { return visibleToolTip() != nullptr; }, kWaitMs);
}

void TestSysTrayIcon::embedsInTrayHost()
{
    const QRect icon = iconRect();
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    // trayer stands at the bottom right.
    QVERIFY2(icon.left() > screen.center().x() && icon.top() > screen.center().y(),
             qPrintable(QStringLiteral("icon at %1,%2").arg(icon.left()).arg(icon.top())));
    // There the tool tip opens at the icon's top-left corner, towards the middle of the screen.
    QCOMPARE(tray->toolTipPos(), icon.topLeft());
    // The host reports the icon's place, so the platform's tool tip stays unused.
    QVERIFY(tray->toolTip().isEmpty());
}

void TestSysTrayIcon::hoverShowsCaption_data()
{
    QTest::addColumn<QString>("caption");
    QTest::newRow("two lines, runs of spaces")
        << QStringLiteral("[Album/CD1] - 80%\r\n1.  Artist   -   Title");
    QTest::newRow("markup characters") << QStringLiteral("[Rock & Roll] - 5%\r\n12. <b>Not bold</b> & <i>co</i>");
}

void TestSysTrayIcon::hoverShowsCaption()
{
    QFETCH(QString, caption);
    tray->setToolTipText(caption);
    QCOMPARE(tray->toolTipText(), caption);

    QVERIFY(hoverUntilShown());
    // Shown as it is: the line break as a line break, spaces and markup characters kept.
    QString expected = caption;
    expected.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    QCOMPARE(toolTipPlainText(), expected);
    QVERIFY(visibleToolTip()->height() > 2 * visibleToolTip()->fontMetrics().height());

    const QByteArray screenshot = qgetenv("VP_SCREENSHOT");
    if (!screenshot.isEmpty()) {
        // For a person to look at: give the tool tip time to be painted.
        QVERIFY(QTest::qWaitForWindowExposed(visibleToolTip()));
        QTest::qWait(500);
        QGuiApplication::primaryScreen()->grabWindow(0).save(QString::fromLocal8Bit(screenshot));
    }

    QVERIFY(movePointer(awayFromIcon()));
    QVERIFY(waitUntilNotPolling());
    QTRY_VERIFY_WITH_TIMEOUT(!visibleToolTip(), kWaitMs);
    // Hidden for the icon too: back on the icon, the tool tip shows again.
    QVERIFY(hoverUntilShown());
}

void TestSysTrayIcon::newTextShowsAtOnce()
{
    // The tool tip asks for fresh text each time it polls while it shows, and never after.
    QSignalSpy showing(tray.get(), &SysTrayIcon::toolTipShowing);
    tray->setToolTipText(QStringLiteral("old"));
    QVERIFY(hoverUntilShown());
    tray->setToolTipText(QStringLiteral("new"));
    QCOMPARE(toolTipPlainText(), QStringLiteral("new"));
    QTRY_VERIFY_WITH_TIMEOUT(showing.count() >= 2, kWaitMs);

    QVERIFY(movePointer(awayFromIcon()));
    QVERIFY(waitUntilNotPolling());
    QTRY_VERIFY_WITH_TIMEOUT(!visibleToolTip(), kWaitMs);
    // Hidden, nothing polls: a new text waits for the next time.
    tray->setToolTipText(QStringLiteral("next"));
    QVERIFY(!visibleToolTip());
    QVERIFY(hoverUntilShown());
    QCOMPARE(toolTipPlainText(), QStringLiteral("next"));
}

void TestSysTrayIcon::openMenuHidesToolTip_data()
{
    QTest::addColumn<bool>("byRightClick");
    QTest::newRow("right click on the icon") << true;
    QTest::newRow("opened by the program") << false;
}

void TestSysTrayIcon::openMenuHidesToolTip()
{
    QFETCH(bool, byRightClick);
    tray->setToolTipText(QStringLiteral("caption"));
    QVERIFY(hoverUntilShown());

    if (byRightClick)
        QVERIFY(xdotool({QStringLiteral("click"), QStringLiteral("3")}));
    else
        tray->contextMenu()->popup(iconCentre());
    QTRY_VERIFY_WITH_TIMEOUT(tray->contextMenu()->isVisible(), kWaitMs);
    QVERIFY(waitForPoll());
    QTRY_VERIFY_WITH_TIMEOUT(!visibleToolTip(), kWaitMs);
    tray->showToolTip();
    QVERIFY2(!visibleToolTip(), "no tool tip while the menu is open");

    // The pointer never left the icon: once the menu closes, the tool tip comes back.
    tray->contextMenu()->hide();
    QTRY_VERIFY_WITH_TIMEOUT(visibleToolTip(), kWaitMs);
}

void TestSysTrayIcon::fullScreenTest_data()
{
    QTest::addColumn<QString>("active");
    QTest::addColumn<bool>("fullScreen");
    QTest::newRow("no focused window") << "none" << false;
    QTest::newRow("the root window") << "root" << false;
    QTest::newRow("window of the screen's size") << "screen-sized" << true;
    QTest::newRow("decorated window whose frame fills the screen") << "framed" << true;
    QTest::newRow("maximised window beside a panel") << "beside-panel" << false;
    QTest::newRow("desktop window of the screen's size") << "desktop" << false;
    QTest::newRow("focused window that is gone") << "gone" << false;
}

void TestSysTrayIcon::fullScreenTest()
{
    QFETCH(QString, active);
    QFETCH(bool, fullScreen);
    const QRect screen = QGuiApplication::primaryScreen()->geometry();

    quint32 activeId = 0;
    if (active == QLatin1String("root")) {
        activeId = QX11Info::appRootWindow();
    } else if (active != QLatin1String("none")) {
        window = std::make_unique<QWidget>();
        window->setAttribute(Qt::WA_X11NetWmWindowTypeDesktop, active == QLatin1String("desktop"));
        if (active == QLatin1String("framed"))
            window->setGeometry(screen.adjusted(2, 20, -2, -2));
        else if (active == QLatin1String("beside-panel"))
            window->setGeometry(screen.adjusted(0, 0, 0, -24));
        else
            window->setGeometry(screen);
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        activeId = quint32(window->winId());
        if (active == QLatin1String("framed"))
            setCardinals(activeId, "_NET_FRAME_EXTENTS", XCB_ATOM_CARDINAL, {2, 2, 20, 2});
        if (active == QLatin1String("gone"))
            window.reset();
    }
    setActiveWindow(activeId);
    QCOMPARE(tray->isForegroundFullScreen(), fullScreen);
}

void TestSysTrayIcon::fullScreenWindowHidesToolTip()
{
    tray->setToolTipText(QStringLiteral("caption"));
    QVERIFY(hoverUntilShown());

    window = std::make_unique<QWidget>();
    window->setWindowTitle(QStringLiteral("Video"));
    window->setGeometry(QGuiApplication::primaryScreen()->geometry());
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    setActiveWindow(quint32(window->winId()));
    QVERIFY(waitForPoll());
    QTRY_VERIFY_WITH_TIMEOUT(!visibleToolTip(), kWaitMs);

    // The video ends: the pointer still rests on the icon, so the tool tip returns.
    setActiveWindow(0);
    window.reset();
    QTRY_VERIFY_WITH_TIMEOUT(visibleToolTip(), kWaitMs);
}

void TestSysTrayIcon::pollsOnlyWhileHovered()
{
    // Away from the icon nothing polls, however often the icon is shown.
    tray->setVisible(true);
    tray->show();
    QCOMPARE(pollingTimers(tray.get()), 0);
    const int before = pollCounter.polls;
    QTest::qWait(2500);
    QCOMPARE(pollCounter.polls, before);

    // The pointer on the icon starts one timer, and showing the icon again adds none.
    QVERIFY(hoverUntilShown());
    tray->setVisible(true);
    QCOMPARE(pollingTimers(tray.get()), 1);

    // Hiding the icon stops it; shown again under a resting pointer, it polls once the pointer moves.
    tray->hide();
    QCOMPARE(pollingTimers(tray.get()), 0);
    tray->show();
    QTRY_VERIFY_WITH_TIMEOUT(!iconRect().isEmpty(), kWaitMs);
    QVERIFY(movePointer(iconCentre() + QPoint(1, 0)));
    QTRY_COMPARE_WITH_TIMEOUT(pollingTimers(tray.get()), 1, kWaitMs);

    // Leaving ends the polling with the next poll.
    QVERIFY(movePointer(awayFromIcon()));
    QVERIFY(waitUntilNotPolling());
}

int main(int argc, char** argv)
{
    XvfbServer xvfb;
    if (!xvfb.isRunning()) {
        qWarning("No X server for the test: %s", qPrintable(xvfb.errorString()));
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    // A desktop session's StatusNotifierItem host would take the icon away from trayer.
    DBusDaemon::hideSessionBus();
    QApplication app(argc, argv);
    app.setAttribute(Qt::AA_Use96Dpi, true);
    TestSysTrayIcon test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_systrayicon.moc"
