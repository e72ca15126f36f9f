#include "Kelvra/shell/GeneralPreferencesViewController.h"

#include "Kelvra/engine/LocalizedTexts.h"

GeneralPreferencesViewController::GeneralPreferencesViewController(QObject* parent)
    : platform::ViewController(parent)
    , viewIdentifier_(QStringLiteral("GeneralPreferences"))
    , toolbarItemLabel_(texts::general.text()) {}

GeneralPreferencesViewController::~GeneralPreferencesViewController() = default;
