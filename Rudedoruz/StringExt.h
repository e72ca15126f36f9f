#pragma once

#include <QSet>
#include <QSizeF>
#include <QString>
#include <optional>

class QFont;

namespace rdz {

struct StringExt {
    // The translation of `text` in the table (translation context) `tableName`, by
    // default "Localizable"; `value` when there is none and `value` is not empty.
    static QString localized(const QString& text, const QString& tableName = QString(),
                             const QString& value = QString(), const QString& comment = QString());

    // `text` without its leading characters that are in `characters`. Whole characters
    // are compared: an accent combined with a letter is part of that letter.
    static QString ltrim(const QString& text, const QSet<QString>& characters);

    // The first match of `pattern` anywhere in `text`; none without a match or for a
    // pattern that is not a valid expression.
    static std::optional<QString> matchedSubString(const QString& text, const QString& pattern);
    static bool matchSubString(const QString& text, const QString& pattern);

    // The size of `text` drawn on one line in `OfFont`.
    static QSizeF size(const QString& text, const QFont& OfFont);
};

} // namespace rdz
