/*
 * Checks who keeps what alive while a page's reader works on a worker thread, and in which order
 * the end is reported. A run is given its work, a progress panel and a completion callback; the
 * panel hears the end first, then the callback runs if the page still exists. The panel notes its
 * own end in a record shared with the test, and a gate holds the worker so that a page can be
 * closed mid-run.
 */
#include "tests/window/BrowserTestSupport.h"

#include "Kelvra/engine/ZPExtractArchive.h"
#include "Kelvra/window/BuildFileTreeProgressWindowController.h"
#include "Platform/Core/Dispatch.h"
#include "tests/support/TestSupport.h"

#include <condition_variable>
#include <gtest/gtest.h>
#include <mutex>

namespace {

// A listing's progress panel that notes when it hears the run's end and when it goes.
class Panel : public BuildFileTreeProgressWindowController {
public:
    // Held by shared pointer outside the panel, so the test can read it after the panel is
    // destroyed.
    struct Record {
        bool reported = false;
        bool destroyedOnMain = false;
        bool destroyedAfterReport = false;
        bool destroyed = false;
    };
    explicit Panel(std::shared_ptr<Record> record)
        : BuildFileTreeProgressWindowController(QUrl::fromLocalFile(QStringLiteral("/run.zip")))
        , record_(std::move(record)) {
        // Captures the record and not the panel, so the callback keeps no reference to its own
        // owner.
        setDidBuildCompleted([record = record_](qint32) { record->reported = true; });
    }
    ~Panel() override {
        record_->destroyed = true;
        record_->destroyedOnMain = platform::dispatch::isMainThread();
        record_->destroyedAfterReport = record_->reported;
    }

private:
    std::shared_ptr<Record> record_;
};

// Opens once and stays open, so a worker that arrives late passes at once. The flag, tested under
// the lock, also guards against spurious wakeups.
class Gate {
public:
    void open() {
        std::lock_guard lock(mutex_);
        open_ = true;
        changed_.notify_all();
    }
    // Bounded, so a test that never opens it fails instead of hanging.
    bool wait() {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, std::chrono::milliseconds(browsertest::waitMs),
                                 [this] { return open_; });
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool open_ = false;
};

// Makes runReader callable from the tests.
class RunPage : public OrdaneDetailViewController {
public:
    using OrdaneDetailViewController::runReader;
};

} // namespace

TEST(BrowseRuns, aPageClosedMidRunFreesNothingTheWorkerUsesAndGetsNoResult) {
    const QString archive = browsertest::freshFolder("runs") + "/run.zip";
    ASSERT_TRUE(browsertest::writeZip(archive, {browsertest::file("a.txt", 10)}));

    auto record = std::make_shared<Panel::Record>();
    auto gate = std::make_shared<Gate>();
    auto page = std::make_unique<RunPage>();
    // Weak, so the test can watch the reader's lifetime without prolonging it.
    std::weak_ptr<ZPExtractArchive> reader = page->ordaner();
    auto panel = std::make_shared<Panel>(record);
    page->ordaner()->open(archive);
    page->ordaner()->setBuildFiledelegate(panel.get());
    bool completed = false;
    page->runReader(
        QStringLiteral("listing"),
        [gate](ZPExtractArchive& run) {
            if (gate->wait())
                run.buildFileTree();
        },
        panel, [&completed] { completed = true; });
    // The reader's delegate is a raw pointer, so from here the panel must be kept alive by what
    // the run holds.
    panel.reset();

    page.reset(); // the window closes while the worker waits
    {
        // The inner scope drops this reference again; kept longer, it would stop the reader from
        // expiring at the end.
        const auto held = reader.lock();
        ASSERT_TRUE(held);
        EXPECT_TRUE(held->isStopRequested()) << "what the closed window asked for is not wanted";
    }
    gate->open();

    ASSERT_TRUE(testsupport::waitUntil([&] { return record->destroyed; }, browsertest::waitMs));
    EXPECT_TRUE(record->destroyedAfterReport);
    EXPECT_TRUE(record->destroyedOnMain);
    // The completion callback belongs to the page, so closing the page silences it although the
    // panel still hears the end.
    EXPECT_FALSE(completed);
    EXPECT_TRUE(testsupport::waitUntil([&] { return reader.expired(); }, browsertest::waitMs));
}

TEST(BrowseRuns, aRunClearsTheReadersDelegatesAndReportsToALivingPage) {
    const QString archive = browsertest::freshFolder("runs") + "/run.zip";
    ASSERT_TRUE(browsertest::writeZip(archive, {browsertest::file("a.txt", 10)}));
    auto record = std::make_shared<Panel::Record>();
    RunPage page;
    auto panel = std::make_shared<Panel>(record);
    page.ordaner()->open(archive);
    page.ordaner()->setBuildFiledelegate(panel.get());
    page.ordaner()->setNeedsPasswordDelegate(nullptr);
    bool completed = false;
    bool reportedFirst = false;
    page.runReader(QStringLiteral("listing"), [](ZPExtractArchive& run) { run.buildFileTree(); }, panel,
                   [&] {
                       completed = true;
                       // Sampled inside the callback, because a look after the wait could not tell
                       // which came first.
                       reportedFirst = record->reported;
                   });
    panel.reset();
    ASSERT_TRUE(testsupport::waitUntil([&] { return completed; }, browsertest::waitMs));
    EXPECT_TRUE(reportedFirst);
    // The run has to clear this pointer, which would dangle once the panel is destroyed.
    EXPECT_EQ(page.ordaner()->buildFiledelegate(), nullptr);
    EXPECT_TRUE(testsupport::waitUntil([&] { return record->destroyed; }, browsertest::waitMs));
    EXPECT_EQ(page.ordaner()->root()->children().size(), 1);
}
