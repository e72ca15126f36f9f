#include "Kelvra/engine/LocalizedTexts.h"

#include <QCoreApplication>

namespace texts {

const QString& LocalizedText::text() const {
    // Worker threads and the main thread both read texts; the first one to get here
    // looks the text up and every later reader sees that same value.
    std::call_once(once_, [this] { value_ = QCoreApplication::translate(translationContext, english_); });
    return value_;
}

QString fillPlaceholders(const QString& pattern, const QStringList& values) {
    QString result;
    result.reserve(pattern.size());
    qsizetype next = 0;
    for (qsizetype i = 0; i < pattern.size(); ++i) {
        const bool placeholder = pattern[i] == u'%' && i + 1 < pattern.size() &&
                                 (pattern[i + 1] == u'@' || pattern[i + 1] == u'd');
        if (placeholder && next < values.size()) {
            result += values[next++];
            ++i;
        } else {
            result += pattern[i];
        }
    }
    return result;
}

} // namespace texts
