/*
 * Checks what the compress view makes of its source list: the cells of each row, the summary line,
 * the proposed archive name and the state after a clear. The fixture writes small files into a
 * temporary folder, the tests hand their URLs to setFilePaths and read the result back through the
 * table's model and the status label. Folder sizes come from a worker, so a test has to run
 * waitForSizes before it reads one, while a file's size is there at once. Folders mostly go
 * through folderUrl, because the trailing slash decides the type a row shows.
 */
#include "Kelvra/engine/LocalizedTexts.h"
#include "Kelvra/window/CompressFileListModel.h"
#include "Kelvra/window/CompressOptions.h"
#include "Kelvra/window/CompressSources.h"
#include "Kelvra/window/CompressView.h"
#include "Rudedoruz/Int64Ext.h"
#include "Rudedoruz/ZPLabel.h"
#include "tests/support/TestSupport.h"
#include "tests/window/CompressViewTestSupport.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QHeaderView>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// Expected sizes go through the formatter itself, so these tests pin the number of bytes and not
// the wording of a size.
QString bytesText(qint64 bytes) {
    return rdz::Int64Ext::format2ByteCountString(bytes);
}

// The count is the number of rows: a folder is one item however many files it holds.
QString summaryText(int count, qint64 bytes) {
    return texts::fill(texts::itemCountAndSize, count, bytesText(bytes));
}

// Cells without data come back as an invalid QVariant, which turns into an empty string; a size
// still being measured therefore compares equal to QString().
QString cell(const CompressView& view, int row, int column) {
    const QAbstractItemModel* model = view.tableView()->model();
    return model->data(model->index(row, column)).toString();
}

// The folder must already exist when this is called, since a path that is missing gets no trailing
// slash.
QUrl folderUrl(const QString& path) {
    return normalizedSourceUrl(QUrl::fromLocalFile(path));
}

// Each test has its own QTemporaryDir, which removes its whole tree when the fixture is destroyed.
class CompressViewSources : public ::testing::Test {
protected:
    QString path(const QString& relative) const { return dir.filePath(relative); }
    // Makes the parent folders first, so "F/sub/deep" creates F and F/sub as well. It returns void
    // because the ASSERT macros need that, and a failed one leaves this helper, not the calling
    // test.
    void file(const QString& relative, int bytes) {
        QDir().mkpath(QFileInfo(path(relative)).absolutePath());
        ASSERT_TRUE(testsupport::writeFile(path(relative), QByteArray(bytes, 'x')));
    }
    void folder(const QString& relative) { ASSERT_TRUE(QDir().mkpath(path(relative))); }

    QTemporaryDir dir;
};

// The expected total is 10 + 20 + 30 = 60 bytes for 2 rows; the 40 bytes of the dot file count
// neither in the summary nor in the folder's cell, which shows 50.
TEST_F(CompressViewSources, SummaryCountsFilesAndVisibleFolderContents) {
    file("a.bin", 10);
    file("F/twenty", 20);
    file("F/thirty", 30);
    file("F/.hidden", 40);
    auto view = makeCompressView();
    view->setFilePaths({QUrl::fromLocalFile(path("a.bin")), folderUrl(path("F"))});
    // The folder is walked on a worker: its cell and the summary wait for it, the
    // file's is there at once.
    EXPECT_EQ(cell(*view, 0, CompressFileListModel::sizeColumn), bytesText(10));
    // Read before any event is processed: a pending size is blank, which keeps it apart from a
    // measured zero and from the "--" of a missing file.
    EXPECT_EQ(cell(*view, 1, CompressFileListModel::sizeColumn), QString());
    ASSERT_TRUE(waitForSizes(*view));
    EXPECT_EQ(view->statusLabel()->text(), summaryText(2, 60));
    view->updateSummary();
    EXPECT_EQ(view->statusLabel()->text(), summaryText(2, 60));
    EXPECT_EQ(cell(*view, 1, CompressFileListModel::sizeColumn), bytesText(50));
    EXPECT_EQ(cell(*view, 0, CompressFileListModel::sizeColumn), bytesText(10));
    EXPECT_FALSE(view->emptyLabel()->isVisibleTo(view.get()));
    EXPECT_TRUE(view->btnCompress()->isEnabled());
}

// Only deep (7) and top (3) count, giving 10. Following the links would add the 1000 bytes outside
// F, and F/sub/loop leads back to F, so a walk that followed it would go round in circles. A
// missing folder counts as 0.
TEST_F(CompressViewSources, FolderWalkSkipsHiddenItemsAndNeverFollowsLinks) {
    file("outside/big", 1000);
    file("F/sub/deep", 7);
    file("F/.cache/skipped", 300);
    file("F/top", 3);
    ASSERT_TRUE(QFile::link(path("outside/big"), path("F/linkToFile")));
    ASSERT_TRUE(QFile::link(path("outside"), path("F/linkToFolder")));
    ASSERT_TRUE(QFile::link(path("F"), path("F/sub/loop")));
    EXPECT_EQ(CompressView::folderSize(QUrl::fromLocalFile(path("F"))), 10);
    EXPECT_EQ(CompressView::folderSize(QUrl::fromLocalFile(path("missing"))), 0);
}

