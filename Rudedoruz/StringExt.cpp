/*
 * Text helpers on top of Qt: translation with a fallback, trimming by whole characters, pattern
 * matching and measuring. They keep no state between calls, and a pattern is compiled anew for
 * each match.
 */
#include "Rudedoruz/StringExt.h"

#include <QCoreApplication>
#include <QFontMetricsF>
#include <QRegularExpression>
#include <QTextBoundaryFinder>

namespace rdz {

QString StringExt::localized(const QString& text, const QString& tableName, const QString& value,
                             const QString& comment) {
    Q_UNUSED(comment) // for translators only
    const QByteArray context = (tableName.isEmpty() ? QStringLiteral("Localizable") : tableName).toUtf8();
    // Both byte arrays are named locals so that the raw pointers passed to translate() stay valid
    // during the call.
    const QByteArray key = text.toUtf8();
    // Qt hands back the source text when it finds no translation, so a translation that equals the
    // source also gives way to `value`.
    const QString translated = QCoreApplication::translate(context.constData(), key.constData());
    return translated == text && !value.isEmpty() ? value : translated;
}

QString StringExt::ltrim(const QString& text, const QSet<QString>& characters) {
    // Both sides are brought to composed form, so "e" followed by a combining acute accent equals
    // the single character "é".
    QSet<QString> set;
    for (const QString& c : characters)
        set.insert(c.normalized(QString::NormalizationForm_C));
    QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, text);
    qsizetype start = 0;
    // toNextBoundary() gives -1 past the end, which stops the loop. With a space in the set, "
    // ab" moves start to 1, then 2, breaks at "a" and returns "ab".
    for (qsizetype end = graphemes.toNextBoundary(); end > 0; end = graphemes.toNextBoundary()) {
        const QString character = text.mid(start, end - start).normalized(QString::NormalizationForm_C);
        if (!set.contains(character))
            break;
        start = end;
    }
    return text.mid(start);
}

std::optional<QString> StringExt::matchedSubString(const QString& text, const QString& pattern) {
    const QRegularExpression expression(pattern);
    if (!expression.isValid())
        return std::nullopt;
    const QRegularExpressionMatch match = expression.match(text);
    return match.hasMatch() ? std::optional<QString>(match.captured(0)) : std::nullopt;
}

bool StringExt::matchSubString(const QString& text, const QString& pattern) {
    const QRegularExpression expression(pattern);
    return expression.isValid() && expression.match(text).hasMatch();
}

QSizeF StringExt::size(const QString& text, const QFont& OfFont) {
    return QFontMetricsF(OfFont).size(Qt::TextSingleLine, text);
}

} // namespace rdz
