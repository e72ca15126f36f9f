#pragma once

#include "Platform/Ui/Presenter.h"

#include <QList>
#include <QPointer>

namespace platform {

// A presenter for tests: it shows nothing, records every request, and answers from a
// script. While it lives it is the presenter in use.
//
// A sheet's answer arrives through the event loop, never inside the call that began
// it, as a real sheet's would. A sheet begun with no scripted answer waits until the
// test finishes it. A modal run with no scripted answer gets the first button, or
// Cancel for a panel.
class ScriptedPresenter : public Presenter {
public:
    struct AlertRequest {
        Alert alert;
        QPointer<QWidget> window;
        bool modal = false;
    };
    struct PanelRequest {
        FilePanel panel;
        QPointer<QWidget> window;
        bool modal = false;
    };

    ScriptedPresenter();
    ~ScriptedPresenter() override;

    void answerAlert(AlertResult result) { alertAnswers_.append(result); }
    void answerAlert(int response) { answerAlert(AlertResult{response, false}); }
    void answerPanel(PanelResult result) { panelAnswers_.append(result); }

    // Finishes the oldest sheet still waiting for an answer; false when none waits.
    bool finishAlert(AlertResult result);
    bool finishPanel(PanelResult result);

    const QList<AlertRequest>& alerts() const { return alerts_; }
    const QList<PanelRequest>& panels() const { return panels_; }

    void beginAlert(const Alert& alert, QWidget* window, AlertCompletion completion) override;
    void beginPanel(const FilePanel& panel, QWidget* window, PanelCompletion completion) override;
    AlertResult runAlert(const Alert& alert) override;
    PanelResult runPanel(const FilePanel& panel) override;

private:
    Presenter* previous_;
    QList<AlertRequest> alerts_;
    QList<PanelRequest> panels_;
    QList<AlertResult> alertAnswers_;
    QList<PanelResult> panelAnswers_;
    QList<AlertCompletion> waitingAlerts_;
    QList<PanelCompletion> waitingPanels_;
};

} // namespace platform
