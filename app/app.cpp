#include "app.h"

#include <QtDebug>

App::App(int& argc, char** argv)
    : CoreApp(argc, argv)
{
    exitAfterMain = false;
}

bool App::readSettings(const QString& programFolder, const QString& dataFolder,
                       const QStringList& arguments)
{
    m_settings = AppSettings();
    m_settings.readFile(programFolder + QLatin1String("settings.ini"));
    m_settings.readFile(dataFolder + QLatin1String("settings.ini"));
    m_settings.readCommandLine(arguments);
    m_settings.derive();
    const int error = m_settings.modifierError();
    if (error != 0)
        return REPORT_ERROR(error);
    return true;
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
