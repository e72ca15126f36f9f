#include "Platform/Integration/ExtensionRegistry.h"

#include "Platform/Core/SettingsKeys.h"
#include "Platform/Core/UserDefaults.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLockFile>
#include <QRegularExpression>
#include <QSaveFile>
#include <QStandardPaths>

namespace platform {

namespace {

const QByteArray pathPlaceholder = QByteArrayLiteral("@EXTENSION_PATH@");

QString dataHomeFolder() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
}

void setError(QString* error, const QString& message) {
    if (error)
        *error = message;
}

// Every change is a read-modify-write of the records file; two tool runs at once must
// not lose each other's records.
class RecordsLock {
public:
    explicit RecordsLock(const QString& recordsFile)
        : lock_(recordsFile + QStringLiteral(".lock")) {
        QDir().mkpath(QFileInfo(recordsFile).absolutePath());
        locked_ = lock_.tryLock(10000);
    }
    bool isLocked() const { return locked_; }

private:
    QLockFile lock_;
    bool locked_ = false;
};

void removeFiles(const QStringList& files) {
    for (const QString& file : files)
        QFile::remove(file);
}

bool readInfo(const QString& folder, QString* identifier, QString* version) {
    QFile info(QDir(folder).filePath(ExtensionRegistry::infoFileName()));
    if (!info.open(QIODevice::ReadOnly))
        return false;
    const QList<QByteArray> lines = info.readAll().split('\n');
    for (const QByteArray& line : lines) {
        const qsizetype equals = line.indexOf('=');
        if (equals < 0)
            continue;
        const QByteArray key = line.left(equals).trimmed();
        const QString value = QString::fromUtf8(line.mid(equals + 1).trimmed());
        if (key == "Identifier")
            *identifier = value;
        else if (key == "Version")
            *version = value;
    }
    return !identifier->isEmpty();
}

QString absoluteClean(const QString& path) {
    return QDir::cleanPath(QDir(path).absolutePath());
}

} // namespace

ExtensionRegistry::ExtensionRegistry(const QString& recordsFile, const QString& dataHome)
    : recordsFile_(recordsFile.isEmpty() ? defaultRecordsFile() : recordsFile)
    , dataHome_(dataHome.isEmpty() ? dataHomeFolder() : dataHome) {}

QString ExtensionRegistry::defaultRecordsFile() {
    return dataHomeFolder() + QStringLiteral("/kelvra/pluginkit/records.json");
}

bool ExtensionRegistry::load(QList<Record>* records, QString* error) const {
    records->clear();
    QFile file(recordsFile_);
    if (!file.exists())
        return true;
    if (!file.open(QIODevice::ReadOnly)) {
        setError(error, QStringLiteral("cannot read %1").arg(recordsFile_));
        return false;
    }
    const QJsonArray array =
        QJsonDocument::fromJson(file.readAll()).object().value(QStringLiteral("records")).toArray();
    for (const QJsonValue& value : array) {
        const QJsonObject object = value.toObject();
        Record record;
        record.identifier = object.value(QStringLiteral("identifier")).toString();
        record.version = object.value(QStringLiteral("version")).toString();
        record.path = object.value(QStringLiteral("path")).toString();
        record.enabled = object.value(QStringLiteral("enabled")).toBool();
        for (const QJsonValue& installed : object.value(QStringLiteral("installed")).toArray())
            record.installedFiles.append(installed.toString());
        if (!record.identifier.isEmpty() && !record.path.isEmpty())
            records->append(record);
    }
    return true;
}

bool ExtensionRegistry::save(const QList<Record>& records, QString* error) const {
    QJsonArray array;
    for (const Record& record : records) {
        array.append(
            QJsonObject{{QStringLiteral("identifier"), record.identifier},
                        {QStringLiteral("version"), record.version},
                        {QStringLiteral("path"), record.path},
                        {QStringLiteral("enabled"), record.enabled},
                        {QStringLiteral("installed"), QJsonArray::fromStringList(record.installedFiles)}});
    }
    QDir().mkpath(QFileInfo(recordsFile_).absolutePath());
    QSaveFile file(recordsFile_);
    if (!file.open(QIODevice::WriteOnly) ||
        file.write(QJsonDocument(QJsonObject{{QStringLiteral("records"), array}}).toJson()) < 0 ||
        !file.commit()) {
        setError(error, QStringLiteral("cannot write %1").arg(recordsFile_));
        return false;
    }
    return true;
}

QList<ExtensionRegistry::Record> ExtensionRegistry::records() const {
    QList<Record> result;
    load(&result, nullptr);
    return result;
}

QString ExtensionRegistry::listing(const QString& identifier) const {
    QString text;
    for (const Record& record : records()) {
        if (!identifier.isEmpty() && record.identifier != identifier)
            continue;
        text += QStringLiteral("%1    %2(%3)\t%4\n")
                    .arg(record.enabled ? QStringLiteral("+") : QStringLiteral(" "), record.identifier,
                         record.version.isEmpty() ? QStringLiteral("1.0") : record.version,
                         encodeListingPath(record.path));
    }
    return text;
}

bool ExtensionRegistry::add(const QString& path, QString* error) {
    Record added;
    added.path = absoluteClean(path);
    if (!QFileInfo(added.path).isDir() || !readInfo(added.path, &added.identifier, &added.version)) {
        setError(
            error,
            QStringLiteral("%1 is not an extension (no %2 with an identifier)").arg(path, infoFileName()));
        return false;
    }
    RecordsLock lock(recordsFile_);
    QList<Record> records;
    if (!lock.isLocked() || !load(&records, error))
        return false;
    for (qsizetype i = 0; i < records.size(); ++i) {
        if (records[i].path == added.path) {
            added.enabled = records[i].enabled;
            added.installedFiles = records[i].installedFiles;
            records.removeAt(i--);
        }
    }
    // The newest registration goes last: it is the one "use" chooses.
    records.append(added);
    return save(records, error);
}

