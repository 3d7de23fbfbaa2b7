#include "app.h"

#include <QtDebug>

App::App(int& argc, char** argv)
    : CoreApp(argc, argv)
{
    exitAfterMain = false;
}

int App::qMain()
{
    qDebug() << "running; Ctrl+C quits";
    return 0;
}

void App::onQuit()
{
    qDebug() << "quitting";
}
