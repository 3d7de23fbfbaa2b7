#include "app.h"

#include "iodevices.h"

#include <QDateTime>
#include <QtDebug>

void App::logLine(const QString& text)
{
    QString line = QLatin1Char('[')
                   + QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"))
                   + QLatin1Char(']');
    if (m_settings.log && !m_logFile) {
        // Created before anything is reported, so the reports below come back here and write to
        // this file (or the debug stream) instead of making a second one.
        m_logFile = new QFileEx;
        const QString folder = m_dataFolder + QLatin1String("logs/");
        makeFolder(folder);
        const QString path = folder + m_startStamp + QLatin1String(".log");
        m_logFile->setFileName(path);
        const PrivateFiles privateFiles;
        if (DataFile::openForWriting(*m_logFile, path)) {
            qDebug().noquote() << line << "Debug log has been opened:" << path;
            logLine(QStringLiteral("System info. OS: linux; app version: ") + applicationVersion()
                    + QStringLiteral("; started at: ") + m_startStamp);
        } else {
            REPORT_ERROR(ErrorOpenForWriting, path);
        }
    }
    line += QLatin1Char(' ') + text;
    if (m_logFile && m_logFile->isOpen()) {
        m_logFile->writeLineUtf8(line);
        m_logFile->flush();
    }
    // Info, not debug: errors and what the user must know reach the terminal without log=1.
    qInfo().noquote() << line;
}
