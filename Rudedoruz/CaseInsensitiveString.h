#pragma once

#include <QHash>
#include <QString>
#include <functional>

namespace rdz {

// A text that compares and hashes without regard to letter case, yet keeps the case it
// was given for display. Lower-casing is the plain Unicode mapping, the same in every
// locale; canonically equivalent spellings (a precomposed or a combining accent) are equal.
class CaseInsensitiveString {
public:
    CaseInsensitiveString(const QString& value = QString());
    CaseInsensitiveString(const char* utf8)
        : CaseInsensitiveString(QString::fromUtf8(utf8)) {}

    QString value() const { return value_; }
    QString caseInsensitiveValue() const { return caseInsensitiveValue_; }
    QString description() const { return value_; }
    operator QString() const { return value_; }

    friend bool operator==(const CaseInsensitiveString& a, const CaseInsensitiveString& b) {
        return a.comparable_ == b.comparable_;
    }
    friend size_t qHash(const CaseInsensitiveString& text, size_t seed = 0) {
        return qHash(text.comparable_, seed);
    }

private:
    QString value_;
    QString caseInsensitiveValue_;
    QString comparable_; // the lower-cased text in one canonical form
};

} // namespace rdz

template <> struct std::hash<rdz::CaseInsensitiveString> {
    size_t operator()(const rdz::CaseInsensitiveString& text) const { return qHash(text); }
};
