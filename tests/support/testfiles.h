// Small file and tool helpers of the end-to-end tests.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

// Runs a tool (sox, ffmpeg, a script) to its end, at most a minute; true when it exited with 0.
bool run(const QString& program, const QStringList& arguments);
// Writes `bytes` to `path`, making its folder first.
bool writeFile(const QString& path, const QByteArray& bytes);
// The whole file, or nothing when it cannot be read.
QByteArray readFile(const QString& path);
