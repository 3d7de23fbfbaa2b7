/*
 * Writes the command line's texts: the usage page, the version line, the answers to a forwarded
 * command line and the shell completion scripts. An answer is a flat list: an exit code first,
 * then pairs of a kind word and an argument. commandLineAnswer builds one from a CommandRequest,
 * withFindAnswer adds a find's outcome, and commandLineAnswerLines, commandLineAnswerCode and
 * commandLineListing read it back. The usage page and the three completion scripts are generated
 * from the same tables (command words, settings keys and their value words), so a new action or
 * setting shows up in each of them.
 */
#include "app_cli.h"

#include "app_actions.h"
#include "app_settings.h"

#include <QCoreApplication>

namespace {

// The name in usage lines, message prefixes and the version line; the completion scripts spell it
// out in their own literals.
const char kProgram[] = "velmorplayer";
constexpr int kWrongLine = 2; // the exit code of a command line that is not done
// The leading code of withFindAnswer when nothing matches; commandLineAnswerCode passes only this
// code and kWrongLine through.
constexpr int kNotFound = 1;  // "--find" found nothing: nothing was done
// A listing stops short of the channel's cap on an answer (64 KiB), leaving room for the rest.
constexpr int kMaxListingBytes = 60 * 1024;
// The width the wrapped lists keep to, their two-space indent included.
constexpr int kPageWidth = 100;

// Looks each text up in the translation context "CommandLine"; an untranslated text comes back as
// given.
QString tr(const char* text)
{
    return QCoreApplication::translate("CommandLine", text);
}

// Nothing inside is escaped; the quotes only mark where the argument begins and ends in a message.
QString quoted(const QString& text)
{
    return QLatin1Char('"') + text + QLatin1Char('"');
}

// "  -e, --enqueue       text", the text's own lines indented under its first; names too long for
// the column get a line of their own.
QString row(const QString& names, const QString& text)
{
    // Where the text column starts: names shorter than 20 characters are padded to reach it, so
    // "-h, --help" (10 characters) gets 10 spaces after the two-space lead.
    constexpr int kColumn = 22;
    const QString indent(kColumn, QLatin1Char(' '));
    QString lines = QStringLiteral("  ") + names;
    lines += names.size() < kColumn - 2 ? QString(kColumn - 2 - names.size(), QLatin1Char(' '))
                                        : QLatin1Char('\n') + indent;
    // Each later line of the text gets the full 22-space indent, so it lines up under the first.
    lines += text.split(QLatin1Char('\n')).join(QLatin1Char('\n') + indent);
    return lines + QLatin1Char('\n');
}

// The words on lines of at most kPageWidth characters, each line indented by two spaces.
QString wrapped(const QStringList& words)
{
    QString text;
    QString line;
    for (const QString& word : words) {
        // A new line starts once the line, a space and the word would pass 98 characters, leaving
        // room for the indent; a word longer than that still gets a line of its own, unbroken.
        if (!line.isEmpty() && line.size() + 1 + word.size() > kPageWidth - 2) {
            text += QStringLiteral("  ") + line + QLatin1Char('\n');
            line.clear();
        }
        line += (line.isEmpty() ? QString() : QStringLiteral(" ")) + word;
    }
    if (!line.isEmpty())
        text += QStringLiteral("  ") + line + QLatin1Char('\n');
    return text;
}

} // namespace

