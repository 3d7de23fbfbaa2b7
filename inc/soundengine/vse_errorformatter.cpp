#include "soundengine/vse_errorformatter.h"

namespace {

struct ErrorText {
    VSE_Object::EngineError code;
    const char* text;
    bool joinsDetail;  // the report's detail is worth showing
};

// The codes that engine objects report; 7 and 8, reported by none, stay for the formatter's callers
// as codes that show their detail.
// The spellings are the engine's own and stay as they are: logs are matched on them.
const ErrorText kErrorTexts[] = {
    {VSE_Object::ErrorUnknown, "Unknown error", false},
    {VSE_Object::ErrorInitialization, "Initialization failed", false},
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
    {VSE_Object::ErrorOperationFailed, "Operation failed", false},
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
    if (entry.joinsDetail && !detail.isEmpty())
        text += QLatin1String(": ") + detail;
    return text;
}
