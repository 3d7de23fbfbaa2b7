/*
 * Forwards the parent to QObject, which places the object in Qt's ownership tree.
 */
#include "soundengine/vse_object.h"

VSE_Object::VSE_Object(QObject* parent)
    : QObject(parent)
{
}
