#pragma once

#include "Platform/Ui/PreferencesWindow.h"

#include <QPointer>

class FileAssociationWindowController;
class QComboBox;
class QPushButton;
namespace rdz {
class ZPLabel;
}

// The General pane of the preferences window: what an archive opened from outside does
// ("Open with:"), the file-association sheet, and an update check. One pane serves every
// preferences window the application builds.
class GeneralPreferencesViewController : public platform::PreferencePane {
    Q_OBJECT
public:
    explicit GeneralPreferencesViewController(QObject* parent = nullptr);
    ~GeneralPreferencesViewController() override;

    // Controls, made with the view.
    QComboBox* btnModel = nullptr;
    rdz::ZPLabel* lbModel = nullptr;
    rdz::ZPLabel* lbFileAssociation = nullptr;
    QPushButton* btnFileAssociation = nullptr;
    rdz::ZPLabel* lbCheckForUpdates = nullptr;
    QPushButton* btnCheckForUpdates = nullptr;

    // The sheet shown last; the pane holds one at most.
    FileAssociationWindowController* fileAssociationWindowController() const;

public slots:
    void model_clickWithSender();
    void fileAssociation_clickWithSender();
    void checkForUpdates_clickWithSender();

protected:
    void viewDidLoad() override;

private:
    void setupControls();
    void setupLayout();

    QPointer<FileAssociationWindowController> fileAssociationWindowController_;
};
