// A progress panel that goes away while a real reader still works for it: the worker is
// released and its later reports find nobody.

#include "Kelvra/engine/ZPExtractArchive.h"
#include "Kelvra/window/AskForPasswordWindowController.h"
#include "Kelvra/window/BuildFileTreeProgressWindowController.h"
#include "Kelvra/window/ZPExtractArchiveProgressWindowController.h"
#include "Platform/Ui/Sheet.h"
#include "tests/window/ProgressSheetsTestSupport.h"

#include <QDir>
#include <QFile>
#include <QPointer>
#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

using namespace sheetstest;

namespace {

bool writeEncryptedZip(const QString& path) {
    archive* writer = archive_write_new();
    bool ok = archive_write_set_format_zip(writer) == ARCHIVE_OK &&
              archive_write_set_options(writer, "zip:encryption=aes256") == ARCHIVE_OK &&
              archive_write_set_passphrase(writer, "pw") == ARCHIVE_OK &&
              archive_write_open_filename(writer, QFile::encodeName(path).constData()) == ARCHIVE_OK;
    if (ok) {
        archive_entry* entry = archive_entry_new();
        archive_entry_set_pathname(entry, "secret.txt");
        archive_entry_set_filetype(entry, AE_IFREG);
        archive_entry_set_perm(entry, 0644);
        archive_entry_set_size(entry, 6);
        ok =
            archive_write_header(writer, entry) == ARCHIVE_OK && archive_write_data(writer, "secret", 6) == 6;
        archive_entry_free(entry);
        ok = archive_write_close(writer) == ARCHIVE_OK && ok;
    }
    archive_write_free(writer);
    return ok;
}

} // namespace

TEST(PanelLifetime, APanelOrItsWindowGoneWhileThePromptWaitsReleasesTheWorker) {
    struct Case {
        const char* name;
        std::function<void(QPointer<ZPExtractArchiveProgressWindowController>&)> takeAway;
        std::optional<qint32> completion; // what reaches the panel's owner, if anything
    };
    const Case cases[] = {
        {"panel deleted", [](auto& panel) { delete panel.data(); }, std::nullopt},
        // The controller stays; its window and widgets are gone when the reports arrive.
        {"panel window destroyed", [](auto& panel) { delete panel->window(); }, 15},
    };
    QWidget browser;
    browser.resize(700, 500);
    browser.show();
    int run = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString base = testsupport::sandboxRoot() + QStringLiteral("/lifetime-%1").arg(run++);
        const QString destination = base + QStringLiteral("/out");
        ASSERT_TRUE(QDir().mkpath(destination));
        ASSERT_TRUE(writeEncryptedZip(base + QStringLiteral("/locked.zip")));
        auto reader = std::make_shared<ZPExtractArchive>();
        reader->open(base + QStringLiteral("/locked.zip"));
        QPointer<ZPExtractArchiveProgressWindowController> panel =
            new ZPExtractArchiveProgressWindowController(QUrl::fromLocalFile(base), true);
        std::optional<qint32> result;
        panel->setDidExtractCompleted([&](qint32 code) { result = code; });
        ASSERT_TRUE(platform::beginSheet(&browser, panel->window()));
        reader->setNeedsPasswordDelegate(panel);
        reader->setExtractArchiveProgress(panel);
        Worker worker;
        worker.run([reader, destination] { reader->extract(destination); });
        ASSERT_TRUE(testsupport::waitUntil(
            [&] {
                return panel->askForPasswordWindowController() &&
                       panel->askForPasswordWindowController()->window()->isVisible();
            },
            waitMs));
        c.takeAway(panel);
        ASSERT_TRUE(worker.waitFinished()) << "the worker was not released";
        EXPECT_EQ(result, c.completion);
        EXPECT_TRUE(QDir(destination).isEmpty());
        delete panel.data();
    }
}

TEST(PanelLifetime, AWorkerThatCannotReturnDoesNotHoldThePanel) {
    // Reading a FIFO nobody writes blocks inside the reading layer, as an archive that
    // loops inside the library does. The user can still close the window the panel sits
    // on, and the panel can go, without waiting for the worker.
    const QString fifo = testsupport::sandboxRoot() + QStringLiteral("/stuck.tar.gz");
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    QWidget browser;
    browser.resize(700, 500);
    browser.show();
    auto reader = std::make_shared<ZPExtractArchive>();
    reader->setTempDir(QUrl::fromLocalFile(testsupport::sandboxRoot() + QStringLiteral("/cache")));
    reader->open(fifo);
    QPointer<BuildFileTreeProgressWindowController> panel =
        new BuildFileTreeProgressWindowController(QUrl::fromLocalFile(fifo));
    bool completed = false;
    panel->setDidBuildCompleted([&](qint32) { completed = true; });
    ASSERT_TRUE(platform::beginSheet(&browser, panel->window()));
    reader->setBuildFiledelegate(panel);
    reader->setNeedsPasswordDelegate(panel);
    Worker worker;
    worker.run([reader] { reader->buildFileTree(); });

    userClose(&browser);
    EXPECT_FALSE(browser.isVisible());
    EXPECT_FALSE(panel->window()->isVisible());
    delete panel.data();

    // Let the worker go, giving each of its opens of the FIFO an end: its reports find
    // no panel.
    EXPECT_FALSE(worker.returned());
    ASSERT_TRUE(testsupport::waitUntil(
        [&] {
            const int fd = ::open(QFile::encodeName(fifo).constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            if (fd >= 0)
                ::close(fd);
            return worker.returned();
        },
        waitMs));
    ASSERT_TRUE(worker.waitFinished());
    EXPECT_FALSE(completed);
}
