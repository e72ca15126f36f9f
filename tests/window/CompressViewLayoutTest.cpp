#include "Kelvra/window/CompressProgressBar.h"
#include "Kelvra/window/CompressView.h"
#include "Platform/Ui/Appearance.h"
#include "Rudedoruz/ZPLabel.h"
#include "tests/support/TestSupport.h"
#include "tests/window/CompressViewTestSupport.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QStyleOptionViewItem>
#include <QTableView>
#include <gtest/gtest.h>

namespace {

// The list is a list of rows: a cell that has the keyboard focus is painted like any
// other, without the frame that made the first cell look half selected.
TEST(CompressViewLayout, AFocusedCellIsPaintedWithoutAFocusFrame) {
    const QString file = testsupport::sandboxRoot() + QStringLiteral("/report.pdf");
    ASSERT_TRUE(testsupport::writeFile(file, QByteArray(10, 'x')));
    auto view = makeCompressView();
    view->setFilePaths({QUrl::fromLocalFile(file)});
    QTableView* table = view->tableView();
    const QModelIndex cell = table->model()->index(0, 0);
    const auto paintCell = [&](QStyle::State extra) {
        QStyleOptionViewItem option;
        option.initFrom(table->viewport());
        option.rect = QRect(0, 0, 300, 32);
        option.state = QStyle::State_Enabled | QStyle::State_Active | extra;
        option.widget = table;
        QImage image(option.rect.size(), QImage::Format_ARGB32);
        image.fill(Qt::white);
        QPainter painter(&image);
        table->itemDelegate()->paint(&painter, option, cell);
        return image;
    };
    EXPECT_EQ(paintCell(QStyle::State_HasFocus), paintCell(QStyle::State_None));
}

QRect inView(const CompressView& view, const QWidget* widget) {
    return QRect(widget->mapTo(&view, QPoint(0, 0)), widget->size());
}

TEST(CompressViewLayout, PartsSitAtTheirPlacesAndHidingMovesNothing) {
    auto view = makeCompressView();
    view->resize(640, 420);
    view->show();
    EXPECT_EQ(inView(*view, view->listContainer()), QRect(24, 8, 592, 220));
    EXPECT_EQ(inView(*view, view->listHeader()), QRect(24, 8, 592, 36));
    EXPECT_EQ(inView(*view, view->tableView()), QRect(24, 44, 592, 184));
    EXPECT_EQ(inView(*view, view->btnAddFolder()), QRect(616 - 12 - 28, 12, 28, 28));
    EXPECT_EQ(inView(*view, view->btnClearItems()), QRect(616 - 12 - 28 - 8 - 28, 12, 28, 28));
    EXPECT_EQ(inView(*view, view->settingsContainer()), QRect(24, 242, 592, 100));
    // The footer is 44 high at the least, taller where its two status lines and the bar
    // under them need it; the bar is as thick as its style draws it.
    const QRect footer = inView(*view, view->footerView());
    EXPECT_EQ(footer.topLeft(), QPoint(24, 352));
    EXPECT_EQ(footer.width(), 592);
    EXPECT_GE(footer.height(), 44);
    EXPECT_EQ(inView(*view, view->btnCompress()),
              QRect(616 - 6 - 220, 352 + (footer.height() - 32) / 2, 220, 32));
    // The status has the bar's room while no run shows the bar, and the line above it while one does.
    const QRect bar = inView(*view, view->progressIndicator());
    EXPECT_EQ(inView(*view, view->statusLabel()).bottom(), bar.bottom());
    view->progressIndicator()->show();
    EXPECT_EQ(inView(*view, view->progressIndicator()), bar);
    EXPECT_EQ(bar.height(), view->progressIndicator()->sizeHint().height());
    EXPECT_EQ(bar.bottom() + 1, footer.bottom() + 1 - 5);
    EXPECT_EQ(bar.left(), 24 + 12);
    EXPECT_EQ(bar.right() + 1, 616 - 6 - 220 - 12);
    EXPECT_LT(inView(*view, view->statusLabel()).bottom(), bar.top());
    view->progressIndicator()->hide();
    EXPECT_EQ(view->formatPopup()->width(), 100);
    EXPECT_EQ(view->levelPopup()->width(), 116);
    EXPECT_EQ(view->passwordField()->width(), 180);
    // The name column takes the width the table gains; the other two keep theirs.
    auto* header = view->tableView()->horizontalHeader();
    EXPECT_EQ(header->sectionSize(0) + 90 + 100, view->tableView()->viewport()->width());

    const QRect aes = inView(*view, view->aesCheck());
    view->formatPopup()->setCurrentIndex(int(ArchiveFormat::tar));
    view->resize(640, 421);
    view->formatPopup()->setCurrentIndex(int(ArchiveFormat::zip));
    EXPECT_EQ(inView(*view, view->aesCheck()), aes);
    EXPECT_FALSE(view->grab().isNull());
    EXPECT_GE(view->minimumHeight(), footer.bottom() + 1 + 8);
}

// At a large desktop font nothing is cut: the whole placeholder, every line of the
// encrypted-7z notice inside the options, the footer below them, and a main window that
// shows the whole page.
TEST(CompressViewLayout, ALargeDesktopFontCutsNothing) {
    for (const int points : {9, 11, 15}) {
        SCOPED_TRACE(points);
        testsupport::ApplicationFontSize desktopFont(points);
        auto view = makeCompressView();
        view->resize(640, 420);
        view->show();
        view->formatPopup()->setCurrentIndex(int(ArchiveFormat::sevenZip));
        QLineEdit* field = view->passwordField();
        EXPECT_GE(field->width(), field->fontMetrics().horizontalAdvance(field->placeholderText()) + 12);
        field->setText(QStringLiteral("secret"));
        QLabel* notice = view->encryptedSevenZipWarning();
        ASSERT_TRUE(notice->isVisible());
        EXPECT_GE(notice->height(), notice->heightForWidth(notice->width()));
        const QRect settings = inView(*view, view->settingsContainer());
        EXPECT_TRUE(settings.contains(inView(*view, notice)));
        const QRect footer = inView(*view, view->footerView());
        EXPECT_GT(footer.top(), settings.bottom());
        EXPECT_GT(view->minimumHeight(), footer.bottom());
        // A success's status, with an archive name of everyday length, shows whole.
        const QString status =
            QStringLiteral("Compression completed successfully: Annual report 2026.tar.xz");
        view->showRunStatus(status);
        EXPECT_EQ(view->statusLabel()->text().toStdString(), status.toStdString());
        EXPECT_GE(view->statusLabel()->height(),
                  view->statusLabel()->heightForWidth(view->statusLabel()->width()));
        // While a run shows the bar, it keeps its style's thickness inside the footer, with
        // the run's status whole above it.
        view->progressIndicator()->show();
        const QString running = QStringLiteral("Writing ZIP (2/5)");
        view->showRunStatus(running);
        EXPECT_EQ(view->statusLabel()->text().toStdString(), running.toStdString());
        const QRect bar = inView(*view, view->progressIndicator());
        EXPECT_EQ(bar.height(), view->progressIndicator()->sizeHint().height());
        EXPECT_TRUE(footer.contains(bar));
        EXPECT_LT(inView(*view, view->statusLabel()).bottom(), bar.top());
    }
}

} // namespace

namespace {

TEST(CompressViewLayout, ColoursFollowTheAppearance) {
    auto view = makeCompressView();
    const auto headerColour = [&] { return view->listHeader()->palette().color(QPalette::Window); };
    const auto cornerPixel = [&] { return view->grab().toImage().pixelColor(2, 2); };
    platform::Appearance::shared().setOverride(false);
    EXPECT_EQ(headerColour(), QColor::fromRgbF(0.96, 0.96, 0.96));
    EXPECT_EQ(cornerPixel(), QColor(Qt::white));
    platform::Appearance::shared().setOverride(true);
    EXPECT_EQ(headerColour(), QColor::fromRgbF(0.16, 0.16, 0.16));
    EXPECT_EQ(cornerPixel(), QColor(0x1f, 0x1f, 0x24));
    platform::Appearance::shared().setOverride(false);
    EXPECT_EQ(cornerPixel(), QColor(Qt::white));
    platform::Appearance::shared().setOverride(std::nullopt);
}

} // namespace
