#include "Platform/Ui/DialogPresenter.h"

#include <QApplication>
#include <QCheckBox>
#include <QFileDialog>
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

// The desktop's choosers pick files or folders, never both at once: a panel that may pick
// folders is a folder chooser.
QFileDialog::FileMode fileModeOf(const FilePanel& panel) {
    if (panel.kind == FilePanel::Kind::Save)
        return QFileDialog::AnyFile;
    if (panel.canChooseDirectories)
        return QFileDialog::Directory;
    return panel.allowsMultipleSelection ? QFileDialog::ExistingFiles : QFileDialog::ExistingFile;
}

PanelResult panelResultOf(QFileDialog* dialog, int code) {
    PanelResult result;
    result.response = code == QDialog::Accepted ? ModalResponse::OK : ModalResponse::Cancel;
    if (result.response == ModalResponse::OK)
        result.urls = dialog->selectedUrls();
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
        if (i == alert.defaultButton)
            box->setDefaultButton(button);
    }
    if (!alert.checkBoxTitle.isEmpty()) {
        auto* check = new QCheckBox(alert.checkBoxTitle);
        check->setChecked(alert.checkBoxOn);
        box->setCheckBox(check);
    }
    return box;
}

// A plain QFileDialog, so that Qt shows the desktop's own chooser (the platform theme's or
// the portal's) wherever there is one; Qt's own dialog stands in only where there is none.
QFileDialog* DialogPresenter::makeFileDialog(const FilePanel& panel) {
    auto* dialog = new QFileDialog;
    dialog->setAcceptMode(panel.kind == FilePanel::Kind::Save ? QFileDialog::AcceptSave
                                                              : QFileDialog::AcceptOpen);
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
    // The name is proposed whole: the chooser shows the extension.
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
    // The desktop's chooser stands in for the dialog's widget, modal to the window and
    // ended with it all the same.
    QFileDialog* dialog = makeFileDialog(panel);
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
