/*
 * Turns desktop-entry text into usable values in two independent steps. readDesktopEntry picks a
 * few keys from a file and undoes their string escapes, leaving the Exec value as one string.
 * expandExec later splits such a string with splitExec and replaces the field codes argument by
 * argument. Splitting comes before expansion, so a path with spaces or quotes stays one argument.
 */
#include "OrdaneFinderSync/DesktopEntry.h"

#include "Platform/Integration/DefaultHandlers.h"

#include <QFile>

namespace findersync {

namespace {

const QByteArray entryGroup = QByteArrayLiteral("Desktop Entry");

// The general escapes of a desktop-entry string value.
QString unescapeValue(const QByteArray& raw) {
    const QString value = QString::fromUtf8(raw);
    QString text;
    text.reserve(value.size());
    for (qsizetype i = 0; i < value.size(); ++i) {
        // A backslash that ends the value has nothing to escape and is kept as it is.
        if (value[i] != QLatin1Char('\\') || i + 1 == value.size()) {
            text += value[i];
            continue;
        }
        switch (value[++i].unicode()) {
        case 's':
            text += QLatin1Char(' ');
            break;
        case 'n':
            text += QLatin1Char('\n');
            break;
        case 't':
            text += QLatin1Char('\t');
            break;
        case 'r':
            text += QLatin1Char('\r');
            break;
        default:
            // An escaped backslash lands here and yields one backslash; an unknown escape loses
            // its backslash and keeps its character.
            text += value[i];
        }
    }
    return text;
}

} // namespace

std::optional<DesktopEntry> readDesktopEntry(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const platform::KeyFileLines lines = platform::KeyFileLines::fromBytes(file.readAll());
    DesktopEntry entry;
    entry.name = unescapeValue(lines.value(entryGroup, "Name")).trimmed();
    entry.icon = unescapeValue(lines.value(entryGroup, "Icon")).trimmed();
    entry.identifier = unescapeValue(lines.value(entryGroup, identifierKey)).trimmed();
    // The general escapes come first; the Exec quoting rules then apply to the result.
    entry.exec = unescapeValue(lines.value(entryGroup, "Exec"));
    entry.path = path;
    return entry;
}

std::optional<QStringList> splitExec(const QString& exec) {
    QStringList arguments;
    QString current;
    // Tracked apart from `current`, because an argument can be empty: app "" gives two arguments,
    // the second an empty string.
    bool inArgument = false;
    bool quoted = false;
    for (qsizetype i = 0; i < exec.size(); ++i) {
        const QChar c = exec[i];
        if (quoted) {
            if (c == QLatin1Char('"')) {
                quoted = false;
            } else if (c == QLatin1Char('\\') && i + 1 < exec.size()) {
                current += exec[++i];
            } else {
                current += c;
            }
        } else if (c == QLatin1Char('"')) {
            // A quote may open in the middle of an argument without starting a new one: a"b c"d
            // becomes the single argument ab cd.
            quoted = inArgument = true;
        } else if (c == QLatin1Char(' ') || c == QLatin1Char('\t')) {
            // Runs of blanks add nothing, since the flag is already down after the first one.
            if (inArgument)
                arguments.append(current);
            current.clear();
            inArgument = false;
        } else {
            current += c;
            inArgument = true;
        }
    }
    // The text ended inside quotes, so where the last argument stops is unknown and the whole
    // value is refused.
    if (quoted)
        return std::nullopt;
    // The last argument usually has no blank after it, so the loop has not stored it yet.
    if (inArgument)
        arguments.append(current);
    return arguments;
}

namespace {

// An empty string in the list would still be passed to the program as an argument; an empty list
// adds none.
QStringList orNothing(const QString& value) {
    return value.isEmpty() ? QStringList() : QStringList{value};
}

// A code standing alone as an argument: each list item its own argument, and an empty
// value no argument at all.
QStringList expandAlone(QChar code, const QStringList& items, const DesktopEntry& entry) {
    switch (code.unicode()) {
    case 'F':
    case 'U':
        return items;
    case 'f':
    case 'u':
        return items.isEmpty() ? QStringList() : QStringList{items.first()};
    case 'i':
        return entry.icon.isEmpty() ? QStringList() : QStringList{QStringLiteral("--icon"), entry.icon};
    case 'c':
        return orNothing(entry.name);
    case 'k':
        return orNothing(entry.path);
    case '%':
        return {QStringLiteral("%")};
    default:
        return {};
    }
}

// One argument with the codes inside it expanded ("--url=%u").
QStringList expandArgument(const QString& argument, const QStringList& items, const DesktopEntry& entry) {
    // Only a bare code can become several arguments or none. With items a and b, %F gives two
    // arguments, while --url=%F stays one and takes just a.
    if (argument.size() == 2 && argument[0] == QLatin1Char('%'))
        return expandAlone(argument[1], items, entry);
    QString expanded;
    for (qsizetype i = 0; i < argument.size(); ++i) {
        // A percent sign at the very end has no code after it and is copied literally.
        if (argument[i] != QLatin1Char('%') || i + 1 == argument.size()) {
            expanded += argument[i];
            continue;
        }
        switch (argument[++i].unicode()) {
        case '%':
            expanded += QLatin1Char('%');
            break;
        case 'f':
        case 'u':
        case 'F':
        case 'U':
            // value(0) gives an empty string when there are no items, so --url=%u then becomes
            // --url= and the argument stays.
            expanded += items.value(0);
            break;
        case 'c':
            expanded += entry.name;
            break;
        case 'k':
            expanded += entry.path;
            break;
        default:
            break;
        }
    }
    return {expanded};
}

} // namespace

std::optional<QStringList> expandExec(const QString& exec, const QStringList& items,
                                      const DesktopEntry& entry) {
    const std::optional<QStringList> arguments = splitExec(exec);
    if (!arguments || arguments->isEmpty())
        return std::nullopt;
    QStringList expanded;
    for (const QString& argument : *arguments)
        expanded += expandArgument(argument, items, entry);
    // A value made up of codes that expand to nothing, such as a lone %f without items, leaves no
    // program to run and counts as a failure.
    return expanded.isEmpty() ? std::nullopt : std::optional<QStringList>(expanded);
}

} // namespace findersync
