/*
 * Keeps a JSON file of registered extension folders and copies the template files of the chosen
 * one into the user's data folder. Registering only records a folder; choosing an identifier turns
 * off its other registrations, fills the placeholders in the templates and notes each file
 * written, so that it can be removed later. Each change takes a lock, loads the whole list, edits
 * it and saves it, while plain reads take no lock. Some templates need titles and an icon from the
 * extension's host program, which is then run. The functions at the end encode registrations as
 * text lines and read paths back from them.
 */
#include "Platform/Integration/ExtensionRegistry.h"

#include "Platform/Core/ChildProcess.h"
#include "Platform/Core/PosixError.h"
#include "Platform/Core/SettingsKeys.h"
#include "Platform/Core/UserDefaults.h"
#include "Platform/Integration/TemplateQuoting.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QHash>
#include <QLockFile>
#include <QRegularExpression>
#include <QSaveFile>
#include <QStandardPaths>

#include <optional>

namespace platform {

namespace {

// Each placeholder names the format it is written in, so the path is quoted for its place.
const QByteArray pythonPathPlaceholder = QByteArrayLiteral("@EXTENSION_PATH_PYTHON@");
const QByteArray execHostPlaceholder = QByteArrayLiteral("@HOST_EXEC@");
const QByteArray conditionHostPlaceholder = QByteArrayLiteral("@HOST_CONDITION@");
const QByteArray titlePlaceholderStart = QByteArrayLiteral("@TITLE:");
const QByteArray iconPlaceholder = QByteArrayLiteral("@ICON@");

QString dataHomeFolder() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
}

// Callers that do not want the message pass null, as records() does.
void setError(QString* error, const QString& message) {
    if (error)
        *error = message;
}

// Every change is a read-modify-write of the records file; two tool runs at once must
// not lose each other's records.
class RecordsLock {
public:
    // The lock file lies beside the records, so their folder must exist before the lock is tried.
    // The wait ends after 10 seconds, and callers must check isLocked() before they load. The lock
    // is released when the object goes out of scope, so it has to outlive the save.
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

// Reads "key=value" lines with blanks around either part allowed. Lines without "=" are skipped,
// and a key given twice keeps its last value. Only the identifier is required; a missing version
// leaves the string as the caller passed it.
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

// Gives one spelling to a folder, so that "ext/" and "./ext" compare equal in the records.
// Symbolic links are not resolved, and the folder need not exist, which lets a registration be
// removed after its folder is gone.
QString absoluteClean(const QString& path) {
    return QDir::cleanPath(QDir(path).absolutePath());
}

// The host's titles of its commands and its icon, for menus written once into files.
struct HostTexts {
    QHash<QByteArray, QString> titles; // by action
    QString icon;
};

// Asks the host ("titles": a title line, then "action<TAB>title<TAB>icon" lines).
std::optional<HostTexts> askHostTexts(const QString& extensionPath) {
    ChildProcess host({.program = QDir(extensionPath).filePath(ExtensionRegistry::hostProgramName()),
                       .arguments = {QStringLiteral("titles")}});
    try {
        host.start();
    } catch (const PosixError&) {
        return std::nullopt;
    }
    // A host that hangs, crashes or exits with an error counts as giving no texts, even if it
    // printed some.
    if (host.waitForEnd({.deadline = QDeadlineTimer(10000)}) != ChildProcess::Wait::Ended || !host.exitedNormally() ||
        host.exitStatus() != 0)
        return std::nullopt;
    HostTexts texts;
    const QList<QByteArray> lines = host.output().split('\n');
    // The first line is the general title and is skipped, and lines without exactly three fields
    // are ignored. The icon is a single value, so the last valid line decides it.
    for (const QByteArray& line : lines.mid(1)) {
        const QList<QByteArray> fields = line.split('\t');
        if (fields.size() != 3)
            continue;
        texts.titles.insert(fields[0], QString::fromUtf8(fields[1]));
        texts.icon = QString::fromUtf8(fields[2]);
    }
    if (texts.titles.isEmpty())
        return std::nullopt;
    return texts;
}

bool needsHostTexts(const QByteArray& content) {
    return content.contains(titlePlaceholderStart) || content.contains(iconPlaceholder);
}

// Fills "@TITLE:action@" and "@ICON@"; false when the host has no such action.
bool fillHostTexts(QByteArray* content, const HostTexts& texts) {
    // The values are quoted as they go in, because they come from the host and land in a key file.
    content->replace(iconPlaceholder, quoting::keyFileString(texts.icon));
    qsizetype start = 0;
    while ((start = content->indexOf(titlePlaceholderStart, start)) >= 0) {
        const qsizetype nameStart = start + titlePlaceholderStart.size();
        const qsizetype end = content->indexOf('@', nameStart);
        // A placeholder without its closing "@" yields an empty action name.
        const QByteArray action = end < 0 ? QByteArray() : content->mid(nameStart, end - nameStart);
        if (!texts.titles.contains(action))
            return false;
        const QByteArray title = quoting::keyFileString(texts.titles.value(action));
        // In "Name=@TITLE:open@" the placeholder starts at 5, the action at 12 and the closing "@"
        // is at 16, so 12 bytes are replaced. With a quoted title of 4 bytes the search goes on at
        // 9, behind the title, so text inside a title is never expanded again.
        content->replace(start, end + 1 - start, title);
        start += title.size();
    }
    return true;
}

// Paths go in before the host texts, so a title that happens to contain a path placeholder stays
// as it is.
void fillPaths(QByteArray* content, const QString& extensionPath) {
    const QString host = QDir(extensionPath).filePath(ExtensionRegistry::hostProgramName());
    content->replace(pythonPathPlaceholder, quoting::pythonStringLiteral(extensionPath));
    content->replace(execHostPlaceholder, quoting::desktopExecArgument(host));
    content->replace(conditionHostPlaceholder, quoting::nemoConditionArgument(host));
}

// The host is asked once, and only when a template needs its texts.
class LazyHostTexts {
public:
    explicit LazyHostTexts(const QString& extensionPath)
        : extensionPath_(extensionPath) {}
    // A failed attempt is remembered as well. Without the separate flag, each further template
    // would start the host again and might wait the full 10 seconds.
    const std::optional<HostTexts>& get() {
        if (!asked_)
            texts_ = askHostTexts(extensionPath_);
        asked_ = true;
        return texts_;
    }

private:
    QString extensionPath_;
    bool asked_ = false;
    std::optional<HostTexts> texts_;
};

// On false the content may be partly filled, so the caller must not write it.
bool fillTemplate(QByteArray* content, const QString& extensionPath, LazyHostTexts* texts) {
    fillPaths(content, extensionPath);
    if (!needsHostTexts(*content))
        return true;
    return texts->get() && fillHostTexts(content, *texts->get());
}

// The target appears complete or not at all: QSaveFile replaces it only on commit, and a short
// write gives up before that.
bool writeFile(const QString& target, const QByteArray& content) {
    QDir().mkpath(QFileInfo(target).absolutePath());
    QSaveFile out(target);
    return out.open(QIODevice::WriteOnly) && out.write(content) == content.size() && out.commit();
}

bool installTemplate(const QFileInfo& source, const QString& target, const QString& extensionPath,
                     LazyHostTexts* texts, QString* error) {
    QFile in(source.filePath());
    if (!in.open(QIODevice::ReadOnly)) {
        setError(error, QStringLiteral("cannot read %1").arg(source.filePath()));
        return false;
    }
    QByteArray content = in.readAll();
    // Filling happens in memory before the target is touched, so a template that cannot be filled
    // leaves an existing target unchanged at this point.
    if (!fillTemplate(&content, extensionPath, texts)) {
        setError(error, QStringLiteral("the extension's host gave no titles for %1").arg(source.filePath()));
        return false;
    }
    if (!writeFile(target, content)) {
        setError(error, QStringLiteral("cannot write %1").arg(target));
        return false;
    }
    // The template's mode travels with it: a Dolphin service menu only runs when
    // executable. Nothing beyond owner, group and others' read/write/execute.
    const QFileDevice::Permissions keep = QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                          QFileDevice::ExeOwner | QFileDevice::ReadGroup | QFileDevice::ExeGroup |
                                          QFileDevice::ReadOther | QFileDevice::ExeOther;
    // The owner can always read and write the copy, and group write is dropped: a template with
    // mode 0775 ends as 0755, one with 0444 as 0644.
    QFile::setPermissions(target, (source.permissions() & keep) | QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    return true;
}

} // namespace

// An empty argument selects the default place, so records and installed files can be redirected
// independently.
ExtensionRegistry::ExtensionRegistry(const QString& recordsFile, const QString& dataHome)
    : recordsFile_(recordsFile.isEmpty() ? defaultRecordsFile() : recordsFile)
    , dataHome_(dataHome.isEmpty() ? dataHomeFolder() : dataHome) {}

QString ExtensionRegistry::defaultRecordsFile() {
    return dataHomeFolder() + QStringLiteral("/kelvra/pluginkit/records.json");
}

bool ExtensionRegistry::load(QList<Record>* records, QString* error) const {
    records->clear();
    QFile file(recordsFile_);
    // No file yet means no registrations, not an error; otherwise the first add could not succeed.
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
        // Both fields are needed to find a record again, so an entry lacking either is left out of
        // the list.
        if (!record.identifier.isEmpty() && !record.path.isEmpty())
            records->append(record);
    }
    return true;
}

// Writes the whole list, so callers must pass every record they want to keep. The file is replaced
// on commit, which lets the readers without a lock see either the old list or the new one.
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

// A file that cannot be read gives an empty list here, since the error is dropped.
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
        // All four values go into one arg() call. Chained calls would take the "%20" of an encoded
        // path for a place marker. An enabled record "a.b" without a version gives "+", four
        // spaces, "a.b(1.0)", a tab and the path.
        text += QStringLiteral("%1    %2(%3)\t%4\n")
                    .arg(record.enabled ? QStringLiteral("+") : QStringLiteral(" "), record.identifier,
                         record.version.isEmpty() ? QStringLiteral("1.0") : record.version,
                         encodeListingPath(record.path));
    }
    return text;
}

