#include "Kelvra/shell/FileAssociationFormat.h"

namespace {

FileAssociationTarget target(QStringList extensions, const char* contentType = nullptr) {
    FileAssociationTarget result{std::move(extensions), std::nullopt};
    if (contentType)
        result.contentTypeIdentifier = QString::fromLatin1(contentType);
    return result;
}

// The types are those of the shared MIME database. Where the table has none, no MIME type
// stands for the extensions (split and numbered volumes, spellings the database does not
// know), and the handler column falls back to the database's answer for the extension.
QList<FileAssociationFormat> makeTable() {
    return {
        {"zip", "ZIP", {target({"zip"}, "application/zip")}, true},
        {"rar", "RAR", {target({"rar"}, "application/vnd.rar")}, true},
        {"7zip", "7-Zip", {target({"7z"}, "application/x-7z-compressed")}, true},
        // The database files .zipx under plain ZIP; it has no type of its own.
        {"zipx", "ZIPX", {target({"zipx"})}, true},
        {"gzip", "GZIP", {target({"gz"}, "application/gzip")}, true},
        {"tar", "TAR", {target({"tar"}, "application/x-tar")}, true},
        {"split-zip", "Split ZIP", {target({"z01"})}, false},
        {"rar-volumes",
         "RAR Volumes",
         {target({"r00", "r01"}, "application/vnd.rar"), target({"001"}), target({"000"})},
         false},
        {"gzip-alias", "GZIP Alias", {target({"gzip"}, "application/gzip")}, false},
        {"tar-gzip", "TAR.GZ", {target({"tgz"}, "application/x-compressed-tar"), target({"tar-gz"})}, false},
        {"bzip2", "BZIP2", {target({"bz", "bz2"}, "application/x-bzip"), target({"bzip2"})}, false},
        {"tar-bzip2", "TAR.BZIP2", {target({"tbz", "tbz2"}, "application/x-bzip-compressed-tar")}, false},
        {"xz", "XZ", {target({"xz"}, "application/x-xz")}, false},
        {"tar-xz", "TAR.XZ", {target({"txz"}, "application/x-xz-compressed-tar")}, false},
        {"iso", "ISO", {target({"iso"}, "application/x-cd-image")}, false},
        {"cab", "CAB", {target({"cab"}, "application/vnd.ms-cab-compressed")}, false},
        {"self-extracting-exe",
         "Self-Extracting EXE",
         {target({"exe"}, "application/x-ms-dos-executable")},
         false},
        {"xar", "XAR", {target({"xar"}, "application/x-xar")}, false},
    };
}

} // namespace

QStringList FileAssociationFormat::extensions() const {
    QStringList result;
    for (const FileAssociationTarget& t : targets)
        result += t.extensions;
    return result;
}

const QList<FileAssociationFormat>& FileAssociationFormat::all() {
    static const QList<FileAssociationFormat> table = makeTable();
    return table;
}

QList<FileAssociationFormat> FileAssociationFormat::recommended() {
    QList<FileAssociationFormat> result;
    for (const FileAssociationFormat& format : all())
        if (format.isRecommended)
            result.append(format);
    return result;
}
