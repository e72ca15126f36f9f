/*
 * Turns text into spellings that a Python source file, a key file, or a command line inside a key
 * file reads back as one value. Command-line arguments pass through two layers in a fixed order:
 * execQuoted quotes for the command line, then keyFileEscaped escapes that result, since a reader
 * undoes the key-file layer first. No state is kept and no writer reports failure, so unsuitable
 * paths have to be screened with isQuotablePath beforehand.
 */
#include "Platform/Integration/TemplateQuoting.h"

namespace platform::quoting {

namespace {

bool isControl(char32_t c) {
    return c < 0x20 || c == 0x7f || (c >= 0x80 && c < 0xa0) || c == 0x2028 || c == 0x2029;
}

// Double-quoted for the desktop-entry (and shell-like) command-line parsers, before the
// key-file level.
QString execQuoted(const QString& argument) {
    QString quoted = QStringLiteral("\"");
    for (const QChar c : argument) {
        if (c == QLatin1Char('"') || c == QLatin1Char('`') || c == QLatin1Char('$') || c == QLatin1Char('\\'))
            quoted += QLatin1Char('\\');
        quoted += c;
    }
    quoted += QLatin1Char('"');
    return quoted.replace(QLatin1Char('%'), QLatin1String("%%"));
}

QByteArray keyFileEscaped(const QString& text, bool listElement) {
    QByteArray escaped;
    const QByteArray bytes = text.toUtf8();
    // Going byte by byte is sound because every byte of a multi-byte UTF-8 character is 0x80 or
    // above and matches none of these cases.
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        const char c = bytes[i];
        if (c == '\\')
            escaped += "\\\\";
        else if (c == ' ' && i == 0)
            escaped += "\\s";
        else if (c == '\n')
            escaped += "\\n";
        else if (c == '\t')
            escaped += "\\t";
        else if (c == '\r')
            escaped += "\\r";
        else if (c == ';' && listElement)
            escaped += "\\;";
        else
            escaped += c;
    }
    return escaped;
}

} // namespace

bool isQuotablePath(const QString& path) {
    for (const char32_t c : path.toUcs4())
        if (isControl(c))
            return false;
    return !path.isEmpty();
}

QByteArray pythonStringLiteral(const QString& text) {
    QByteArray literal = "\"";
    // Whole code points, padded to the fixed width each escape needs: é gives \xe9, and U+1F600
    // gives one \U0001f600 instead of two surrogates.
    for (const char32_t c : text.toUcs4()) {
        if (c == '"' || c == '\\')
            literal += '\\' + QByteArray(1, char(c));
        else if (c >= 0x20 && c < 0x7f)
            literal += char(c);
        else if (c < 0x100)
            literal += "\\x" + QByteArray::number(uint(c), 16).rightJustified(2, '0');
        else if (c < 0x10000)
            literal += "\\u" + QByteArray::number(uint(c), 16).rightJustified(4, '0');
        else
            literal += "\\U" + QByteArray::number(uint(c), 16).rightJustified(8, '0');
    }
    return literal + '"';
}

QByteArray keyFileString(const QString& text) {
    return keyFileEscaped(text, false);
}

QByteArray keyFileListElement(const QString& text) {
    return keyFileEscaped(text, true);
}

QByteArray desktopExecArgument(const QString& argument) {
    // For a$b the inner call gives "a\$b", quotes included, and the outer one "a\\$b".
    return keyFileString(execQuoted(argument));
}

QByteArray nemoConditionArgument(const QString& argument) {
    return keyFileListElement(execQuoted(argument));
}

} // namespace platform::quoting
