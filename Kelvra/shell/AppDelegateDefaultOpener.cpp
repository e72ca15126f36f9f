/*
 * Puts the default-handler prompt over the drop window, unless a stored setting silences it or the
 * register already counts as default for the recommended types.
 */
#include "Kelvra/shell/AppDelegate.h"
#include "Kelvra/shell/FileTypeRegister.h"
#include "Platform/Core/SettingsKeys.h"
#include "Platform/Core/UserDefaults.h"

void AppDelegate::showDefaultHandlerPromptIfNeeded() {
    if (platform::UserDefaults::standard().boolean(QString::fromLatin1(platform::keys::isNeverShowAgain)))
        return;
    if (fileTypeRegister_->isDefaultForRecommended())
        return;
    fileTypeRegister_->showDefaultHandlerPrompt(fileDropWindowController_->window());
}
