/*
 * Checks the progress windows for building, extracting, testing and previewing an archive: how
 * they first look, how reports from a worker thread reach the bar, how the end of a run reaches
 * the owner, and what a close by the user does. Panel hides which concrete controller a case uses,
 * so one table can drive the four of them. A typical case builds a Panel on the main thread, makes
 * its calls inside Worker::run, and waits with waitFinished before it reads a result. The wait
 * must come first: the worker queues its end marker behind the main-thread calls the work has
 * queued, so the bar and the recorded completions are settled by then.
 */
#include "Kelvra/window/BuildFileTreeProgressWindowController.h"
#include "Kelvra/window/PreviewProgressWindowController.h"
#include "Kelvra/window/ProgressIndicator.h"
#include "Kelvra/window/TestArchiveProgressWindowController.h"
#include "Kelvra/window/ZPExtractArchiveProgressWindowController.h"
#include "Platform/Ui/Sheet.h"
#include "Rudedoruz/ZPLabel.h"
#include "tests/window/ProgressSheetsTestSupport.h"

#include <QElapsedTimer>
#include <atomic>
#include <chrono>
#include <gtest/gtest.h>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

using namespace sheetstest;

namespace {

const QUrl archiveURL = QUrl::fromLocalFile(QStringLiteral("/home/x/Archives/photos.tar.xz"));

enum class Member { build, extraction, test, preview };

// The switch has no default, so a compiler that warns about unhandled enumerators can point here
// when Member grows. The text labels failures through SCOPED_TRACE.
const char* nameOf(Member member) {
    switch (member) {
    case Member::build:
        return "build";
    case Member::extraction:
        return "extraction";
    case Member::test:
        return "test";
    case Member::preview:
        return "preview";
    }
    return "";
}

// One progress panel with uniform access to its operation's calls and completion.
struct Panel {
    // The closures set here capture this, so a Panel must stay where it was built: a moved one
    // would still have its completions recorded through the old address.
    explicit Panel(Member m, const QUrl& url = archiveURL)
        : member(m) {
        switch (m) {
        case Member::build: {
            // The completion setter has another name in each class, so it is called through the
            // concrete pointer before controller takes ownership as a pointer to the common base.
            auto* c = new BuildFileTreeProgressWindowController(url);
            c->setDidBuildCompleted([this](qint32 code) { completed(code); });
            controller.reset(c);
            break;
        }
        case Member::extraction: {
            // The second argument asks for the sheet form; false would give a window of its own,
            // which is laid out differently.
            auto* c = new ZPExtractArchiveProgressWindowController(url, true);
            c->setDidExtractCompleted([this](qint32 code) { completed(code); });
            controller.reset(c);
            break;
        }
        case Member::test: {
            auto* c = new TestArchiveProgressWindowController(url);
            c->setDidTestCompleted([this](qint32 code) { completed(code); });
            controller.reset(c);
            break;
        }
        case Member::preview: {
            auto* c = new PreviewProgressWindowController(url);
            // The preview also hands over the loaded item. It is dropped here, since the cases
            // compare just the code and the thread.
            c->setDidPreviewCompleted(
                [this](qint32 code, const std::shared_ptr<ZPArchiveItem>&) { completed(code); });
            controller.reset(c);
            break;
        }
        }
    }

    // Worker thread, as the reader calls it.
    void progress(qint64 done, qint64 total, const QString& fileName = {}) {
        // The static casts below hold because the constructor chose the controller's class from
        // the same member value; changing member afterwards would make them undefined behaviour.
        ProgressWindowController* c = controller.get();
        switch (member) {
        case Member::build:
            static_cast<BuildFileTreeProgressWindowController*>(c)->onUpdateBuildFileTreeProgress(done,
                                                                                                  total);
            break;
        case Member::extraction:
            static_cast<ZPExtractArchiveProgressWindowController*>(c)->onUpdateExtractArchiveProgress(done,
                                                                                                      total);
            break;
        case Member::test:
            static_cast<TestArchiveProgressWindowController*>(c)->onTestArchiveProgress(done, total,
                                                                                        fileName);
            break;
        case Member::preview:
            static_cast<PreviewProgressWindowController*>(c)->onPreviewArchiveProgress(done, total);
            break;
        }
    }

