// The player application. For now it only starts and runs until a quit request; the player's
// start-up, commands, hot keys and tray come on top of this.
#pragma once

#include "app_settings.h"
#include "coreapp.h"

class App : public CoreApp
{
    Q_OBJECT

public:
    App(int& argc, char** argv);

    // The player's codes, reported on the application object.
    enum AppError { ErrorModifiersOverlap = 11, ErrorShiftModifier = 12 };

    // Resets the settings to their defaults, then applies programFolder's and dataFolder's
    // "settings.ini" (folders end in "/") and the start-up arguments (without the program name).
    // False after reporting 11 or 12 when the hot-key modifiers do not fit together.
    bool readSettings(const QString& programFolder, const QString& dataFolder,
                      const QStringList& arguments);
    const AppSettings& settings() const { return m_settings; }

protected:
    int qMain() override;
    void onQuit() override;

private:
    AppSettings m_settings;
};