// The folder is checked before the lock is taken, so a bad path costs no waiting and leaves the
// records alone. No template is installed here; that is left to use().
bool ExtensionRegistry::add(const QString& path, QString* error) {
    Record added;
    added.path = absoluteClean(path);
    if (!quoting::isQuotablePath(added.path)) {
        setError(error, QStringLiteral("an extension path must not hold control characters"));
        return false;
    }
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
        // Registering a folder again refreshes its identifier and version but keeps the enabled
        // state and the list of installed files. Losing that list would leave files behind that no
        // later call could remove.
        if (records[i].path == added.path) {
            added.enabled = records[i].enabled;
            added.installedFiles = records[i].installedFiles;
            // Stepping back makes up for the record that moves into the freed place.
            records.removeAt(i--);
        }
    }
    // The newest registration goes last: it is the one "use" chooses.
    records.append(added);
    return save(records, error);
}

// Deletes the files listed in the record, not those now in the folder, so it works when the
// templates have changed. A path that is not registered is no error.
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
    // Keeps overwriting the choice to end at the last match, which is the newest registration.
    qsizetype chosen = -1;
    for (qsizetype i = 0; i < records.size(); ++i)
        if (records[i].identifier == identifier)
            chosen = i;
    if (chosen < 0) {
        setError(error, QStringLiteral("no extension registered as %1").arg(identifier));
        return false;
    }
    // The other registrations give up their files before the chosen one installs. Two versions
    // usually share target names, and deleting afterwards would take away the new files.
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
    // Files of the previous installation that were not written this time are deleted, including
    // the old copy of a template that has just failed.
    for (const QString& previous : record.installedFiles)
        if (!installed.contains(previous))
            QFile::remove(previous);
    record.installedFiles = installed;
    record.enabled = installError.isEmpty();
    // Saved even when a template failed, so the record lists the files that are really in place
    // and a later call can remove them. The failure is reported only after that, and the extension
    // stays disabled.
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