QString usageText()
{
    const QString program = QLatin1String(kProgram);
    // The per-user folder is printed as a literal home-relative path, not looked up.
    const QString data = QStringLiteral("~/.") + program + QLatin1Char('/');
    QStringList commands;
    for (const QString& word : commandWords())
        commands << QStringLiteral("--cmd-") + word;

    // The program name is filled in after translation, so a translation keeps the %1 placeholder.
    QString page = tr("Usage: %1 [OPTION | ENTRY]...\n"
                      "       %1 --cmd-WORD\n").arg(program);
    page += tr("A music player in the system tray. An ENTRY is a file, a folder, a playlist, an internet\n"
               "address or a CUE track (sheet.cue:N). The first start plays its entries, or without any\n"
               "resumes the saved playlist; a later start hands its command line to the running player,\n"
               "whose playlist the entries replace.\n");
    page += QLatin1Char('\n') + tr("Options:") + QLatin1Char('\n');
    page += row(QStringLiteral("-e, --enqueue"),
                tr("append the entries to the playlist instead of replacing it; what plays goes\n"
                   "on, and playback starts only when nothing plays"));
    page += row(QStringLiteral("-h, --help"), tr("show this page and end"));
    page += row(QStringLiteral("    --version"), tr("show the version and end"));
    page += row(QStringLiteral("    --find WORDS"),
                tr("play the first playlist entry whose title, artist, album or file name holds\n"
                   "every word (case and accents aside); the other arguments are the words"));
    page += row(QStringLiteral("    --list"),
                tr("with --find: print the matches instead of playing one, a line each:\n"
                   "index (from 0), caption and address, separated by tabs"));
    // The running-player options come from runningPlayerOptions, so the page follows that list.
    page += row(QStringLiteral("--NAME=VALUE"),
                tr("a setting for this run (below); a running player takes only these:\n%1")
                    .arg(runningPlayerOptions().join(QStringLiteral(", "))));
    page += row(QStringLiteral("--"), tr("the arguments after it are entries, even those beginning with \"-\""));
    page += QLatin1Char('\n')
            + tr("Settings and their defaults (also the keys of settings.ini, group [config]):")
            + QLatin1Char('\n');
    // Each setting appears as its "key=value" word with the default value, wrapped into indented
    // lines.
    page += wrapped(AppSettings::defaultSettings().keyValues());
    page += QLatin1Char('\n') + tr("Commands for the running player, each alone on the command line:")
            + QLatin1Char('\n');
    page += wrapped(commands);
    page += QLatin1Char('\n') + tr("Files:") + QLatin1Char('\n');
    // The shared settings file is shown at the program's real folder, resolved at run time.
    page += row(QCoreApplication::applicationDirPath() + QStringLiteral("/settings.ini"),
                tr("settings of every user"));
    page += row(data + QStringLiteral("settings.ini"), tr("your settings, read after those"));
    page += row(data + QStringLiteral("state.ini"), tr("the saved state: volume, shuffle, the last entry"));
    page += row(data + QStringLiteral("playlist"), tr("the saved playlist"));
    page += row(data + QStringLiteral("playlists/"), tr("the numbered playlist slots"));
    page += row(data + QStringLiteral("findtags"), tr("the tags read for finding entries"));
    page += row(data + QStringLiteral("logs/"), tr("the debug logs of log=1"));
    page += QLatin1Char('\n')
            + tr("Exit status: 0 done, 1 this page could not be written, 2 a command line that is not\n"
                 "understood, 255 the player could not start.\n")
            + tr("A second start with --find ends with 1 when nothing matches.\n");
    return page;
}

QString programVersionText()
{
    return QLatin1String(kProgram) + QLatin1Char(' ') + QStringLiteral(VP_VERSION);
}

// Collects a remark pair for each fault, then, only when running and nothing is wrong, a
// start-only pair for each setting the running player passes over. The code is 2 when there is a
// fault, else 0; with no remarks at all the answer is empty, which commandLineAnswerCode reads as
// 0.
QStringList commandLineAnswer(const CommandRequest& request, bool running)
{
    QStringList remarks;
    if (request.commandForm && request.action == Action::None)
        remarks << QStringLiteral("unknown-command") << request.command;
    for (const QString& argument : request.unknownOptions)
        remarks << QStringLiteral("unknown-option") << argument;
    for (const QString& argument : request.badValues)
        remarks << QStringLiteral("bad-value") << argument;
    if (request.find && request.findWords.isEmpty())
        remarks << QStringLiteral("find-without-words") << QStringLiteral("--find");
    // Start-only remarks are warnings: they do not make the line wrong and are added only to a
    // line that will be done.
    const bool wrong = !remarks.isEmpty();
    if (running && !wrong) {
        for (const QString& argument : request.startOnlyOptions)
            remarks << QStringLiteral("start-only") << argument;
    }
    if (remarks.isEmpty())
        return remarks;
    // An unknown "--foo" gives {"2", "unknown-option", "--foo"}; a start-only setting alone gives
    // {"0", "start-only", argument}.
    return QStringList{QString::number(wrong ? kWrongLine : 0)} + remarks;
}

