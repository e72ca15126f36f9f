#pragma once

#include "Kelvra/engine/ZPNeedsArchivePasswordDelegate.h"
#include "Platform/Ui/WindowController.h"

#include <QUrl>

class QLineEdit;
class QPushButton;
namespace rdz {
class ZPLabel;
}

// The password prompt, shown as a sheet over a progress window. One instance per
// request; it holds only what the user typed.
//
// The sheet ends with OK only when the user confirmed a non-empty password. Cancel, the
// title bar's close button, Escape, and any close by the program end it with Cancel:
// an unconfirmed field never counts as an answer.
class AskForPasswordWindowController : public platform::WindowController,
                                       public ZPNeedsArchivePasswordDelegate {
    Q_OBJECT
public:
    explicit AskForPasswordWindowController(QObject* parent = nullptr);

    QUrl fileURL() const { return fileURL_; }
    // Names the archive (its file name only) in the prompt line, whole: the prompt widens
    // for a long name, and shortens it in the middle only where it would pass the screen's width.
    void setFileURL(const QUrl& fileURL);

    // The code the sheet ends with when the user answers with a button.
    qint64 retCode() const { return retCode_; }

    // The masked field's text. Main thread only.
    QString needsPassword() override;

    rdz::ZPLabel* lbTitle() const { return lbTitle_; }
    rdz::ZPLabel* lbPssword() const { return lbPssword_; }
    QPushButton* btnOk() const { return btnOk_; }
    QPushButton* btnCancel() const { return btnCancel_; }
    QPushButton* btnHide() const { return btnHide_; }
    QPushButton* btnShow() const { return btnShow_; }
    QLineEdit* textField() const { return textField_; }
    QLineEdit* secureTextField() const { return secureTextField_; }

    // The entry field the user currently sees.
    QLineEdit* visibleField() const;
    bool isRevealed() const;

public slots:
    void ok_clickWithSender();
    void cancel_clickWithSender();
    void show_clickWithSender();
    void hide_clickWithSender();

protected:
    void windowWillClose() override;

private:
    void addSubViews();
    void addConstraints();
    int placeButtons(int width, int top);
    QString titleLine(const QString& name, int room) const;
    int widestTitle() const;

    QUrl fileURL_;
    rdz::ZPLabel* lbTitle_ = nullptr;
    rdz::ZPLabel* lbPssword_ = nullptr;
    QPushButton* btnOk_ = nullptr;
    QPushButton* btnCancel_ = nullptr;
    QPushButton* btnHide_ = nullptr;
    QPushButton* btnShow_ = nullptr;
    QLineEdit* textField_ = nullptr;
    QLineEdit* secureTextField_ = nullptr;
    qint64 retCode_;
    bool answered_ = false;
};
