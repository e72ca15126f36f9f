// The archive test with its result, and the information sheet.

#include "Kelvra/engine/LocalizedTexts.h"
#include "Kelvra/engine/ResultCodeMessages.h"
#include "Kelvra/window/ArchiveInformationWindowController.h"
#include "Kelvra/window/TestArchiveProgressWindowController.h"
#include "Platform/Core/Dispatch.h"
#include "Platform/Ui/Sheet.h"
#include "Rudedoruz/ZPLabel.h"
#include "tests/window/BrowseFlowsTestSupport.h"

namespace {

// Flips one byte of the stored `content` inside the archive file.
bool damage(const QString& archive, const QByteArray& content) {
    // The text is looked up byte for byte in the raw file, so the entry holding it must be neither
    // compressed nor encrypted. When it is not found, the file stays untouched and the result is
    // false.
    QByteArray bytes = testsupport::readFile(archive);
    const qsizetype at = bytes.indexOf(content);
    if (at < 0)
        return false;
    // The middle byte is changed and the length is kept, so offsets and sizes in the archive still
    // hold and only the content is wrong. For the 56-byte sentence used below, that is index 28,
    // an "e" (0x65) that becomes "E" (0x45).
    bytes[at + content.size() / 2] = char(bytes[at + content.size() / 2] ^ 0x20);
    return testsupport::writeFile(archive, bytes);
}

class BrowseTest : public ::testing::Test {
protected:
    // Runs once both members are built and before the test body, so the value is in place for the
    // first run a test starts.
    void SetUp() override { page().sheetEndPauseMs = 0; }

    OrdaneDetailViewController& page() { return window.page(); }
    // Looks the prompt up afresh on each call and gives null while there is no progress sheet or
    // no prompt on it, so a waiting loop can call it until the prompt appears.
    AskForPasswordWindowController* prompt() {
        TestArchiveProgressWindowController* sheet = page().testProgressWindowController();
        return sheet ? sheet->askForPasswordWindowController() : nullptr;
    }

    // Declared before the window, so it is destroyed after it and is still there while the page
    // shuts down.
    flowstest::Stage stage;
    browsertest::PageWindow window;
};

TEST_F(BrowseTest, aTestEndsWithNoErrorsOrTheMessageOfTheDamageFound) {
    const QByteArray content = "The quick brown fox jumps over the lazy dog, twice over.";
    const struct {
        const char* name;
        bool damaged;
        QString message;
    } cases[] = {{"sound", false, texts::noErrorsDetected.text()},
                 {"flipped byte", true, extractionErrorMessage(17)}};
    // Both cases share one stage, whose alerts add up: the first case waits for 1 alert and the
    // second for 2.
    int alerts = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets its own folder, so the second archive never overwrites the one the page
        // still has open.
        const QString archive = browsertest::freshFolder("test") + "/checked.zip";
        ASSERT_TRUE(
            flowstest::writeZip(archive, {{"first.txt", "first"}, {"fox.txt", content}}, {nullptr, true}));
        ASSERT_TRUE(window.show(archive));
        // The damage comes after the listing, which therefore sees a sound archive. The expected
        // error then shows that the test run reads the file's contents again.
        if (c.damaged) {
            ASSERT_TRUE(damage(archive, content));
        }
        page().testArchive();
        // Read without any wait: testArchive() has to put the sheet up before it returns.
        TestArchiveProgressWindowController* sheet = page().testProgressWindowController();
        ASSERT_NE(sheet, nullptr);
        EXPECT_EQ(platform::sheetParent(sheet->window()), &window.window());
        ASSERT_TRUE(stage.waitForAlerts(++alerts));
        EXPECT_EQ(stage.lastAlert(), c.message);
        EXPECT_TRUE(stage.presenter.alerts().last().alert.buttons.isEmpty());
        // By the time the result alert is presented the progress sheet must already be detached
        // from the window, though its controller still exists.
        EXPECT_EQ(platform::sheetParent(sheet->window()), nullptr);
        // The next case reuses the same page, so this run has to be over before another archive is
        // shown.
        ASSERT_TRUE(flowstest::waitUntilIdle(page()));
    }
}

