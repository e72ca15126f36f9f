#pragma once

// Fixtures shared by the archive creation tests: a small source tree with the cases that
// break creators (an empty folder, a link, a non-ASCII name, two sources with one name),
// and a reader that opens the result with libarchive directly.

#include "Kelvra/engine/ArchiveEngine.h"

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QString>
#include <QUrl>
#include <optional>
#include <utility>
#include <vector>

namespace creationtest {

// A fresh folder inside the test's sandbox. Also points TMPDIR at a private folder there,
// so staging folders of this process can be counted.
QString freshFolder(const QString& name);
QString temporaryRoot();

// A request for `sources` into `destination` in `format`, with the default level and no password.
CreateRequest requestFor(const QList<QUrl>& sources, const QString& destination, ArchiveFormat format);

// Two sources, both named "Docs". The first holds "a.txt", "déjà vu.txt", an empty
// folder "empty" and a link "link" -> "a.txt"; the second holds "b.txt".
QList<QUrl> makeSourceTree(const QString& root);

struct Entry {
    enum class Type { file, folder, link } type = Type::file;
    QByteArray data;
    QString linkTarget;
};

// Every entry by its name ("./" and a trailing "/" removed, "" and "." skipped). Empty
// when the archive cannot be read completely, with `error` saying why.
QMap<QString, Entry> readArchive(const QString& path, const std::optional<QString>& password = std::nullopt,
                                 QString* error = nullptr);

// `7zz t` on the archive, answering its password prompt; true when it passes.
bool sevenZipTestPasses(const QString& path, const std::optional<QString>& password = std::nullopt);

// Leftover staging folders of this process.
QStringList stagingFolders();

// Records every report of a creation.
struct Reports {
    std::vector<std::pair<std::optional<double>, QString>> calls;
    CreationReporter reporter() {
        return [this](std::optional<double> fraction, const QString& message) {
            calls.emplace_back(fraction, message);
        };
    }
    QStringList messages() const;
};

// A shell script standing in for a tool.
QString writeScript(const QString& path, const QByteArray& body);

} // namespace creationtest
