#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <optional>

// The texts the task runner prints and hands to its callers.
namespace rdz::tasktext {

// "Task ", the path, a blank and the arguments joined by blanks.
QString label(const QString& launchPath, const QStringList& arguments);

// The arguments as a quoted list: ["a", "b \"c\""]; an empty list gives [].
QString argumentListForm(const QStringList& arguments);

// "Task <path> <argument list> failed: <text>".
QString failureLine(const QString& launchPath, const QStringList& arguments, const QString& text);

// Standard error, a blank, standard output (or "No standard output.."), a blank.
QString failureText(const QString& errorText, const std::optional<QString>& outputText);

// The bytes as UTF-8, or none when they are not valid UTF-8.
std::optional<QString> decode(const QByteArray& bytes);

// True when standard error decodes and holds at least one character.
bool hasText(const std::optional<QString>& text);

// Seconds in the shortest form that reads back to the same value, always with a
// fraction: 5 gives "5.0", 0.25 gives "0.25".
QString seconds(double value);

// Writes one line to standard output; lines from different threads never interleave.
void print(const QString& line);

} // namespace rdz::tasktext
