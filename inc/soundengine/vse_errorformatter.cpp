#include "soundengine/vse_errorformatter.h"

#include <iterator>

namespace {

struct ErrorText {
    const char* text;
    bool joinsData;  // the report's data is a QString worth showing
};

// Index = code. The spellings are the engine's own and stay as they are: logs are matched on them.
const ErrorText kErrorTexts[] = {
    {"Undefined error", false},                                                   // 0
    {"Unknown error", false},                                                     // 1
    {"Default device is not available", false},                                   // 2
    {"Initialization failed", false},                                             // 3
    {"Recording device initialization failed", false},                            // 4
    {"3D effects are either not supported or not enabled", false},                // 5
    {"Stereo mode is not enabled", false},                                        // 6
    {"Unknown file type", true},                                                  // 7
    {"Not a local file", true},                                                   // 8
    {"Path not found", true},                                                     // 9
    {"Cannot resolve path", true},                                                // 10
    {"Cannot expand path", true},                                                 // 11
    {"Not URL", true},                                                            // 12
    {"Playlist is empty", false},                                                 // 13
    {"No valid files found", false},                                              // 14
    {"Fail at open", true},                                                       // 15
    {"Open for write fail", false},                                               // 16
    {"Fail at read", false},                                                      // 17
    {"Write Error", false},                                                       // 18
    {"Invalid Format", true},                                                     // 19
    {"Invalid library version", false},                                           // 20
    {"Process has not been started", false},                                      // 21
    {"Process is either not running or not responding", false},                   // 22
    {"Memory Error", false},                                                      // 23
    {"Accurate intervals were not enabled", false},                               // 24
    {"Cannot bind address and/or port", false},                                   // 25
    {"Cannot create a virtual file for using accurate intervals", false},         // 26
    {"Cannot initialize a virtual file for using accurate intervals", false},     // 27
    {"Cannot start a virtual file for using accurate intervals", false},          // 28
    {"Buffer underflow! Filling the buffer...", false},                           // 29
    {"Already done", false},                                                      // 30
    {"Cannot fetch a plugin info", true},                                         // 31
    {"Out of range", false},                                                      // 32
    {"CUE index error", true},                                                    // 33
    {"CUE index out of range", true},                                             // 34
    {"Cannot find source for CUE sheet", true},                                   // 35
    {"Invalid URL", true},                                                        // 36
    {"Cannot load the sound file", true},                                         // 37
    {"Mixer bridge creation failed", false},                                      // 38
    {"Cannot add a bridge to the mixer", false},                                  // 39
    {"No mixer inputs", false},                                                   // 40
    {"Invalid state", false},                                                     // 41
    {"Operation failed", false},                                                  // 42
    {"Invalid redirect", false},                                                  // 43
    {"Cannot initialize COM interface", false},                                   // 44
    {"Unable to create a new GUID object", false},                                // 45
    {"Unable to get an audio enumerator", false},                                 // 46
    {"Unable to get a default audio endpoint", false},                            // 47
    {"Unable to find any sound channel controller", false},                       // 48
    {"Unable to activate the audio endpoint", false},                             // 49
    {"Unable to retrieve a master volume", false},                                // 50
    {"Unable to set a master volume", false},                                     // 51
    {"Master volume control is not available", false},                            // 52
    {"Cannot open the audio mixer", false},                                       // 53
    {"Unable to attach HCTL to the audio mixer", false},                          // 54
    {"Cannot register the audio mixer", false},                                   // 55
    {"Cannot load the audio mixer", false},                                       // 56
    {"Master volume element not found", false},                                   // 57
    {"Unable to retreive a msater volume range", false},                          // 58
    {"Unable to load a shared library", false},                                   // 59
    {"Sound output failed; reopening it", false},                                 // 60
};

const ErrorText& entryFor(int code)
{
    if (code < 0 || code >= static_cast<int>(std::size(kErrorTexts)))
        return kErrorTexts[0];
    return kErrorTexts[code];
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