    // Runs on the caller's thread and does not move to the main one, so a case sees for itself
    // where the controller then calls its closure.
    void complete(qint32 code) {
        ProgressWindowController* c = controller.get();
        switch (member) {
        case Member::build:
            static_cast<BuildFileTreeProgressWindowController*>(c)->buildDidCompleted(code);
            break;
        case Member::extraction:
            static_cast<ZPExtractArchiveProgressWindowController*>(c)->extractDidCompleted(code);
            break;
        case Member::test:
            static_cast<TestArchiveProgressWindowController*>(c)->testDidCompleted(code);
            break;
        case Member::preview:
            // No item is passed, even with code 0; the closure set in the constructor ignores it.
            static_cast<PreviewProgressWindowController*>(c)->previewDidCompleted(code, nullptr);
            break;
        }
    }

    // Notes the thread the closure itself ran on. There is no lock: the preview's closure appends
    // on the worker, and the test reads the list after waitFinished has seen the marker queued
    // once the work was over.
    void completed(qint32 code) { completions.push_back({code, platform::dispatch::isMainThread()}); }

    ProgressIndicator* bar() const { return controller->progressIndicator(); }

    Member member;
    std::unique_ptr<ProgressWindowController> controller;
    struct Completion {
        qint32 code;
        bool onMainThread;
    };
    // A list and not a flag, so that a completion reported twice shows up as a size of 2.
    std::vector<Completion> completions;
};

TEST(ProgressSheets, PanelsStartWithTheirLineAndBar) {
    struct Case {
        Member member;
        QString title;
        bool indeterminate;
    };
    const Case cases[] = {
        {Member::build, QStringLiteral("Parsing the archive..."), false},
        {Member::extraction, QStringLiteral("Extracting “photos.tar.xz”..."), true},
        {Member::test, QStringLiteral("Testing the archive..."), false},
        {Member::preview, QStringLiteral("Loading file contents..."), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(nameOf(c.member));
        Panel panel(c.member);
        // 450 x 90 is the least a panel takes; a larger desktop font may make it taller.
        EXPECT_EQ(panel.controller->window()->width(), 450);
        EXPECT_GE(panel.controller->window()->height(), 90);
        EXPECT_EQ(panel.controller->lbTitle()->text(), c.title);
        EXPECT_EQ(panel.bar()->isIndeterminate(), c.indeterminate);
        // The animation goes with the busy state: a bar that starts determinate must stand still
        // at 0.
        EXPECT_EQ(panel.bar()->isAnimating(), c.indeterminate);
        EXPECT_EQ(panel.bar()->doubleValue(), 0.0);
        EXPECT_EQ(panel.controller->value(), 0.0);
        EXPECT_EQ(panel.bar()->maxValue(), 1.0);
    }
}

// The reader's progress calls arrive on a worker; the bar follows on the main thread.
TEST(ProgressSheets, ProgressFromTheWorkerMovesTheBar) {
    struct Report {
        qint64 done, total;
    };
    struct Case {
        const char* name;
        Member member;
        std::vector<Report> reports;
        // Where the last report has a usable total, this is its done divided by its total: {3, 4}
        // gives 0.75. A report with total 0 is skipped, so {1, 2} then {5, 0} stays at 0.5. The
        // value may also fall: {10, 100} then {0, 100} ends at 0, yet the bar does not turn busy
        // again.
        double value;
        bool indeterminate;
    };
    const Case cases[] = {
        {"build counts entries", Member::build, {{1, 4}, {3, 4}}, 0.75, false},
        {"test counts passed entries", Member::test, {{1, 8}, {2, 8}}, 0.25, false},
        {"extraction at 0 bytes stays busy", Member::extraction, {{0, 100}}, 0.0, true},
        {"extraction's first bytes end the busy bar", Member::extraction, {{0, 100}, {25, 100}}, 0.25, false},
        {"preview's first fraction ends the busy bar", Member::preview, {{1, 2}}, 0.5, false},
        {"a total of 0 leaves the bar", Member::build, {{1, 2}, {5, 0}}, 0.5, false},
        {"a total of 0 leaves a busy bar busy", Member::extraction, {{5, 0}}, 0.0, true},
        {"a busy bar stays determinate once ended", Member::extraction, {{10, 100}, {0, 100}}, 0.0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Panel panel(c.member);
        Worker worker;
        // The reports are copied into the closure, while the panel is captured by reference and so
        // has to outlive the work.
        worker.run([&panel, reports = c.reports] {
            for (const Report& r : reports)
                panel.progress(r.done, r.total, QStringLiteral("folder/inner/photo 1.jpg"));
        });
        ASSERT_TRUE(worker.waitFinished());
        EXPECT_DOUBLE_EQ(panel.controller->value(), c.value);
        EXPECT_DOUBLE_EQ(panel.bar()->doubleValue(), c.value);
        EXPECT_EQ(panel.bar()->isIndeterminate(), c.indeterminate);
        EXPECT_EQ(panel.bar()->isAnimating(), c.indeterminate);
        // The test panel alone takes a file name, and its message line shows the last component of
        // the path: folder/inner/photo 1.jpg becomes photo 1.jpg.
        if (c.member == Member::test) {
            EXPECT_EQ(
                static_cast<TestArchiveProgressWindowController*>(panel.controller.get())->lbMsg()->text(),
                QStringLiteral("photo 1.jpg"));
        }
        // Progress must not end a run by itself, not even a run whose last report is close to its
        // total.
        EXPECT_TRUE(panel.completions.empty());
    }
}

// Counts the main-thread calls queued to an object.
class QueuedCalls : public QObject {
public:
    explicit QueuedCalls(QObject* watched) { watched->installEventFilter(this); }
    int count = 0;

protected:
    // Qt delivers a queued call as a MetaCall event posted to the receiver, so counting those
    // events counts the calls. Returning false lets them through; returning true would swallow the
    // updates being counted. The filter runs in the watched object's thread, so a plain int will
    // do.
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::MetaCall)
            ++count;
        return false;
    }
};

TEST(ProgressSheets, AListingsManyReportsReachTheMainThreadAsOneUpdate) {
    Panel panel(Member::build);
    QueuedCalls calls(panel.controller.get());
    constexpr qint64 entries = 100000;
    // The main thread takes no events while the worker reports, as when it is busy.
    std::atomic<bool> returned = false;
    // Worker is not used for this part because waiting for its marker means running the main
    // thread's events, which would let updates through between reports. The closure refers to
    // locals, so the flag has to be waited for before the test goes on.
    platform::dispatch::global([&] {
        for (qint64 done = 1; done <= entries; ++done)
            panel.progress(done, 4 * entries);
        // Set after the last report, so once it reads true the newest value, 100000 of 400000, has
        // been handed over.
        returned = true;
    });
    QElapsedTimer waited;
    waited.start();
    while (!returned && waited.elapsed() < waitMs)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_TRUE(returned);
    // Delivers just what was posted to the controller. One event for 100000 reports shows that
    // they were merged, and the 0.25 below shows that the update carries the last value and not
    // the first.
    QCoreApplication::sendPostedEvents(panel.controller.get());
    EXPECT_EQ(calls.count, 1);
    EXPECT_DOUBLE_EQ(panel.bar()->doubleValue(), 0.25);

    // Later reports queue a new update; the end still comes after the last of them.
    Worker worker;
    worker.run([&panel] {
        // 300000 of 400000 would put the bar at 0.75. If this update ran after the completion, the
        // bar would be left there and not at 1.0.
        panel.progress(3 * entries, 4 * entries);
        panel.complete(0);
    });
    ASSERT_TRUE(worker.waitFinished());
    ASSERT_EQ(panel.completions.size(), 1u);
    EXPECT_DOUBLE_EQ(panel.bar()->doubleValue(), 1.0);
    // One update from the first burst, one for the later report and one for the completion.
    EXPECT_EQ(calls.count, 3);
}

TEST(ProgressSheets, CompletionReportsTheCodeAndFillsTheBar) {
    struct Case {
        Member member;
        bool closureOnMainThread;
        bool fillsBar;
    };
    const Case cases[] = {
        {Member::build, true, true},
        {Member::extraction, true, true},
        {Member::test, true, true},
        // The preview's owner moves to the main thread itself; its busy bar runs on.
        {Member::preview, false, false},
    };
    for (const Case& c : cases) {
        // Zero and a nonzero code go through the same checks: the bar fills, or stays, whatever
        // the result was.
        for (const qint32 code : {0, 15}) {
            SCOPED_TRACE(std::string(nameOf(c.member)) + " code " + std::to_string(code));
            Panel panel(c.member);
            Worker worker;
            worker.run([&panel, code] {
                // Leaves the bar at 0.25 before the end, so a bar the completion filled can be
                // told from one it did not touch, as with the preview.
                panel.progress(1, 4);
                panel.complete(code);
            });
            ASSERT_TRUE(worker.waitFinished());
            // Asserted, not just expected, since the next lines index the first element.
            ASSERT_EQ(panel.completions.size(), 1u);
            EXPECT_EQ(panel.completions[0].code, code);
            EXPECT_EQ(panel.completions[0].onMainThread, c.closureOnMainThread);
            EXPECT_DOUBLE_EQ(panel.bar()->doubleValue(), c.fillsBar ? 1.0 : 0.25);
            // For the preview fillsBar is false, so this holds there whatever state the bar is in;
            // for the others it demands a determinate bar.
            EXPECT_FALSE(panel.bar()->isIndeterminate() && c.fillsBar);
        }
    }
}

TEST(ProgressSheets, ACompletionWithoutClosureFillsTheBar) {
    // No closure is set and no progress is sent, so the completion alone has to end the busy state
    // this panel starts in, and must cope with having nobody to call.
    ZPExtractArchiveProgressWindowController panel(archiveURL, true);
    Worker worker;
    worker.run([&panel] { panel.extractDidCompleted(0); });
    ASSERT_TRUE(worker.waitFinished());
    EXPECT_DOUBLE_EQ(panel.progressIndicator()->doubleValue(), 1.0);
    EXPECT_FALSE(panel.progressIndicator()->isIndeterminate());
    EXPECT_FALSE(panel.progressIndicator()->isAnimating());
}

TEST(ProgressSheets, ExtractionPanelLayoutFollowsItsFrame) {
    struct Case {
        bool isSheet;
        // A y of -1 means that no fixed position is expected: the label's height depends on the
        // font, so the test compares distances instead.
        QPoint title;
        int trailing;
    };
    // A window of its own has a real title bar: its label and bar sit in the middle of its
    // content, as far from the top as the bar is from the bottom, and no nearer than the sides.
    for (const Case& c : {Case{true, {20, 20}, 20}, Case{false, {15, -1}, 15}}) {
        SCOPED_TRACE(c.isSheet ? "sheet" : "window");
        ZPExtractArchiveProgressWindowController panel(archiveURL, c.isSheet);
        const QRect title = panel.lbTitle()->geometry();
        const QRect bar = panel.progressIndicator()->geometry();
        if (c.title.y() >= 0) {
            EXPECT_EQ(title.topLeft(), c.title);
        } else {
            EXPECT_EQ(title.x(), c.title.x());
            EXPECT_GE(title.y(), 15);
            // QRect::bottom() is the last row inside the rectangle, hence the + 1. In a window 90
            // high, a bar at y 50 and 20 high has bottom() 69, which leaves 90 - 70 = 20 below it.
            // The tolerance of 1 takes up an odd pixel when the space is halved.
            EXPECT_NEAR(title.y(), panel.window()->height() - (bar.bottom() + 1), 1);
        }
        EXPECT_EQ(bar.x(), c.title.x());
        // The bar starts 5 pixels under the label: bottom() + 1 is the first row below it.
        EXPECT_EQ(bar.y(), title.bottom() + 1 + 5);
        EXPECT_EQ(panel.window()->width() - (bar.right() + 1), c.trailing);
        EXPECT_TRUE(panel.window()->windowTitle().isEmpty());
    }
}

TEST(ProgressSheets, ExtractionLabelCutsALongNameAtTheTail) {
    const QString longName = QString(200, QLatin1Char('n')) + QStringLiteral(".zip");
    ZPExtractArchiveProgressWindowController panel(QUrl::fromLocalFile(QStringLiteral("/tmp/") + longName),
                                                   true);
    const QString shown = panel.lbTitle()->text();
    EXPECT_TRUE(shown.startsWith(QStringLiteral("Extracting “nnn"))) << shown.toStdString();
    // The text ends in the ellipsis character U+2026, so the closing quote and .zip were cut off
    // with the rest of the name.
    EXPECT_TRUE(shown.endsWith(QChar(0x2026))) << shown.toStdString();
    // Measured with the label's own font, so the limit holds for whichever font the desktop gives.
    EXPECT_LE(panel.lbTitle()->fontMetrics().horizontalAdvance(shown), 400);
}

// The user may close a panel, a sheet as a window of its own: it goes, and its owner hears
// of it, once, to stop the run; the owner's own close after the result is no second one.
TEST(ProgressSheets, TheUserClosesAPanelAndItsOwnerHearsOfIt) {
    QWidget browser;
    browser.resize(700, 500);
    browser.show();
    // Declared after the browser it is attached to, so it is destroyed first.
    TestArchiveProgressWindowController sheet(archiveURL);
    QList<int> ended;
    int closings = 0;
    QObject::connect(&sheet, &ProgressWindowController::windowClosing, [&] { ++closings; });
    ASSERT_TRUE(platform::beginSheet(&browser, sheet.window(), [&](int code) { ended << code; }));
    // The close event goes to the native window handle, which exists once the window has been
    // shown; this is why the sheet is begun, and the direct window shown, before userClose.
    userClose(sheet.window());
    EXPECT_FALSE(sheet.window()->isVisible());
    EXPECT_EQ(ended.size(), 1);
    EXPECT_EQ(closings, 1);
    EXPECT_TRUE(browser.isVisible());

    // A direct extraction goes on after its window is closed; its result still arrives.
    ZPExtractArchiveProgressWindowController direct(archiveURL, false);
    // Empty until the closure runs, so a result that never came reads as -1 below and cannot pass
    // for code 0.
    std::optional<qint32> result;
    direct.setDidExtractCompleted([&](qint32 code) { result = code; });
    QObject::connect(&direct, &ProgressWindowController::windowClosing, [&] { ++closings; });
    direct.showWindow();
    userClose(direct.window());
    EXPECT_FALSE(direct.window()->isVisible());
    // The counter is shared with the sheet above: one closing from each window makes 2, and a
    // repeated one from either would make it more.
    EXPECT_EQ(closings, 2);
    Worker worker;
    worker.run([&direct] { direct.extractDidCompleted(0); });
    ASSERT_TRUE(worker.waitFinished());
    EXPECT_EQ(result.value_or(-1), 0);
}

} // namespace
