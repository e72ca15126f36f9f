/*
 * Builds the lines and result texts of the task runner, decodes command output and prints to
 * standard output. label() joins the arguments as they are, for progress lines, while
 * failureLine() quotes and escapes them so that their bounds stay visible. Failure texts put
 * standard error first and standard output after it, with a fixed phrase when the output is
 * absent.
 */
#include "Rudedoruz/TaskText.h"

#include <QStringDecoder>
#include <charconv>
#include <cstdio>
#include <mutex>

namespace rdz::tasktext {

QString label(const QString& launchPath, const QStringList& arguments) {
    return QStringLiteral("Task ") + launchPath + QLatin1Char(' ') + arguments.join(QLatin1Char(' '));
}

namespace {

// Wraps the argument in quotes and escapes what would blur its bounds or break the line: a"b
// becomes "a\"b".
QString quoted(const QString& argument) {
    QString out = QStringLiteral("\"");
    for (const QChar c : argument) {
        switch (c.unicode()) {
        case '"':
            out += QStringLiteral("\\\"");
            break;
        case '\\':
            out += QStringLiteral("\\\\");
            break;
        case '\n':
            out += QStringLiteral("\\n");
            break;
        case '\r':
            out += QStringLiteral("\\r");
            break;
        case '\t':
            out += QStringLiteral("\\t");
            break;
        case 0:
            out += QStringLiteral("\\0");
            break;
        default:
            if (c.unicode() < 0x20 || c.unicode() == 0x7f)
                out += QStringLiteral("\\u{") + QString::number(c.unicode(), 16).toUpper() + QLatin1Char('}');
            else
                out += c;
        }
    }
    return out + QLatin1Char('"');
}

} // namespace

QString argumentListForm(const QStringList& arguments) {
    QStringList parts;
    for (const QString& argument : arguments)
        parts << quoted(argument);
    return QLatin1Char('[') + parts.join(QStringLiteral(", ")) + QLatin1Char(']');
}

QString failureLine(const QString& launchPath, const QStringList& arguments, const QString& text) {
    return QStringLiteral("Task ") + launchPath + QLatin1Char(' ') + argumentListForm(arguments) +
           QStringLiteral(" failed: ") + text;
}

// The trailing space is part of the result: "bad" and "out" give "bad out ". An empty output is
// kept as empty; only an absent one gets the phrase.
QString failureText(const QString& errorText, const std::optional<QString>& outputText) {
    return errorText + QLatin1Char(' ') + outputText.value_or(QStringLiteral("No standard output..")) +
           QLatin1Char(' ');
}

std::optional<QString> decode(const QByteArray& bytes) {
    // Stateless makes a sequence cut off at the end of the bytes an error, where a stateful
    // decoder would hold it back for more input.
    QStringDecoder decoder(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
    QString text = decoder.decode(bytes);
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

bool hasText(const std::optional<QString>& text) {
    return text && !text->isEmpty();
}

QString seconds(double value) {
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    QString text = QString::fromLatin1(buffer, int(result.ptr - buffer));
    // to_chars writes the shortest form that reads back as the same value, so 2.0 comes out as "2"
    // and gets ".0" here. "1.5" and "1e+30" stay as they are, and the "n" test leaves "inf" and
    // "nan" alone.
    if (!text.contains(QLatin1Char('.')) && !text.contains(QLatin1Char('e')) &&
        !text.contains(QLatin1Char('n')))
        text += QStringLiteral(".0");
    return text;
}

void print(const QString& line) {
    static std::mutex mutex;
    // The newline goes out in the same write as the text, under the lock, so lines printed here by
    // several threads don't mix. The flush makes a line appear at once even when standard output
    // is a pipe.
    const QByteArray bytes = line.toUtf8() + '\n';
    std::lock_guard guard(mutex);
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout);
    std::fflush(stdout);
}

} // namespace rdz::tasktext
