#include "Kelvra/shell/GeneralPreferencesViewController.h"

#include "Kelvra/engine/LocalizedTexts.h"

GeneralPreferencesViewController::GeneralPreferencesViewController(QObject* parent)
    : platform::PreferencePane(parent) {
    setViewIdentifier(QStringLiteral("GeneralPreferences"));
    setToolbarItemLabel(texts::general.text());
}

GeneralPreferencesViewController::~GeneralPreferencesViewController() = default;
