/*
 * Writes small zip archives with libarchive and drives a browse page over them, so that tests work
 * on rows a real reader listed. An archive goes from writeZip to PageWindow::show, which lists it
 * on a worker and pushes the resulting root onto the page's history; from then on the helpers read
 * rows from the outline model and send mouse events to the list. Names, rows and selections
 * therefore mean something only after show has succeeded. Failures are recorded as test failures
 * where they occur, and the bool results let a test stop early.
 */
#include "tests/window/BrowserTestSupport.h"

#include "Kelvra/engine/ZPExtractArchive.h"
#include "Kelvra/window/OrdaneOutlineModel.h"
#include "Platform/Core/Dispatch.h"
#include "tests/support/TestSupport.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QHeaderView>
#include <QLineEdit>
#include <QMouseEvent>
#include <QTest>
#include <QVBoxLayout>
#include <archive.h>
#include <archive_entry.h>
#include <atomic>
#include <gtest/gtest.h>

namespace browsertest {

namespace {

// Stands in for an entry time of 0, so listings show the same time on every run; an entry cannot
// ask for 0 itself.
constexpr qint64 defaultTime = 1700000000;

// Notes the end of a listing; called on the worker.
class ListingDone : public ZPBuildFileTreeDelegate {
public:
    void onUpdateBuildFileTreeProgress(qint64, qint64) override {}
    void buildDidCompleted(qint32 code) override {
        // The code is stored before the flag, so a thread that sees done_ set also reads the final
        // code.
        code_ = code;
        done_ = true;
    }
    // Set on the worker and polled from the test's thread, hence atomic.
    std::atomic<bool> done_ = false;
    // Starts at a value other than 0, which show takes as success.
    std::atomic<qint32> code_ = -1;
};

} // namespace

bool writeZip(const QString& path, const QList<Entry>& entries) {
    archive* writer = archive_write_new();
    // The steps are chained, so the file is not opened if the format was refused.
    bool ok = archive_write_set_format_zip(writer) == ARCHIVE_OK &&
              archive_write_open_filename(writer, QFile::encodeName(path).constData()) == ARCHIVE_OK;
    for (const Entry& item : entries) {
        if (!ok)
            break;
        archive_entry* entry = archive_entry_new();
        // Kept in a local because libarchive is given a pointer into it.
        const QByteArray name = item.name.toUtf8();
        const bool isFolder = item.name.endsWith('/');
        archive_entry_set_pathname_utf8(entry, name.constData());
        archive_entry_set_filetype(entry, isFolder ? AE_IFDIR : AE_IFREG);
        archive_entry_set_perm(entry, isFolder ? 0755 : 0644);
        // The size has to be known before the header is written; folders carry none.
        archive_entry_set_size(entry, isFolder ? 0 : item.data.size());
        archive_entry_set_mtime(entry, item.time ? item.time : defaultTime, 0);
        ok = archive_write_header(writer, entry) == ARCHIVE_OK;
        // archive_write_data returns the number of bytes taken, so both an error and a short write
        // make ok false. Folders and empty files have no data to write.
        if (ok && !isFolder && !item.data.isEmpty())
            ok = archive_write_data(writer, item.data.constData(), size_t(item.data.size())) ==
                 item.data.size();
        // Reached after a failure too: the loop is left only at the top of the next round, so no
        // entry leaks.
        archive_entry_free(entry);
    }
    // Closing writes the zip's central directory and can fail by itself. It stands left of && so
    // that it also runs when ok is already false.
    ok = archive_write_close(writer) == ARCHIVE_OK && ok;
    archive_write_free(writer);
    EXPECT_TRUE(ok) << "could not write " << path.toStdString();
    return ok;
}

QString freshFolder(const QString& name) {
    // Counted across all names, so no two calls in a process share a folder: "browse" and then
    // "test" give browse-1 and test-2.
    static int serial = 0;
    const QString folder = testsupport::sandboxRoot() + QStringLiteral("/%1-%2").arg(name).arg(++serial);
    QDir().mkpath(folder);
    return folder;
}

QString standardArchive() {
    const QString path = freshFolder("browse") + "/standard.zip";
    // Sizes and times put the root files in different orders: by size a.png, b.txt, C.zip, by time
    // C.zip, a.png, b.txt, and in the archive b.txt, a.png, C.zip. A sort by the wrong column is
    // thus noticed.
    writeZip(path, {folder("docs"), file("docs/Report.PDF", 300), file("docs/export", 10),
                    file("docs/readme.txt", 50), folder("docs/inner"), file("docs/inner/deep.txt", 20),
                    folder("empty"), file("b.txt", 2000, 1600000000), file("a.png", 100, 1500000000),
                    file("C.zip", 5000, 1400000000)});
    return path;
}

PageWindow::PageWindow(QSize size)
    : window_(std::make_unique<QWidget>()) {
    page_ = new OrdaneDetailViewController(window_.get());
    auto* layout = new QVBoxLayout(window_.get());
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(page_->view());
    window_->resize(size);
    window_->show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(window_.get()));
}

PageWindow::~PageWindow() {
    // The body runs before the members are destroyed, so the page goes while its window still
    // exists.
    delete page_;
}

