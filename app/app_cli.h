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
// The answer's lines for the terminal, translated.
QStringList commandLineAnswerLines(const QStringList& answer);
// The answer's exit code: 0 for an empty one.
int commandLineAnswerCode(const QStringList& answer);

// The completion script for `shell` ("bash", "zsh" or "fish"), made from the action and settings
// tables: the options with their values to choose from, the command words and files for entries.
// Empty for another shell.
QString completionScript(const QString& shell);
