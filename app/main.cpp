#include "app.h"
#include "app_cli.h"

#include <QCoreApplication>
#include <QLocale>
#include <QLoggingCategory>
#include <QTranslator>
#include <QtDebug>

#include <cstdio>

namespace {

// "--help" and "--version" answer on the terminal without a display, a player or a data folder:
// a plain QCoreApplication is enough to find the translation. -1 when the line asks for neither.
int answerHelpOrVersion(int argc, char** argv)
{
    QStringList arguments;
    for (int i = 1; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    const CommandRequest request = CommandRequest::read(arguments, 0);
    if (!request.help && !request.version)
        return -1;
    QCoreApplication core(argc, argv);
    QTranslator translator;
    if (translator.load(QLocale::system().name(), CoreApp::translationsFolder()))
        QCoreApplication::installTranslator(&translator);
    const QString text = request.help ? usageText() : programVersionText() + QLatin1Char('\n');
    std::fputs(text.toLocal8Bit().constData(), stdout);
    return std::fflush(stdout) == 0 ? 0 : 1;
}

} // namespace

// The program's entry: everything else happens in App's event loop.
int qMain(int argc, char** argv)
{
    // Debug lines (plugins, devices, what each key did) are for the debug log: held back until the
    // settings ask for them (log=1, App::qMain). A user's QT_LOGGING_RULES still wins.
    QLoggingCategory::setFilterRules(QStringLiteral("default.debug=false"));
    App app(argc, argv);
    return app.run();
}

int main(int argc, char** argv)
{
    const int answered = answerHelpOrVersion(argc, argv);
    if (answered >= 0)
        return answered;
    // A tray player draws no OpenGL; Qt's GLX integration would map Mesa and LLVM (over 40 MB
    // resident) at start-up all the same. A user's own choice stands.
    if (!qEnvironmentVariableIsSet("QT_XCB_GL_INTEGRATION"))
        qputenv("QT_XCB_GL_INTEGRATION", "none");
    return qMain(argc, argv);
}
