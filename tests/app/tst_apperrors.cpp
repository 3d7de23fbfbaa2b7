// The player's error lines: the code table, the detail appended for hot keys and paths, the
// engine's texts, the framework's own reports, and a debug log file that cannot be made. In
// process, on an App in a private HOME.
#include "app.h"
#include "privatehome.h"
#include "soundengine/vse_errorformatter.h"

#include <QDir>
#include <QFile>
#include <QtTest>

namespace {

QStringList g_messages;

void collectMessage(QtMsgType, const QMessageLogContext&, const QString& message)
{
    g_messages << message;
}

const QString kTimeStamp = QStringLiteral("^\\[\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d\\] ");

} // namespace

class TestAppErrors : public QObject
{
    Q_OBJECT

public:
    explicit TestAppErrors(App& app) : m_app(app) {}

private slots:
    // QTest installs its own handler in qExec; ours goes over it for the run of the slots.
    void initTestCase() { m_previousHandler = qInstallMessageHandler(collectMessage); }
    void cleanupTestCase() { qInstallMessageHandler(m_previousHandler); }
    void init() { g_messages.clear(); }
    void errorLine_data();
    void errorLine();
    void engineErrorLine();
    void translationThatCannotBeInstalled();
    void logFileThatCannotBeMade();

private:
    App& m_app;
    QtMessageHandler m_previousHandler = nullptr;
};

void TestAppErrors::errorLine_data()
{
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("data"); // "record", a path, or empty for none
    QTest::addColumn<QString>("expected");

    QTest::newRow("server release") << 2 << QString() << "Error while releasing the local server";
    // Keypad 3 alone: the Windows codes the settings' documentation speaks of, then the X key's name.
    QTest::newRow("hot key with record") << 6 << "record" << "Cannot register hot key: id=3, key=99, mod=0 (KP_3)";
    QTest::newRow("hot key release with record")
        << 7 << "record" << "Failed to unregister hot key: id=3, key=99, mod=0 (KP_3)";
    QTest::newRow("media key with modifiers") << 6 << "media record"
                                              << "Cannot register hot key: id=17, key=177, mod=3 (Ctrl+Alt+XF86AudioPrev)";
    // A report of 6 without its record still gets the hot-key text.
    QTest::newRow("6 without data") << 6 << QString() << "Cannot register hot key";
    QTest::newRow("icon path") << 8 << "/opt/vp/icon.ico" << "Application icon file not found: /opt/vp/icon.ico";
    QTest::newRow("folder path") << 9 << "/home/u/.velmorplayer/" << "Failed to make a directory: /home/u/.velmorplayer/";
    QTest::newRow("log path") << 10 << "/l/a.log" << "Failed to open the file for writing: /l/a.log";
    QTest::newRow("path with percent signs kept") << 9 << "/m/100%1 %2" << "Failed to make a directory: /m/100%1 %2";
    QTest::newRow("9 without data") << 9 << QString() << "Failed to make a directory";
    QTest::newRow("overlap") << 11 << QString() << "Key modifiers overlap";
    QTest::newRow("shift") << 12 << QString() << "SHIFT modifier is not supported";
    QTest::newRow("0") << 0 << QString() << "Undefined error";
    QTest::newRow("1") << 1 << QString() << "Unknown error";
    QTest::newRow("no tray host") << 13 << QString()
                                  << "No tray host (no XEmbed system tray, no StatusNotifierItem watcher with a host): "
                                     "the tray icon cannot be shown";
    QTest::newRow("unknown code") << 14 << QString() << "Undefined error";
    QTest::newRow("negative code") << -4 << QString() << "Undefined error";
    QTest::newRow("data of a code without data is ignored") << 3 << "/x" << "Cannot create a local server";
}

