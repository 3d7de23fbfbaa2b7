// Texts of the sound engine's error codes, as the application logs them, and the causes of the
// failures that the user can act on, in English for the log and in the user's language.
#pragma once

#include "soundengine/vse_object.h"

#include <QString>

namespace VSE_BassApi {
struct VpErrorCause;
}

// Why a file, a station or the sound device did not open.
struct VSE_Failure {
    enum Cause {
        None,
        FileNotFound,
        PermissionDenied,
        NotAudio,           // no decoder recognised the content
        Damaged,            // it looks like audio that no decoder could read
        StationTimeout,
        StationRefused,
        StationUnreachable, // `reason` says why (an HTTP status, the network layer's text)
        NoSoundDevice,      // `reason` names what was tried and why it failed
        System,             // another system error; `reason` is the system's text
    };
    Cause cause = None;
    QString object; // the file's path or the station's address; empty for the sound device
    QString reason;

    bool isNull() const { return cause == None; }
    // What the library's last failure on this thread says: its code (BASS_ErrorGetCode) and the
    // cause its extension gave (null when the library has none). None when neither tells more
    // than "cannot load".
    static VSE_Failure fromLibrary(int code, const VSE_BassApi::VpErrorCause* cause, const QString& object,
                                   bool station);
};

class VSE_ErrorFormatter : public VSE_Object
{
    Q_OBJECT

public:
    // The text of a code; "Undefined error" for any code the table does not hold, 0 and negative
    // codes included.
    static QString codeToString(int code);
    // codeToString, followed by ": " and the detail for the codes whose detail is a path, file name
    // or address, when the detail is not empty. The other codes ignore it.
    static QString errorToString(int code, const QString& detail);

    // The cause alone ("File not found", "No sound device: ..."), in English for the log, or
    // translated for the user; empty for None.
    static QString causeText(const VSE_Failure& failure, bool translated);
    // What the user is told: the object's name and the cause ("song.mp3: File not found"), or the
    // cause alone when there is no object.
    static QString userText(const VSE_Failure& failure);
};
