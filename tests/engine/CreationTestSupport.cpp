#include "tests/engine/CreationTestSupport.h"

#include "tests/support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <archive.h>
#include <archive_entry.h>
#include <memory>

namespace creationtest {

CreateRequest requestFor(const QList<QUrl>& sources, const QString& destination, ArchiveFormat format) {
    CreateRequest request;
    request.sources = sources;
    request.destination = QUrl::fromLocalFile(destination);
    request.format = format;
    return request;
}

QString temporaryRoot() {
    return testsupport::sandboxRoot() + "/tmp";
}

// Only the named folder is emptied. The temporary folder is created if needed but keeps its
// contents, so leftovers of an earlier test in the same sandbox still count.
QString freshFolder(const QString& name) {
    QDir().mkpath(temporaryRoot());
    qputenv("TMPDIR", QFile::encodeName(temporaryRoot()));
    const QString path = testsupport::sandboxRoot() + "/" + name;
    QDir(path).removeRecursively();
    QDir().mkpath(path);
    return path;
}

QList<QUrl> makeSourceTree(const QString& root) {
    testsupport::writeFile(root + "/one/Docs/a.txt", "alpha\n");
    testsupport::writeFile(root + "/one/Docs/déjà vu.txt", QByteArray(5000, 'x'));
    QDir().mkpath(root + "/one/Docs/empty");
    // The target is stored as written, so the link resolves beside itself and reads back as
    // "a.txt", not as a sandbox path.
    QFile::link("a.txt", root + "/one/Docs/link");
    testsupport::writeFile(root + "/two/Docs/b.txt", "bravo\n");
    return {QUrl::fromLocalFile(root + "/one/Docs"), QUrl::fromLocalFile(root + "/two/Docs")};
}

namespace {

QString normalisedName(QString name) {
    // Both ends are trimmed in loops: "././Docs/" becomes "Docs", and "./" becomes an empty name,
    // which readArchive skips.
    while (name.startsWith("./"))
        name.remove(0, 2);
    while (name.endsWith('/'))
        name.chop(1);
    return name;
}

Entry::Type typeOf(archive_entry* entry) {
    switch (archive_entry_filetype(entry)) {
    case AE_IFDIR:
        return Entry::Type::folder;
    case AE_IFLNK:
        return Entry::Type::link;
    default:
        return Entry::Type::file;
    }
}

bool readData(archive* a, QByteArray& data) {
    char buffer[8192];
    // Zero means the end of the entry and a negative value an error. Both end the loop, so the
    // return value has to tell them apart.
    la_ssize_t got;
    while ((got = archive_read_data(a, buffer, sizeof buffer)) > 0)
        data.append(buffer, got);
    return got == 0;
}

} // namespace

QMap<QString, Entry> readArchive(const QString& path, const std::optional<QString>& password,
                                 QString* error) {
    std::unique_ptr<archive, int (*)(archive*)> a(archive_read_new(), archive_read_free);
    archive_read_support_filter_all(a.get());
    archive_read_support_format_all(a.get());
    // Names as UTF-8 whatever the process locale: tar headers carry no charset of their own.
    archive_read_set_options(a.get(), "hdrcharset=UTF-8");
    if (password)
        archive_read_add_passphrase(a.get(), password->toUtf8().constData());
    QMap<QString, Entry> entries;
    // Entries read so far are dropped, so a caller never takes a partial map for a whole archive.
    // The message is copied while the handle still exists.
    const auto failed = [&]() {
        if (error)
            *error = QString::fromUtf8(archive_error_string(a.get()));
        return QMap<QString, Entry>();
    };
    if (archive_read_open_filename(a.get(), QFile::encodeName(path).constData(), 1 << 16) != ARCHIVE_OK)
        return failed();
    archive_entry* entry = nullptr;
    int status;
    while ((status = archive_read_next_header(a.get(), &entry)) == ARCHIVE_OK) {
        const char* utf8 = archive_entry_pathname_utf8(entry);
        const QString name = normalisedName(QString::fromUtf8(utf8 ? utf8 : ""));
        Entry item;
        item.type = typeOf(entry);
        if (const char* target = archive_entry_symlink_utf8(entry))
            item.linkTarget = QString::fromUtf8(target);
        if (!readData(a.get(), item.data))
            return failed();
        // A name that occurs twice keeps its later entry, because insert replaces.
        if (!name.isEmpty() && name != ".")
            entries.insert(name, item);
    }
    // A warning ends the loop just as a fatal error does; only a clean end of archive counts as
    // complete.
    if (status != ARCHIVE_EOF)
        return failed();
    return entries;
}

bool sevenZipTestPasses(const QString& path, const std::optional<QString>& password) {
    // Asked on standard input, as it asks when it meets encryption.
    const QByteArray input = password ? password->toUtf8() + "\n" : QByteArray();
    return testsupport::runTool("/usr/bin/7zz", {"t", path}, {}, nullptr, input) == 0;
}

QStringList stagingFolders() {
    return QDir(temporaryRoot())
        .entryList({"VuduzoruzerIviv-*"}, QDir::AllEntries | QDir::Hidden | QDir::System);
}

QStringList Reports::messages() const {
    QStringList result;
    for (const auto& call : calls)
        result << call.second;
    return result;
}

QString writeScript(const QString& path, const QByteArray& body) {
    testsupport::writeFile(path, "#!/bin/sh\n" + body + "\n");
    // The script needs read permission as well as execute, because the shell named in its first
    // line opens the file itself.
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ExeGroup |
                                    QFile::ExeOther | QFile::ReadGroup | QFile::ReadOther);
    return path;
}

} // namespace creationtest
