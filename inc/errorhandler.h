// Failure reporting shared by the application object and the sound-engine objects.
//
// Nothing in this program throws. A class that can fail inherits ErrorHandler as its second base
// (after its Qt base) and declares the error signal
//     void onError(const QObject* realSender, const char* sourceFile, int sourceLine,
//                  int errorCode, const void* data = nullptr);
// A failure is reported with REPORT_ERROR(code) or REPORT_ERROR(code, &dataObject): the code becomes
// the object's last error, then the signal is emitted with the object itself as real sender (relays
// re-emit the signal, so receivers never rely on sender()) and the report site as the compiler gives
// it. `data` points to the reporter's local or member object and is valid only while the signal is
// delivered; receivers are connected directly and copy what they need. Error codes are per class
// family, each an enum that the reporting class names as its ErrorCode; a report takes only a code
// of the reporter's own family.
#pragma once

#include <QObject>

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
                   typename Reporter::ErrorCode errorCode, const void* data = nullptr)
{
    const int code = static_cast<int>(errorCode);
    reporter->setLastError(code);
    Q_EMIT reporter->onError(reporter, sourceFile, sourceLine, code, data);
    return false;
}

// REPORT_ERROR(code) or REPORT_ERROR(code, data), inside a member function of the reporting class.
#define REPORT_ERROR(...) reportErrorAt(this, __FILE__, __LINE__, __VA_ARGS__)
