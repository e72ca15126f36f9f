#pragma once

// The extension's install path goes into files that other programs parse: a Python module,
// desktop-entry command lines, Nemo actions. Each format has its own quoting, and a path may
// hold any of its special characters, so each one is written here once and nowhere by hand.
// Control characters have no safe spelling in a key file's line: such a path is refused.

#include <QByteArray>
#include <QString>

namespace platform::quoting {

// False when the path holds a control character (a line feed would start a new key).
bool isQuotablePath(const QString& path);

// A Python string literal, ASCII only, that evaluates to `text`.
QByteArray pythonStringLiteral(const QString& text);

// A string value of a key file: backslash doubled, leading space and control characters
// escaped, so the file's reader gives `text` back.
QByteArray keyFileString(const QString& text);
// One element of a key file's ";"-separated list: as above, and ";" escaped too.
QByteArray keyFileListElement(const QString& text);

// One argument of a desktop entry's Exec value, quoted so that it stays one argument that
// nothing expands: within double quotes, '"', '`', '$' and '\' get a backslash; then the
// key-file level doubles the backslashes, and "%" is written "%%" so no field code is read.
QByteArray desktopExecArgument(const QString& argument);
// The same argument inside a Nemo action's "Conditions=" list, whose elements end at ";".
QByteArray nemoConditionArgument(const QString& argument);

} // namespace platform::quoting
