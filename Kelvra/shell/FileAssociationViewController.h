#pragma once

#include "Kelvra/shell/FileAssociationFormat.h"
#include "Kelvra/shell/FileTypeRegister.h"
#include "Kelvra/window/BaseViewController.h"

#include <QAbstractTableModel>
#include <QSet>
#include <QStringList>

class ProgressIndicator;
class QPushButton;
class QTableView;
namespace rdz {
class ZPLabel;
}
class FileAssociationViewController;

// The sheet's table: a checkbox, the format with its extensions, and the application that
// opens it now. The handler names are worked out at each reset, so a reset shows the
// defaults of that moment.
class FileAssociationTableModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Column { selectionColumn = 0, formatColumn = 1, handlerColumn = 2, columnTotal = 3 };

    explicit FileAssociationTableModel(FileAssociationViewController* controller);

    // Rebuilds every row, the handler names included.
    void reload();

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role) override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

    // "ZIP   .zip"
    static QString formatText(const FileAssociationFormat& format);

private:
    FileAssociationViewController* controller_;
    QStringList handlerNames_;
};

// The content of the file-association sheet: every format of the table, the recommended
// ones selected, and Apply to register the selection.
class FileAssociationViewController : public BaseViewController {
    Q_OBJECT
public:
    explicit FileAssociationViewController(QObject* parent = nullptr);
    ~FileAssociationViewController() override;

    // Views, made with the controller's view.
    rdz::ZPLabel* lbTitle = nullptr;
    rdz::ZPLabel* lbSubtitle = nullptr;
    QTableView* tableView = nullptr;
    QPushButton* btnApply = nullptr;
    ProgressIndicator* progressIndicator = nullptr;
    rdz::ZPLabel* lbProgress = nullptr;

    FileTypeRegister& fileTypeRegister() { return fileTypeRegister_; }
    const QList<FileAssociationFormat>& formats() const { return formats_; }
    const QSet<QString>& selectedFormatIDs() const { return selectedFormatIDs_; }
    FileAssociationTableModel* model() const { return model_; }

    static constexpr int rowHeight = 34;

    virtual void checkboxToggled(int row, bool on);
    virtual void apply();
    virtual void setBusy(bool busy);
    virtual void showResult(const QStringList& succeeded, const QStringList& failed);

public slots:
    void apply_clickWithSender() { apply(); }

protected:
    void setupUI() override;
    void setupConstraints() override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void setupTable();
    void fitFormatColumn();

    FileTypeRegister fileTypeRegister_;
    QList<FileAssociationFormat> formats_;
    QSet<QString> selectedFormatIDs_;
    FileAssociationTableModel* model_ = nullptr;
};
