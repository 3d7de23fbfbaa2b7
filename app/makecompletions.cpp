// Writes the shells' completion scripts from the player's own tables, at build time:
//   makecompletions FOLDER  ->  FOLDER/bash/velmorplayer, FOLDER/zsh/_velmorplayer,
//                               FOLDER/fish/velmorplayer.fish
// (the names each shell's completion folder wants). Exit status 1 when a file cannot be written.
#include "app_cli.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cstdio>

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: makecompletions FOLDER\n");
        return 2;
    }
    const QString folder = QFile::decodeName(argv[1]);
    const struct {
        const char* shell;
        const char* file;
    } kScripts[] = {{"bash", "bash/velmorplayer"}, {"zsh", "zsh/_velmorplayer"}, {"fish", "fish/velmorplayer.fish"}};
    for (const auto& script : kScripts) {
        const QString path = folder + QLatin1Char('/') + QLatin1String(script.file);
        QFile file(path);
        if (!QDir().mkpath(QFileInfo(path).path()) || !file.open(QIODevice::WriteOnly | QIODevice::Truncate)
            || file.write(completionScript(QLatin1String(script.shell)).toUtf8()) < 0 || !file.flush()) {
            std::fprintf(stderr, "makecompletions: cannot write %s\n", qPrintable(path));
            return 1;
        }
    }
    return 0;
}
