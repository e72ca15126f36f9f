#pragma once

#include "Kelvra/engine/ArchiveFormat.h"
#include "Kelvra/engine/CompressionLevel.h"
#include "Kelvra/window/CompressViewDelegate.h"
#include "Rudedoruz/BaseView.h"

#include <QList>
#include <QUrl>
#include <optional>

class QAbstractScrollArea;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QMenu;
class QMimeData;
class QPushButton;
class QTableView;
class CompressFileListModel;
class CompressProgressBar;
namespace rdz {
class ZPLabel;
}

// The whole compress page: the list of sources with its header bar, the format, level
// and password settings, and a framed footer with the summary or status line, the
// progress bar and the compress button. The page (its delegate) adds and removes sources,
// runs the compression and drives the footer meanwhile; the view itself only clears the
// list, measures the sources and hands dropped files to the delegate.
class CompressView : public rdz::BaseView {
    Q_OBJECT
public:
    explicit CompressView(QWidget* parent = nullptr);
    ~CompressView() override;

    CompressViewDelegate* delegate() const { return delegate_; }
    void setDelegate(CompressViewDelegate* delegate) { delegate_ = delegate; }

    // The sources in display order. Setting them reloads the table, measures every
    // source once, and refreshes the hint and the compress button.
    const QList<QUrl>& filePaths() const;
    void setFilePaths(const QList<QUrl>& urls);

    QTableView* tableView() const { return tableView_; }
    CompressFileListModel* listModel() const { return model_; }
    // The table scrolls itself; it is its own scroll area.
    QAbstractScrollArea* scrollView() const;
    rdz::ZPLabel* emptyLabel() const { return emptyLabel_; }
    QWidget* listContainer() const { return listContainer_; }
    QWidget* listHeader() const { return listHeader_; }
    QLabel* listTitle() const { return listTitle_; }
    QWidget* settingsContainer() const { return settingsContainer_; }
    QWidget* footerView() const { return footerView_; }
    QPushButton* btnAddFile() const { return btnAddFile_; }
    QPushButton* btnRemove() const { return btnRemove_; }
    QPushButton* btnAddFolder() const { return btnAddFolder_; }
    // The menu of "+": Add Files and Add Folder, since the desktop's choosers pick files
    // or folders, never both in one panel.
    QMenu* addMenu() const { return addMenu_; }
    QPushButton* btnClearItems() const { return btnClearItems_; }
    QPushButton* btnCompress() const { return btnCompress_; }
    QComboBox* formatPopup() const { return formatPopup_; }
    rdz::ZPLabel* lbFormat() const { return lbFormat_; }
    QComboBox* levelPopup() const { return levelPopup_; }
    rdz::ZPLabel* lbLevel() const { return lbLevel_; }
    rdz::ZPLabel* statusLabel() const { return statusLabel_; }
    CompressProgressBar* progressIndicator() const { return progressIndicator_; }
    QLineEdit* passwordField() const { return passwordField_; }
    QLabel* encryptedSevenZipWarning() const { return encryptedSevenZipWarning_; }
    QCheckBox* aesCheck() const { return aesCheck_; }
    QCheckBox* headerCheck() const { return headerCheck_; }

    ArchiveFormat selectedFormat() const;
    CompressionLevel selectedLevel() const;
    // The typed password, none when the field is empty; read whatever the format.
    std::optional<QString> password() const;

    // Empties the list, the password and both boxes; format and level stay.
    void reset();
    void updateEncryptionOptions();
    void updateCompressButtonTitle();
    // The status line has one owner at a time. A run holds it from its start: its texts
    // go through showRunStatus(), and the summary of the sources ("N items · size")
    // replaces them only through showSummary(), which hands the line back. updateSummary()
    // refreshes the summary only while the summary holds the line, so a size walk or a
    // drop that ends during or after a run never overwrites the run's text.
    void updateSummary();
    void showSummary();
    void showRunStatus(const QString& text);
    bool runHoldsStatus() const { return runHoldsStatus_; }
    QString defaultArchiveName() const;
    // Selects the format with that file extension (any case); other texts change nothing.
    void selectFormat(const QString& extension);

    // The total of a folder's regular files, hidden ones and link targets left out.
    static qint64 folderSize(const QUrl& url);
    // The size column's text of one source.
    static QString sizeText(const QUrl& url);

    // The list's answers to a drag over it and to a drop on it.
    Qt::DropAction validateDrop(const QMimeData* data) const;
    bool acceptDrop(const QMimeData* data);

public slots:
    void addFiles_click();
    void addFolder_click();
    void remove_click();
    void compress_click();
    void clearItems_click();
    void formatChanged();
    void passwordChanged();

protected:
    void addSubViews() override;
    void addConstraints() override;
    // Picks the light or dark colours of the current appearance.
    void updateLayer() override;
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void setUpTable();
    void setUpHeaderButtons();
    void setUpAddMenu();
    void showAddMenu();
    void setUpOptions();
    void setUpFooter();
    void placeSubviews();
    void placeListArea(int width);
    // Places the options and gives the height they take.
    int placeSettings(int width);
    int settingsHeightFor(int width) const;
    int warningHeightFor(int width) const;
    void placeFooter(int width, int footerTop);
    QSize compressButtonSize(const QString& title) const;
    bool footerStacks(int width) const;
    int barHeight() const;
    int footerHeightFor(int width) const;
    void fitStatusText();
    void setStatusText(const QString& text);
    void fitColumns();
    void fitNameColumn();
    void listDidReload();
    bool handleDragEvent(QEvent* event);

    CompressViewDelegate* delegate_ = nullptr;
    // The answer to the drag over the list, judged once when it enters: a drag of many
    // thousands of URLs is not read again at every move of the pointer.
    Qt::DropAction dragAction_ = Qt::IgnoreAction;
    CompressFileListModel* model_;
    QTableView* tableView_;
    rdz::ZPLabel* emptyLabel_;
    QWidget* listContainer_;
    QWidget* listHeader_;
    QLabel* listTitle_;
    QWidget* settingsContainer_;
    QWidget* footerView_;
    QPushButton* btnAddFile_;
    QPushButton* btnRemove_;
    QPushButton* btnAddFolder_;
    QMenu* addMenu_;
    QPushButton* btnClearItems_;
    QPushButton* btnCompress_;
    QComboBox* formatPopup_;
    rdz::ZPLabel* lbFormat_;
    QComboBox* levelPopup_;
    rdz::ZPLabel* lbLevel_;
    rdz::ZPLabel* statusLabel_;
    CompressProgressBar* progressIndicator_;
    QLineEdit* passwordField_;
    QLabel* encryptedSevenZipWarning_;
    QCheckBox* aesCheck_;
    QCheckBox* headerCheck_;
    bool dark_ = false;
    bool runHoldsStatus_ = false;
    // The status line's whole text; the label may show it shortened.
    QString statusText_;
};
