// Helpers of the playlist tests: an error recorder and files made in a temporary folder.
#pragma once

#include "soundengine/vse_object.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QList>
#include <QString>

// Records every error report of one object; the data string is copied while it is delivered.
struct ErrorLog
{
    struct Report
    {
        QString file;
        int code = 0;
        bool hasData = false;
        QString data;
    };

    explicit ErrorLog(VSE_Object* reporter)
    {
        QObject::connect(reporter, &VSE_Object::onError,
                         [this](const QObject*, const char* file, int, int code, const void* data) {
                             Report report{QString::fromUtf8(file), code, data != nullptr, QString()};
                             if (data)
                                 report.data = *static_cast<const QString*>(data);
                             reports.append(report);
                         });
    }

    QList<int> codes() const
    {
        QList<int> list;
        for (const Report& report : reports)
            list << report.code;
        return list;
    }

    QList<Report> reports;
};

// Writes `bytes` to `path`, making the folders on the way. False when that fails.
inline bool makeFile(const QString& path, const QByteArray& bytes = QByteArray())
{
    if (!QDir().mkpath(QFileInfo(path).absolutePath()))
        return false;
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}
