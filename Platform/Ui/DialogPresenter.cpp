#include "Platform/Ui/DialogPresenter.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QCheckBox>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QMessageBox>
#include <QPushButton>
#include <memory>

namespace platform {
namespace {

// Warning is every alert's default style, successes included ("No errors detected"), so it
// must not look alarming: like an informational alert it shows the application's icon (the
// information sign without one). Only a critical alert carries a warning sign.
void setIcon(QMessageBox* box, AlertStyle style) {
    if (style == AlertStyle::Critical) {
        box->setIcon(QMessageBox::Warning);
        return;
    }
    const QIcon icon = QApplication::windowIcon();
    if (icon.isNull())
        box->setIcon(QMessageBox::Information);
    else
        box->setIconPixmap(icon.pixmap(64, 64));
}

// The pressed button's response; a box dismissed without one answers `fallback`.
AlertResult resultOf(QMessageBox* box, int fallback) {
    AlertResult result;
    QAbstractButton* clicked = box->clickedButton();
    const QVariant order = clicked ? clicked->property("alertIndex") : QVariant();
    result.response = order.isValid() ? AlertResponse::FirstButton + order.toInt() : fallback;
    result.checkBoxOn = box->checkBox() && box->checkBox()->isChecked();
    return result;
}

QFileDialog::FileMode fileModeOf(const FilePanel& panel) {
    if (panel.kind == FilePanel::Kind::Save)
        return QFileDialog::AnyFile;
    if (panel.canChooseDirectories && !panel.canChooseFiles)
        return QFileDialog::Directory;
    return panel.allowsMultipleSelection ? QFileDialog::ExistingFiles : QFileDialog::ExistingFile;
}

// Qt's dialog picks several files or one folder; a panel for files and folders together
// takes whatever the user selected in its list, folders included, when Open is pressed.
// Double-clicking a folder still enters it.
class FilesAndFoldersDialog : public QFileDialog {
public:
    FilesAndFoldersDialog() {
        setFileMode(QFileDialog::ExistingFiles);
        setOption(QFileDialog::DontUseNativeDialog, true);
    }

    QList<QUrl> chosen;

