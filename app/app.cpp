#include "app.h"

#include "iodevices.h"
#include "platform/hotkeys.h"
#include "soundengine/vse_engine.h"
#include "soundengine/vse_sound.h"

#include <QtDebug>

namespace {
App* g_app = nullptr;
}

App::App(int& argc, char** argv)
    : CoreApp(argc, argv)
{
    exitAfterMain = false;
    g_app = this;
}

App::~App()
{
    if (g_app == this)
        g_app = nullptr;
}

App* App::instance()
{
    return g_app;
}

QString App::errorText(int code)
{
    Q_UNUSED(code)
    return QStringLiteral("Undefined error");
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

bool App::createSoundObject()
{
    return false;
}

void App::destroySoundObjects()
{
}

void App::onQuit()
{
    qDebug() << "quitting";
}

void App::onGetError(const QObject* realSender, const char* sourceFile, int sourceLine,
                     int errorCode, const void* data)
{
    Q_UNUSED(data)
    errorLine(realSender, sourceFile, sourceLine, errorCode, errorText(errorCode));
}

void App::onGetVSEError(const QObject* realSender, const char* sourceFile, int sourceLine,
                        int errorCode, const void* data)
{
    Q_UNUSED(data)
    errorLine(realSender, sourceFile, sourceLine, errorCode, QString());
}

void App::errorLine(const QObject* realSender, const char* sourceFile, int sourceLine,
                    int errorCode, const QString& text)
{
    logLine(QStringLiteral("[%1:%2] %3 [%4:%5]")
                .arg(QLatin1String(realSender->metaObject()->className()))
                .arg(errorCode)
                .arg(text, QLatin1String(sourceFile))
                .arg(sourceLine));
}
