// Common base of the sound-engine classes: a Qt object that reports failures with the engine's
// error codes (EngineError below; their texts are vse_errorformatter.h's) through the error signal
// described in errorhandler.h.
#pragma once

#include "errorhandler.h"

#include <QObject>

class VSE_Object : public QObject, public ErrorHandler
{
    Q_OBJECT

public:
    explicit VSE_Object(QObject* parent = nullptr);

    // The engine's codes, one family for every engine object. The numbers are those the logs show.
    enum EngineError : int {
        ErrorUnknown = 1,
        ErrorInitialization = 3,
        ErrorUnknownFileType = 7,
        ErrorNotLocalFile = 8,
        ErrorPathNotFound = 9,
        ErrorResolvePath = 10,
        ErrorExpandPath = 11,
        ErrorNotUrl = 12,
        ErrorPlaylistEmpty = 13,
        ErrorNoValidFiles = 14,
        ErrorOpen = 15,
        ErrorInvalidFormat = 19,
        ErrorLibraryVersion = 20,
        ErrorAlreadyDone = 30,
        ErrorPluginInfo = 31,
        ErrorOutOfRange = 32,
        ErrorCueIndex = 33,
        ErrorCueIndexOutOfRange = 34,
        ErrorCueSource = 35,
        ErrorInvalidUrl = 36,
        ErrorLoadSound = 37,
        ErrorInvalidState = 41,
        ErrorOperationFailed = 42,
        ErrorInvalidRedirect = 43,
        ErrorGetMasterVolume = 50,
        ErrorSetMasterVolume = 51,
        ErrorNoMasterVolume = 52,
        ErrorOpenMixer = 53,
        ErrorAttachMixer = 54,
        ErrorRegisterMixer = 55,
        ErrorLoadMixer = 56,
        ErrorNoMasterElement = 57,
        ErrorMasterVolumeRange = 58,
        ErrorLoadLibrary = 59,
        ErrorOutputLost = 60,
    };
    using ErrorCode = EngineError;

signals:
    void onError(const QObject* realSender, const char* sourceFile, int sourceLine, int errorCode,
                 const QString& detail = QString());
};
