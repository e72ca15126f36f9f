// Stopping long work from Kelvra's own windows, over a real X server with a window manager,
// as a user does it: Ctrl+Q, the close button of the window, and the close button of the
// work's progress window, while a browse window lists a large .tar.bz2 ("Parsing the
// archive..."), tests or extracts (the file manager's Extract Here) a large zip, and while a
// direct extraction runs. The work stops at once, only whole entries stay, the reader folder
// goes, and Kelvra quits when the window that closed was its last.
//
// Each case runs in a child of this test under a private Xvfb, since a quit is for good.

#include "Kelvra/shell/RequestReaders.h"
#include "Kelvra/window/BuildFileTreeProgressWindowController.h"
#include "Kelvra/window/TestArchiveProgressWindowController.h"
#include "Kelvra/window/ZPExtractArchiveProgressWindowController.h"
#include "Platform/Core/Dispatch.h"
#include "Platform/Core/SettingsKeys.h"
#include "Platform/Core/UserDefaults.h"
#include "Platform/Ui/ScriptedPresenter.h"
#include "Platform/Ui/X11.h"
#include "tests/shell/LargeArchives.h"
#include "tests/shell/ShellHarness.h"
#include "tests/support/PrivateX.h"
#include "tests/support/TestSupport.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QUrl>
#include <QWindow>
#include <gtest/gtest.h>
#include <unistd.h>
#include <xcb/xcb.h>

namespace {

using namespace largearchive;

// Generous beside the second a stop takes, far below what the whole work takes.
constexpr qint64 stopBoundMs = 3000;
constexpr int startBoundMs = 30000;

enum class Work { listing, test, extraction, directExtraction };
enum class Way { ctrlQ, closeWindow, closeProgressWindow };

struct Case {
    const char* name;
    Work work;
    Way way;
};

// What a taskbar and a title bar's close button ask of the window manager, which asks the
// window to close in turn.
void closeThroughWindowManager(QWidget* window) {
    xcb_connection_t* connection = platform::x11Connection();
    ASSERT_TRUE(connection);
    const xcb_atom_t closeWindow = platform::internAtom(connection, "_NET_CLOSE_WINDOW");
    ASSERT_NE(closeWindow, xcb_atom_t(XCB_ATOM_NONE));
    xcb_client_message_event_t request{};
    request.response_type = XCB_CLIENT_MESSAGE;
    request.format = 32;
    request.window = xcb_window_t(window->windowHandle()->winId());
    request.type = closeWindow;
    request.data.data32[0] = XCB_CURRENT_TIME;
    request.data.data32[1] = 2; // asked for by the user
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
    xcb_send_event(connection, 0, root,
                   XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT,
                   reinterpret_cast<const char*>(&request));
    xcb_flush(connection);
}

QString requestURL(const QString& host, const QString& path) {
    return QStringLiteral("ordane://%1?path=%2").arg(host, QString::fromLatin1(QUrl::toPercentEncoding(path)));
}

class Stopping {
public:
    explicit Stopping(Work work)
        : work_(work) {
        const QString folder = testsupport::sandboxRoot() + QStringLiteral("/large");
        archive_ = work == Work::listing ? makeTarBz2(folder) : makeBzip2Zip(folder);
        platform::UserDefaults::standard().set(platform::keys::archiveActionType,
                                               work == Work::directExtraction ? 1 : 0);
    }

    // Starts the work as the user would and waits until it is well under way, its progress
    // window the active one.
    void start() {
        AppDelegate& app = shell_.delegate();
        if (work_ == Work::extraction)
            app.handleFinderURL(requestURL(QStringLiteral("extract-here"), archive_.path), {},
                                requests::RequestOrigin::fileManager);
        else
            app.openArchive(archive_.path);
        if (work_ != Work::directExtraction) {
            ASSERT_EQ(shell_.mainWindows().size(), 1);
        }
        if (work_ == Work::test) {
            ASSERT_TRUE(testsupport::waitUntil([&] { return page()->root() && !page()->isReaderRunning(); },
                                               startBoundMs));
            page()->testArchive();
        }
        ASSERT_TRUE(testsupport::waitUntil([&] { return underWay(); }, startBoundMs)) << "the work never began";
        ASSERT_TRUE(progressWindow());
        ASSERT_TRUE(testsupport::waitUntil([&] { return QApplication::activeWindow() == progressWindow(); },
                                           startBoundMs))
            << "the progress window never took the keyboard";
    }

    void stop(Way way) {
        sinceStop_.start();
        if (way == Way::ctrlQ) {
            ASSERT_EQ(testsupport::runTool(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("ctrl+q")}),
                      0);
        } else {
            closeThroughWindowManager(way == Way::closeWindow ? window() : progressWindow());
        }
    }

    // Kelvra quits once the work has stopped.
    void expectQuitInTime() {
        ASSERT_TRUE(shell_.waitForQuit(startBoundMs)) << "Kelvra did not quit";
        EXPECT_LT(sinceStop_.elapsed(), stopBoundMs);
    }