bool PageWindow::show(const QString& archive) {
    const std::shared_ptr<ZPExtractArchive> reader = page_->ordaner();
    // Shared with the worker's task: if the wait below times out, the listing still running keeps
    // a live delegate and reader.
    auto listing = std::make_shared<ListingDone>();
    reader->open(archive);
    // Set before the work is queued, or a quick listing could end unheard.
    reader->setBuildFiledelegate(listing.get());
    platform::dispatch::global([reader, listing] { reader->buildFileTree(); });
    const bool done = testsupport::waitUntil([&] { return listing->done_.load(); }, waitMs);
    EXPECT_TRUE(done) << "the listing did not end";
    if (!done)
        return false;
    // The reader holds a plain pointer, so it is cleared before `listing` goes out of scope.
    reader->setBuildFiledelegate(nullptr);
    EXPECT_EQ(listing->code_.load(), 0);
    if (listing->code_ != 0)
        return false;
    ZPPathController& history = *page_->pathController();
    // Both directions are emptied before the push, so going back cannot lead into an archive shown
    // earlier.
    history.forwards().items().clear();
    history.backs().items().clear();
    history.push(reader->root());
    return true;
}

void PageWindow::settle() {
    // A posted reload is queued behind nothing else: one round of events runs it.
    QCoreApplication::processEvents();
    // A second round runs what the handlers of the first one posted.
    QCoreApplication::processEvents();
}

QStringList PageWindow::names() {
    OrdaneOutlineModel& model = *page_->outlineModel();
    QStringList result;
    // Valid inside a folder, where the entries are its children; at the root it is invalid, which
    // the model takes as its top level.
    const QModelIndex parentRow = model.parentRowIndex();
    if (parentRow.isValid())
        result << "..";
    for (int row = 0; row < model.rowCount(parentRow); ++row)
        result << model.index(row, 0, parentRow).data().toString();
    return result;
}

QModelIndex PageWindow::rowOf(const QString& name, int column) {
    OrdaneOutlineModel& model = *page_->outlineModel();
    const QModelIndex parentRow = model.parentRowIndex();
    if (name == "..")
        return model.parentRowIndex(column);
    for (int row = 0; row < model.rowCount(parentRow); ++row) {
        const QModelIndex index = model.index(row, column, parentRow);
        // Matches on the text of column 0 whichever column was asked for; the first match wins.
        if (model.index(row, 0, parentRow).data().toString() == name)
            return index;
    }
    // The invalid index yields empty text from data(), so the test goes on with a recorded failure
    // instead of crashing.
    ADD_FAILURE() << "no row " << name.toStdString();
    return {};
}

QStringList PageWindow::rowTexts(const QString& name) {
    QStringList texts;
    for (int column = 0; column < page_->outlineModel()->columnCount(); ++column)
        texts << rowOf(name, column).data().toString();
    return texts;
}

void PageWindow::select(const QStringList& names) {
    QItemSelection selection;
    // Whole rows are gathered first and applied in one step that replaces the old selection; an
    // empty list of names clears it.
    for (const QString& name : names)
        selection.select(rowOf(name, 0), rowOf(name, page_->outlineModel()->columnCount() - 1));
    page_->outlineView()->selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect);
}

QStringList PageWindow::selectedNames() {
    QStringList result;
    for (const ZPArchiveItemPtr& item : page_->selectedItems())
        result << item->name();
    return result;
}

void PageWindow::doubleClick(const QString& name) {
    ZPListOutlineView* outline = page_->outlineView();
    const QModelIndex index = rowOf(name);
    // A row outside the visible part has its rectangle outside the viewport, where a click would
    // miss it.
    outline->scrollTo(index);
    doubleClickAt(outline->viewport(), outline->visualRect(index).center());
}

// As a pointer does it: press, release, then the second press arrives as a double click.
// (QTest::mouseDClick skips the first release, which leaves the list mid-selection.)
void doubleClickAt(QWidget* widget, QPoint point) {
    QTest::mousePress(widget, Qt::LeftButton, {}, point);
    QTest::mouseRelease(widget, Qt::LeftButton, {}, point);
    // sendEvent delivers it before returning, so an event on the stack is enough.
    QMouseEvent press(QEvent::MouseButtonDblClick, point, widget->mapToGlobal(point), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(widget, &press);
    QTest::mouseRelease(widget, Qt::LeftButton, {}, point);
}

void PageWindow::typeSearch(const QString& text) {
    QLineEdit* field = page_->archiveView()->searchField;
    field->setText(text);
    settle();
}

void PageWindow::clickHeader(const QString& identifier) {
    QHeaderView* header = page_->outlineView()->header();
    // This is the logical column; the header maps it to a position below, so moved or scrolled
    // columns are still hit.
    const int section = int(OrdaneOutlineModel::columnIdentifiers().indexOf(identifier));
    // The middle of the section stays clear of its edges, where a press would resize the column: a
    // section at 200 that is 100 wide is clicked at 250.
    const QPoint centre(header->sectionViewportPosition(section) + header->sectionSize(section) / 2,
                        header->height() / 2);
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, centre);
    settle();
}

} // namespace browsertest
