// The shells' completions as the build made them (build/completions/), loaded by the real shells, and
// the manual page against the action and settings tables it documents.
#include "app_actions.h"
#include "app_settings.h"

#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QtTest>

namespace {

// The build's completions directory, holding the bash, zsh and fish scripts under bash/, zsh/ and
// fish/.
const QString kCompletions = QStringLiteral(VP_COMPLETIONS_DIR);

// Runs `program` with `arguments`; its standard output, or a null string when it did not end well.
QString run(const QString& program, const QStringList& arguments)
{
    QProcess process;
    process.start(program, arguments);
    // Waits at most 30 seconds; a timeout, a crash or a non-zero exit logs the program's standard
    // error and yields a null string.
    if (!process.waitForFinished(30000) || process.exitStatus() != QProcess::NormalExit
        || process.exitCode() != 0) {
        qWarning().noquote() << program << arguments << process.readAllStandardError();
        return QString();
    }
    const QString out = QString::fromUtf8(process.readAllStandardOutput());
    // Empty output on success becomes an empty but non-null string, so callers tell failure from
    // no output with isNull.
    return out.isNull() ? QStringLiteral("") : out;
}

} // namespace

class TestAppCompletions : public QObject
{
    Q_OBJECT

private slots:
    void bashLoads();
    void bashCompletes_data();
    void bashCompletes();
    void zshAndFishLoad();
    void manPageNamesEverything();
};

void TestAppCompletions::bashLoads()
{
    // The script's path is passed as $0 after the -c script, so source reads it without the path
    // being written into shell code.
    const QString out = run(QStringLiteral("bash"), {QStringLiteral("-c"),
                                                     QStringLiteral("source \"$0\"; complete -p velmorplayer"),
                                                     kCompletions + QStringLiteral("/bash/velmorplayer")});
    // complete -p prints how the name is registered: the _velmorplayer function, with -o default
    // handing over to readline's file name completion when the function offers nothing.
    QCOMPARE(out.trimmed(), QStringLiteral("complete -o default -F _velmorplayer velmorplayer"));
}

void TestAppCompletions::bashCompletes_data()
{
    QTest::addColumn<QStringList>("words");     // COMP_WORDS after the program, the last one completed
    QTest::addColumn<QString>("wordBreaks");    // COMP_WORDBREAKS; empty: bash's own
    QTest::addColumn<QStringList>("expected");

    QTest::newRow("a command word") << QStringList{"--cmd-ne"} << QString() << QStringList{"--cmd-next"};
    QTest::newRow("a setting, up to its =") << QStringList{"--volume-cu"} << QString() << QStringList{"--volume-curve="};
    QTest::newRow("an option of its own") << QStringList{"--enq"} << QString() << QStringList{"--enqueue"};
    // Bash splits "--volume-curve=c" at the "=".
    QTest::newRow("a value after =") << QStringList{"--volume-curve", "=", "c"} << QString() << QStringList{"cubic"};
    QTest::newRow("every value") << QStringList{"--replaygain", "="} << QString() << QStringList{"off", "track", "album"};
    QTest::newRow("a switch") << QStringList{"--log", "=", ""} << QString() << QStringList{"0", "1"};
    QTest::newRow("a value beginning with -") << QStringList{"--shuffle", "=", "-"} << QString() << QStringList{"-1"};
    QTest::newRow("a number has no words") << QStringList{"--volume", "=", ""} << QString() << QStringList();
    // Without "=" among the word breaks the whole argument is one word, so the reply repeats the
    // option before the value.
    QTest::newRow("without = among the word breaks")
        << QStringList{"--playlists-type=X"} << QStringLiteral(" \t\n") << QStringList{"--playlists-type=XSPF"};
    // The function offers nothing for an entry; files come from -o default, which this direct call
    // of the function does not reach.
    QTest::newRow("entries are files") << QStringList{"so"} << QString() << QStringList();
    QTest::newRow("after --, no options") << QStringList{"--", "--cmd"} << QString() << QStringList();
}

