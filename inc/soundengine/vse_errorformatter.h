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
    // codeToString, followed by ": " and the detail for the codes whose detail is a path, file name
    // or address, when the detail is not empty. The other codes ignore it.
    static QString errorToString(int code, const QString& detail);
};