// The type is the extension in capitals, or a general word for a file without one. An empty folder
// shows the folder word as its size and not zero bytes, and a missing file shows "--".
TEST_F(CompressViewSources, TypeAndSizeColumns) {
    file("notes", 4);
    file("photo.jpeg", 5);
    folder("Empty");
    file("Photos.d/inside", 6);
    struct Case {
        QUrl url;
        QString name, type, size;
    };
    const Case cases[] = {
        {QUrl::fromLocalFile(path("notes")), "notes", texts::file, bytesText(4)},
        {QUrl::fromLocalFile(path("photo.jpeg")), "photo.jpeg", "JPEG", bytesText(5)},
        {folderUrl(path("Empty")), "Empty", texts::folder, texts::folder},
        // Without its trailing slash a folder reads as a file with an extension, yet its
        // size is still that of its contents.
        {QUrl::fromLocalFile(path("Photos.d")), "Photos.d", "D", bytesText(6)},
        {folderUrl(path("Photos.d")), "Photos.d", texts::folder, bytesText(6)},
        {QUrl::fromLocalFile(path("gone.txt")), "gone.txt", "TXT", "--"},
    };
    QList<QUrl> urls;
    for (const Case& c : cases)
        urls.append(c.url);
    auto view = makeCompressView();
    view->setFilePaths(urls);
    ASSERT_TRUE(waitForSizes(*view));
    ASSERT_EQ(view->tableView()->model()->rowCount(), int(std::size(cases)));
    for (int row = 0; row < int(std::size(cases)); ++row) {
        SCOPED_TRACE(cases[row].url.toString().toStdString());
        EXPECT_EQ(cell(*view, row, CompressFileListModel::nameColumn), cases[row].name);
        EXPECT_EQ(cell(*view, row, CompressFileListModel::typeColumn), cases[row].type);
        EXPECT_EQ(cell(*view, row, CompressFileListModel::sizeColumn), cases[row].size);
        // The static function must give the same text as the cell, though it measures on its own
        // without a view.
        EXPECT_EQ(CompressView::sizeText(cases[row].url), cases[row].size);
    }
    view->updateSummary();
    // Photos.d is listed with and without its slash, and the view keeps both rows, so its 6 bytes
    // count twice: 4 + 5 + 6 + 6 = 21. The empty folder and the missing file add nothing.
    EXPECT_EQ(view->statusLabel()->text(), summaryText(6, 4 + 5 + 6 + 6));
}

TEST_F(CompressViewSources, SizesAreMeasuredOncePerChangeOfTheList) {
    file("F/first", 20);
    const QUrl source = folderUrl(path("F"));
    auto view = makeCompressView();
    view->setFilePaths({source});
    ASSERT_TRUE(waitForSizes(*view));
    file("F/second", 30);
    // Painting and summaries in between reuse what the last change measured...
    EXPECT_EQ(cell(*view, 0, CompressFileListModel::sizeColumn), bytesText(20));
    view->updateSummary();
    EXPECT_EQ(view->statusLabel()->text(), summaryText(1, 20));
    // ...and the next change of the list measures again.
    file("other", 1);
    // The folder was listed before, yet setting the list measures it anew: 20 + 30 = 50 in its
    // cell, and 51 in the summary with the other file.
    view->setFilePaths({source, QUrl::fromLocalFile(path("other"))});
    ASSERT_TRUE(waitForSizes(*view));
    EXPECT_EQ(cell(*view, 0, CompressFileListModel::sizeColumn), bytesText(50));
    view->updateSummary();
    EXPECT_EQ(view->statusLabel()->text(), summaryText(2, 51));
}

// Only an existing real folder gains a slash, and one that has it gets no second. A link to a
// folder, a missing path and a web address stay as they are.
TEST_F(CompressViewSources, FolderUrlsGetTheirTrailingSlash) {
    file("plain.txt", 1);
    folder("Dir");
    ASSERT_TRUE(QFile::link(path("Dir"), path("LinkToDir")));
    const QUrl web(QStringLiteral("https://example.org/Dir"));
    const struct {
        QUrl in, out;
    } cases[] = {
        {QUrl::fromLocalFile(path("Dir")), QUrl::fromLocalFile(path("Dir") + "/")},
        {QUrl::fromLocalFile(path("Dir") + "/"), QUrl::fromLocalFile(path("Dir") + "/")},
        {QUrl::fromLocalFile(path("plain.txt")), QUrl::fromLocalFile(path("plain.txt"))},
        {QUrl::fromLocalFile(path("missing")), QUrl::fromLocalFile(path("missing"))},
        {QUrl::fromLocalFile(path("LinkToDir")), QUrl::fromLocalFile(path("LinkToDir"))},
        {web, web},
    };
    for (const auto& c : cases)
        EXPECT_EQ(normalizedSourceUrl(c.in), c.out) << c.in.toString().toStdString();
}

