// What the command line answers on the terminal: the usage page, the version, and what is wrong
// with a line, at the first start (before anything starts) and from a running player to a second
// start over the single-instance channel.
//
// A running player's answer is a list of plain strings, so that the channel carries it like a
// message: the exit code ("0" or "2"), then one pair per remark, a kind word ("unknown-option",
// "unknown-command", "bad-value", "start-only") and the argument as written. The sender words it in
// its own language; a kind it does not know shows the argument alone. Pure functions; any thread.
#pragma once

#include <QString>
#include <QStringList>

struct CommandRequest;

// The usage page: entries, options, the settings with their defaults, the command words and the
// files, translated; ends in a newline.
QString usageText();
// "velmorplayer 0.4"
QString programVersionText();

// The answer to `request`, empty when there is nothing to say. `running`: a running player's, which
// also names the start-up settings it passes over.
QStringList commandLineAnswer(const CommandRequest& request, bool running);
// The answer's lines for the terminal, translated; a listing's lines are not among them.
QStringList commandLineAnswerLines(const QStringList& answer);
// The lines a running player listed (--find with --list), each "index<TAB>caption<TAB>address",
// for the sender's standard output.
QStringList commandLineListing(const QStringList& answer);
// `answer` with what a running player found for a "--find" line: `matches` are the matching
// entries as "index<TAB>caption<TAB>address" (index from 0), at least the first. With --list they
// are listed (as many as fit in an answer; a remark says how many more there are); nothing found is
// exit code 1 and a remark naming the words (`reading`: the tags are still being read).
QStringList withFindAnswer(const QStringList& answer, const CommandRequest& request,
                           const QStringList& matches, int matchCount, bool reading);
// The answer's exit code: 0 for an empty one.
int commandLineAnswerCode(const QStringList& answer);

// The completion script for `shell` ("bash", "zsh" or "fish"), made from the action and settings
// tables: the options with their values to choose from, the command words and files for entries.
// Empty for another shell.
QString completionScript(const QString& shell);
