// The drop window's settings group: the file-manager extension and the default
// extractor, each row shown while its setup is still missing.

#include "Kelvra/engine/LocalizedTexts.h"
#include "Kelvra/engine/TextFunctions.h"
#include "Kelvra/shell/FileDropWindowController.h"
#include "Kelvra/shell/FinderExtensionRegistration.h"
#include "Platform/Core/Bundle.h"
#include "Platform/Core/Dispatch.h"
#include "Platform/Integration/ExtensionRegistry.h"
#include "Platform/Ui/Presenter.h"

#include <QCoreApplication>
#include <QDir>
#include <QPushButton>

namespace {

// Keeps no state: each call builds its own registry object, so enable(), which the click handler
// runs on a background queue, shares no member with isEnabled().
class RegistryExtensionSetup : public FinderExtensionSetup {
public:
    bool isEnabled() override {
        return platform::ExtensionRegistry().isEnabled(platform::bundle::extensionIdentifier());
    }
    bool enable() override {
        // Installed beside the program (lib/kelvra/PlugIns) and so in the build tree too.
        const QString extension =
            FinderExtensionRegistration::extensionPathForBundle(QCoreApplication::applicationFilePath());
        platform::ExtensionRegistry registry;
        // The extension is chosen only after it was added; a failed add skips use() and returns
        // false.
        return registry.add(extension) &&
               registry.use(platform::bundle::extensionIdentifier());
    }
};

// Wraps a register that someone else owns. The QPointer turns null when that register is
// destroyed, and the methods then do nothing or answer false. setRecommendedAsDefault would then
// drop its completion uncalled, so callers go through availableRegister() first.
class LentRegister : public DefaultExtractorRegistration {
public:
    explicit LentRegister(FileTypeRegister* fileTypeRegister)
        : register_(fileTypeRegister) {}
    bool isAvailable() const override { return !register_.isNull(); }
    void setDelegate(FileTypeRegisterDelegate* delegate) override {
        if (register_)
            register_->setDelegate(delegate);
    }
    bool isDefaultForRecommended() override { return register_ && register_->isDefaultForRecommended(); }
    void setRecommendedAsDefault(Completion completion) override {
        if (register_)
            register_->setRecommendedAsDefault(std::move(completion));
    }
    QString resultText(const QStringList& succeeded, const QStringList& failed) override {
        return FileTypeRegister::resultText(succeeded, failed);
    }

private:
    QPointer<FileTypeRegister> register_;
};

} // namespace

// lentRegister_ owns the wrapper, while fileTypeRegister_ only observes it and has to be locked
// before use. Null clears both. The delegate is not set here but in refreshSettingsRows.
void FileDropWindowController::setFileTypeRegister(FileTypeRegister* fileTypeRegister) {
    lentRegister_ = fileTypeRegister ? std::make_shared<LentRegister>(fileTypeRegister) : nullptr;
    fileTypeRegister_ = lentRegister_;
}

// Gives null both when no wrapper is set and when the register behind it is gone. The returned
// pointer keeps the wrapper alive, not the register.
std::shared_ptr<DefaultExtractorRegistration> FileDropWindowController::availableRegister() const {
    std::shared_ptr<DefaultExtractorRegistration> registration = fileTypeRegister_.lock();
    return registration && registration->isAvailable() ? registration : nullptr;
}

std::shared_ptr<FinderExtensionSetup> FinderExtensionSetup::standard() {
    return std::make_shared<RegistryExtensionSetup>();
}

// Becoming the delegate is what brings fileTypeRegisterDidFinish here after a registration.
void FileDropWindowController::refreshSettingsRows() {
    if (const auto registration = availableRegister())
        registration->setDelegate(this);
    refreshFileAssociationRow();
}

void FileDropWindowController::refreshFileAssociationRow() {
    btnFileAssociation_->setText(texts::makeDefault);
    const std::shared_ptr<DefaultExtractorRegistration> registration = availableRegister();
    // Without a register the row stays visible, and a click on it then ends in the failure alert.
    fileAssociationRow_->setHidden(registration && registration->isDefaultForRecommended());
    updateSettingsGroupLayout();
}

