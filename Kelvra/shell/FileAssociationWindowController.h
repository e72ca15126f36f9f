#pragma once

#include "Platform/Ui/WindowController.h"

class FileAssociationViewController;
class QCheckBox;
class QPushButton;

// The file-association sheet: the table of formats above a "Close" button (Return presses
// it). Whatever closes the window ends the sheet with OK; only the button reports the
// closing as a usage event. Its creation reports the showing.
class FileAssociationWindowController : public platform::WindowController {
    Q_OBJECT
public:
    static constexpr int contentWidth = 640;
    static constexpr int contentHeight = 560;

    explicit FileAssociationWindowController(QObject* parent = nullptr);
    ~FileAssociationWindowController() override;

    // The "Don't remind me later" checkbox and the "Close" button.
    QCheckBox* btnTip = nullptr;
    QPushButton* btnOk = nullptr;

    bool isShowTip() const { return isShowTip_; }
    void setIsShowTip(bool value) { isShowTip_ = value; }
    FileAssociationViewController* fileAssociationViewController() const {
        return fileAssociationViewController_;
    }

public slots:
    void ok_clickWithSender();
    void dontShowAgain_clickWithSender();

protected:
    void windowWillClose() override;

private:
    void setupUI();
    void setupConstraints();

    bool isShowTip_ = true;
    FileAssociationViewController* fileAssociationViewController_ = nullptr;
};
