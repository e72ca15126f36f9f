/*
 * Turns an access request into an open panel: the returned function copies the request's settings
 * into a panel description, runs it through the presenter and hands exactly one answer to the
 * completion.
 */
#include "Kelvra/window/FolderAccessPanel.h"

#include "Platform/Core/Dispatch.h"
#include "Platform/Ui/Presenter.h"

namespace {

platform::FilePanel filePanel(const Utility::AccessPanel& access) {
    platform::FilePanel panel;
    panel.kind = platform::FilePanel::Kind::Open;
    panel.directoryURL = access.directoryURL;
    panel.canCreateDirectories = access.canCreateDirectories;
    panel.canChooseFiles = access.canChooseFiles;
    panel.canChooseDirectories = access.canChooseDirectories;
    panel.allowsMultipleSelection = access.allowsMultipleSelection;
    panel.showsHiddenFiles = access.showsHiddenFiles;
    panel.isExtensionHidden = access.isExtensionHidden;
    panel.prompt = access.prompt;
    return panel;
}

} // namespace

Utility::PresentPanel modalAccessPanel() {
    return [](const Utility::AccessPanel& access, const Utility::PanelCompletion& completion) {
        if (!platform::dispatch::isMainThread()) {
            completion(std::nullopt);
            return;
        }
        const platform::PanelResult result = platform::presenter().runPanel(filePanel(access));
        // OK with an empty URL list counts as a cancel. When several choices are allowed, still
        // only the single result.url() is passed on.
        if (result.response == platform::ModalResponse::OK && !result.urls.isEmpty())
            completion(result.url());
        else
            completion(std::nullopt);
    };
}
