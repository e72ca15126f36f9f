/*
 * Puts up a fixed-size dialog with the format table above a bottom row that holds a checkbox and
 * the default button. The constructor makes the widgets and then the dialog, and gives the dialog
 * to the base class before setupUI and setupConstraints, because both reach it through window(). A
 * press of the button reports a usage event and closes the window, and windowWillClose then ends
 * the sheet.
 */
#include "Kelvra/shell/FileAssociationWindowController.h"

#include "Kelvra/engine/LocalizedTexts.h"
#include "Kelvra/shell/FileAssociationViewController.h"
#include "Kelvra/tracking/GALogging.h"
#include "Platform/Core/SettingsKeys.h"
#include "Platform/Core/UserDefaults.h"
#include "Platform/Ui/Sheet.h"
#include "Rudedoruz/NSViewExt.h"

#include <QBoxLayout>
#include <QCheckBox>
#include <QDialog>
#include <QPushButton>
#include <QScreen>

namespace {

void sendEvent(const QString& action) {
    GALogging& logging = GALogging::standard();
    logging.event(logging.eventName(), action, osVersionLabel());
}

} // namespace

FileAssociationWindowController::FileAssociationWindowController(QObject* parent)
    : platform::WindowController(nullptr, parent) {
    btnTip = rdz::NSViewExt::initIsAutoResize<QCheckBox>(false);
    btnOk = rdz::NSViewExt::initIsAutoResize<QPushButton>(false);
    fileAssociationViewController_ = new FileAssociationViewController(this);

    auto* window = new QDialog;
    // Titled and closable, not resizable.
    window->setFixedSize(contentWidth, contentHeight);
    window->setWindowTitle(texts::setDefaultOpenApplication);
    // The close button and Escape end the sheet as the hook below does.
    platform::setUserCloseCode(window, platform::ModalResponse::OK);
    // rect().center() is in the window's own coordinates, so the difference is the top-left corner
    // that centres it: on a free area of 1920x1040 at the origin, (959, 519) minus (319, 279)
    // gives (640, 240).
    if (const QScreen* screen = window->screen())
        window->move(screen->availableGeometry().center() - window->rect().center());
    setWindow(window);
    setupUI();
    setupConstraints();
    sendEvent(QStringLiteral("fileAssociation_window_show"));
}

FileAssociationWindowController::~FileAssociationWindowController() = default;

void FileAssociationWindowController::setupUI() {
    btnTip->setText(texts::dontRemindMeLater);
    connect(btnTip, &QCheckBox::clicked, this,
            &FileAssociationWindowController::dontShowAgain_clickWithSender);
    btnOk->setText(texts::close);
    // Return presses Close.
    btnOk->setDefault(true);
    connect(btnOk, &QPushButton::clicked, this, &FileAssociationWindowController::ok_clickWithSender);
    // The dialog becomes the Qt parent, so it deletes these widgets along with itself.
    for (QWidget* child : {static_cast<QWidget*>(btnOk), static_cast<QWidget*>(btnTip),
                           fileAssociationViewController_->view()})
        child->setParent(window());
}

void FileAssociationWindowController::setupConstraints() {
    auto* layout = new QVBoxLayout(window());
    layout->setContentsMargins(0, 0, 0, 20);
    layout->setSpacing(0);
    // Stretch 1 gives the table all the height the bottom row leaves; it reaches the window's
    // edges, since only the bottom row has side margins.
    layout->addWidget(fileAssociationViewController_->view(), 1);
    auto* bottom = new QHBoxLayout;
    bottom->setContentsMargins(20, 0, 20, 0);
    bottom->addWidget(btnTip, 0, Qt::AlignVCenter);
    bottom->addStretch(1);
    bottom->addWidget(btnOk, 0, Qt::AlignVCenter);
    layout->addLayout(bottom);
}

void FileAssociationWindowController::ok_clickWithSender() {
    sendEvent(QStringLiteral("fileAssociation_window_close"));
    close();
}

void FileAssociationWindowController::dontShowAgain_clickWithSender() {
    // Stored at the click rather than at closing, so a ticked box counts whichever way the window
    // is closed.
    if (btnTip->isChecked())
        platform::UserDefaults::standard().set(QString::fromLatin1(platform::keys::dontShowAgain), true);
}

void FileAssociationWindowController::windowWillClose() {
    // A window without a sheet parent has no sheet to end.
    if (platform::sheetParent(window()))
        platform::endSheet(window(), platform::ModalResponse::OK);
}