QStringList commandLineAnswerLines(const QStringList& answer)
{
    const QString prefix = QLatin1String(kProgram) + QStringLiteral(": ");
    QStringList lines;
    // Pairs start after the code at index 1; a trailing item without a partner is skipped.
    for (int i = 1; i + 1 < answer.size(); i += 2) {
        const QString& kind = answer.at(i);
        const QString& argument = answer.at(i + 1);
        QString line;
        if (kind == QLatin1String("unknown-command")) {
            QStringList commands;
            for (const QString& word : commandWords())
                commands << QStringLiteral("--cmd-") + word;
            line = tr("unknown command %1; the commands are %2")
                       .arg(quoted(argument), commands.join(QStringLiteral(", ")));
        } else if (kind == QLatin1String("unknown-option")) {
            // A known command word among other arguments is no command.
            const bool command = argument.startsWith(QLatin1String("--cmd-"))
                                 && commandWordAction(argument.mid(6)) != Action::None;
            line = command ? tr("%1 must be the only argument").arg(quoted(argument))
                           : tr("unknown option %1").arg(quoted(argument));
        } else if (kind == QLatin1String("bad-value")) {
            // For "--volume=abc" this prints "\"abc\" is no value of --volume"; with no "="
            // (equals is -1) the value is the whole argument and the name is empty.
            const int equals = argument.indexOf(QLatin1Char('='));
            line = tr("%1 is no value of %2")
                       .arg(quoted(argument.mid(equals + 1)), argument.left(qMax(equals, 0)));
        } else if (kind == QLatin1String("start-only")) {
            line = tr("%1 is read at start-up only; the running player passes it over").arg(quoted(argument));
        } else if (kind == QLatin1String("find-without-words")) {
            line = tr("--find needs the words to look for");
        } else if (kind == QLatin1String("not-found")) {
            line = tr("nothing in the playlist matches %1").arg(quoted(argument));
        } else if (kind == QLatin1String("not-found-yet")) {
            line = tr("nothing in the playlist matches %1 yet; its tags are still being read").arg(quoted(argument));
        } else if (kind == QLatin1String("not-listed")) {
            // The argument is the count of matches left out, as a decimal number.
            line = tr("%1 more matches are not listed").arg(argument);
        } else if (kind == QLatin1String("listed")) {
            // Listed matches are not messages; commandLineListing returns them.
            continue;
        } else {
            // A kind not known here prints its argument unchanged.
            line = argument;
        }
        lines << prefix + line;
    }
    // The usage hint follows only a refused line, not a not-found answer or a warning.
    if (commandLineAnswerCode(answer) == kWrongLine)
        lines << tr("Try \"%1 --help\" for the usage.").arg(QLatin1String(kProgram));
    return lines;
}

int commandLineAnswerCode(const QStringList& answer)
{
    // An empty answer means nothing to report: exit status 0.
    if (answer.isEmpty())
        return 0;
    bool ok = false;
    const int code = answer.first().toInt(&ok);
    // Only the codes a player answers; anything else is no answer to go by.
    return ok && (code == kWrongLine || code == kNotFound) ? code : 0;
}

QStringList commandLineListing(const QStringList& answer)
{
    QStringList lines;
    // Same pair walk as commandLineAnswerLines, keeping only the listed lines, in order.
    for (int i = 1; i + 1 < answer.size(); i += 2) {
        if (answer.at(i) == QLatin1String("listed"))
            lines << answer.at(i + 1);
    }
    return lines;
}

// Keeps the remarks of the answer from commandLineAnswer and makes the code anew. No match gives
// code 1 with not-found, or not-found-yet while `reading` is true; otherwise code 0, with listed
// pairs only under --list. `matches` holds the lines to list, and `matchCount` is the total the
// not-listed count is taken from.
QStringList withFindAnswer(const QStringList& answer, const CommandRequest& request,
                           const QStringList& matches, int matchCount, bool reading)
{
    // mid(1) drops the old code; an empty answer leaves no remarks.
    QStringList remarks = answer.mid(1);
    const QString words = request.findWords.join(QLatin1Char(' '));
    if (matches.isEmpty()) {
        remarks << QLatin1String(reading ? "not-found-yet" : "not-found") << words;
        return QStringList{QString::number(kNotFound)} + remarks;
    }
    if (request.list) {
        int bytes = 0;
        int listed = 0;
        for (const QString& line : matches) {
            // Each line counts its UTF-8 size plus 16 bytes of room; with 100-byte lines that is
            // 116 a line, so 61440 / 116 lets 529 lines through.
            bytes += line.toUtf8().size() + 16;
            // The listing stops at the first line that would pass the cap, even if shorter lines
            // follow.
            if (bytes > kMaxListingBytes)
                break;
            remarks << QStringLiteral("listed") << line;
            ++listed;
        }
        // With 600 matches and 529 listed this adds "not-listed", "71".
        if (listed < matchCount)
            remarks << QStringLiteral("not-listed") << QString::number(matchCount - listed);
    }
    // With matches, no --list and no earlier remarks the answer stays empty: exit 0 and nothing
    // printed.
    if (remarks.isEmpty())
        return remarks;
    return QStringList{QStringLiteral("0")} + remarks;
}

