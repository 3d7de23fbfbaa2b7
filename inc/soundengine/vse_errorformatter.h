// Texts of the sound engine's error codes, as the application logs them.
#pragma once

#include "soundengine/vse_object.h"

#include <QString>

class VSE_ErrorFormatter : public VSE_Object
{
    Q_OBJECT

public:
    // The text of a code; "Undefined error" for any code the table does not hold, 0 and negative
    // codes included.
    static QString codeToString(int code);
    // codeToString, followed by ": " and the data string for the codes whose data is a path,
    // file name or address (when `data` is not null; it then points to a QString).
    static QString errorToString(int code, const void* data);
};
