/*
 * Makes the short texts shown for entries and for the application: a file type from a path's
 * extension, a date from a timestamp, and a name from the first candidate that is filled in. They
 * work on the values passed in and never open the file a path names.
 */
#include "Kelvra/engine/TextFunctions.h"

#include "Kelvra/engine/LocalizedTexts.h"
#include "Platform/Core/Bundle.h"

#include <QDateTime>
#include <QMimeDatabase>

QString pathExtension(const QString& path) {
    qsizetype end = path.size();
    while (end > 0 && path[end - 1] == u'/')
        --end;
    const QStringView trimmed = QStringView(path).first(end);
    // Only the last component is searched: "dir.d/file" has no extension, while "dir.d/" gives
    // "d". Without a slash, lastIndexOf gives -1 and the component starts at 0.
    const QStringView component = trimmed.sliced(trimmed.lastIndexOf(u'/') + 1);
    const qsizetype dot = component.lastIndexOf(u'.');
    return dot < 0 ? QString() : component.sliced(dot + 1).toString();
}

std::optional<QString> fileTypeDescription(const QString& path) {
    const QString extension = pathExtension(path);
    if (extension.isEmpty())
        return std::nullopt;
    // Matching a made-up name by extension keeps the file itself (and its contents) out of it.
    const QMimeType type =
        QMimeDatabase().mimeTypeForFile(QStringLiteral("name.") + extension, QMimeDatabase::MatchExtension);
    // The default type is what the database answers for an unknown extension, so it counts as no
    // description.
    if (!type.isValid() || type.isDefault() || type.comment().isEmpty())
        return std::nullopt;
    return type.comment();
}

QString formattedDate(qint64 secondsSince1970) {
    return QDateTime::fromSecsSinceEpoch(secondsSince1970, Qt::LocalTime)
        .toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

QString appDisplayName() {
    return appDisplayName(platform::bundle::displayName(), platform::bundle::executableName(),
                          platform::bundle::name());
}

QString appDisplayName(const QString& displayName, const QString& executableName, const QString& name) {
    for (const QString* candidate : {&displayName, &executableName, &name}) {
        if (!candidate->isEmpty())
            return *candidate;
    }
    return texts::pextor;
}
