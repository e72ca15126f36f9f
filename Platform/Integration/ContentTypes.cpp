#include "Platform/Integration/ContentTypes.h"

#include <QMimeDatabase>

namespace platform {

namespace {

bool isCatchAll(const QMimeType& type) {
    return !type.isValid() || type.isDefault();
}

} // namespace

QString contentTypeForExtension(const QString& extension) {
    QString bare = extension.trimmed();
    if (bare.startsWith(QLatin1Char('.')))
        bare.remove(0, 1);
    if (bare.isEmpty())
        return {};
    const QMimeType type =
        QMimeDatabase().mimeTypeForFile(QStringLiteral("name.") + bare, QMimeDatabase::MatchExtension);
    return isCatchAll(type) ? QString() : type.name();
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
    if (!type.isValid())
        return name;
    return type.isDefault() ? QString() : type.name();
}

} // namespace platform