void TestAppErrors::errorLine()
{
    QFETCH(int, code);
    QFETCH(QString, data);
    QFETCH(QString, expected);

    HotKeyRecord record;
    record.id = 3;
    record.key = Qt::Key_3;
    record.modifiers = Qt::KeypadModifier;
    HotKeyRecord mediaRecord;
    mediaRecord.id = 17;
    mediaRecord.key = Qt::Key_MediaPrevious;
    mediaRecord.modifiers = Qt::ControlModifier | Qt::AltModifier;
    QString detail = data;
    if (data == QLatin1String("record"))
        detail = hotKeyDetail(record);
    else if (data == QLatin1String("media record"))
        detail = hotKeyDetail(mediaRecord);
    emit m_app.onError(&m_app, "app/somewhere.cpp", 42, code, detail);

    QCOMPARE(g_messages.size(), 1);
    const QRegularExpression line(kTimeStamp + QRegularExpression::escape(
                                      QStringLiteral("[App:%1] ").arg(code) + expected
                                      + QStringLiteral(" [app/somewhere.cpp:42]"))
                                  + QLatin1Char('$'));
    QVERIFY2(line.match(g_messages.first()).hasMatch(), qPrintable(g_messages.first()));
}

void TestAppErrors::engineErrorLine()
{
    VSE_ErrorFormatter engineObject;
    const QString path = QStringLiteral("/music/a.mp3"); // code 9, "Path not found", carries a path
    m_app.onGetVSEError(&engineObject, "inc/soundengine/x.cpp", 7, 9, path);
    QCOMPARE(g_messages.size(), 1);
    const QString expected = QStringLiteral("[VSE_ErrorFormatter:9] ")
                             + VSE_ErrorFormatter::errorToString(9, path)
                             + QStringLiteral(" [inc/soundengine/x.cpp:7]");
    QVERIFY2(g_messages.first().endsWith(QStringLiteral("] ") + expected), qPrintable(g_messages.first()));
    QVERIFY(expected.contains(path));
}

void TestAppErrors::translationThatCannotBeInstalled()
{
    // A .qm file of the format's header alone loads as a translation without messages, and Qt
    // refuses to install an empty translator: the framework reports the failed install.
    QTemporaryDir dir;
    QFile qm(dir.filePath(QStringLiteral("empty.qm")));
    QVERIFY(qm.open(QIODevice::WriteOnly));
    qm.write(QByteArray::fromHex("3cb86418caef9c95cd211cbf60a1bddd"));
    qm.close();

    QVERIFY(!m_app.loadTranslation(dir.path(), QStringLiteral("empty")));

    QCOMPARE(g_messages.size(), 1);
    const QRegularExpression line(
        kTimeStamp
        + QRegularExpression::escape(
            QStringLiteral("[App:%1] Unable to load a new translation [inc/coreapp.cpp:")
                .arg(CoreApp::ErrorInstallTranslation))
        + QStringLiteral("\\d+\\]$"));
    QVERIFY2(line.match(g_messages.first()).hasMatch(), qPrintable(g_messages.first()));
}

void TestAppErrors::logFileThatCannotBeMade()
{
    // A file where the logs folder should be: the folder cannot be made, the file cannot be opened.
    const QString logs = m_app.dataFolder() + QStringLiteral("logs");
    QFile blocker(logs);
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    QVERIFY(m_app.readSettings(m_app.programFolder(), m_app.dataFolder(), {QStringLiteral("--log=1")}));

    m_app.logLine(QStringLiteral("first"));
    m_app.logLine(QStringLiteral("second"));

    // Both failures are reported once, through the same writer, and every line still reaches the
    // debug stream.
    QCOMPARE(g_messages.size(), 4);
    QVERIFY2(g_messages.at(0).contains(QStringLiteral("[App:9] Failed to make a directory: ") + logs + "/"),
             qPrintable(g_messages.join('\n')));
    QVERIFY2(g_messages.at(1).contains(QStringLiteral("[App:10] Failed to open the file for writing: ") + logs + "/"),
             qPrintable(g_messages.join('\n')));
    QVERIFY(g_messages.at(2).endsWith(QStringLiteral("] first")));
    QVERIFY(g_messages.at(3).endsWith(QStringLiteral("] second")));
    QVERIFY(QFileInfo(logs).isFile());
}

VP_PRIVATE_HOME_APP_TEST_MAIN(App, TestAppErrors)

#include "tst_apperrors.moc"
