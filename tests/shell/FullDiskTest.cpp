// A disk that fills up during an extraction: the alert says that the disk is full and which
// folder's, and nothing cut short stays. The disk is a small file system of the test's own:
// a 1 MiB tmpfs mounted in a private mount namespace of a child of the test, which needs no
// privilege and changes nothing outside that child.

#include "Kelvra/engine/LocalizedTexts.h"
#include "Kelvra/engine/ResultCodeMessages.h"
#include "Platform/Core/ChildProcess.h"
#include "Platform/Core/Dispatch.h"
#include "Platform/Core/SettingsKeys.h"
#include "Platform/Core/UserDefaults.h"
#include "Platform/Ui/ScriptedPresenter.h"
#include "tests/shell/ShellHarness.h"
#include "tests/support/TestSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <gtest/gtest.h>

namespace {

constexpr const char* diskVariable = "KELVRA_TEST_SMALL_DISK";

// Runs `arguments` in a new user and mount namespace with a 1 MiB tmpfs on `disk`.
platform::ChildProcess onASmallDisk(const QString& disk, const QStringList& arguments) {
    return platform::ChildProcess(
        {.program = QStandardPaths::findExecutable(QStringLiteral("unshare")),
         .arguments =
             QStringList{QStringLiteral("-Urm"), QStringLiteral("/bin/sh"), QStringLiteral("-c"),
                         QStringLiteral("mount -t tmpfs -o size=1m kelvra-small \"$0\" && exec \"$@\""),
                         disk} +
             arguments,
         .environment = QMap<QString, QString>{{QLatin1String(diskVariable), disk}},
         .mergeErrors = true});
}

// Why a small disk cannot be made here; empty when it can.
QString noSmallDisk() {
    if (QStandardPaths::findExecutable(QStringLiteral("unshare")).isEmpty())
        return QStringLiteral("unshare is not installed");
    const QString disk = testsupport::sandboxRoot() + QStringLiteral("/probe-disk");
    QDir().mkpath(disk);
    platform::ChildProcess probe = onASmallDisk(disk, {QStringLiteral("/bin/true")});
    probe.start();
    const bool ran =
        probe.waitForEnd({.deadline = QDeadlineTimer(20000)}) == platform::ChildProcess::Wait::Ended;
    if (!ran)
        probe.stop();
    if (ran && probe.exitedNormally() && probe.exitStatus() == 0)
        return {};
    return QStringLiteral("no private mount namespace here: ") + QString::fromUtf8(probe.output());
}

} // namespace

TEST(FullDisk, TheAlertSaysTheDiskIsFullAndWhose) {
    if (const QString why = noSmallDisk(); !why.isEmpty())
        GTEST_SKIP() << why.toStdString();
    const QString disk = testsupport::sandboxRoot() + QStringLiteral("/small-disk");
    QDir().mkpath(disk);
    platform::ChildProcess child = onASmallDisk(
        disk, {QCoreApplication::applicationFilePath(), QStringLiteral("--gtest_also_run_disabled_tests"),
               QStringLiteral("--gtest_filter=FullDisk.DISABLED_onTheSmallDisk")});
    testsupport::expectChildTestPasses(child);
}

// Run by the case above, in the namespace where the small disk is mounted. A direct
// extraction of an archive on it: a small entry fits, a large one does not.
TEST(FullDisk, DISABLED_onTheSmallDisk) {
    const QString disk = qEnvironmentVariable(diskVariable);
    ASSERT_FALSE(disk.isEmpty());
    const QString source = testsupport::sandboxRoot() + QStringLiteral("/source");
    ASSERT_TRUE(testsupport::writeFile(source + QStringLiteral("/fits.txt"), "a small entry"));
    ASSERT_TRUE(testsupport::writeFile(source + QStringLiteral("/large.bin"), QByteArray(4 << 20, 'x')));
    const QString archive = disk + QStringLiteral("/archive.tar.gz");
    ASSERT_EQ(testsupport::runTool(QStringLiteral("tar"),
                                   {QStringLiteral("-czf"), archive, QStringLiteral("-C"), source,
                                    QStringLiteral("fits.txt"), QStringLiteral("large.bin")}),
              0);

    platform::ScriptedPresenter presenter;
    ShellHarness shell;
    shell.delegate().extractDirectly(archive);
    ASSERT_TRUE(testsupport::waitUntil([&] { return !presenter.alerts().isEmpty(); }, 30000));
    const platform::Alert alert = presenter.alerts().first().alert;
    EXPECT_EQ(alert.messageText.toStdString(), texts::extractionFailed.text().toStdString());
    EXPECT_EQ(alert.informativeText.toStdString(),
              (extractionErrorMessage(3) + u'\n' + texts::fill(texts::diskHoldingFolderIsFull, disk))
                  .toStdString());
    EXPECT_EQ(testsupport::readFile(disk + QStringLiteral("/fits.txt")), "a small entry");
    EXPECT_EQ(QDir(disk).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList({QStringLiteral("archive.tar.gz"), QStringLiteral("fits.txt")}));
    ASSERT_TRUE(testsupport::waitUntil(
        [&] { return presenter.finishAlert({platform::AlertResponse::FirstButton}); }));
    EXPECT_TRUE(shell.waitForQuit());
    platform::dispatch::waitForGlobalQueue(10000);
}
