/*
 * Makes a home folder and a runtime folder inside one QTemporaryDir, with the runtime folder
 * limited to its owner, and reports failure through m_error instead of throwing.
 */
#include "privatehome.h"

#include <QDir>
#include <QFile>

PrivateHome::PrivateHome()
{
    if (!m_dir.isValid()) {
        m_error = QStringLiteral("no temporary folder: ") + m_dir.errorString();
        return;
    }
    // Mode 0700, as the XDG rules require of a runtime folder.
    if (!QDir().mkpath(home()) || !QDir().mkpath(runtime())
        || !QFile::setPermissions(runtime(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner))
        m_error = QStringLiteral("cannot make the private folders in ") + m_dir.path();
}

QString PrivateHome::root() const
{
    return m_dir.path() + QLatin1Char('/');
}

QString PrivateHome::home() const
{
    return root() + QLatin1String("home/");
}

QString PrivateHome::runtime() const
{
    return root() + QLatin1String("run/");
}

void PrivateHome::applyToThisProcess() const
{
    qputenv("HOME", QFile::encodeName(home()));
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime()));
}
