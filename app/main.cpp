#include "app.h"

#include <QLoggingCategory>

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
    // A tray player draws no OpenGL; Qt's GLX integration would map Mesa and LLVM (over 40 MB
    // resident) at start-up all the same. A user's own choice stands.
    if (!qEnvironmentVariableIsSet("QT_XCB_GL_INTEGRATION"))
        qputenv("QT_XCB_GL_INTEGRATION", "none");
    return qMain(argc, argv);
}
