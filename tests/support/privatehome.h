// A private HOME and XDG_RUNTIME_DIR (mode 0700) in a temporary folder removed with the object, so
// that a player, in process or started by a test, neither finds a real running player nor touches
// the real home folder.
#pragma once

#include <QString>
#include <QTemporaryDir>

class PrivateHome
{
public:
    PrivateHome();

    // False when the folders could not be made; errorString() says why.
    bool isValid() const { return m_error.isEmpty(); }
    QString errorString() const { return m_error; }

    // Both end in "/".
    QString home() const;
    QString runtime() const;
    // The temporary folder that holds both (and whatever else the test puts there), ending in "/".
    QString root() const;

    // Sets HOME and XDG_RUNTIME_DIR of this process (before its QApplication exists).
    void applyToThisProcess() const;

private:
    QTemporaryDir m_dir;
    QString m_error;
};

// main() for an in-process test of the application class `AppClass`, whose constructor makes its data
// folder and whose start listens on the player's socket: it does so in a private HOME and runtime
// folder. The test
// object is constructed with the application.
#define VP_PRIVATE_HOME_APP_TEST_MAIN(AppClass, TestObject)                                            \
    int main(int argc, char** argv)                                                                    \
    {                                                                                                  \
        PrivateHome home;                                                                              \
        if (!home.isValid())                                                                           \
            qFatal("%s", qPrintable(home.errorString()));                                              \
        home.applyToThisProcess();                                                                     \
        AppClass app(argc, argv);                                                                      \
        TestObject test(app);                                                                          \
        return QTest::qExec(&test, argc, argv);                                                        \
    }
