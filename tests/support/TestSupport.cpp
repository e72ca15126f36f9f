/*
 * Gives the tests their shared plumbing: waiting on conditions, reading and writing files, running
 * tools, and judging a test case run in a child process. Waiting comes in two kinds: waitUntil
 * keeps this process's event loop turning, while runTool blocks until the tool ends. Failures of
 * the file and tool helpers come back as values; only expectChildTestPasses records test failures
 * itself.
 */
#include "TestSupport.h"

#include "BuildInfo.h"
#include "Platform/Core/ChildProcess.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QThread>
#include <gtest/gtest.h>
#include <fcntl.h>
#include <unistd.h>

namespace testsupport {

QString sandboxRoot() {
    return qEnvironmentVariable("KELVRA_TEST_SANDBOX");
}

// The condition is tested before the clock, so one that already holds succeeds even with 0 ms. It
// may be called many times, and event handlers run between calls.
bool waitUntil(const std::function<bool()>& done, int milliseconds) {
    QDeadlineTimer deadline(milliseconds);
    while (!done()) {
        if (deadline.hasExpired())
            return done();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        // processEvents returns at once when nothing is pending; the short sleep keeps the loop
        // from spinning.
        QThread::msleep(1);
    }
    return true;
}

bool writeFile(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    return f.write(bytes) == bytes.size();
}

// A file that cannot be opened reads as empty, so a caller can poll for one not yet created.
QByteArray readFile(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

QByteArray readBytes(const QByteArray& path) {
    QByteArray data;
    const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return "<missing>";
    char buffer[4096];
    for (ssize_t got; (got = ::read(fd, buffer, sizeof buffer)) > 0;)
        data.append(buffer, got);
    ::close(fd);
    return data;
}

QString sharedFixtureFolder(const char* kind, const char* variable) {
    const QByteArray chosen = qgetenv(variable);
    return chosen.isEmpty() ? QStringLiteral(KELVRA_SOURCE_DIR "/../shared/fixtures/") + QLatin1String(kind)
                            : QString::fromLocal8Bit(chosen);
}

int runTool(const QString& program, const QStringList& arguments, const QString& workingDir,
            QByteArray* output, const QByteArray& input) {
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    if (!workingDir.isEmpty())
        p.setWorkingDirectory(workingDir);
    p.start(program, arguments);
    if (!p.waitForStarted(10000))
        return -1;
    if (!input.isEmpty())
        p.write(input);
    // Ends the tool's input; one that reads to end of file would otherwise sit until the 120 s
    // limit.
    p.closeWriteChannel();
    if (!p.waitForFinished(120000)) {
        p.kill();
        p.waitForFinished(5000);
        return -1;
    }
    if (output)
        *output = p.readAll();
    // A crash has no meaningful exit code, so it also gives -1.
    return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
}

ApplicationFontSize::ApplicationFontSize(int points)
    : original_(QApplication::font()) {
    QFont font = original_;
    font.setPointSize(points);
    QApplication::setFont(font);
}

ApplicationFontSize::~ApplicationFontSize() {
    QApplication::setFont(original_);
}

void expectChildTestPasses(platform::ChildProcess& child) {
    child.start();
    const bool ended =
        child.waitForEnd({.deadline = QDeadlineTimer(90000)}) == platform::ChildProcess::Wait::Ended;
    if (!ended)
        child.stop();
    const std::string output = child.output().toStdString();
    ASSERT_TRUE(ended) << "the child did not end\n" << output;
    EXPECT_TRUE(child.exitedNormally()) << output;
    EXPECT_EQ(child.exitStatus(), 0) << output;
    // A filter that matches no case also exits with 0, but gtest then reports 0 tests passed,
    // which this check rejects.
    EXPECT_NE(output.find("[  PASSED  ] 1 test"), std::string::npos) << output;
}

} // namespace testsupport