    void accept() override {
        chosen = selectedInView();
        if (chosen.isEmpty())
            return QFileDialog::accept();
        QDialog::accept();
    }

private:
    QList<QUrl> selectedInView() const {
        QList<QUrl> urls;
        for (const QAbstractItemView* view : findChildren<QAbstractItemView*>()) {
            auto* model = qobject_cast<QFileSystemModel*>(view->model());
            if (!model || !view->isVisible() || !view->selectionModel())
                continue;
            for (const QModelIndex& index : view->selectionModel()->selectedRows())
                urls.append(QUrl::fromLocalFile(model->filePath(index)));
            break;
        }
        return urls;
    }
};

PanelResult panelResultOf(QFileDialog* dialog, int code) {
    PanelResult result;
    result.response = code == QDialog::Accepted ? ModalResponse::OK : ModalResponse::Cancel;
    if (result.response != ModalResponse::OK)
        return result;
    auto* both = dynamic_cast<FilesAndFoldersDialog*>(dialog);
    result.urls = both && !both->chosen.isEmpty() ? both->chosen : dialog->selectedUrls();
    return result;
}

} // namespace

QMessageBox* DialogPresenter::makeMessageBox(const Alert& alert) {
    auto* box = new QMessageBox;
    setIcon(box, alert.style);
    box->setText(alert.messageText);
    box->setInformativeText(alert.informativeText);
    const QStringList titles = alert.buttons.isEmpty() ? QStringList{QObject::tr("OK")} : alert.buttons;
    for (int i = 0; i < titles.size(); ++i) {
        auto* button = box->addButton(titles[i], i == 0 ? QMessageBox::AcceptRole : QMessageBox::RejectRole);
        button->setProperty("alertIndex", i);
        if (i == 0)
            box->setDefaultButton(button);
    }
    if (!alert.checkBoxTitle.isEmpty()) {
        auto* check = new QCheckBox(alert.checkBoxTitle);
        check->setChecked(alert.checkBoxOn);
        box->setCheckBox(check);
    }
    return box;
}

QFileDialog* DialogPresenter::makeFileDialog(const FilePanel& panel) {
    const bool filesAndFolders = panel.kind == FilePanel::Kind::Open && panel.canChooseFiles &&
                                 panel.canChooseDirectories && panel.allowsMultipleSelection;
    if (filesAndFolders)
        return fillFileDialog(new FilesAndFoldersDialog, panel);
    return fillFileDialog(new QFileDialog, panel);
}

QFileDialog* DialogPresenter::fillFileDialog(QFileDialog* dialog, const FilePanel& panel) {
    dialog->setAcceptMode(panel.kind == FilePanel::Kind::Save ? QFileDialog::AcceptSave
                                                              : QFileDialog::AcceptOpen);
    if (!dynamic_cast<FilesAndFoldersDialog*>(dialog))
        dialog->setFileMode(fileModeOf(panel));
    dialog->setOption(QFileDialog::ShowDirsOnly, dialog->fileMode() == QFileDialog::Directory);
    dialog->setOption(QFileDialog::ReadOnly, !panel.canCreateDirectories);
    if (panel.showsHiddenFiles)
        dialog->setFilter(dialog->filter() | QDir::Hidden);
    if (!panel.message.isEmpty())
        dialog->setWindowTitle(panel.message);
    if (!panel.prompt.isEmpty())
        dialog->setLabelText(QFileDialog::Accept, panel.prompt);
    if (panel.directoryURL.isValid())
        dialog->setDirectoryUrl(panel.directoryURL);
    // The name is proposed whole: this dialog always shows the extension.
    if (!panel.nameFieldStringValue.isEmpty())
        dialog->selectFile(panel.nameFieldStringValue);
    if (panel.kind == FilePanel::Kind::Save)
        dialog->setDefaultSuffix(panel.defaultSuffix);
    return dialog;
}

void DialogPresenter::beginAlert(const Alert& alert, QWidget* window, AlertCompletion completion) {
    QMessageBox* box = makeMessageBox(alert);
    // A sheet also ends while its window takes it down; the box is then part-destroyed and
    // no longer a message box (its dynamic type says so), so it is asked nothing.
    QObject* object = box;
    auto finish = [object, completion](int code) {
        auto* live = qobject_cast<QMessageBox*>(object);
        AlertResult result;
        result.response = code;
        if (live) {
            result = resultOf(live, code);
            live->deleteLater();
        }
        if (completion)
            completion(result);
    };
    if (beginSheet(window, box, finish))
        return;
    box->setWindowModality(Qt::ApplicationModal);
    QObject::connect(box, &QDialog::finished, box, finish);
    placeOverActiveWindow(box);
    box->show();
}

void DialogPresenter::beginPanel(const FilePanel& panel, QWidget* window, PanelCompletion completion) {
    QFileDialog* dialog = makeFileDialog(panel);
    // A sheet has to be our own widget to be attached to the window and ended with it.
    dialog->setOption(QFileDialog::DontUseNativeDialog, true);
    QObject* object = dialog;
    auto finish = [object, completion](int code) {
        auto* live = qobject_cast<QFileDialog*>(object);
        PanelResult result;
        result.response = ModalResponse::Cancel;
        if (live) {
            result = panelResultOf(live, code);
            live->deleteLater();
        }
        if (completion)
            completion(result);
    };
    if (beginSheet(window, dialog, finish))
        return;
    dialog->setWindowModality(Qt::ApplicationModal);
    QObject::connect(dialog, &QDialog::finished, dialog, finish);
    placeOverActiveWindow(dialog);
    dialog->show();
}

AlertResult DialogPresenter::runAlert(const Alert& alert) {
    std::unique_ptr<QMessageBox> box(makeMessageBox(alert));
    box->exec();
    return resultOf(box.get(), ModalResponse::Cancel);
}

PanelResult DialogPresenter::runPanel(const FilePanel& panel) {
    std::unique_ptr<QFileDialog> dialog(makeFileDialog(panel));
    return panelResultOf(dialog.get(), dialog->exec());
}

} // namespace platform
