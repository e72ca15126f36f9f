#pragma once

#include "Platform/Ui/Sheet.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QWidget>
#include <functional>

// Alerts and file panels go through one presenter, so tests can replace the dialogs
// with scripted answers.
namespace platform {

namespace AlertResponse {
// The button pressed: the first added answers FirstButton, the next one more, and so on.
inline constexpr int FirstButton = 1000;
inline constexpr int SecondButton = 1001;
inline constexpr int ThirdButton = 1002;
} // namespace AlertResponse

enum class AlertStyle { Warning, Informational, Critical };

struct Alert {
    Alert() = default;
    explicit Alert(QString message, QString informative = {}, QStringList buttonTitles = {})
        : messageText(std::move(message))
        , informativeText(std::move(informative))
        , buttons(std::move(buttonTitles)) {}

    QString messageText;
    QString informativeText;
    QStringList buttons; // none: the dialog's own "OK"
    // The button Return presses: the first unless a question's safe answer is another.
    int defaultButton = 0;
    AlertStyle style = AlertStyle::Warning;
    QString checkBoxTitle; // shown when not empty
    bool checkBoxOn = false;
};

struct AlertResult {
    int response = AlertResponse::FirstButton;
    bool checkBoxOn = false;
};
using AlertCompletion = std::function<void(const AlertResult&)>;

struct FilePanel {
    enum class Kind { Open, Save };
    Kind kind = Kind::Open;
    QString message;
    QString prompt; // the title of the accepting button
    bool canChooseFiles = true;
    // Makes the panel a folder chooser, files or not: the desktop's choosers pick one
    // kind, and pick several files but one folder.
    bool canChooseDirectories = false;
    bool allowsMultipleSelection = false;
    bool canCreateDirectories = true;
    bool showsHiddenFiles = false;
    QUrl directoryURL;
    QString nameFieldStringValue; // the proposed name of a save panel
    bool isExtensionHidden = false;
    // A save panel adds it (without its leading full stop) to a typed name that has no
    // extension before it asks whether to replace an existing file, so the question
    // covers the name that will be written.
    QString defaultSuffix;
};

struct PanelResult {
    int response = ModalResponse::Cancel;
    QList<QUrl> urls;
    QUrl url() const { return urls.value(0); }
};
using PanelCompletion = std::function<void(const PanelResult&)>;

class Presenter {
public:
    virtual ~Presenter() = default;
    // As a sheet on `window`'s top-level window; without a window, as a window of its
    // own. Either way the completion runs later, on the main thread.
    virtual void beginAlert(const Alert& alert, QWidget* window, AlertCompletion completion) = 0;
    virtual void beginPanel(const FilePanel& panel, QWidget* window, PanelCompletion completion) = 0;
    // Application-modal: returns once the user has answered.
    virtual AlertResult runAlert(const Alert& alert) = 0;
    virtual PanelResult runPanel(const FilePanel& panel) = 0;
};

// The presenter in use: the standard one (message boxes and the desktop's file chooser)
// unless a test installed another.
Presenter& presenter();
// Installs `replacement` (not owned) and returns the one it replaces; null restores the
// standard presenter.
Presenter* setPresenter(Presenter* replacement);

} // namespace platform
