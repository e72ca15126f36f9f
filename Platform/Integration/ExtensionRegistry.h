#pragma once

// In place of pluginkit: the registry of file-manager extensions, kept in the user's data
// folder. An extension is a folder (…/OrdaneFinderSync.appex) holding "extension.info"
// (its "Identifier=" and "Version=") and, in "integration-templates/", the files that make
// each file manager offer its menu, laid out as they go below $XDG_DATA_HOME. Choosing an
// extension ("use") copies those files into place with its placeholders filled in, each
// quoted for its format: "@EXTENSION_PATH_PYTHON@" (the folder as a Python string literal),
// "@HOST_EXEC@" (the host program as one desktop-entry Exec argument) and "@HOST_CONDITION@"
// (the same inside a Nemo "Conditions=" list). A folder whose path holds a control character
// is refused. Removing its registration removes the files again. ordane-pluginkit is the
// command form of this class.

#include <QList>
#include <QString>
#include <QStringList>

namespace platform {

class ExtensionRegistry {
public:
    struct Record {
        QString identifier;
        QString version;
        QString path;
        bool enabled = false;
        QStringList installedFiles; // absolute paths, removed with the record
    };

    // Defaults: the records file and the data folder of this user.
    explicit ExtensionRegistry(const QString& recordsFile = {}, const QString& dataHome = {});

    static QString defaultRecordsFile();
    static QString templatesFolderName() { return QStringLiteral("integration-templates"); }
    static QString infoFileName() { return QStringLiteral("extension.info"); }
    // The program in the extension folder that the file managers' files run.
    static QString hostProgramName() { return QStringLiteral("OrdaneFinderSync"); }

    QList<Record> records() const;
    // One line per record of that identifier (every record for an empty one):
    // "<+ when enabled, else space>    <identifier>(<version>)\t<encoded path>".
    QString listing(const QString& identifier = {}) const;
    // Registers the extension folder (again); false with a message when it is no extension.
    bool add(const QString& path, QString* error = nullptr);
    // Forgets every registration of the path and removes the files they installed.
    bool remove(const QString& path, QString* error = nullptr);
    // Marks the identifier's newest registration chosen and installs its files (any other
    // registration of it loses its files). False when nothing of that identifier is known
    // or a file could not be written.
    bool use(const QString& identifier, QString* error = nullptr);
    bool isEnabled(const QString& identifier) const;

private:
    bool load(QList<Record>* records, QString* error) const;
    bool save(const QList<Record>& records, QString* error) const;
    QStringList installTemplates(const Record& record, QString* error) const;

    QString recordsFile_;
    QString dataHome_;
};

// A path as the listing's last token: "%", space, tab and line feed percent-encoded, so a
// path with spaces is still one token. The registration code decodes with the same rule.
QString encodeListingPath(const QString& path);
QString decodeListingPath(const QString& token);
// The decoded paths of the listing lines whose last token ends with ".appex", in order.
QStringList registeredPathsFromListing(const QString& listing);

// The registry tool to run: the setting, else ordane-pluginkit beside the running program.
QString pluginKitToolPath();
// The command that restarts the file manager after a registration: the program, then its
// arguments. Empty by default, as Dolphin and Nemo read their files live and a restart
// closes the user's windows.
QStringList fileManagerRestartCommand();

} // namespace platform
