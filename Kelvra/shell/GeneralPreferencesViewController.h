#pragma once

#include "Platform/Ui/ViewController.h"

#include <QString>

// The General pane of the preferences window. One pane serves every preferences window
// the application builds.
class GeneralPreferencesViewController : public platform::ViewController {
    Q_OBJECT
public:
    explicit GeneralPreferencesViewController(QObject* parent = nullptr);
    ~GeneralPreferencesViewController() override;

    QString viewIdentifier() const { return viewIdentifier_; }
    QString toolbarItemLabel() const { return toolbarItemLabel_; }

private:
    QString viewIdentifier_;
    QString toolbarItemLabel_;
};
