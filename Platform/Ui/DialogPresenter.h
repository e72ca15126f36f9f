#pragma once

#include "Platform/Ui/Presenter.h"

class QFileDialog;
class QMessageBox;

namespace platform {

// The standard presenter: a message box for alerts, the desktop's file chooser for panels.
class DialogPresenter : public Presenter {
public:
    void beginAlert(const Alert& alert, QWidget* window, AlertCompletion completion) override;
    void beginPanel(const FilePanel& panel, QWidget* window, PanelCompletion completion) override;
    AlertResult runAlert(const Alert& alert) override;
    PanelResult runPanel(const FilePanel& panel) override;

    // The dialogs as they will be shown; public so their set-up can be checked.
    static QMessageBox* makeMessageBox(const Alert& alert);
    static QFileDialog* makeFileDialog(const FilePanel& panel);
};

} // namespace platform
