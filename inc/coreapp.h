// The reusable application framework: one QApplication that fixes the program's identity, runs the
// derived class's start routine on the first turn of the event loop, turns the end of the run into a
// hook, quits on Ctrl+C, relays native window-system events and carries the error signal.
//
// Lifecycle: construct → the derived constructor runs (it clears exitAfterMain to keep running after
// its start routine) → run() enters the event loop → the first turn calls qMain() → ... → a quit
// request emits aboutToQuit → onQuit() runs exactly once → run() logs and returns the exit code.
// Everything runs on the GUI thread.
#pragma once

#include "errorhandler.h"

#include <QAbstractNativeEventFilter>
#include <QApplication>

class QTranslator;
class QuitSignals;

// Hands every native window-system message to CoreApp::onNativeEvent, which may stop it.
class CoreAppNativeEventFilter : public QObject, public QAbstractNativeEventFilter
{
    Q_OBJECT

public:
    explicit CoreAppNativeEventFilter(QObject* parent = nullptr);
    bool nativeEventFilter(const QByteArray& eventType, void* message, long* result) override;

signals:
    void onEvent(void* event, bool& stopPropagation);
};

class CoreApp : public QApplication, public ErrorHandler
{
    Q_OBJECT

public:
    CoreApp(int& argc, char** argv);
    ~CoreApp() override;

    // Runs the event loop, logs "exited with code N" and answers N.
    int run();

    // Replaces the installed translation by `name` (as QTranslator::load finds it: "de_DE" tries
    // de_DE.qm, de_DE, de.qm, de) from `directory`. The old one is removed first, so a failed load
    // leaves none installed. Reports ErrorReleaseTranslation when the old one cannot be removed,
    // ErrorInstallTranslation when the new one cannot be installed; a translation that is not found
    // is no error and answers false.
    bool loadTranslation(const QString& directory, const QString& name);
    // The system language's translation from the folder "translations" beside the program.
    bool loadSystemTranslation();
    // That folder; needs an application object (any QCoreApplication).
    static QString translationsFolder();

    // The framework's codes, reported on the application object. They start at 1000, clear of the
    // codes of an application built on the framework: no number in its log means two things.
    enum FrameworkError { ErrorReleaseTranslation = 1001, ErrorInstallTranslation = 1002 };
    using ErrorCode = FrameworkError;
    // The framework's text for `code`; a null string for a code that is not the framework's.
    static QString frameworkErrorText(int code);

public slots:
    // Asks the event loop to end. May be called from any thread; the code is not used.
    virtual void requestQuit(int code);

protected:
    // The program's start routine, called on the first turn of the event loop. With exitAfterMain
    // set its result ends the run; otherwise a non-zero result (or a quit requested meanwhile) does.
    virtual int qMain();
    // Called once when the application is about to quit.
    virtual void onQuit();

protected slots:
    virtual void onGetError(const QObject* realSender, const char* sourceFile, int sourceLine,
                            int errorCode, const QString& detail);
    virtual void onNativeEvent(void* event, bool& stopPropagation);

signals:
    void onError(const QObject* realSender, const char* sourceFile, int sourceLine, int errorCode,
                 const QString& detail = QString());

protected:
    bool exitAfterMain = true;
    bool quitting = false;

private slots:
    void _run();
    void _onQuit();

private:
    CoreAppNativeEventFilter m_nativeEventFilter;
    QuitSignals* m_quitSignals = nullptr;
    QTranslator* m_translator = nullptr;  // created on the first load, reused afterwards
    bool m_translatorInstalled = false;
};