// These paths need not exist, as the name comes from the URL alone. Only the last extension is
// dropped, so a.tar.gz becomes a.tar and then a.tar.tar, and the leading dot of .profile does not
// start an extension. Several sources, or none, give the general name.
TEST_F(CompressViewSources, DefaultArchiveName) {
    const auto at = [](const char* p) { return QUrl::fromLocalFile(QString::fromUtf8(p)); };
    const struct {
        QList<QUrl> sources;
        ArchiveFormat format;
        QString expected;
    } cases[] = {
        {{at("/docs/Report.pdf")}, ArchiveFormat::sevenZip, "Report.7z"},
        {{at("/pics/Photos/")}, ArchiveFormat::zip, "Photos.zip"},
        {{at("/x/a.tar.gz")}, ArchiveFormat::tar, "a.tar.tar"},
        {{at("/x/.profile")}, ArchiveFormat::zip, ".profile.zip"},
        {{at("/x/a"), at("/x/b")}, ArchiveFormat::tarGzip, texts::archive + ".tar.gz"},
        {{}, ArchiveFormat::zip, "Archive.zip"},
    };
    auto view = makeCompressView();
    for (const auto& c : cases) {
        view->setFilePaths(c.sources);
        view->selectFormat(fileExtension(c.format));
        EXPECT_EQ(view->defaultArchiveName(), c.expected);
    }
    // The root lends no name (and is not put in a view here: measuring it walks the disk).
    EXPECT_EQ(defaultArchiveName({at("/")}, ArchiveFormat::tarXz), "Archive.tar.xz");
}

// Starts from 7Z with a password and the header box ticked, so that the clear has something to
// undo in each control.
TEST_F(CompressViewSources, ClearEmptiesListAndPasswordButKeepsFormatAndLevel) {
    file("a", 1);
    FakeCompressDelegate delegate;
    auto view = makeCompressView();
    view->setDelegate(&delegate);
    view->setFilePaths({QUrl::fromLocalFile(path("a"))});
    view->selectFormat(QStringLiteral("7z"));
    view->levelPopup()->setCurrentIndex(int(CompressionLevel::fast));
    view->passwordField()->setText(QStringLiteral("pw"));
    view->headerCheck()->setChecked(true);
    view->btnClearItems()->click();
    EXPECT_TRUE(view->filePaths().isEmpty());
    EXPECT_EQ(view->tableView()->model()->rowCount(), 0);
    EXPECT_FALSE(view->password().has_value());
    EXPECT_FALSE(view->aesCheck()->isChecked());
    EXPECT_FALSE(view->headerCheck()->isChecked());
    EXPECT_FALSE(view->emptyLabel()->isHidden());
    EXPECT_FALSE(view->btnCompress()->isEnabled());
    EXPECT_EQ(view->selectedFormat(), ArchiveFormat::sevenZip);
    EXPECT_EQ(view->selectedLevel(), CompressionLevel::fast);
    EXPECT_EQ(view->statusLabel()->text(), summaryText(0, 0));
    // The view clears its list by itself; its owner is not asked to do anything.
    EXPECT_TRUE(delegate.calls.isEmpty());
}

TEST_F(CompressViewSources, TableRowsAndFirstColumn) {
    auto view = makeCompressView();
    EXPECT_EQ(view->tableView()->verticalHeader()->defaultSectionSize(), 32);
    EXPECT_EQ(view->tableView()->horizontalHeader()->sectionSize(CompressFileListModel::nameColumn), 300);
    QStringList headers;
    for (int column = 0; column < view->tableView()->model()->columnCount(); ++column)
        headers.append(view->tableView()->model()->headerData(column, Qt::Horizontal).toString());
    EXPECT_EQ(headers, (QStringList{"Name", "Type", "Size"}));
    // Each title sits on the side its column's values line up on: sizes to the right.
    for (int column = 0; column < view->tableView()->model()->columnCount(); ++column) {
        // The role's value may also carry vertical flags, so only the horizontal part is compared
        // below.
        const int alignment =
            view->tableView()->model()->headerData(column, Qt::Horizontal, Qt::TextAlignmentRole).toInt();
        EXPECT_EQ(alignment & Qt::AlignHorizontal_Mask,
                  column == CompressFileListModel::sizeColumn ? Qt::AlignRight : Qt::AlignLeft)
            << column;
    }
}

} // namespace
