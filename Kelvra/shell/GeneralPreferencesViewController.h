#pragma once

#include "Platform/Ui/PreferencesWindow.h"

// The General pane of the preferences window. One pane serves every preferences window
// the application builds.
class GeneralPreferencesViewController : public platform::PreferencePane {
    Q_OBJECT
public:
    explicit GeneralPreferencesViewController(QObject* parent = nullptr);
    ~GeneralPreferencesViewController() override;
};
