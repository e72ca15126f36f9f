/*
 * Checks what the compress view passes on from drops and buttons, and which of its buttons show,
 * with a fake delegate recording each call. A drop is tested in two stages: validateDrop only
 * answers whether it would be taken, and acceptDrop hands the file URLs to the delegate. The
 * view's own list stays unchanged by that, so a test that needs rows sets them with setFilePaths.
 * Tests that need an unconnected view take the delegate away themselves.
 */
#include "Kelvra/engine/LocalizedTexts.h"
#include "Kelvra/window/CompressSources.h"
#include "Kelvra/window/CompressView.h"
#include "tests/support/TestSupport.h"
#include "tests/window/CompressViewTestSupport.h"

#include <QApplication>
#include <QDir>
#include <QDropEvent>
#include <QItemSelectionModel>
#include <QMimeData>
#include <QPushButton>
#include <QTableView>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// The caller owns the data and must keep it alive through the call or event, as drop events hold
// only a plain pointer to it.
std::unique_ptr<QMimeData> urlData(const QList<QUrl>& urls) {
    auto data = std::make_unique<QMimeData>();
    data->setUrls(urls);
    return data;
}

std::unique_ptr<QMimeData> textData(const QString& text) {
    auto data = std::make_unique<QMimeData>();
    data->setText(text);
    return data;
}

class CompressViewDrop : public ::testing::Test {
protected:
    // Makes two files and a folder that really exist on disk, so a URL to a folder can be told
    // from one to a file.
    void SetUp() override {
        for (const char* name : {"one.txt", "two.txt"})
            ASSERT_TRUE(testsupport::writeFile(dir.filePath(QString::fromUtf8(name)), "x"));
        ASSERT_TRUE(QDir().mkpath(dir.filePath("Folder")));
        view->setDelegate(&delegate);
    }
    QUrl at(const QString& name) const { return QUrl::fromLocalFile(dir.filePath(name)); }

    QTemporaryDir dir;
    FakeCompressDelegate delegate;
    // Declared last and so destroyed first, while the delegate it points to still exists.
    std::unique_ptr<CompressView> view = makeCompressView();
};

TEST_F(CompressViewDrop, FileUrlsReachTheDelegateInTheirOrder) {
    // Deliberately not in alphabetical order, so that sorting on the way would be noticed.
    const auto data = urlData({at("two.txt"), at("Folder"), at("one.txt")});
    EXPECT_EQ(view->validateDrop(data.get()), Qt::CopyAction);
    EXPECT_TRUE(view->acceptDrop(data.get()));
    // One entry after both calls: validating told the delegate nothing, and the three URLs came in
    // a single call.
    ASSERT_EQ(delegate.added.size(), 1);
    // As dropped: the page, not the view, tells the folder by its slash-less URL.
    EXPECT_EQ(delegate.added.front(), (QList<QUrl>{at("two.txt"), at("Folder"), at("one.txt")}));
    // The view only hands them on: the delegate decides what joins the list.
    EXPECT_TRUE(view->filePaths().isEmpty());
}

TEST_F(CompressViewDrop, TextAndWebUrlsAreRefused) {
    const QUrl web(QStringLiteral("https://example.org/archive.zip"));
    const struct {
        const char* label;
        std::unique_ptr<QMimeData> data;
        // Drives all the expectations of a row. In the mixed row the web URL is dropped and the
        // file still goes through.
        QList<QUrl> delivered; // empty: refused
    } cases[] = {
        {"text", textData(QStringLiteral("just some words")), {}},
        {"path as text", textData(dir.filePath("one.txt")), {}},
        {"web url", urlData({web}), {}},
        {"nothing", std::make_unique<QMimeData>(), {}},
        {"web and file", urlData({web, at("one.txt")}), {at("one.txt")}},
    };
    // Taken by reference, since the unique_ptr in each row cannot be copied.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // The rows share one delegate, so its record starts empty for each.
        delegate.added.clear();
        const bool refused = c.delivered.isEmpty();
        EXPECT_EQ(view->validateDrop(c.data.get()), refused ? Qt::IgnoreAction : Qt::CopyAction);
        EXPECT_EQ(view->acceptDrop(c.data.get()), !refused);
        // A refused drop must not reach the delegate at all: the expected record is empty, not a
        // call with an empty list.
        EXPECT_EQ(delegate.added, refused ? QList<QList<QUrl>>{} : QList<QList<QUrl>>{c.delivered});
    }
}

TEST_F(CompressViewDrop, WithoutDelegateADropIsNotTaken) {
    view->setDelegate(nullptr);
    const auto data = urlData({at("one.txt")});
    // Validation looks at the data alone, so the answer is still a copy; only accepting needs
    // someone to take the files.
    EXPECT_EQ(view->validateDrop(data.get()), Qt::CopyAction);
    EXPECT_FALSE(view->acceptDrop(data.get()));
}