bool ExtensionRegistry::remove(const QString& path, QString* error) {
    const QString target = absoluteClean(path);
    RecordsLock lock(recordsFile_);
    QList<Record> records;
    if (!lock.isLocked() || !load(&records, error))
        return false;
    for (qsizetype i = 0; i < records.size(); ++i) {
        if (records[i].path == target) {
            removeFiles(records[i].installedFiles);
            records.removeAt(i--);
        }
    }
    return save(records, error);
}

bool ExtensionRegistry::use(const QString& identifier, QString* error) {
    RecordsLock lock(recordsFile_);
    QList<Record> records;
    if (!lock.isLocked() || !load(&records, error))
        return false;
    qsizetype chosen = -1;
    for (qsizetype i = 0; i < records.size(); ++i)
        if (records[i].identifier == identifier)
            chosen = i;
    if (chosen < 0) {
        setError(error, QStringLiteral("no extension registered as %1").arg(identifier));
        return false;
    }
    for (qsizetype i = 0; i < records.size(); ++i) {
        if (i == chosen || records[i].identifier != identifier)
            continue;
        removeFiles(records[i].installedFiles);
        records[i].installedFiles.clear();
        records[i].enabled = false;
    }
    Record& record = records[chosen];
    QString installError;
    const QStringList installed = installTemplates(record, &installError);
    for (const QString& previous : record.installedFiles)
        if (!installed.contains(previous))
            QFile::remove(previous);
    record.installedFiles = installed;
    record.enabled = installError.isEmpty();
    if (!save(records, error))
        return false;
    if (!installError.isEmpty()) {
        setError(error, installError);
        return false;
    }
    return true;
}

bool ExtensionRegistry::isEnabled(const QString& identifier) const {
    for (const Record& record : records())
        if (record.identifier == identifier && record.enabled)
            return true;
    return false;
}

QStringList ExtensionRegistry::installTemplates(const Record& record, QString* error) const {
    QStringList installed;
    const QDir templates(QDir(record.path).filePath(templatesFolderName()));
    if (!templates.exists())
        return installed;
    const QByteArray extensionPath = QFile::encodeName(record.path);
    QDirIterator it(templates.path(), QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QFileInfo source(it.next());
        // Only plain files are templates: a link could make the copy read anything.
        if (source.isSymLink())
            continue;
        const QString target = QDir(dataHome_).filePath(templates.relativeFilePath(source.filePath()));
        QFile in(source.filePath());
        if (!in.open(QIODevice::ReadOnly)) {
            setError(error, QStringLiteral("cannot read %1").arg(source.filePath()));
            continue;
        }
        QByteArray content = in.readAll();
        content.replace(pathPlaceholder, extensionPath);
        QDir().mkpath(QFileInfo(target).absolutePath());
        QSaveFile out(target);
        if (!out.open(QIODevice::WriteOnly) || out.write(content) != content.size() || !out.commit()) {
            setError(error, QStringLiteral("cannot write %1").arg(target));
            continue;
        }
        // The template's mode travels with it: a Dolphin service menu only runs when
        // executable. Nothing beyond owner, group and others' read/write/execute.
        const QFileDevice::Permissions keep =
            QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner |
            QFileDevice::ReadGroup | QFileDevice::ExeGroup | QFileDevice::ReadOther | QFileDevice::ExeOther;
        QFile::setPermissions(target, (source.permissions() & keep) | QFileDevice::ReadOwner |
                                          QFileDevice::WriteOwner);
        installed.append(target);
    }
    return installed;
}

QString encodeListingPath(const QString& path) {
    QString encoded;
    encoded.reserve(path.size());
    for (const QChar c : path) {
        switch (c.unicode()) {
        case '%':
            encoded += QLatin1String("%25");
            break;
        case ' ':
            encoded += QLatin1String("%20");
            break;
        case '\t':
            encoded += QLatin1String("%09");
            break;
        case '\n':
            encoded += QLatin1String("%0A");
            break;
        default:
            encoded += c;
        }
    }
    return encoded;
}

QString decodeListingPath(const QString& token) {
    QString decoded;
    decoded.reserve(token.size());
    for (qsizetype i = 0; i < token.size(); ++i) {
        if (token[i] == QLatin1Char('%') && i + 2 < token.size()) {
            bool ok = false;
            const int value = token.mid(i + 1, 2).toInt(&ok, 16);
            if (ok && (value == '%' || value == ' ' || value == '\t' || value == '\n')) {
                decoded += QChar(value);
                i += 2;
                continue;
            }
        }
        decoded += token[i];
    }
    return decoded;
}

QStringList registeredPathsFromListing(const QString& listing) {
    QStringList paths;
    const QStringList lines = listing.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    for (const QString& line : lines) {
        static const QRegularExpression separators(QStringLiteral("[ \\t]+"));
        const QStringList tokens = line.split(separators, Qt::SkipEmptyParts);
        if (tokens.isEmpty())
            continue;
        const QString path = decodeListingPath(tokens.last());
        if (path.endsWith(QLatin1String(".appex")))
            paths.append(path);
    }
    return paths;
}

QString pluginKitToolPath() {
    const QString configured = UserDefaults::standard().string(QString::fromLatin1(keys::pluginKitTool));
    if (!configured.isEmpty())
        return configured;
    return QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("ordane-pluginkit"));
}

QStringList fileManagerRestartCommand() {
    return UserDefaults::standard().object(QString::fromLatin1(keys::fileManagerRestartTool)).toStringList();
}

} // namespace platform
