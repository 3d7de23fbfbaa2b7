#include "app.h"

void App::cmdPlay() {}
void App::cmdStop() {}
void App::cmdTogglePlay() {}
void App::cmdTogglePause() {}
void App::cmdNext() {}
void App::cmdPrev() {}
void App::cmdFolderForward() {}
void App::cmdFolderBack() {}
void App::cmdVolumeUp() {}
void App::cmdVolumeDown() {}
void App::cmdMasterVolumeUp() {}
void App::cmdMasterVolumeDown() {}

void App::parseSockCommandLine(const QStringList& arguments)
{
    Q_UNUSED(arguments)
}
