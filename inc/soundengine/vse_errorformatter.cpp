#include "soundengine/vse_errorformatter.h"

namespace {

struct ErrorText {
    int code;
    const char* text;
    bool joinsData;  // the report's data is a QString worth showing
};

// The codes that engine objects report; 7 and 8, reported by none, stay for the formatter's callers
// as codes that show their data.
// The spellings are the engine's own and stay as they are: logs are matched on them.
const ErrorText kErrorTexts[] = {
    {1, "Unknown error", false},
    {3, "Initialization failed", false},
    {7, "Unknown file type", true},
    {8, "Not a local file", true},
    {9, "Path not found", true},
    {10, "Cannot resolve path", true},
    {11, "Cannot expand path", true},
    {12, "Not URL", true},
    {13, "Playlist is empty", false},
    {14, "No valid files found", false},
    {15, "Fail at open", true},
    {19, "Invalid Format", true},
    {20, "Invalid library version", false},
    {30, "Already done", false},
    {31, "Cannot fetch a plugin info", true},
    {32, "Out of range", false},
    {33, "CUE index error", true},
    {34, "CUE index out of range", true},
    {35, "Cannot find source for CUE sheet", true},
    {36, "Invalid URL", true},
    {37, "Cannot load the sound file", true},
    {41, "Invalid state", false},
    {42, "Operation failed", false},
    {43, "Invalid redirect", false},
    {50, "Unable to retrieve a master volume", false},
    {51, "Unable to set a master volume", false},
    {52, "Master volume control is not available", false},
    {53, "Cannot open the audio mixer", false},
    {54, "Unable to attach HCTL to the audio mixer", false},
    {55, "Cannot register the audio mixer", false},
    {56, "Cannot load the audio mixer", false},
    {57, "Master volume element not found", false},
    {58, "Unable to retreive a msater volume range", false},
    {59, "Unable to load a shared library", false},
    {60, "Sound output failed; reopening it", false},
};

// Any code the table does not hold, 0 and negative ones included.
const ErrorText kUndefined = {0, "Undefined error", false};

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

QString VSE_ErrorFormatter::errorToString(int code, const void* data)
{
    const ErrorText& entry = entryFor(code);
    QString text = QString::fromLatin1(entry.text);
    if (entry.joinsData && data)
        text += QLatin1String(": ") + *static_cast<const QString*>(data);
    return text;
}
