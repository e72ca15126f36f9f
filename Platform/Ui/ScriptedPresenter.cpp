/*
 * Replaces the current presenter for its own lifetime and pairs requests with scripted answers in
 * first-in, first-out order. Alerts and panels have separate queues, but sheets and modal runs of
 * one kind draw from the same queue, so answers must be scripted in request order. An answer added
 * after a sheet began goes to a later request; the waiting sheet needs finishAlert or finishPanel.
 */
#include "Platform/Ui/ScriptedPresenter.h"

#include "Platform/Core/Dispatch.h"

namespace platform {
namespace {

template <class Result, class Completion> void deliverLater(Completion completion, Result result) {
    if (completion)
        dispatch::main(nullptr, [completion, result] { completion(result); });
}

} // namespace

ScriptedPresenter::ScriptedPresenter()
    : previous_(setPresenter(this)) {}

ScriptedPresenter::~ScriptedPresenter() {
    // Scripted presenters that overlap must be destroyed newest first, or this reinstates the
    // wrong one.
    setPresenter(previous_);
}

void ScriptedPresenter::beginAlert(const Alert& alert, QWidget* window, AlertCompletion completion) {
    alerts_.append({alert, window, false});
    if (alertAnswers_.isEmpty())
        waitingAlerts_.append(std::move(completion));
    else
        deliverLater(std::move(completion), alertAnswers_.takeFirst());
}

void ScriptedPresenter::beginPanel(const FilePanel& panel, QWidget* window, PanelCompletion completion) {
    panels_.append({panel, window, false});
    if (panelAnswers_.isEmpty())
        waitingPanels_.append(std::move(completion));
    else
        deliverLater(std::move(completion), panelAnswers_.takeFirst());
}

AlertResult ScriptedPresenter::runAlert(const Alert& alert) {
    alerts_.append({alert, nullptr, true});
    return alertAnswers_.isEmpty() ? AlertResult{AlertResponse::FirstButton, alert.checkBoxOn}
                                   : alertAnswers_.takeFirst();
}

PanelResult ScriptedPresenter::runPanel(const FilePanel& panel) {
    panels_.append({panel, nullptr, true});
    return panelAnswers_.isEmpty() ? PanelResult{} : panelAnswers_.takeFirst();
}

bool ScriptedPresenter::finishAlert(AlertResult result) {
    if (waitingAlerts_.isEmpty())
        return false;
    // Taken off the list before it runs, so a completion that finishes or begins another sheet
    // finds the queue already updated.
    AlertCompletion completion = waitingAlerts_.takeFirst();
    if (completion)
        completion(result);
    return true;
}

bool ScriptedPresenter::finishPanel(PanelResult result) {
    if (waitingPanels_.isEmpty())
        return false;
    PanelCompletion completion = waitingPanels_.takeFirst();
    if (completion)
        completion(result);
    return true;
}

} // namespace platform
