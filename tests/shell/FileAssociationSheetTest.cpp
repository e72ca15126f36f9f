// The file-association sheet: its table, Apply and the ways it closes.

#include "Kelvra/engine/LocalizedTexts.h"
#include "Kelvra/engine/TextFunctions.h"
#include "Kelvra/shell/FileAssociationViewController.h"
#include "Kelvra/shell/FileAssociationWindowController.h"
#include "Kelvra/window/ProgressIndicator.h"
#include "Platform/Core/SettingsKeys.h"
#include "Platform/Core/UserDefaults.h"
#include "Platform/Ui/ScriptedPresenter.h"
#include "Platform/Ui/Sheet.h"
#include "Rudedoruz/ZPLabel.h"
#include "tests/shell/DesktopFixture.h"
#include "tests/support/TestSupport.h"

#include <QCheckBox>
#include <QHeaderView>
#include <QPushButton>
#include <QTableView>
#include <QTest>

namespace {

using Model = FileAssociationTableModel;

class FileAssociationSheetTest : public DesktopFixture {
protected:
    // Reads through the model as a view would, so the tests check what the table displays for a
    // row, column and role.
    QVariant cell(int row, int column, int role = Qt::DisplayRole) {
        return model()->data(model()->index(row, column), role);
    }
    bool checked(int row) {
        return cell(row, Model::selectionColumn, Qt::CheckStateRole).toInt() == Qt::Checked;
    }
    // Goes through setData with the check state role, the way Qt's item views toggle a checkbox,
    // so the effect on the Apply button is tested as well.
    void setChecked(int row, bool on) {
        model()->setData(model()->index(row, Model::selectionColumn), on ? Qt::Checked : Qt::Unchecked,
                         Qt::CheckStateRole);
    }
    void SetUp() override {
        DesktopFixture::SetUp();
        // Made once the events are recorded: its creation is one.
        sheet_ = std::make_unique<FileAssociationWindowController>();
    }
    void TearDown() override {
        // The reverse of SetUp: the sheet goes while the test's XDG folders and event recording
        // are still in place.
        sheet_.reset();
        DesktopFixture::TearDown();
    }
    FileAssociationWindowController& sheet() { return *sheet_; }
    FileAssociationViewController* content() { return sheet().fileAssociationViewController(); }
    Model* model() { return content()->model(); }

private:
    std::unique_ptr<FileAssociationWindowController> sheet_;
};

TEST_F(FileAssociationSheetTest, TableOpensWithTheRecommendedSelected) {
    EXPECT_EQ(actions(), QStringList{"fileAssociation_window_show"});
    EXPECT_EQ(sheet().window()->size(), QSize(640, 560));
    EXPECT_EQ(sheet().window()->windowTitle(), texts::setDefaultOpenApplication.text());
    ASSERT_EQ(model()->rowCount(), 18);
    ASSERT_EQ(model()->columnCount(), 3);
    // The recommended formats are the first six rows, so rows 0 to 5 start checked and rows 6 to
    // 17 clear.
    for (int row = 0; row < 18; ++row)
        EXPECT_EQ(checked(row), row < 6) << row;
    // The cell joins the format's name and its extensions with three spaces, while the tooltip
    // holds the extensions alone.
    EXPECT_EQ(cell(7, Model::formatColumn).toString(), "RAR Volumes   .r00, .r01, .001, .000");
    EXPECT_EQ(cell(7, Model::formatColumn, Qt::ToolTipRole).toString(), ".r00, .r01, .001, .000");
    EXPECT_EQ(cell(0, Model::selectionColumn, Qt::ToolTipRole).toString(), "ZIP");
    // The fixture writes no defaults list, so no format has a handler yet.
    EXPECT_EQ(cell(0, Model::handlerColumn).toString(), texts::notSet.text());
    EXPECT_EQ(model()->headerData(Model::handlerColumn, Qt::Horizontal, Qt::DisplayRole).toString(),
              texts::currentDefault.text());
    QTableView* table = content()->tableView;
    EXPECT_EQ(table->verticalHeader()->defaultSectionSize(), 34);
    EXPECT_EQ(table->horizontalHeader()->sectionSize(Model::selectionColumn), 36);
    EXPECT_GE(table->horizontalHeader()->sectionSize(Model::formatColumn), 210);
    EXPECT_TRUE(content()->btnApply->isEnabled());
}

TEST_F(FileAssociationSheetTest, ApplyIsEnabledExactlyWhenSomethingIsSelected) {
    QPushButton* apply = content()->btnApply;
    // The button is checked before each row is cleared. At row 5 a single selection is left and
    // Apply must still be enabled; clearing that one disables it.
    for (int row = 0; row < 6; ++row) {
        EXPECT_TRUE(apply->isEnabled()) << row;
        setChecked(row, false);
    }
    EXPECT_FALSE(apply->isEnabled());
    EXPECT_TRUE(content()->selectedFormatIDs().isEmpty());
    // Calls the method directly, past the disabled button. With an empty selection it has to
    // return without entering the busy state, which would disable the table.
    content()->apply();
    EXPECT_TRUE(content()->tableView->isEnabled()) << "nothing to apply: not busy";
    setChecked(17, true);
    EXPECT_TRUE(apply->isEnabled());
    EXPECT_EQ(content()->selectedFormatIDs(), QSet<QString>{"xar"});

    // A click in a row's checkbox cell toggles it.
    sheet().window()->show();
    QTableView* table = content()->tableView;
    // The rectangle is in the viewport's coordinates, which is why the clicks go to the viewport
    // and not to the table. The sheet is shown first so that the row has a place on screen.
    const QRect cellRect = table->visualRect(model()->index(6, Model::selectionColumn));
    ASSERT_TRUE(cellRect.isValid());
    QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, cellRect.center());
    EXPECT_TRUE(checked(6));
    // Row 6 joins row 17, which is still selected from the step above.
    EXPECT_EQ(content()->selectedFormatIDs(), (QSet<QString>{"xar", "split-zip"}));
    QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, cellRect.center());
    EXPECT_FALSE(checked(6));
}