// Returns the targets actually written. One failing template does not stop the others, and `error`
// then holds the message of the last failure. An extension without a templates folder installs
// nothing and reports no error, so use() can still enable it.
QStringList ExtensionRegistry::installTemplates(const Record& record, QString* error) const {
    QStringList installed;
    const QDir templates(QDir(record.path).filePath(templatesFolderName()));
    if (!templates.exists())
        return installed;
    // A record written before paths were checked must not install a broken file either.
    if (!quoting::isQuotablePath(record.path)) {
        setError(error, QStringLiteral("an extension path must not hold control characters"));
        return installed;
    }
    LazyHostTexts texts(record.path);
    // Hidden files are included, and subfolders are searched without following links to folders.
    QDirIterator it(templates.path(), QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QFileInfo source(it.next());
        // Only plain files are templates: a link could make the copy read anything.
        if (source.isSymLink())
            continue;
        // The layout below the templates folder is repeated below the data folder: "a/b.desktop"
        // goes to "a/b.desktop" there.
        const QString target = QDir(dataHome_).filePath(templates.relativeFilePath(source.filePath()));
        if (installTemplate(source, target, record.path, &texts, error))
            installed.append(target);
    }
    return installed;
}

// Encodes the characters that separate fields and lines in a listing, so a path stays one token.
// "%" must be encoded too, or a folder really named "a%20b" would come back as "a b".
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

// Undoes exactly the four codes that encodeListingPath writes; any other "%" stays as text, also
// one with fewer than two characters after it.
QString decodeListingPath(const QString& token) {
    QString decoded;
    decoded.reserve(token.size());
    for (qsizetype i = 0; i < token.size(); ++i) {
        if (token[i] == QLatin1Char('%') && i + 2 < token.size()) {
            bool ok = false;
            const int value = token.mid(i + 1, 2).toInt(&ok, 16);
            if (ok && (value == '%' || value == ' ' || value == '\t' || value == '\n')) {
                decoded += QChar(value);
                // Skips the two digits so that the result is not decoded again: "a%2520b" gives
                // "a%20b", not "a b".
                i += 2;
                continue;
            }
        }
        decoded += token[i];
    }
    return decoded;
}

// Takes the last token of each line as the path, which works because blanks inside a path are
// encoded. Both enabled and disabled registrations are returned. The ".appex" test drops lines
// that end in something else, and it comes after decoding, so it sees the real name.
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

// A filled setting wins and is returned unchecked; otherwise the tool is expected beside the
// running program.
QString pluginKitToolPath() {
    const QString configured = UserDefaults::standard().string(QString::fromLatin1(keys::pluginKitTool));
    if (!configured.isEmpty())
        return configured;
    return QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("ordane-pluginkit"));
}

// There is no built-in default here, so callers must be ready for an empty list.
QStringList fileManagerRestartCommand() {
    return UserDefaults::standard().object(QString::fromLatin1(keys::fileManagerRestartTool)).toStringList();
}

} // namespace platform
