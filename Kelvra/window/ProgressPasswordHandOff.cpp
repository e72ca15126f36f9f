// The password hand-off between the reader's worker thread and the prompt on the main
// thread. The request is shared by both sides, so whichever side is left last - the
// worker after its answer, or the controller - never reads freed memory.

#include "Kelvra/window/AskForPasswordWindowController.h"
#include "Kelvra/window/ProgressWindowController.h"
#include "Platform/Core/ConditionLock.h"
#include "Platform/Core/Dispatch.h"
#include "Platform/Core/Log.h"
#include "Platform/Ui/Sheet.h"

struct ProgressWindowController::PasswordRequest {
    // Condition 0 while the worker waits, 1 once `answer` holds the reply.
    platform::ConditionLock locker{0};
    QString answer;
    bool answered = false; // main thread only
};

AskForPasswordWindowController* ProgressWindowController::askForPasswordWindowController() const {
    return askForPasswordWindowController_;
}

QString ProgressWindowController::needsPassword() {
    if (platform::dispatch::isMainThread()) {
        platform::log::line(QStringLiteral("password requested on the main thread: refused"));
        return {};
    }
    // Counted as a call into this delegate, so the controller's end waits for it.
    const ReaderDelegate::Call call(readerLink());
    if (!call)
        return {};
    auto request = std::make_shared<PasswordRequest>();
    {
        std::lock_guard lock(requestsMutex_);
        if (refusesRequests_)
            return {};
        outstanding_.push_back(request);
    }
    QPointer<ProgressWindowController> self(this);
    platform::dispatch::main(nullptr, [self, request] {
        if (self)
            self->presentPrompt(request);
        else
            reply(request, {});
    });
    request->locker.lockWhenCondition(1);
    const QString answer = request->answer;
    request->locker.unlock();
    std::lock_guard lock(requestsMutex_);
    std::erase(outstanding_, request);
    return answer;
}

void ProgressWindowController::endReaderCalls() {
    refuseAllRequests();
    detachFromReaders();
}

void ProgressWindowController::refuseAllRequests() {
    std::vector<std::shared_ptr<PasswordRequest>> waiting;
    {
        std::lock_guard lock(requestsMutex_);
        refusesRequests_ = true;
        waiting = outstanding_;
    }
    for (const std::shared_ptr<PasswordRequest>& request : waiting)
        reply(request, {});
}

void ProgressWindowController::reply(const std::shared_ptr<PasswordRequest>& request, const QString& answer) {
    if (!request || request->answered)
        return;
    request->answered = true;
    request->locker.lock();
    request->answer = answer;
    request->locker.unlockWithCondition(1);
}

void ProgressWindowController::presentPrompt(const std::shared_ptr<PasswordRequest>& request) {
    refusePendingRequest();
    locker_ = request;
    dismissPrompt();
    if (!windowCanShowPrompt()) {
        refusePendingRequest();
        return;
    }
    auto* prompt = new AskForPasswordWindowController(this);
    askForPasswordWindowController_ = prompt;
    prompt->setFileURL(fileURL_);
    // Connected before the sheet begins, so it runs before the sheet's own end on
    // destruction: a prompt torn down with its window refuses, it does not cancel.
    connect(prompt->window(), &QObject::destroyed, this, [request] { reply(request, {}); });
    // Not a QPointer: while the base class deletes the window, which ends this sheet, a
    // QPointer still answers but this controller is already gone.
    const std::weak_ptr<const void> alive = liveness_.watch();
    const bool shown = platform::beginSheet(window(), prompt->window(), [this, alive, request](int code) {
        if (!alive.expired())
            promptDidEnd(request, code);
        else
            reply(request, {});
    });
    if (!shown) {
        refusePendingRequest();
        return;
    }
    // Be told of this window's close before the prompt's sheet is: the close refuses the
    // request before it can end the prompt as a plain Cancel.
    window()->installEventFilter(this);
}

bool ProgressWindowController::windowCanShowPrompt() {
    if (!window())
        return false;
    if (window()->isVisible())
        return true;
    // An ended sheet has no one left to answer; a window of its own that the user closed
    // comes back, so the request is seen.
    if (isSheet_)
        return false;
    showWindow();
    return true;
}

void ProgressWindowController::promptDidEnd(const std::shared_ptr<PasswordRequest>& request, int code) {
    if (request->answered)
        return;
    // A prompt ended by its window going away was answered by no one.
    if (code != platform::ModalResponse::OK && (!window() || !window()->isVisible())) {
        reply(request, {});
        return;
    }
    if (code == platform::ModalResponse::OK)
        password_ =
            askForPasswordWindowController_ ? askForPasswordWindowController_->needsPassword() : QString();
    reply(request, password_);
}

void ProgressWindowController::refusePendingRequest() {
    reply(locker_, {});
}

void ProgressWindowController::closePrompt() {
    if (askForPasswordWindowController_)
        askForPasswordWindowController_->close();
}

void ProgressWindowController::dismissPrompt() {
    if (!askForPasswordWindowController_)
        return;
    if (QWidget* promptWindow = askForPasswordWindowController_->window())
        promptWindow->hide();
    askForPasswordWindowController_->close();
    askForPasswordWindowController_->deleteLater();
    askForPasswordWindowController_ = nullptr;
}