TEST_F(FileAssociationSheetTest, ApplyRegistersThenShowsTheNewDefaults) {
    platform::ScriptedPresenter presenter;
    QWidget parent;
    parent.resize(800, 700);
    parent.show();
    // The sheet hangs on a parent of its own, so the check on the alert's window can tell the two
    // apart: the result belongs on the sheet, not on the parent.
    ASSERT_TRUE(platform::beginSheet(&parent, sheet().window()));
    // The busy state is checked right after the click, before any waiting gives the registration a
    // chance to report.
    content()->btnApply->click();
    // Busy until the registration reports.
    EXPECT_FALSE(content()->btnApply->isEnabled());
    EXPECT_FALSE(content()->tableView->isEnabled());
    EXPECT_FALSE(content()->lbProgress->isHidden());
    EXPECT_TRUE(content()->progressIndicator->isAnimating());

    ASSERT_TRUE(testsupport::waitUntil([&] { return presenter.alerts().size() == 1; }));
    EXPECT_EQ(presenter.alerts()[0].window, sheet().window());
    EXPECT_EQ(presenter.alerts()[0].alert.messageText,
              texts::fill(texts::isNowYourDefaultExtractor, appDisplayName()));
    for (int row = 0; row < 6; ++row)
        EXPECT_EQ(cell(row, Model::handlerColumn).toString(), appDisplayName()) << row;
    // Rows left clear whose extensions have no type here (split parts, .r00, .gzip) are
    // not Kelvra's, whatever type the table names for them.
    for (const int row : {6, 7, 8})
        EXPECT_EQ(cell(row, Model::handlerColumn).toString(), texts::notSet.text()) << row;
    // The controls have to be usable again by the time the result alert is up, though nobody has
    // answered it yet.
    EXPECT_TRUE(content()->btnApply->isEnabled());
    EXPECT_TRUE(content()->tableView->isEnabled());
    EXPECT_TRUE(content()->lbProgress->isHidden());
    EXPECT_TRUE(content()->lbProgress->text().isEmpty());
    EXPECT_FALSE(content()->progressIndicator->isAnimating());
}

TEST_F(FileAssociationSheetTest, OnlyTheCloseButtonReportsTheClosing) {
    QWidget parent;
    parent.resize(800, 700);
    parent.show();
    QList<int> codes;
    const auto begin = [&](FileAssociationWindowController& controller) {
        ASSERT_TRUE(
            platform::beginSheet(&parent, controller.window(), [&](int code) { codes.append(code); }));
    };

    begin(sheet());
    // Return works the close button here, which ends the sheet with OK and records the closing
    // event.
    QTest::keyClick(sheet().window(), Qt::Key_Return);
    EXPECT_EQ(codes, QList<int>{platform::ModalResponse::OK});
    EXPECT_EQ(actions(), (QStringList{"fileAssociation_window_show", "fileAssociation_window_close"}));

    // Closing the window and pressing Escape also end the sheet with OK but must not record the
    // event. Both use a fresh controller, as the first sheet has already ended.
    for (const auto& close :
         {std::function<void(QWidget*)>([](QWidget* w) { w->close(); }),
          std::function<void(QWidget*)>([](QWidget* w) { QTest::keyClick(w, Qt::Key_Escape); })}) {
        FileAssociationWindowController other;
        begin(other);
        codes.clear();
        close(other.window());
        EXPECT_EQ(codes, QList<int>{platform::ModalResponse::OK});
    }
    // Counts one action instead of comparing the list, because every new controller adds a
    // fileAssociation_window_show of its own. The single close event is the one from Return above.
    EXPECT_EQ(actions().count("fileAssociation_window_close"), 1);
}

TEST_F(FileAssociationSheetTest, TheHiddenCheckboxStoresDontShowAgain) {
    // click() works on a hidden button, as Qt ignores it only for a disabled one. The fixture
    // removes the key beforehand, so a true value comes from this click.
    sheet().btnTip->click();
    EXPECT_TRUE(
        platform::UserDefaults::standard().boolean(QString::fromLatin1(platform::keys::dontShowAgain)));
}

} // namespace
