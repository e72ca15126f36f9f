#pragma once

// An install tree in the test's temporary folder: bin/kelvra (a script that notes each
// start), its desktop entry, and the extension folder with copies of the built host,
// library, extension.info and integration templates.

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>

#include <ostream>

// Failures show texts as text.
inline void PrintTo(const QString& text, std::ostream* os) {
    *os << '"' << text.toStdString() << '"';
}

class FakeInstallTree {
public:
    struct Entry {
        QByteArray name = "Kelvra";
        QByteArray icon = "kelvra";
        QByteArray identifier = "app.kelvra.Kelvra";
    };

    FakeInstallTree();
    // `folderName` starts the name of the tree's root folder (a random part follows).
    explicit FakeInstallTree(const Entry& entry, const QString& folderName = QStringLiteral("tree"));

    QString root() const { return dir_.path(); }
    QString extensionPath() const;
    QString applicationPath() const { return root() + QStringLiteral("/bin/kelvra"); }
    QString hostPath() const { return extensionPath() + QStringLiteral("/OrdaneFinderSync"); }
    // One line per start of bin/kelvra.
    QString startsLog() const { return root() + QStringLiteral("/starts.log"); }
    int startCount() const;

    void writeDesktopEntry(const Entry& entry) const;
    // Replaces the host with a script: it logs its arguments (NUL after each, a line per
    // run) to `log` and prints `menuOutput`.
    void replaceHostWithFake(const QString& log, const QByteArray& menuOutput) const;

private:
    QTemporaryDir dir_;
};

// A folder holding one file made executable with the given script body.
bool writeScript(const QString& path, const QByteArray& body);