void TestAppCompletions::bashCompletes()
{
    QFETCH(QStringList, words);
    QFETCH(QString, wordBreaks);
    QFETCH(QStringList, expected);

    // The words are handed over as arguments, so nothing of them is read as shell code.
    const QString script = QStringLiteral(
        "source \"$0\"; %1COMP_WORDS=(velmorplayer \"$@\"); COMP_CWORD=$#; _velmorplayer; "
        "printf '%s\\n' \"${COMPREPLY[@]}\"")
        .arg(wordBreaks.isEmpty() ? QString() : QStringLiteral("COMP_WORDBREAKS=$'%1'; ").arg(QString(wordBreaks).replace("\t", "\\t").replace("\n", "\\n")));
    const QString out = run(QStringLiteral("bash"), QStringList{QStringLiteral("-c"), script,
                                                                kCompletions + QStringLiteral("/bash/velmorplayer")}
                                                        + words);
    QVERIFY(!out.isNull());
    // Empty parts are skipped, so no reply gives an empty list rather than one empty string.
    QCOMPARE(out.split(QLatin1Char('\n'), Qt::SkipEmptyParts), expected);
}

void TestAppCompletions::zshAndFishLoad()
{
    if (QStandardPaths::findExecutable(QStringLiteral("zsh")).isEmpty()
        || QStandardPaths::findExecutable(QStringLiteral("fish")).isEmpty())
        QSKIP("zsh and fish are not installed (scripts/install-deps.sh installs them)");
    // zsh -n only parses the file, so zsh is checked for syntax and not for what it completes.
    QVERIFY(!run(QStringLiteral("zsh"), {QStringLiteral("-n"), kCompletions + QStringLiteral("/zsh/_velmorplayer")}).isNull());
    // fish completes from the loaded file as it would at a prompt.
    const QString out = run(QStringLiteral("fish"), {QStringLiteral("-c"),
                                                     QStringLiteral("source $argv[1]; complete -C'velmorplayer --volume-curve='; complete -C'velmorplayer --cmd-ne'"),
                                                     kCompletions + QStringLiteral("/fish/velmorplayer.fish")});
    QStringList completed;
    // fish may follow a candidate with a tab and its description; only the text before the tab is
    // kept.
    for (const QString& line : out.split(QLatin1Char('\n'), Qt::SkipEmptyParts))
        completed << line.section(QLatin1Char('\t'), 0, 0);
    QCOMPARE(completed, (QStringList{"--volume-curve=cubic", "--volume-curve=linear", "--cmd-next"}));
}

void TestAppCompletions::manPageNamesEverything()
{
    QFile file(QStringLiteral(VP_SOURCE_DIR "/data/velmorplayer.1"));
    QVERIFY(file.open(QIODevice::ReadOnly));
    // roff's "\-" is a hyphen on the page.
    const QString page = QString::fromUtf8(file.readAll()).replace(QLatin1String("\\-"), QLatin1String("-"));
    // A name counts only when no word character or hyphen touches it on either side, so --volume
    // is not found inside --volume-curve nor -e inside --enqueue; escape makes the name literal.
    const auto names = [&page](const QString& word) {
        return QRegularExpression(QStringLiteral("(?<![\\w-])") + QRegularExpression::escape(word)
                                  + QStringLiteral("(?![\\w-])"))
            .match(page)
            .hasMatch();
    };
    QStringList missing;
    for (const QString& key : AppSettings::keys()) {
        if (!names(key))
            missing << key;
    }
    for (const QString& word : commandWords()) {
        if (!names(QStringLiteral("--cmd-") + word))
            missing << QStringLiteral("--cmd-") + word;
    }
    for (const char* option : {"-e", "--enqueue", "-h", "--help", "--version", "--"}) {
        if (!names(QLatin1String(option)))
            missing << QLatin1String(option);
    }
    QVERIFY2(missing.isEmpty(), qPrintable(QStringLiteral("not on the manual page: ") + missing.join(QStringLiteral(", "))));
    // Each exit status the program ends with.
    const QString exitStatus = page.section(QStringLiteral(".SH EXIT STATUS"), 1).section(QStringLiteral(".SH "), 0, 0);
    // Statuses 0, 1 and 2 must each be a .B line of their own, while 255 is looked for as .BR
    // followed by more on its line.
    for (const char* status : {".B 0\n", ".B 1\n", ".B 2\n", ".BR 255 "})
        QVERIFY2(exitStatus.contains(QLatin1String(status)), status);
}

QTEST_GUILESS_MAIN(TestAppCompletions)
#include "tst_appcompletions.moc"
