// The drop window in both modes, with both setups still to do, one, or none.

#include "gallery/GalleryPiece.h"

#include "Kelvra/shell/FileDropWindowController.h"

namespace gallery {
namespace {

struct FixedExtension : FinderExtensionSetup {
    bool enabled;
    explicit FixedExtension(bool on)
        : enabled(on) {}
    bool isEnabled() override { return enabled; }
    bool enable() override { return enabled; }
};

struct FixedRegistration : DefaultExtractorRegistration {
    bool isDefault;
    explicit FixedRegistration(bool on)
        : isDefault(on) {}
    bool isDefaultForRecommended() override { return isDefault; }
    void setRecommendedAsDefault(Completion) override {}
    QString resultText(const QStringList&, const QStringList&) override { return {}; }
};

// The window, its controller and the registration it borrows go together.
struct DropWindow {
    // Declared before the controller so that it is destroyed after it, since members go in reverse
    // order.
    std::shared_ptr<FixedRegistration> registration;
    FileDropWindowController controller;
};

Built dropWindow(int mode, bool extensionEnabled, bool isDefault) {
    auto owner = std::make_shared<DropWindow>();
    owner->registration = std::make_shared<FixedRegistration>(isDefault);
    FileDropWindowController& drop = owner->controller;
    drop.setFinderExtensionSetup(std::make_shared<FixedExtension>(extensionEnabled));
    drop.setFileTypeRegister(owner->registration);
    drop.refreshFinderExtensionRow();
    drop.refreshSettingsRows();
    // Mode 0 is extract and 1 is compress; the page and the selector are set separately, from the
    // same number.
    drop.modeChangedWithSender(mode);
    drop.modeSelector()->setSelectedSegment(mode);
    return {drop.window(), owner};
}

} // namespace

std::vector<Piece> dropWindowPieces() {
    return {
        {"drop-window-extract", [] { return dropWindow(0, false, false); }},
        {"drop-window-compress", [] { return dropWindow(1, true, false); }},
        {"drop-window-set-up", [] { return dropWindow(0, true, true); }},
    };
}

} // namespace gallery
