#include "app.h"

void App::saveState() {}
void App::saveStateList() {}
void App::loadState() {}
void App::applyStartState() {}
