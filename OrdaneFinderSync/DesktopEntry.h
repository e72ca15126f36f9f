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
    // Where the entry was read from; empty when it is not a file.
    QString path;
};

// The [Desktop Entry] group of the file; nullopt when it cannot be read.
std::optional<DesktopEntry> readDesktopEntry(const QString& path);

// An Exec value split into its arguments by the desktop-entry quoting rules (double
// quotes, with backslash escaping inside them); nullopt for an unbalanced quote.
std::optional<QStringList> splitExec(const QString& exec);
// The program and arguments of an Exec value with its field codes expanded: %f and %u take
// the first item, %F and %U all of them (each its own argument), also where the code
// stands inside an argument ("--url=%u"); %i gives "--icon" and the entry's icon, %c its
// name, %k its path (nothing when the entry has none); %% is "%"; other codes go.
// Items are taken whole: nothing in them is read as quoting or a field code.
std::optional<QStringList> expandExec(const QString& exec, const QStringList& items,
                                      const DesktopEntry& entry = {});

} // namespace findersync
