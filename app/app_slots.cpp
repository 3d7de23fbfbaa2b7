#include "app.h"

QString App::slotPath() const
{
    return QString();
}
void App::saveSlot() {}
void App::loadSlot() {}
