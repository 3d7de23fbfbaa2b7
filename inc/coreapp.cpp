/*
 * Implements the application object. The constructor sets the program's identity, wires the error
 * signal to onGetError, hooks aboutToQuit to _onQuit, queues _run for the first event-loop turn,
 * turns QuitSignals requests into requestQuit(0), and installs the native filter whose messages
 * reach onNativeEvent. _run calls qMain and decides whether its result ends the loop. The default
 * hooks do nothing, and qMain answers 0.
 */
#include "coreapp.h"

#include "platform/quitsignals.h"

#include <QAbstractEventDispatcher>
#include <QLocale>
#include <QTimer>
#include <QTranslator>
#include <QtDebug>

CoreAppNativeEventFilter::CoreAppNativeEventFilter(QObject* parent)
    : QObject(parent)
{
}

bool CoreAppNativeEventFilter::nativeEventFilter(const QByteArray& eventType, void* message,
                                                 long* result)
{
    Q_UNUSED(eventType)
    Q_UNUSED(result)
    bool stop = false;
    // The message is stopped only if a directly connected receiver sets the flag before emit
    // returns; otherwise it passes on.
    emit onEvent(message, stop);
    return stop;
}

CoreApp::CoreApp(int& argc, char** argv)
    : QApplication(argc, argv)
{
    setApplicationName(QStringLiteral("velmorplayer"));
    setApplicationVersion(QStringLiteral(VP_VERSION));
    // Wayland compositors and portals know the player by its desktop entry.
    setDesktopFileName(QStringLiteral(VP_APP_ID));
    setOrganizationName(QStringLiteral("Orvane Studio"));
    setOrganizationDomain(QStringLiteral("orvane.studio"));

    // DirectConnection makes onGetError run inside the REPORT_ERROR call, before reportErrorAt
    // answers false.
    connect(this,
            qOverload<const QObject*, const char*, int, int, const QString&>(&CoreApp::onError),
            this, &CoreApp::onGetError, Qt::DirectConnection);
    connect(this, &QCoreApplication::aboutToQuit, this, &CoreApp::_onQuit);
    // After the derived constructor has finished.
    QTimer::singleShot(0, this, &CoreApp::_run);

    m_quitSignals = new QuitSignals(this);
    connect(m_quitSignals, &QuitSignals::requested, this, [this] { requestQuit(0); });

    // The filter is installed by address, so the destructor removes it before this member is
    // destroyed.
    QAbstractEventDispatcher::instance()->installNativeEventFilter(&m_nativeEventFilter);
    connect(&m_nativeEventFilter, &CoreAppNativeEventFilter::onEvent, this,
            &CoreApp::onNativeEvent, Qt::DirectConnection);
}

CoreApp::~CoreApp()
{
    // The dispatcher may already be gone at this point, so it is checked first.
    if (auto* dispatcher = QAbstractEventDispatcher::instance())
        dispatcher->removeNativeEventFilter(&m_nativeEventFilter);
}

int CoreApp::run()
{
    const int code = exec();
    qDebug() << "exited with code" << code;
    return code;
}

bool CoreApp::loadTranslation(const QString& directory, const QString& name)
{
    if (!m_translator)
        m_translator = new QTranslator(this);
    // Only an installed translator can be removed: after a failed load there is none to remove,
    // and the next load must still be possible.
    if (m_translatorInstalled) {
        if (!removeTranslator(m_translator))
            return REPORT_ERROR(ErrorReleaseTranslation);
        m_translatorInstalled = false;
    }
    // A missing translation answers false without a report and leaves m_translatorInstalled false,
    // so the next call skips the removal.
    if (!m_translator->load(name, directory))
        return false;
    if (!installTranslator(m_translator))
        return REPORT_ERROR(ErrorInstallTranslation);
    m_translatorInstalled = true;
    return true;
}

QString CoreApp::frameworkErrorText(int code)
{
    switch (code) {
    case ErrorReleaseTranslation: return QStringLiteral("Unable to release the old translation");
    case ErrorInstallTranslation: return QStringLiteral("Unable to load a new translation");
    default: return QString();
    }
}

bool CoreApp::loadSystemTranslation()
{
    return loadTranslation(translationsFolder(), QLocale::system().name());
}

QString CoreApp::translationsFolder()
{
    return applicationDirPath() + QStringLiteral("/translations");
}

void CoreApp::requestQuit(int code)
{
    Q_UNUSED(code)
    QCoreApplication::quit();
}

int CoreApp::qMain()
{
    return 0;
}

void CoreApp::onQuit()
{
}

void CoreApp::onGetError(const QObject* realSender, const char* sourceFile, int sourceLine,
                         int errorCode, const QString& detail)
{
    Q_UNUSED(realSender)
    Q_UNUSED(sourceFile)
    Q_UNUSED(sourceLine)
    Q_UNUSED(errorCode)
    Q_UNUSED(detail)
}

void CoreApp::onNativeEvent(void* event, bool& stopPropagation)
{
    Q_UNUSED(event)
    Q_UNUSED(stopPropagation)
}

void CoreApp::_run()
{
    // With exitAfterMain still set, even a qMain result of 0 ends the run with code 0.
    if (exitAfterMain) {
        QCoreApplication::exit(qMain());
        return;
    }
    const int result = qMain();
    // With exitAfterMain cleared, a result of 0 keeps the loop running, unless a quit already set
    // quitting while qMain ran.
    if (result != 0 || quitting)
        QCoreApplication::exit(result);
}

void CoreApp::_onQuit()
{
    // The flag is set before the hook runs, so onQuit overrides and a later _run both see it.
    quitting = true;
    onQuit();
}
