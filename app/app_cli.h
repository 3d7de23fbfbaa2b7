// What the command line answers on the terminal: the usage page, the version, and what is wrong
// with a line, at the first start (before anything starts) and from a running player to a second
// start over the single-instance channel.
//
// A running player's answer is a list of plain strings, so that the channel carries it like a
// message: the exit code ("0", "1" or "2"), then one pair per remark, a kind word ("unknown-option",
// "unknown-command", "bad-value", "start-only") and the argument as written; "nothing-to-play" with
// the player's own words on why nothing of the line could play, and "output" with text for the
// sender's standard output (--status, --list). The sender words the rest in its own language; a
// kind it does not know shows the argument alone. Pure functions; any thread.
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
// The text of the answer's "output" remarks, for standard output.
QString commandLineAnswerOutput(const QStringList& answer);
// The exit code of a line none of whose entries could play.
constexpr int kAnswerNothingToPlay = 1;
// Adds the remark `kind` `argument` to `answer`, whose exit code becomes `code` when that is
// higher. An empty argument (which the channel cannot carry) adds nothing.
void addAnswerRemark(QStringList* answer, int code, const QString& kind, const QString& argument);
// What a start that finds no running player says for a line only a running player can carry out
// (a command word, --status, --list), translated.
QString noPlayerText();

// The completion script for `shell` ("bash", "zsh" or "fish"), made from the action and settings
// tables: the options with their values to choose from, the command words and files for entries.
// Empty for another shell.
QString completionScript(const QString& shell);