TEST_F(BrowseTest, aWrongPasswordIsReportedAndTheNextTestAsksAgain) {
    const QString archive = browsertest::freshFolder("test") + "/locked.zip";
    ASSERT_TRUE(flowstest::writeZip(archive, {{"secret.txt", "hidden words"}}, {"right", false}));
    ASSERT_TRUE(window.show(archive));

    page().testArchive();
    // The prompt comes up while the run is under way, so it is passed as a lookup to repeat and
    // not as a pointer taken now.
    ASSERT_TRUE(flowstest::answerPrompt([&] { return prompt(); }, "wrong"));
    ASSERT_TRUE(stage.waitForAlerts(1));
    EXPECT_EQ(stage.lastAlert(), extractionErrorMessage(15));
    // A password that failed must not be kept: the second run would reuse it and the prompt
    // awaited below would not appear.
    EXPECT_TRUE(page().ordaner()->password().isEmpty());
    ASSERT_TRUE(flowstest::waitUntilIdle(page()));

    page().testArchive();
    ASSERT_TRUE(flowstest::answerPrompt([&] { return prompt(); }, "right"));
    // Two, because the alert of the first run is still counted.
    ASSERT_TRUE(stage.waitForAlerts(2));
    EXPECT_EQ(stage.lastAlert(), texts::noErrorsDetected.text());
}

// Flips a byte inside the encrypted data of the archive's `index`th entry, past the
// AES salt and password check, so the password still opens it.
bool damageEncryptedEntry(const QString& archive, int index) {
    QByteArray bytes = testsupport::readFile(archive);
    qsizetype at = -1;
    // Walks from one local file header signature to the next. The search starts at 0 because `at`
    // begins at -1, and each further search starts one byte past the last hit; for index 1 the
    // loop runs twice and ends on the second header.
    for (int i = 0; i <= index; ++i)
        at = bytes.indexOf(QByteArray("PK\x03\x04", 4), at + 1);
    if (at < 0)
        return false;
    // Reads a 16-bit little-endian number relative to the header. The casts to uchar keep bytes of
    // 0x80 and above from turning negative: 0x0a 0x00 gives 10, and 0x80 0x01 gives 384.
    const auto word = [&](qsizetype offset) {
        return int(uchar(bytes[at + offset])) | int(uchar(bytes[at + offset + 1])) << 8;
    };
    // A local header has 30 fixed bytes, with the name length at offset 26 and the extra field
    // length at 28; the data follows both. For "second.txt" that is 40 bytes past the header's
    // start, plus the extra field.
    const qsizetype data = at + 30 + word(26) + word(28);
    // With AES-256 the salt takes 16 bytes and the password check 2, so encrypted bytes begin at
    // offset 18 and offset 24 lies among them. The entry needs more data than that.
    bytes[data + 24] = char(bytes[data + 24] ^ 0x20);
    return testsupport::writeFile(archive, bytes);
}

TEST_F(BrowseTest, aDamagedEntryKeepsTheRightPasswordForTheNextRun) {
    const QString archive = browsertest::freshFolder("test") + "/locked.zip";
    // Two hundred different numbers ("0 7919 15838 ...") keep the entry long enough, even when
    // compressed, for the flipped byte to fall inside its encrypted data.
    QByteArray words;
    for (int i = 0; i < 200; ++i)
        words += QByteArray::number(i * 7919) + ' ';
    ASSERT_TRUE(flowstest::writeZip(archive, {{"first.txt", "the first entry"}, {"second.txt", words}}, {"right"}));
    ASSERT_TRUE(window.show(archive));
    // Index 1 is second.txt; first.txt stays whole, so the password can prove itself on a good
    // entry first.
    ASSERT_TRUE(damageEncryptedEntry(archive, 1));

    page().testArchive();
    ASSERT_TRUE(flowstest::answerPrompt([&] { return prompt(); }, "right"));
    ASSERT_TRUE(stage.waitForAlerts(1));
    // The exact message is left open. What matters is that damage is reported neither as a
    // password failure nor as success.
    EXPECT_NE(stage.lastAlert(), extractionErrorMessage(15));
    EXPECT_NE(stage.lastAlert(), texts::noErrorsDetected.text());
    EXPECT_EQ(page().ordaner()->password(), "right");
}

