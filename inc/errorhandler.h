// Failure reporting shared by the application object and the sound-engine objects.
//
// Nothing in this program throws. A class that can fail inherits ErrorHandler as its second base
// (after its Qt base), names its codes in an enum that it makes its ErrorCode type, and declares
// the error signal
//     void onError(const QObject* realSender, const char* sourceFile, int sourceLine,
//                  int errorCode, const QString& detail = QString());
// A failure is reported with REPORT_ERROR(code) or REPORT_ERROR(code, detail): the code becomes the
// object's last error, then the signal is emitted with the object itself as real sender (relays
// re-emit the signal, so receivers never rely on sender()) and the report site as the compiler gives
// it. A report takes only a code of the reporter's own enum; the signal carries it as the number
// the logs show.
//
// `detail` is the text the report site makes about the failure: a path, an address, a hot key as
// "id=…, key=…, mod=…"; none (a null string) when there is nothing to say. A sound engine's failed
// open follows its path or address with ": " and the cause where one is known ("…/a.mp3: File not
// found"), its failed device init gives what was tried. Receivers show it
// after the code's text as ": " + detail, for the codes whose table says they show it and when it
// is not empty.
//
// Codes are per class family, each with its own enum and text table: the sound engine's
// (VSE_Object::EngineError, vse_errorformatter.cpp), the framework's (CoreApp::FrameworkError,
// from 1000 on) and the player's (App::AppError), which share the application object's signal.
#pragma once

#include <QObject>
#include <QString>

class ErrorHandler
{
public:
    // Code of the latest reported failure; -1 until the first. A later success does not reset it.
    int lastError() const { return m_lastError; }
    void setLastError(int code) { m_lastError = code; }

private:
    int m_lastError = -1;
};

// Stores the code on `reporter` and emits its onError. Answers false, so that a failing operation
// can end with `return REPORT_ERROR(...)` where it answers bool.
template <class Reporter>
bool reportErrorAt(Reporter* reporter, const char* sourceFile, int sourceLine,
                   typename Reporter::ErrorCode errorCode, const QString& detail = QString())
{
    const int code = static_cast<int>(errorCode);
    reporter->setLastError(code);
    Q_EMIT reporter->onError(reporter, sourceFile, sourceLine, code, detail);
    return false;
}

// The source file as the tree names it ("inc/coreapp.cpp"). The build maps the tree's absolute
// prefix away; a compiler cache that rewrites paths hands the compiler "../../inc/coreapp.cpp"
// instead, whose leading "../" and "./" are skipped here.
constexpr const char* sourceFileInTree(const char* file)
{
    while (file[0] == '.' && (file[1] == '/' || (file[1] == '.' && file[2] == '/')))
        file += file[1] == '/' ? 2 : 3;
    return file;
}

// REPORT_ERROR(code) or REPORT_ERROR(code, detail), inside a member function of the reporting
// class.
#define REPORT_ERROR(...) reportErrorAt(this, sourceFileInTree(__FILE__), __LINE__, __VA_ARGS__)
