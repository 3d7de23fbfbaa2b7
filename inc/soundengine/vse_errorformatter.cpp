/*
 * Turns the engine's error codes into the fixed English texts that the log shows, and turns the
 * library's last failure into a cause that the user can act on. codeToString and errorToString
 * both look a code up through entryFor, which falls back to an "Undefined error" entry for any
 * code the table does not hold. fromLibrary sorts a library code, plus the optional extended
 * cause, into file, station or system causes. causeText and userText then render such a failure,
 * in English or translated, with its reason and object filled in.
 */
#include "soundengine/vse_errorformatter.h"

#include "soundengine/vse_bass.h"

#include <QCoreApplication>

#include <cerrno>
#include <cstring>

namespace {

struct ErrorText {
    VSE_Object::EngineError code;
    const char* text;
    // When false, errorToString drops any detail it is given.
    bool joinsDetail;  // the report's detail is worth showing
};

// The codes that engine objects report; 7 and 8, reported by none, stay for the formatter's callers
// as codes that show their detail. 3 and 42 show theirs where a report gives one: the device tried,
// the address and why it failed.
// The spellings are the engine's own and stay as they are: logs are matched on them.
const ErrorText kErrorTexts[] = {
    {VSE_Object::ErrorUnknown, "Unknown error", false},
    {VSE_Object::ErrorInitialization, "Initialization failed", true},
    {VSE_Object::ErrorUnknownFileType, "Unknown file type", true},
    {VSE_Object::ErrorNotLocalFile, "Not a local file", true},
    {VSE_Object::ErrorPathNotFound, "Path not found", true},
    {VSE_Object::ErrorResolvePath, "Cannot resolve path", true},
    {VSE_Object::ErrorExpandPath, "Cannot expand path", true},
    {VSE_Object::ErrorNotUrl, "Not URL", true},
    {VSE_Object::ErrorPlaylistEmpty, "Playlist is empty", false},
    {VSE_Object::ErrorNoValidFiles, "No valid files found", false},
    {VSE_Object::ErrorOpen, "Fail at open", true},
    {VSE_Object::ErrorInvalidFormat, "Invalid Format", true},
    {VSE_Object::ErrorLibraryVersion, "Invalid library version", false},
    {VSE_Object::ErrorAlreadyDone, "Already done", false},
    {VSE_Object::ErrorPluginInfo, "Cannot fetch a plugin info", true},
    {VSE_Object::ErrorOutOfRange, "Out of range", false},
    {VSE_Object::ErrorCueIndex, "CUE index error", true},
    {VSE_Object::ErrorCueIndexOutOfRange, "CUE index out of range", true},
    {VSE_Object::ErrorCueSource, "Cannot find source for CUE sheet", true},
    {VSE_Object::ErrorInvalidUrl, "Invalid URL", true},
    {VSE_Object::ErrorLoadSound, "Cannot load the sound file", true},
    {VSE_Object::ErrorInvalidState, "Invalid state", false},
    {VSE_Object::ErrorOperationFailed, "Operation failed", true},
    {VSE_Object::ErrorInvalidRedirect, "Invalid redirect", false},
    {VSE_Object::ErrorGetMasterVolume, "Unable to retrieve a master volume", false},
    {VSE_Object::ErrorSetMasterVolume, "Unable to set a master volume", false},
    {VSE_Object::ErrorNoMasterVolume, "Master volume control is not available", false},
    {VSE_Object::ErrorOpenMixer, "Cannot open the audio mixer", false},
    {VSE_Object::ErrorAttachMixer, "Unable to attach HCTL to the audio mixer", false},
    {VSE_Object::ErrorRegisterMixer, "Cannot register the audio mixer", false},
    {VSE_Object::ErrorLoadMixer, "Cannot load the audio mixer", false},
    {VSE_Object::ErrorNoMasterElement, "Master volume element not found", false},
    {VSE_Object::ErrorMasterVolumeRange, "Unable to retreive a msater volume range", false},
    {VSE_Object::ErrorLoadLibrary, "Unable to load a shared library", false},
    {VSE_Object::ErrorOutputLost, "Sound output failed; reopening it", false},
};

// Any code the table does not hold, 0 and negative ones included.
const ErrorText kUndefined = {VSE_Object::EngineError(0), "Undefined error", false};

// A linear scan returning the first entry whose code matches; the table holds each code once.
const ErrorText& entryFor(int code)
{
    for (const ErrorText& entry : kErrorTexts) {
        if (entry.code == code)
            return entry;
    }
    return kUndefined;
}

} // namespace

QString VSE_ErrorFormatter::codeToString(int code)
{
    return QString::fromLatin1(entryFor(code).text);
}

QString VSE_ErrorFormatter::errorToString(int code, const QString& detail)
{
    const ErrorText& entry = entryFor(code);
    QString text = QString::fromLatin1(entry.text);
    // errorToString(9, "/a/b.mp3") gives "Path not found: /a/b.mp3", while errorToString(13, "x")
    // gives just "Playlist is empty".
    if (entry.joinsDetail && !detail.isEmpty())
        text += QLatin1String(": ") + detail;
    return text;
}