    // The work stops while its window stays, showing nothing of a failure; closing the window
    // then quits.
    void expectStoppedInTime() {
        ASSERT_TRUE(testsupport::waitUntil([&] { return !page()->isReaderRunning(); }, startBoundMs));
        EXPECT_LT(sinceStop_.elapsed(), stopBoundMs);
        EXPECT_FALSE(progressWindow() && progressWindow()->isVisible());
        EXPECT_TRUE(window()->isVisible());
        EXPECT_EQ(shell_.quitCount(), 0);
        if (work_ == Work::listing) {
            EXPECT_EQ(readerFolderBytes(), 0) << "the listing's inner tar is left";
        }
        shell_.mainWindows().first()->close_clickWithSender();
        EXPECT_TRUE(shell_.waitForQuit(startBoundMs));
    }

    // Once the application has let its windows go, as it does on its way out.
    void expectDiskLeftWhole() {
        ShellHarness::settle();
        platform::dispatch::waitForGlobalQueue(20000);
        EXPECT_TRUE(presenter_.alerts().isEmpty()) << "a stop the user asked for is no failure to tell";
        if (work_ == Work::extraction || work_ == Work::directExtraction) {
            EXPECT_LT(expectOnlyWholeEntries(archive_), archive_.count);
        }
    }

    static void expectNoReaderFolder() {
        platform::dispatch::waitForGlobalQueue(20000);
        EXPECT_EQ(readerFolders(), QStringList());
    }

private:
    OrdaneDetailViewController* page() {
        return shell_.mainWindows().isEmpty() ? nullptr : ShellHarness::browser(shell_.mainWindows().first());
    }

    QWidget* window() {
        return work_ == Work::directExtraction ? progressWindow() : shell_.mainWindows().first()->window();
    }

    QWidget* progressWindow() {
        if (work_ == Work::directExtraction) {
            auto* panel = shell_.delegate().extractArchiveProgressWindowController();
            return panel ? panel->window() : nullptr;
        }
        OrdaneDetailViewController* browser = page();
        if (!browser)
            return nullptr;
        switch (work_) {
        case Work::listing:
            return browser->buildFileTreeProgressWindowController()
                       ? browser->buildFileTreeProgressWindowController()->window()
                       : nullptr;
        case Work::test:
            return browser->testProgressWindowController() ? browser->testProgressWindowController()->window()
                                                           : nullptr;
        default:
            return browser->extractArchiveProgressWindowController()
                       ? browser->extractArchiveProgressWindowController()->window()
                       : nullptr;
        }
    }

    bool underWay() {
        switch (work_) {
        case Work::listing:
            return readerFolderBytes() > (qint64(64) << 20);
        case Work::test:
            return page()->testProgressWindowController() && page()->testProgressWindowController()->value() > 0;
        default:
            return anEntryIsBeingWritten(archive_, ::getpid());
        }
    }

    const Work work_;
    Archive archive_;
    QElapsedTimer sinceStop_;
    platform::ScriptedPresenter presenter_;
    ShellHarness shell_;
};

class StopFromTheWindowChild : public ::testing::TestWithParam<Case> {};

TEST_P(StopFromTheWindowChild, DISABLED_stops) {
    ASSERT_EQ(QGuiApplication::platformName(), "xcb");
    privatex::WindowManager manager;
    ASSERT_TRUE(manager.isRunning());
    {
        Stopping stopping(GetParam().work);
        ASSERT_NO_FATAL_FAILURE(stopping.start());
        ASSERT_NO_FATAL_FAILURE(stopping.stop(GetParam().way));
        const bool quits = GetParam().way != Way::closeProgressWindow || GetParam().work == Work::directExtraction;
        if (quits)
            stopping.expectQuitInTime();
        else
            stopping.expectStoppedInTime();
        stopping.expectDiskLeftWhole();
    }
    Stopping::expectNoReaderFolder();
}

class StopFromTheWindow : public ::testing::TestWithParam<Case> {};

TEST_P(StopFromTheWindow, StopsTheWorkAtOnce) {
    if (const QString why = privatex::missingTools(); !why.isEmpty())
        GTEST_SKIP() << why.toStdString();
    privatex::expectChildPasses(QStringLiteral("Cases/StopFromTheWindowChild.DISABLED_stops/") +
                                QLatin1String(GetParam().name));
}

// A direct extraction's progress window is its window.
const auto cases = ::testing::Values(
    Case{"ListingCtrlQ", Work::listing, Way::ctrlQ}, Case{"ListingCloseWindow", Work::listing, Way::closeWindow},
    Case{"ListingCloseProgress", Work::listing, Way::closeProgressWindow},
    Case{"TestCtrlQ", Work::test, Way::ctrlQ}, Case{"TestCloseWindow", Work::test, Way::closeWindow},
    Case{"TestCloseProgress", Work::test, Way::closeProgressWindow},
    Case{"ExtractHereCtrlQ", Work::extraction, Way::ctrlQ},
    Case{"ExtractHereCloseWindow", Work::extraction, Way::closeWindow},
    Case{"ExtractHereCloseProgress", Work::extraction, Way::closeProgressWindow},
    Case{"DirectExtractionCtrlQ", Work::directExtraction, Way::ctrlQ},
    Case{"DirectExtractionCloseWindow", Work::directExtraction, Way::closeWindow});

const auto caseName = [](const auto& info) { return std::string(info.param.name); };

INSTANTIATE_TEST_SUITE_P(Cases, StopFromTheWindowChild, cases, caseName);
INSTANTIATE_TEST_SUITE_P(Cases, StopFromTheWindow, cases, caseName);

} // namespace
