/*
 * Turns file-name extensions into MIME type names, and type names into canonical ones, by lookups
 * in Qt's MIME database. An extension loses its dot, is put behind a made-up file name and is
 * matched by that name alone. For extensions, an invalid or catch-all answer becomes an empty
 * string, so callers need to test for emptiness only.
 */
#include "Platform/Integration/ContentTypes.h"

#include <QMimeDatabase>
#include <QStringList>

namespace platform {

namespace {

bool isCatchAll(const QMimeType& type) {
    return !type.isValid() || type.isDefault();
}

// Accepts "*.tar.gz" but neither "*." nor a pattern with wildcards or sets after the dot, since
// the rest must work as a literal extension.
bool isPlainSuffixPattern(const QString& pattern) {
    if (!pattern.startsWith(QLatin1String("*.")))
        return false;
    const QString suffix = pattern.mid(2);
    return !suffix.isEmpty() && !suffix.contains(QLatin1Char('*')) && !suffix.contains(QLatin1Char('?')) &&
           !suffix.contains(QLatin1Char('['));
}

// The suffix of every "*.suffix" pattern of the database, as written there (a few are
// case-sensitive); read once, as the database a process sees does not change under it.
const QStringList& suffixPatterns() {
    static const QStringList suffixes = [] {
        QStringList result;
        for (const QMimeType& type : QMimeDatabase().allMimeTypes())
            for (const QString& pattern : type.globPatterns())
                if (isPlainSuffixPattern(pattern) && !result.contains(pattern.mid(2)))
                    result.append(pattern.mid(2));
        return result;
    }();
    return suffixes;
}

// Takes off one leading dot at most: ".tar.gz" gives "tar.gz", and "." gives an empty string.
QString bareExtension(const QString& extension) {
    QString bare = extension.trimmed();
    if (bare.startsWith(QLatin1Char('.')))
        bare.remove(0, 1);
    return bare;
}

QString typeOfName(const QString& fileName) {
    const QMimeType type = QMimeDatabase().mimeTypeForFile(fileName, QMimeDatabase::MatchExtension);
    return isCatchAll(type) ? QString() : type.name();
}

} // namespace

QString contentTypeForExtension(const QString& extension) {
    const QString bare = bareExtension(extension);
    return bare.isEmpty() ? QString() : typeOfName(QStringLiteral("name.") + bare);
}

QStringList contentTypesForExtension(const QString& extension) {
    const QString bare = bareExtension(extension).toLower();
    QStringList types;
    if (bare.isEmpty())
        return types;
    // The added dot makes the match end at a whole part: "tar" takes in "tar.gz" but not "target".
    const QString compoundStart = bare + QLatin1Char('.');
    for (const QString& suffix : suffixPatterns()) {
        const QString lower = suffix.toLower();
        if (lower != bare && !lower.startsWith(compoundStart))
            continue;
        // Looked up in the database's own spelling, since a case-sensitive pattern would not match
        // the lowered one.
        const QString type = typeOfName(QStringLiteral("name.") + suffix);
        if (!type.isEmpty() && !types.contains(type))
            types.append(type);
    }
    // The plain extension's own type leads.
    const QString own = contentTypeForExtension(bare);
    if (!own.isEmpty()) {
        types.removeAll(own);
        types.prepend(own);
    }
    return types;
}

QString contentTypeDescription(const QString& contentType) {
    if (contentType.isEmpty())
        return {};
    const QMimeType type = QMimeDatabase().mimeTypeForName(contentType);
    return isCatchAll(type) ? QString() : type.comment();
}

QString canonicalContentType(const QString& contentType) {
    const QString name = contentType.trimmed();
    if (name.isEmpty())
        return {};
    const QMimeType type = QMimeDatabase().mimeTypeForName(name);
    // Only a name the database knows can be an alias or the catch-all, so an unknown one is just
    // trimmed.
    if (!type.isValid())
        return name;
    return type.isDefault() ? QString() : type.name();
}

} // namespace platform
