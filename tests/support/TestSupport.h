#pragma once

#include <QByteArray>
#include <QFont>
#include <QString>
#include <functional>

namespace platform {
class ChildProcess;
}

namespace testsupport {

// The private folder this test process got at start (HOME, XDG folders live below it).
QString sandboxRoot();

// Processes events until `done` is true or `milliseconds` pass; returns `done()`.
bool waitUntil(const std::function<bool()>& done, int milliseconds = 5000);

// Small file helpers for fixtures.
bool writeFile(const QString& path, const QByteArray& bytes);
QByteArray readFile(const QString& path);
// Reads a file named by the bytes of its path (a name that is no UTF-8 included);
// "<missing>" when it cannot be opened.
QByteArray readBytes(const QByteArray& path);

// The folder of the shared fixtures of one kind: the environment's `variable` when it is
// set, else `fixtures/<kind>` in the shared folder beside the project's root.
QString sharedFixtureFolder(const char* kind, const char* variable);

// Runs a program (no shell), returns its exit code (-1 when it could not run), and
// puts its merged output in `output` when given.
int runTool(const QString& program, const QStringList& arguments, const QString& workingDir = {},
            QByteArray* output = nullptr, const QByteArray& input = {});

// Starts `child`, a disabled case of this binary run as a process of its own, and checks
// that it ended within 90 s having passed its one test; its output is shown when not. One
// that does not end is stopped with what it started.
void expectChildTestPasses(platform::ChildProcess& child);

// The application's font at `points` for as long as it lives, as a desktop font setting
// gives it; the font before comes back afterwards.
class ApplicationFontSize {
public:
    explicit ApplicationFontSize(int points);
    ~ApplicationFontSize();
    ApplicationFontSize(const ApplicationFontSize&) = delete;
    ApplicationFontSize& operator=(const ApplicationFontSize&) = delete;

private:
    QFont original_;
};

} // namespace testsupport
