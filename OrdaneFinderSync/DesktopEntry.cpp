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
            text += value[i];
        }
    }
    return text;
}

bool isFieldCode(const QString& argument) {
    return argument.size() == 2 && argument[0] == QLatin1Char('%') && argument[1] != QLatin1Char('%');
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
    return entry;
}

std::optional<QStringList> splitExec(const QString& exec) {
    QStringList arguments;
    QString current;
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
            quoted = inArgument = true;
        } else if (c == QLatin1Char(' ') || c == QLatin1Char('\t')) {
            if (inArgument)
                arguments.append(current);
            current.clear();
            inArgument = false;
        } else {
            current += c;
            inArgument = true;
        }
    }
    if (quoted)
        return std::nullopt;
    if (inArgument)
        arguments.append(current);
    return arguments;
}

std::optional<QStringList> expandExec(const QString& exec, const QStringList& items) {
    const std::optional<QStringList> arguments = splitExec(exec);
    if (!arguments || arguments->isEmpty())
        return std::nullopt;
    QStringList expanded;
    for (const QString& argument : *arguments) {
        if (!isFieldCode(argument)) {
            expanded.append(QString(argument).replace(QLatin1String("%%"), QLatin1String("%")));
            continue;
        }
        const QChar code = argument[1];
        if ((code == QLatin1Char('f') || code == QLatin1Char('u')) && !items.isEmpty())
            expanded.append(items.first());
        else if (code == QLatin1Char('F') || code == QLatin1Char('U'))
            expanded += items;
    }
    return expanded.isEmpty() ? std::nullopt : std::optional<QStringList>(expanded);
}

} // namespace findersync
