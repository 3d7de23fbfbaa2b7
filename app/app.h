// The player application. For now it only starts and runs until a quit request; the player's
// start-up, commands, hot keys and tray come on top of this.
#pragma once

#include "coreapp.h"

class App : public CoreApp
{
    Q_OBJECT

public:
    App(int& argc, char** argv);

protected:
    int qMain() override;
    void onQuit() override;
};
