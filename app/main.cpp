#include "app.h"

#include <QtDebug>

// The program's entry: everything else happens in App's event loop.
int qMain(int argc, char** argv)
{
    qDebug().noquote() << "Velmor Player" << VP_VERSION;
    App app(argc, argv);
    return app.run();
}

int main(int argc, char** argv)
{
    return qMain(argc, argv);
}
