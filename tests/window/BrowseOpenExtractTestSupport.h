#pragma once

// The browse page as a main window holds it: the content of a window controller, whose
// close is how an extraction from the file manager closes the window. With the scripted
// presenter and workspace, and short pauses.

#include "Kelvra/window/BuildFileTreeProgressWindowController.h"
#include "Kelvra/window/OrdaneDetailViewController.h"
#include "Kelvra/window/OrdaneOutlineModel.h"
#include "Kelvra/window/ZPExtractArchiveProgressWindowController.h"
#include "Platform/Ui/WindowController.h"
#include "tests/window/BrowseFlowsTestSupport.h"

namespace openextract {

// Notes what the workspace had been asked when the window began to close.
class MainWindowStandIn : public platform::WindowController {
public:
    explicit MainWindowStandIn(const platform::RecordingWorkspace& workspace)
        : workspace_(workspace) {}
    int closes = 0;
    qsizetype revealedAtClose = -1;

protected:
    void windowWillClose() override {
        ++closes;
        revealedAtClose = workspace_.revealed.size();
    }

private:
    const platform::RecordingWorkspace& workspace_;
};

class HostedPage {
public:
    HostedPage() {
        auto* window = new QWidget;
        window->resize(1000, 600);
        controller.setWindow(window);
        page = new OrdaneDetailViewController;
        controller.setContentViewController(page);
        controller.showWindow();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(window));
        // The pauses keep their order, not their length.
        page->sheetEndPauseMs = 20;
        page->finishExtractionPauseMs = 10;
        page->selectItemPauseMs = 10;
    }

    QWidget* window() const { return controller.window(); }
    bool windowOpen() const { return window() && window()->isVisible(); }

    // Opens `archive` through the page and waits for the open to end.
    bool open(const QString& archive) {
        page->open(QUrl::fromLocalFile(archive));
        return idleAfterOpen();
    }
    // Waits until the open under way has ended: the page closes the sheet first thing when
    // it takes the listing's end, and does the rest in the same call.
    bool idleAfterOpen() {
        return testsupport::waitUntil(
            [&] {
                auto* sheet = page->buildFileTreeProgressWindowController();
                return !page->isReaderRunning() && sheet && !sheet->window()->isVisible();
            },
            browsertest::waitMs);
    }
    // Waits for the extraction under way to end, its alert or its success steps included.
    bool idleAfterExtraction() {
        return testsupport::waitUntil(
            [&] {
                auto* sheet = page->extractArchiveProgressWindowController();
                return !page->isReaderRunning() && sheet && !sheet->window()->isVisible();
            },
            browsertest::waitMs);
    }
    void select(const QStringList& names) {
        QItemSelection selection;
        OrdaneOutlineModel* model = page->outlineModel();
        for (int row = 0; row < model->rowCount(); ++row) {
            const QModelIndex index = model->index(row, 0);
            if (const ZPArchiveItemPtr item = model->itemAt(index); item && names.contains(item->name()))
                selection.select(index, index);
        }
        page->outlineView()->selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect |
                                                                     QItemSelectionModel::Rows);
    }
    int rows() const { return page->outlineModel()->rowCount(); }

    flowstest::Stage stage;
    MainWindowStandIn controller{stage.workspace};
    OrdaneDetailViewController* page = nullptr;
};

// The files and folders directly in `folder`, sorted.
inline QStringList namesIn(const QString& folder) {
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                                  QDir::Name);
}

} // namespace openextract