namespace {

// What the completions offer besides the settings, with a word on each for the shells that show one.
struct CompletionOption {
    const char* shortName; // without "-"; nullptr: none
    const char* longName;  // without "--"
    const char* text;
};
// The usage page writes its own rows for these; this table feeds only the three completion
// scripts.
const CompletionOption kCompletionOptions[] = {
    {"e", "enqueue", "append the entries to the playlist instead of replacing it"},
    {"h", "help", "show the usage and end"},
    {nullptr, "version", "show the version and end"},
    {nullptr, "find", "play the first entry that matches the words"},
    {nullptr, "list", "with --find: list the matches"},
};

// Finds the key's "key=value" word by the key's place in keys(), which takes both lists to be in
// the same order. An unknown key gives an empty word, so it reads "default empty", as an empty
// default does.
QString settingText(const QString& key)
{
    const QString value = AppSettings::defaultSettings().keyValues().value(AppSettings::keys().indexOf(key));
    const QString defaultValue = value.mid(value.indexOf(QLatin1Char('=')) + 1);
    return QStringLiteral("setting, default ") + (defaultValue.isEmpty() ? QStringLiteral("empty") : defaultValue);
}

// The table name with hyphens made spaces: "toggle-play" gives "toggle play"; an unknown word
// gives "none".
QString commandText(const QString& word)
{
    return QStringLiteral("command for the running player: ")
           + QString::fromUtf8(actionName(commandWordAction(word))).replace(QLatin1Char('-'), QLatin1Char(' '));
}

QString bashScript()
{
    // The candidates in order: the command words, each long and short option, every setting as
    // "--key=", then "--".
    QStringList options;
    for (const QString& word : commandWords())
        options << QStringLiteral("--cmd-") + word;
    for (const CompletionOption& option : kCompletionOptions) {
        options << QStringLiteral("--") + QLatin1String(option.longName);
        if (option.shortName)
            options << QStringLiteral("-") + QLatin1String(option.shortName);
    }
    QString cases;
    for (const QString& key : AppSettings::keys()) {
        options << QStringLiteral("--") + key + QLatin1Char('=');
        const QStringList words = AppSettings::valueWords(key);
        if (!words.isEmpty())
            cases += QStringLiteral("        %1) words='%2' ;;\n").arg(key, words.join(QLatin1Char(' ')));
    }
    options << QStringLiteral("--");
    // The multi-argument arg fills %1 with the cases and %2 with the candidates in one pass, so a
    // "%" in either is not read as a placeholder.
    return QStringLiteral(
               "# bash completion for velmorplayer, made at build time from the program's own tables.\n"
               "_velmorplayer()\n"
               "{\n"
               "    local cur=${COMP_WORDS[COMP_CWORD]} prev= key= value= prefix= words= arg\n"
               "    (( COMP_CWORD > 0 )) && prev=${COMP_WORDS[COMP_CWORD-1]}\n"
               "    # After \"--\" every argument is an entry.\n"
               "    for arg in \"${COMP_WORDS[@]:1:COMP_CWORD-1}\"; do\n"
               "        [[ $arg == -- ]] && return\n"
               "    done\n"
               "    # \"--key=value\": bash splits it at \"=\" unless COMP_WORDBREAKS lacks it.\n"
               "    if [[ $cur == --*=* ]]; then\n"
               "        key=${cur%%=*} value=${cur#*=} prefix=${cur%%=*}=\n"
               "    elif [[ $cur == = && $prev == --* ]]; then\n"
               "        key=$prev\n"
               "    elif [[ $prev == = ]] && (( COMP_CWORD > 1 )) && [[ ${COMP_WORDS[COMP_CWORD-2]} == --* ]]; then\n"
               "        key=${COMP_WORDS[COMP_CWORD-2]} value=$cur\n"
               "    fi\n"
               "    if [[ -n $key ]]; then\n"
               "        case ${key#--} in\n"
               "%1"
               "        esac\n"
               "        COMPREPLY=($(compgen -P \"$prefix\" -W \"$words\" -- \"$value\"))\n"
               "        return\n"
               "    fi\n"
               "    if [[ $cur == -* ]]; then\n"
               "        COMPREPLY=($(compgen -W '%2' -- \"$cur\"))\n"
               "        # A setting goes on with its value right after the \"=\".\n"
               "        [[ ${#COMPREPLY[@]} -eq 1 && ${COMPREPLY[0]} == *= ]] && compopt -o nospace 2>/dev/null\n"
               "    fi\n"
               "}\n"
               "complete -o default -F _velmorplayer velmorplayer\n")
        .arg(cases, options.join(QLatin1Char(' ')));
}

// Text inside a zsh option description's brackets or a single-quoted fish string.
QString zshText(QString text)
{
    // A single quote becomes close-escape-reopen and brackets get backslashes, since each zsh spec
    // sits inside single quotes and its description inside brackets.
    return text.replace(QLatin1Char('\''), QStringLiteral("'\\''"))
        .replace(QLatin1Char('['), QStringLiteral("\\["))
        .replace(QLatin1Char(']'), QStringLiteral("\\]"));
}

QString fishText(QString text)
{
    // Backslashes are doubled first, so the backslashes added before quotes are not doubled again.
    return text.replace(QLatin1Char('\\'), QStringLiteral("\\\\")).replace(QLatin1Char('\''), QStringLiteral("\\'"));
}

QString zshScript()
{
    QString lines;
    for (const QString& word : commandWords())
        lines += QStringLiteral("  '(- *)--cmd-%1[%2]'\n").arg(word, zshText(commandText(word)));
    for (const CompletionOption& option : kCompletionOptions) {
        const QString text = zshText(QLatin1String(option.text));
        // -e and --enqueue exclude only each other; every other option's "(- *)" excludes all
        // other options and the entries.
        const QString exclusive = QLatin1String(option.longName) == QLatin1String("enqueue")
                                      ? QStringLiteral("(-e --enqueue)")
                                      : QStringLiteral("(- *)");
        if (option.shortName)
            lines += QStringLiteral("  '%1'{-%2,--%3}'[%4]'\n")
                         .arg(exclusive, QLatin1String(option.shortName), QLatin1String(option.longName), text);
        else
            lines += QStringLiteral("  '%1--%2[%3]'\n").arg(exclusive, QLatin1String(option.longName), text);
    }
    for (const QString& key : AppSettings::keys()) {
        const QStringList words = AppSettings::valueWords(key);
        // A key with value words completes from that list; otherwise the action is a blank and zsh
        // offers no values.
        const QString action = words.isEmpty() ? QStringLiteral(" ")
                                               : QLatin1Char('(') + words.join(QLatin1Char(' ')) + QLatin1Char(')');
        // Each setting's spec has the form '--KEY=[description]:KEY:action'.
        lines += QStringLiteral("  '--%1=[%2]:%1:%3'\n").arg(key, zshText(settingText(key)), action);
    }
    // Any plain argument completes as a file name.
    lines += QStringLiteral("  '*:entry:_files'\n");
    return QStringLiteral("#compdef velmorplayer\n"
                          "# zsh completion for velmorplayer, made at build time from the program's own tables.\n"
                          "local -a args\n"
                          "args=(\n%1)\n"
                          "_arguments -s -S $args\n")
        .arg(lines);
}

QString fishScript()
{
    QString lines;
    const QString complete = QStringLiteral("complete -c velmorplayer");
    for (const QString& word : commandWords())
        lines += QStringLiteral("%1 -l cmd-%2 -d '%3'\n").arg(complete, word, fishText(commandText(word)));
    for (const CompletionOption& option : kCompletionOptions) {
        const QString shortName = option.shortName ? QStringLiteral(" -s ") + QLatin1String(option.shortName) : QString();
        lines += QStringLiteral("%1%2 -l %3 -d '%4'\n")
                     .arg(complete, shortName, QLatin1String(option.longName), fishText(QLatin1String(option.text)));
    }
    for (const QString& key : AppSettings::keys()) {
        const QStringList words = AppSettings::valueWords(key);
        const QString values = words.isEmpty() ? QString() : QStringLiteral(" -a '") + words.join(QLatin1Char(' ')) + QLatin1Char('\'');
        // -x makes fish require an argument and offer no files for it; -a lists the value words
        // when there are any.
        lines += QStringLiteral("%1 -l %2 -x%3 -d '%4'\n").arg(complete, key, values, fishText(settingText(key)));
    }
    return QStringLiteral("# fish completion for velmorplayer, made at build time from the program's own tables.\n")
           + lines;
}

} // namespace

// The names are compared exactly, case included; any other shell gives an empty string.
QString completionScript(const QString& shell)
{
    if (shell == QLatin1String("bash"))
        return bashScript();
    if (shell == QLatin1String("zsh"))
        return zshScript();
    if (shell == QLatin1String("fish"))
        return fishScript();
    return QString();
}
