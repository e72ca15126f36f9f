/*
 * Builds a throwaway install tree under the sandbox root: the built extension is copied in, then a
 * shell script stands in for the application and a desktop entry is written beside it. The scripts
 * report through log files, which tests read back to learn what was started and with which
 * arguments.
 */
#include "FakeInstallTree.h"

#include "tests/support/TestSupport.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

namespace {

// Copies files only, so an empty folder is not recreated. A file at x/y below the source lands at
// x/y below the target, and QFile::copy leaves a target that already exists untouched.
void copyTree(const QString& from, const QString& to) {
    QDirIterator it(from, QDir::Files | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString source = it.next();
        const QString target = to + QLatin1Char('/') + QDir(from).relativeFilePath(source);
        QDir().mkpath(QFileInfo(target).absolutePath());
        QFile::copy(source, target);
    }
}

} // namespace

bool writeScript(const QString& path, const QByteArray& body) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    // Removing first makes a new file, so a shell still reading the old script keeps its own
    // content.
    QFile::remove(path);
    if (!testsupport::writeFile(path, "#!/bin/sh\n" + body))
        return false;
    return QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

FakeInstallTree::FakeInstallTree()
    : FakeInstallTree(Entry{}) {}

FakeInstallTree::FakeInstallTree(const Entry& entry, const QString& folderName)
    : dir_(testsupport::sandboxRoot() + QLatin1Char('/') + folderName + QStringLiteral("-XXXXXX")) {
    copyTree(QStringLiteral(FINDER_SYNC_EXTENSION_BUILD_DIR), extensionPath());
    // Each start appends one line, which is what startCount() counts.
    writeScript(applicationPath(), "echo started >> '" + QFile::encodeName(startsLog()) + "'\n");
    writeDesktopEntry(entry);
}

QString FakeInstallTree::extensionPath() const {
    return root() + QStringLiteral("/lib/kelvra/PlugIns/OrdaneFinderSync.appex");
}

int FakeInstallTree::startCount() const {
    return int(testsupport::readFile(startsLog()).count('\n'));
}

void FakeInstallTree::writeDesktopEntry(const Entry& entry) const {
    const QString path = root() + QStringLiteral("/share/applications/kelvra.desktop");
    QDir().mkpath(QFileInfo(path).absolutePath());
    testsupport::writeFile(
        path, "[Desktop Entry]\nType=Application\nName=" + entry.name + "\nIcon=" + entry.icon +
                  "\nExec=kelvra %U\nX-Kelvra-Application-Identifier=" + entry.identifier + "\n");
}

// Both texts end up inside single quotes in the script, so neither may contain one; the '%s'
// format then prints the menu with its percent signs and backslashes unchanged.
void FakeInstallTree::replaceHostWithFake(const QString& log, const QByteArray& menuOutput) const {
    const QByteArray logPath = QFile::encodeName(log);
    // Hosts started side by side append to one log: each run's line goes in with one write
    // (a small O_APPEND write is never interleaved with another), so no line is read half-made.
    writeScript(hostPath(), "line=$(mktemp)\n{ printf '%s\\0' \"$@\"; echo; } > \"$line\"\ncat \"$line\" >> '" +
                                logPath + "'\nrm -f \"$line\"\nprintf '%s' '" + menuOutput + "'\n");
}