namespace {

// The causes' texts, English as the log has them; the user reads them through the translation.
struct CauseText {
    VSE_Failure::Cause cause;
    // May hold "%1", which causeText fills with the failure's reason.
    const char* text; // "%1" is the failure's reason
};
const CauseText kCauseTexts[] = {
    {VSE_Failure::FileNotFound, QT_TRANSLATE_NOOP("VSE_ErrorFormatter", "File not found")},
    {VSE_Failure::PermissionDenied, QT_TRANSLATE_NOOP("VSE_ErrorFormatter", "Permission denied")},
    {VSE_Failure::NotAudio, QT_TRANSLATE_NOOP("VSE_ErrorFormatter", "Not a supported audio format")},
    {VSE_Failure::Damaged, QT_TRANSLATE_NOOP("VSE_ErrorFormatter", "Damaged file")},
    {VSE_Failure::StationTimeout, QT_TRANSLATE_NOOP("VSE_ErrorFormatter", "Station not reachable (time-out)")},
    {VSE_Failure::StationRefused,
     QT_TRANSLATE_NOOP("VSE_ErrorFormatter", "Station not reachable (connection refused)")},
    {VSE_Failure::StationUnreachable, QT_TRANSLATE_NOOP("VSE_ErrorFormatter", "Station not reachable (%1)")},
    {VSE_Failure::NoSoundDevice, QT_TRANSLATE_NOOP("VSE_ErrorFormatter", "No sound device: %1")},
    {VSE_Failure::System, QT_TRANSLATE_NOOP("VSE_ErrorFormatter", "Cannot read the file (%1)")},
};

} // namespace

VSE_Failure VSE_Failure::fromLibrary(int code, const VSE_BassApi::VpErrorCause* cause, const QString& object,
                                     bool station)
{
    VSE_Failure failure;
    failure.object = object;
    // The system error is read only when the library names a system cause; otherwise it stays 0,
    // so the errno tests below cannot match.
    const int sysError = cause && cause->cause == VSE_BassApi::VP_CAUSE_SYSTEM ? cause->sysError : 0;
    const QString text = cause ? QString::fromUtf8(cause->text) : QString();
    // A file or a station's answer that is no audio, or damaged audio.
    if (code == int(VSE_BassApi::ERROR_FILEFORM)) {
        // A decoder failure returns here whether or not it was a station. A cause other than
        // damaged or unknown leaves the failure at None, with no reason.
        if (cause && cause->cause == VSE_BassApi::VP_CAUSE_DAMAGED)
            failure.cause = Damaged;
        else if (cause && cause->cause == VSE_BassApi::VP_CAUSE_UNKNOWN)
            failure.cause = NotAudio;
        return failure;
    }
    if (station) {
        // The timeout checks come first, so a timed-out system error is never reported as
        // unreachable. A station failure with neither a system error nor library text stays None.
        if (code == int(VSE_BassApi::ERROR_TIMEOUT) || sysError == ETIMEDOUT)
            failure.cause = StationTimeout;
        else if (sysError == ECONNREFUSED)
            failure.cause = StationRefused;
        else if (sysError != 0 || !text.isEmpty())
            failure.cause = StationUnreachable;
        // For stations, the system's message wins over the library's own text; for example,
        // ECONNREFUSED yields StationRefused with the strerror text as its reason.
        failure.reason = sysError != 0 ? QString::fromLocal8Bit(std::strerror(sysError)) : text;
        return failure;
    }
    // For files, the library's text is not used, and a failure with no system error stays None.
    if (sysError == ENOENT || sysError == ENOTDIR)
        failure.cause = FileNotFound;
    else if (sysError == EACCES || sysError == EPERM)
        failure.cause = PermissionDenied;
    else if (sysError != 0)
        failure.cause = System;
    failure.reason = sysError != 0 ? QString::fromLocal8Bit(std::strerror(sysError)) : QString();
    return failure;
}

QString VSE_ErrorFormatter::causeText(const VSE_Failure& failure, bool translated)
{
    for (const CauseText& entry : kCauseTexts) {
        if (entry.cause != failure.cause)
            continue;
        // The context must match the one given to QT_TRANSLATE_NOOP, or the lookup finds no
        // translation and returns the English text.
        QString text = translated ? QCoreApplication::translate("VSE_ErrorFormatter", entry.text)
                                  : QString::fromLatin1(entry.text);
        // Replaced, not arg()-ed: a reason may itself contain "%1".
        return text.replace(QLatin1String("%1"), failure.reason);
    }
    // Reached for None and for any cause that the table lacks, which userText then passes on as
    // empty.
    return QString();
}

QString VSE_ErrorFormatter::userText(const VSE_Failure& failure)
{
    const QString cause = causeText(failure, true);
    // With no object (the sound device's case), the user sees the cause alone.
    if (failure.object.isEmpty() || cause.isEmpty())
        return cause;
    // A file by its name: whole paths do not fit a balloon; an address as it is.
    const bool address = failure.object.contains(QLatin1String("://"));
    // "/home/u/song.mp3" becomes "song.mp3: File not found". A path ending in "/" has an empty
    // last section, so the whole object is shown instead.
    const QString name = address ? failure.object : failure.object.section(QLatin1Char('/'), -1);
    return (name.isEmpty() ? failure.object : name) + QStringLiteral(": ") + cause;
}
