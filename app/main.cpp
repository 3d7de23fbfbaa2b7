#include "app.h"
#include "app_cli.h"

#include "platform/instancechannel.h"

#include <QCoreApplication>
#include <QLocale>
#include <QLoggingCategory>
#include <QTranslator>
#include <QtDebug>

#include <cstdio>
#include <memory>

namespace {

// What the start decided before any GUI object exists: the exit code of a start that is done
// (-1 while it is not), else what the player is to go on with.
struct EarlyStart {
    int exitCode = -1;
    App::HandOver handOver;
};

// "--help", "--version" and a start that only forwards its line answer on any terminal (ssh, a tty,
// cron): a QCoreApplication is enough for the socket and the translation, and no window system is
// asked for. Only a start that becomes the player goes on to the QApplication.
EarlyStart startWithoutDisplay(int argc, char** argv)
{
    EarlyStart start;
    int coreArgc = argc;
    QCoreApplication core(coreArgc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("velmorplayer"));
    const QStringList arguments = QCoreApplication::arguments().mid(1);
    QTranslator translator;
    if (translator.load(QLocale::system().name(), CoreApp::translationsFolder()))
        QCoreApplication::installTranslator(&translator);

    // Connecting a listening service is a run of its own: it talks to the service, not the player.
    for (const QString& argument : arguments) {
        if (argument.startsWith(QLatin1String("--login="))) {
            start.exitCode = App::runLogin(arguments);
            return start;
        }
    }
    const CommandRequest request = CommandRequest::read(arguments, 0);
    if (request.help || request.version) {
        const QString text = request.help ? usageText() : programVersionText() + QLatin1Char('\n');
        std::fputs(text.toLocal8Bit().constData(), stdout);
        start.exitCode = std::fflush(stdout) == 0 ? 0 : 1;
        return start;
    }
    QStringList answer;
    if (App::handOverToRunningPlayer(arguments, &start.handOver, &answer)) {
        App::tellTerminal(answer);
        start.exitCode = commandLineAnswerCode(answer);
    }
    return start;
}

// Qt's window-system platforms end the program when they find no display. Without one the player
// runs on the offscreen platform: no tray icon and no hot keys, but the socket, MPRIS, sound and
// saving work. A platform of the user's that needs no display stands.
void chooseHeadlessPlatform()
{
    if (!qEnvironmentVariableIsEmpty("DISPLAY") || !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
        return;
    const QByteArray platform = qgetenv("QT_QPA_PLATFORM");
    if (platform.isEmpty() || platform.startsWith("xcb") || platform.startsWith("wayland"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
}

} // namespace

// The program's entry: everything else happens in App's event loop.
int qMain(int argc, char** argv, App::HandOver handOver)
{
    // Debug lines (plugins, devices, what each key did) are for the debug log: held back until the
    // settings ask for them (log=1, App::qMain). A user's QT_LOGGING_RULES still wins.
    QLoggingCategory::setFilterRules(QStringLiteral("default.debug=false"));
    App app(argc, argv, std::move(handOver));
    return app.run();
}

int main(int argc, char** argv)
{
    QLoggingCategory::setFilterRules(QStringLiteral("default.debug=false"));
    EarlyStart start = startWithoutDisplay(argc, argv);
    if (start.exitCode >= 0)
        return start.exitCode;
    chooseHeadlessPlatform();
    // A tray player draws no OpenGL; Qt's GLX integration would map Mesa and LLVM (over 40 MB
    // resident) at start-up all the same. A user's own choice stands.
    if (!qEnvironmentVariableIsSet("QT_XCB_GL_INTEGRATION"))
        qputenv("QT_XCB_GL_INTEGRATION", "none");
    return qMain(argc, argv, std::move(start.handOver));
}
