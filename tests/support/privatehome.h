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
