#pragma once

// The few things the extension reads from desktop entries: the containing application's
// name, icon and identifier, and the command line of the ordane scheme's handler.

#include <QString>
#include <QStringList>
#include <optional>

namespace findersync {

// The key under which Kelvra's desktop entry carries its application identifier.
inline constexpr const char* identifierKey = "X-Kelvra-Application-Identifier";

struct DesktopEntry {
    QString name;
    QString icon;
    QString identifier;
    QString exec;
};

// The [Desktop Entry] group of the file; nullopt when it cannot be read.
std::optional<DesktopEntry> readDesktopEntry(const QString& path);

// An Exec value split into its arguments by the desktop-entry quoting rules (double
// quotes, with backslash escaping inside them); nullopt for an unbalanced quote.
std::optional<QStringList> splitExec(const QString& exec);
// The program and arguments of an Exec value with `items` in place of its field codes
// (%f and %u take the first item, %F and %U all of them; %i, %c and %k are dropped).
// Items are whole arguments: nothing in them is read as quoting or a field code.
std::optional<QStringList> expandExec(const QString& exec, const QStringList& items);

} // namespace findersync
