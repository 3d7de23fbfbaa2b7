#include "app.h"
#include "instancechannel.h"

bool App::shiftOntoServer()
{
    return false;
}

bool App::createLocalServer()
{
    return true;
}

void App::onChannelMessage(const QStringList& arguments)
{
    parseSockCommandLine(arguments);
}
