/*
 * Builds the General pane and turns its clicks into a stored setting, a sheet or an update check.
 * viewDidLoad() must make the controls before the layout, which reads them from the members. The
 * archive setting is read once, when the view loads, and written at each choice the user makes.
 * The file-association controller sits in a guarded pointer, is replaced at each click and goes
 * away with the pane.
 */
#include "Kelvra/shell/GeneralPreferencesViewController.h"

#include "Kelvra/engine/LocalizedTexts.h"
#include "Kelvra/shell/AppDelegate.h"
#include "Kelvra/shell/FileAssociationWindowController.h"
#include "Platform/Core/SettingsKeys.h"
#include "Platform/Core/UserDefaults.h"
#include "Platform/Integration/Updater.h"
#include "Platform/Ui/Sheet.h"
#include "Rudedoruz/NSFontExt.h"
#include "Rudedoruz/NSViewExt.h"
#include "Rudedoruz/ZPLabel.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QPushButton>

namespace {

// The stored value for "Extract"; model_clickWithSender() stores 0 for "Preview".
constexpr int extractChoice = 1;
constexpr QSize paneMinimumSize(420, 150);

rdz::ZPLabel* makeLabel(const QString& text) {
    auto* label = rdz::NSViewExt::initIsAutoResize<rdz::ZPLabel>(false);
    label->setText(text);
    label->setFont(rdz::NSFontExt::appFont(13));
    return label;
}

QPushButton* makeButton(const QString& title) {
    auto* button = rdz::NSViewExt::initIsAutoResize<QPushButton>(false);
    button->setText(title);
    // In a dialog, an auto-default button would answer the Enter key; these act only when pressed
    // themselves.
    button->setAutoDefault(false);
    return button;
}

} // namespace

GeneralPreferencesViewController::GeneralPreferencesViewController(QObject* parent)
    : platform::PreferencePane(parent) {
    setViewIdentifier(QStringLiteral("GeneralPreferences"));
    setToolbarItemLabel(texts::general.text());
    setToolbarItemImage(QIcon::fromTheme(QStringLiteral("preferences-system")));
}

GeneralPreferencesViewController::~GeneralPreferencesViewController() {
    // The controller is also a child of the pane, but deleting it here ends it while the pane's
    // members still exist. With no sheet made, or one already gone, the pointer is null and
    // nothing happens.
    delete fileAssociationWindowController_.data();
}

// Null until the first click, and again whenever the controller has been deleted, as the guarded
// pointer clears itself.
FileAssociationWindowController* GeneralPreferencesViewController::fileAssociationWindowController() const {
    return fileAssociationWindowController_;
}

void GeneralPreferencesViewController::viewDidLoad() {
    platform::PreferencePane::viewDidLoad();
    setupControls();
    setupLayout();
}

void GeneralPreferencesViewController::setupControls() {
    lbModel = makeLabel(texts::openWithLabel);
    lbFileAssociation = makeLabel(texts::fileAssociationLabel);
    btnFileAssociation = makeButton(texts::moreFormats);
    connect(btnFileAssociation, &QPushButton::clicked, this,
            &GeneralPreferencesViewController::fileAssociation_clickWithSender);
    lbCheckForUpdates = makeLabel(texts::checkForUpdatesLabel);
    btnCheckForUpdates = makeButton(texts::checkNow);
    connect(btnCheckForUpdates, &QPushButton::clicked, this,
            &GeneralPreferencesViewController::checkForUpdates_clickWithSender);
    btnModel = rdz::NSViewExt::initIsAutoResize<QComboBox>(false);
    // The order is fixed: index 0 is "Preview" and index 1 "Extract", both when the stored value
    // is shown and when a choice is saved.
    btnModel->addItems({texts::preview.text(), texts::extract.text()});
    // Any stored value but "Extract" opens the browser, so it shows as "Preview".
    const qint64 stored =
        platform::UserDefaults::standard().integer(QString::fromLatin1(platform::keys::archiveActionType));
    btnModel->setCurrentIndex(stored == extractChoice ? 1 : 0);
    // `activated` comes from the user's choice only, so setting the index in code never writes the
    // setting back.
    connect(btnModel, &QComboBox::activated, this, &GeneralPreferencesViewController::model_clickWithSender);
    // From here the view owns the controls and deletes them with itself.
    for (QWidget* control :
         {static_cast<QWidget*>(lbModel), static_cast<QWidget*>(btnModel),
          static_cast<QWidget*>(lbFileAssociation), static_cast<QWidget*>(btnFileAssociation),
          static_cast<QWidget*>(lbCheckForUpdates), static_cast<QWidget*>(btnCheckForUpdates)})
        control->setParent(view());
}

// Each row: its label at the leading edge, its control 8 after the label, 20 between rows.
// The labels keep their own widths, so the controls do not line up.
void GeneralPreferencesViewController::setupLayout() {
    view()->setMinimumSize(paneMinimumSize);
    auto* layout = new QVBoxLayout(view());
    layout->setContentsMargins(20, 20, 20, 20);
    layout->setSpacing(20);
    const std::pair<QWidget*, QWidget*> rows[] = {{lbModel, btnModel},
                                                  {lbFileAssociation, btnFileAssociation},
                                                  {lbCheckForUpdates, btnCheckForUpdates}};
    for (const auto& [label, control] : rows) {
        auto* row = new QHBoxLayout;
        row->setSpacing(8);
        row->addWidget(label, 0, Qt::AlignVCenter);
        row->addWidget(control, 0, Qt::AlignVCenter);
        // The stretch takes the spare width, so label and control stay together at the leading
        // edge; the one after the loop keeps the rows at the top in the same way.
        row->addStretch(1);
        layout->addLayout(row);
    }
    layout->addStretch(1);
}

void GeneralPreferencesViewController::model_clickWithSender() {
    const int choice = btnModel->currentIndex() != 0 ? extractChoice : 0;
    platform::UserDefaults::standard().set(QString::fromLatin1(platform::keys::archiveActionType), choice);
}

void GeneralPreferencesViewController::fileAssociation_clickWithSender() {
    // The old sheet goes first. The member is cleared before the close, so code that runs during
    // it finds no current sheet here.
    if (FileAssociationWindowController* old = fileAssociationWindowController_) {
        fileAssociationWindowController_.clear();
        if (old->window())
            old->window()->hide();
        old->close();
        delete old;
    }
    auto* controller = new FileAssociationWindowController(this);
    fileAssociationWindowController_ = controller;
    // The preferences sheet never offers "Don't remind me later".
    controller->setIsShowTip(false);
    controller->btnTip->hide();
    // A view that is its own window sits in no preferences window, so there is nothing to attach a
    // sheet to. The controller is then kept without being shown.
    if (controller->window() && isViewLoaded() && view()->window() != view())
        platform::beginSheet(view(), controller->window());
}

// The delegate is looked for in the pane's parent, so a pane made with another parent, or none,
// ignores the click.
void GeneralPreferencesViewController::checkForUpdates_clickWithSender() {
    // The updater belongs to the application delegate; without one there is nothing to ask.
    if (auto* delegate = qobject_cast<AppDelegate*>(parent()); delegate && delegate->updaterController())
        delegate->updaterController()->checkForUpdates();
}
