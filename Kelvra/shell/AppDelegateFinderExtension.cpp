/*
 * Forwards to the registration helper with the current launch and tools, keeping no state of its
 * own.
 */
#include "Kelvra/shell/AppDelegate.h"

#include "Kelvra/shell/FinderExtensionRegistration.h"

void AppDelegate::registerFinderExtension() {
    FinderExtensionRegistration::registerFinderExtension(FinderExtensionRegistration::Launch::current(),
                                                         FinderExtensionRegistration::Tools::current());
}