TEST_F(CompressViewDrop, DropEventsOnTheListAreAnswered) {
    // In a scrolling view the viewport is what receives drag and drop events, so they are sent
    // there and not to the table.
    QWidget* target = view->tableView()->viewport();
    const QPointF point(10, 10);
    const auto files = urlData({at("one.txt"), at("two.txt")});
    QDragEnterEvent enter(point.toPoint(), Qt::CopyAction, files.get(), Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &enter);
    EXPECT_TRUE(enter.isAccepted());
    EXPECT_EQ(enter.dropAction(), Qt::CopyAction);
    QDropEvent drop(point, Qt::CopyAction, files.get(), Qt::LeftButton, Qt::NoModifier);
    // The drop goes through the same delegate path as acceptDrop, so the URLs arrive whole and in
    // order.
    QApplication::sendEvent(target, &drop);
    EXPECT_TRUE(drop.isAccepted());
    ASSERT_EQ(delegate.added.size(), 1);
    EXPECT_EQ(delegate.added.front(), (QList<QUrl>{at("one.txt"), at("two.txt")}));

    const auto text = textData(QStringLiteral("words"));
    QDragEnterEvent textEnter(point.toPoint(), Qt::CopyAction, text.get(), Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &textEnter);
    EXPECT_FALSE(textEnter.isAccepted());
    QDropEvent textDrop(point, Qt::CopyAction, text.get(), Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &textDrop);
    EXPECT_FALSE(textDrop.isAccepted());
    // Still the one call from the files above: the refused text added none.
    EXPECT_EQ(delegate.added.size(), 1);
}

TEST_F(CompressViewDrop, ButtonsForwardToTheDelegate) {
    view->setFilePaths({at("one.txt"), at("two.txt"), at("Folder")});
    // Row 2 is selected before row 0, and without clearing, so both stay selected and the order of
    // selection differs from the row order.
    view->tableView()->selectionModel()->select(view->tableView()->model()->index(2, 0),
                                                QItemSelectionModel::Select | QItemSelectionModel::Rows);
    view->tableView()->selectionModel()->select(view->tableView()->model()->index(0, 0),
                                                QItemSelectionModel::Select | QItemSelectionModel::Rows);
    view->btnAddFile()->click();
    // "+" itself asks nothing: its menu's two items do.
    view->btnAddFolder()->click();
    // Only the first click is recorded; the second has merely opened the menu.
    EXPECT_EQ(delegate.calls, QStringList{"addFiles"});
    EXPECT_TRUE(view->addMenu()->isVisible());
    view->addMenu()->hide();
    ASSERT_TRUE(chooseFromAddMenu(*view, texts::addFiles));
    ASSERT_TRUE(chooseFromAddMenu(*view, texts::addFolder));
    view->btnRemove()->click();
    view->btnCompress()->click();
    EXPECT_EQ(delegate.calls,
              (QStringList{"addFiles", "addFiles", "addFolder", "removeSelected", "compress"}));
    // Rows arrive in ascending order, not in the order 2, 0 in which they were selected.
    EXPECT_EQ(delegate.removedRows, (QList<int>{0, 2}));
    // Clicks with no delegate are dropped quietly.
    view->setDelegate(nullptr);
    // The "+" button is left out because its click opens a menu; its two items are tried
    // separately below.
    for (QPushButton* button : {view->btnAddFile(), view->btnRemove(), view->btnCompress()})
        button->click();
    for (const QString& item : {texts::addFiles.text(), texts::addFolder.text()})
        EXPECT_TRUE(chooseFromAddMenu(*view, item));
    // The five calls recorded earlier and nothing more.
    EXPECT_EQ(delegate.calls.size(), 5);
}

TEST_F(CompressViewDrop, OnlyTheHeaderButtonsAndCompressButtonAreEverShown) {
    view->resize(640, 420);
    // isVisible() is false for children of a window that is not shown, so the positive checks
    // below depend on this.
    view->show();
    EXPECT_FALSE(view->btnAddFile()->isVisible());
    EXPECT_FALSE(view->btnRemove()->isVisible());
    EXPECT_TRUE(view->btnAddFolder()->isVisible());
    EXPECT_TRUE(view->btnClearItems()->isVisible());
    EXPECT_TRUE(view->btnCompress()->isVisible());
    // The button keeps this size whatever room the 640 by 420 view leaves it.
    EXPECT_EQ(view->btnCompress()->size(), QSize(220, 32));
}

} // namespace
