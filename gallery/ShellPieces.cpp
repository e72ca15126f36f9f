// The file-association sheet as the General pane shows it, and the preferences window.

#include "gallery/GalleryPiece.h"

#include "Kelvra/engine/TextFunctions.h"
#include "Kelvra/shell/FileAssociationWindowController.h"
#include "Kelvra/shell/GeneralPreferencesViewController.h"

#include <QCheckBox>

namespace gallery {
namespace {

Built fileAssociationSheet(bool showTip) {
    auto controller = std::make_shared<FileAssociationWindowController>();
    controller->setIsShowTip(showTip);
    controller->btnTip->setVisible(showTip);
    return {controller->window(), controller};
}

struct Preferences {
    GeneralPreferencesViewController pane;
    std::unique_ptr<platform::PreferencesWindowController> window;
};

Built preferencesWindow() {
    auto preferences = std::make_shared<Preferences>();
    preferences->window = std::make_unique<platform::PreferencesWindowController>(
        QList<platform::PreferencePane*>{&preferences->pane}, appDisplayName());
    // Released before the pane, which it hands the view back to.
    return {preferences->window->window(), std::shared_ptr<void>(preferences, preferences.get())};
}

} // namespace

std::vector<Piece> shellPieces() {
    return {
        {"file-association-sheet", [] { return fileAssociationSheet(false); }},
        {"file-association-sheet-with-tip", [] { return fileAssociationSheet(true); }},
        {"general-preferences", [] { return preferencesWindow(); }},
    };
}

} // namespace gallery
