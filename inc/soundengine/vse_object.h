// Common base of the sound-engine classes: a Qt object that reports failures with the engine's
// error codes (see vse_errorformatter.h) through the error signal described in errorhandler.h.
#pragma once

#include "errorhandler.h"

#include <QObject>

class VSE_Object : public QObject, public ErrorHandler
{
    Q_OBJECT

public:
    explicit VSE_Object(QObject* parent = nullptr);

signals:
    void onError(const QObject* realSender, const char* sourceFile, int sourceLine, int errorCode,
                 const void* data = nullptr);
};
