// The extraction panel between a real reader on a worker thread and the user: the
// reader asks for the password of an encrypted archive, the user answers in the prompt.

#include "Kelvra/engine/ZPExtractArchive.h"
#include "Kelvra/window/AskForPasswordWindowController.h"
#include "Kelvra/window/ZPExtractArchiveProgressWindowController.h"
#include "Platform/Ui/Sheet.h"
#include "tests/window/ProgressSheetsTestSupport.h"

#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <archive.h>
#include <archive_entry.h>
#include <gtest/gtest.h>
#include <optional>

using namespace sheetstest;

namespace {

// Writes a zip with one AES-256 encrypted entry through libarchive and returns false if any step
// fails. The order of the chain matters: the zip option needs the format to be set, and the
// passphrase must be known before the entry is written.
bool writeEncryptedZip(const QString& path, const QByteArray& content, const char* passphrase) {
    archive* writer = archive_write_new();
    bool ok = archive_write_set_format_zip(writer) == ARCHIVE_OK &&
              archive_write_set_options(writer, "zip:encryption=aes256") == ARCHIVE_OK &&
              archive_write_set_passphrase(writer, passphrase) == ARCHIVE_OK &&
              archive_write_open_filename(writer, QFile::encodeName(path).constData()) == ARCHIVE_OK;
    if (ok) {
        archive_entry* entry = archive_entry_new();
        archive_entry_set_pathname(entry, "secret.txt");
        archive_entry_set_filetype(entry, AE_IFREG);
        archive_entry_set_perm(entry, 0644);
        // The size is declared before the header, and the data write must then report the same
        // count, 12 bytes for "the contents".
        archive_entry_set_size(entry, content.size());
        ok = archive_write_header(writer, entry) == ARCHIVE_OK &&
             archive_write_data(writer, content.constData(), size_t(content.size())) == content.size();
        archive_entry_free(entry);
        // The close call stands left of ok so that it runs even after a failed write. It finishes
        // the archive, so its own failure counts too.
        ok = archive_write_close(writer) == ARCHIVE_OK && ok;
    }
    // Outside the block, so the writer is released when the setup failed as well.
    archive_write_free(writer);
    return ok;
}

TEST(ExtractionPassword, TheUsersAnswerReachesTheReader) {
    // One way of answering the prompt, the code the completion callback must then deliver, and
    // whether the file may exist afterwards.
    struct Case {
        const char* name;
        std::function<void(AskForPasswordWindowController*)> answer;
        qint32 code;
        bool written;
    };
    const Case cases[] = {
        {"right password",
         [](AskForPasswordWindowController* p) {
             QTest::keyClicks(p->secureTextField(), QStringLiteral("pw"));
             QTest::keyClick(p->secureTextField(), Qt::Key_Return);
         },
         0, true},
        {"Cancel",
         [](AskForPasswordWindowController* p) {
             // The right password is typed before the dismissal, so code 15 must come from the
             // button and not from a wrong text.
             QTest::keyClicks(p->secureTextField(), QStringLiteral("pw"));
             QTest::mouseClick(p->btnCancel(), Qt::LeftButton);
         },
         15, false},
        {"Escape",
         [](AskForPasswordWindowController* p) {
             QTest::keyClicks(p->secureTextField(), QStringLiteral("pw"));
             QTest::keyClick(p->secureTextField(), Qt::Key_Escape);
         },
         15, false},
    };
    QWidget browser;
    browser.resize(700, 500);
    browser.show();
    int run = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A folder for each case, extract-0 to extract-2, keeps the file written by the first case
        // out of the later checks that none exists.
        const QString base = testsupport::sandboxRoot() + QStringLiteral("/extract-%1").arg(run++);
        const QString zip = base + QStringLiteral("/locked.zip");
        const QString destination = base + QStringLiteral("/out");
        ASSERT_TRUE(QDir().mkpath(destination));
        ASSERT_TRUE(writeEncryptedZip(zip, "the contents", "pw"));

        ZPExtractArchive reader;
        reader.setTempDir(QUrl::fromLocalFile(base + QStringLiteral("/cache")));
        reader.open(zip);
        ZPExtractArchiveProgressWindowController panel(QUrl::fromLocalFile(zip), true);
        std::optional<qint32> result;
        panel.setDidExtractCompleted([&](qint32 code) { result = code; });
        ASSERT_TRUE(platform::beginSheet(&browser, panel.window()));
        // Both hooks are set before the thread starts, so extract finds them in place from its
        // beginning.
        reader.setNeedsPasswordDelegate(&panel);
        reader.setExtractArchiveProgress(&panel);
        // Declared after the reader and the panel, hence destroyed before them if an assertion
        // leaves the loop early.
        Worker worker;
        worker.run([&reader, destination] { reader.extract(destination); });

        // The prompt does not exist until the reader has asked for a password, so the pointer is
        // tested before its window.
        ASSERT_TRUE(testsupport::waitUntil(
            [&] {
                return panel.askForPasswordWindowController() &&
                       panel.askForPasswordWindowController()->window()->isVisible();
            },
            waitMs));
        c.answer(panel.askForPasswordWindowController());
        ASSERT_TRUE(worker.waitFinished());
        // The callback is awaited apart from the thread, since the end of extract does not prove
        // that it has run. The optional keeps "not called yet" distinct from code 0.
        ASSERT_TRUE(testsupport::waitUntil([&] { return result.has_value(); }, waitMs));
        EXPECT_EQ(*result, c.code);
        EXPECT_EQ(QFile::exists(destination + QStringLiteral("/secret.txt")), c.written);
        if (c.written) {
            EXPECT_EQ(testsupport::readFile(destination + QStringLiteral("/secret.txt")), "the contents");
        }
        panel.close();
    }
}

} // namespace