TEST_F(BrowseTest, withoutAnArchiveThereIsNothingToTestOrShow) {
    page().testArchive();
    page().showInformation();
    // No archive was shown, and both alerts are expected as soon as the calls return, in call
    // order.
    ASSERT_EQ(stage.presenter.alerts().size(), 2);
    EXPECT_EQ(stage.presenter.alerts()[0].alert.messageText, texts::noFilesAvailableForTesting.text());
    EXPECT_EQ(stage.presenter.alerts()[1].alert.messageText, texts::noFilesAvailableForViewing.text());
    for (const auto& request : stage.presenter.alerts()) {
        EXPECT_EQ(request.alert.buttons, QStringList{texts::ok.text()});
        EXPECT_EQ(request.window, &window.window());
    }
    EXPECT_EQ(page().testProgressWindowController(), nullptr);
    EXPECT_EQ(page().archiveInformationWindowController(), nullptr);
}

TEST_F(BrowseTest, informationIsANewSheetEachTimeFilledFromTheListing) {
    ASSERT_TRUE(window.show(browsertest::standardArchive()));
    page().showInformation();
    // A guarded pointer, since the page replaces this controller later and the test has to see it
    // go.
    QPointer<ArchiveInformationWindowController> first = page().archiveInformationWindowController();
    ASSERT_TRUE(first);
    EXPECT_EQ(platform::sheetParent(first->window()), &window.window());
    EXPECT_EQ(first->lbFileNameValue->text(), "standard.zip");
    first->ok_clickWithSender();
    EXPECT_EQ(platform::sheetParent(first->window()), nullptr);

    page().showInformation();
    ArchiveInformationWindowController* second = page().archiveInformationWindowController();
    ASSERT_NE(second, nullptr);
    // Asking again must have destroyed the earlier controller, not merely hidden it.
    EXPECT_TRUE(first.isNull());
    EXPECT_EQ(platform::sheetParent(second->window()), &window.window());
    EXPECT_EQ(second->lbFileNameValue->text(), "standard.zip");
    EXPECT_TRUE(stage.presenter.alerts().isEmpty());
}

} // namespace

namespace {

TEST(BrowseTestClosing, aWindowClosedWhileTheTestAsksForThePasswordEndsTheRunQuietly) {
    flowstest::Stage stage;
    // Held by pointer so that the test can destroy it in mid-run; the stage is declared first and
    // outlives it to record any alert.
    auto window = std::make_unique<browsertest::PageWindow>();
    const QString archive = browsertest::freshFolder("test") + "/locked.zip";
    ASSERT_TRUE(flowstest::writeZip(archive, {{"secret.txt", "hidden words"}}, {"right", false}));
    ASSERT_TRUE(window->show(archive));
    window->page().sheetEndPauseMs = 0;
    window->page().testArchive();
    QPointer<TestArchiveProgressWindowController> sheet = window->page().testProgressWindowController();
    // Closing any earlier could miss the case under test, a run that is waiting for an answer.
    ASSERT_TRUE(testsupport::waitUntil([&] { return sheet && sheet->askForPasswordWindowController(); },
                                       browsertest::waitMs));

    window.reset();
    // The queue can only drain if closing the window releases the waiting run; otherwise this
    // times out.
    EXPECT_TRUE(platform::dispatch::waitForGlobalQueue(browsertest::waitMs));
    EXPECT_TRUE(testsupport::waitUntil([&] { return sheet.isNull(); }, browsertest::waitMs));
    // Delivers whatever the ended run posted, so that a late alert would be seen by the check that
    // follows.
    QCoreApplication::processEvents();
    EXPECT_TRUE(stage.presenter.alerts().isEmpty());
}

} // namespace