void FileDropWindowController::refreshFinderExtensionRow() {
    btnFinderExtension_->setText(texts::enable);
    // A null setup counts as not enabled, so the row shows.
    finderExtensionRow_->setHidden(finderExtension_ && finderExtension_->isEnabled());
    updateSettingsGroupLayout();
}

// With both rows shown, the separator and the group show too; with one hidden, only the separator
// goes; with both hidden, the group goes and the drop area grows down to the window's margin.
// isHidden() tells a row's own state, where isVisible() would be false for both while the window
// is closed. layoutViews() comes last because it reads these flags.
void FileDropWindowController::updateSettingsGroupLayout() {
    const bool rowHidden = finderExtensionRow_->isHidden() || fileAssociationRow_->isHidden();
    settingsSeparator_->setHidden(rowHidden);
    const bool groupHidden = finderExtensionRow_->isHidden() && fileAssociationRow_->isHidden();
    settingsGroupView_->setHidden(groupHidden);
    dropViewBottomToWindow_ = groupHidden;
    layoutViews();
}

void FileDropWindowController::finderExtension_clickWithSender() {
    // No system page lists extensions here: register and choose Kelvra's own, then look again.
    std::shared_ptr<FinderExtensionSetup> setup = finderExtension_;
    if (!setup)
        return;
    btnFinderExtension_->setEnabled(false);
    QPointer<FileDropWindowController> self(this);
    // The work runs off the main thread. The shared pointer keeps the setup alive even if the
    // window goes, and `self` is looked at only back on the main thread. The result of enable() is
    // not needed: the refresh asks isEnabled() again, so after a failure the row simply stays.
    platform::dispatch::global([setup, self] {
        setup->enable();
        platform::dispatch::main(nullptr, [self] {
            if (!self)
                return;
            self->btnFinderExtension_->setEnabled(true);
            self->refreshFinderExtensionRow();
        });
    });
}

void FileDropWindowController::file_Association_clickWithSender() {
    btnFileAssociation_->setEnabled(false);
    const std::shared_ptr<DefaultExtractorRegistration> registration = availableRegister();
    if (!registration) {
        // Two empty lists read as a failure, and this call also enables the button again.
        showRegistrationResult({}, {});
        return;
    }
    QPointer<FileDropWindowController> self(this);
    // The completion may come after the window's controller is gone, hence the guarded pointer.
    registration->setRecommendedAsDefault([self](const QStringList& succeeded, const QStringList& failed) {
        if (self)
            self->showRegistrationResult(succeeded, failed);
    });
}

void FileDropWindowController::showRegistrationResult(const QStringList& succeeded,
                                                      const QStringList& failed) {
    btnFileAssociation_->setEnabled(true);
    // Success needs at least one format registered and none failed: one succeeded and none failed
    // is success, while one of each, or none at all, gives the failure text.
    const QString message = !succeeded.isEmpty() && failed.isEmpty()
                                ? texts::fill(texts::isNowYourDefaultExtractor, appDisplayName())
                                : texts::setupFailed.text();
    const std::shared_ptr<DefaultExtractorRegistration> registration = availableRegister();
    const QString detail = registration ? registration->resultText(succeeded, failed)
                                        : FileTypeRegister::resultText(succeeded, failed);
    // The button is already enabled again by now, so leaving without a window to hold the alert
    // does not lock it.
    if (!window())
        return;
    platform::presenter().beginAlert(platform::Alert(message, detail, {texts::ok}), window(), {});
}

void FileDropWindowController::fileTypeRegisterDidFinish(bool) {
    // The registration tells its delegate just before its completion shows the result;
    // the row follows in a later turn, after the alert.
    platform::dispatch::main(this, [this] { refreshFileAssociationRow(); });
}
