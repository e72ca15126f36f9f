#pragma once

#include "Kelvra/engine/ZPNeedsArchivePasswordDelegate.h"
#include "Kelvra/window/LivenessToken.h"
#include "Kelvra/window/ProgressIndicator.h"
#include "Platform/Ui/WindowController.h"
#include "Rudedoruz/ZPLabel.h"

#include <QPointer>
#include <QUrl>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

class AskForPasswordWindowController;

// What the progress panels of the archive reader's operations share: a 450 x 90 window
// with an operation line and a bar, the move of the reader's calls from its worker
// thread to the main thread, the end of the sheet, and the password hand-off. The user
// may close the panel, a sheet as a window of its own; its owner hears of it
// (windowClosing) and stops the run.
//
// Password hand-off: `needsPassword` runs on the reader's worker thread and parks it
// until the prompt, a sheet over this window, has an answer. OK gives the typed text
// (and keeps it for later requests), Cancel gives the last confirmed password (empty at
// first). A request that can no longer be answered by the user - this window closes,
// is destroyed, or its controller goes away - is refused with an empty answer.
//
// The controller may go away while its operation runs: its destruction refuses a parked
// request and detaches it from the reader (ReaderDelegate), whose later calls find
// nobody. Each subclass calls endReaderCalls first in its destructor, before its own
// members go. Its window may go first too (a closing parent takes it along): the
// reports that follow find no widgets and change nothing.
class ProgressWindowController : public platform::WindowController, public ZPNeedsArchivePasswordDelegate {
    Q_OBJECT
public:
    ~ProgressWindowController() override;

    QUrl fileURL() const { return fileURL_; }
    // The fraction the bar showed last. Main thread.
    double value() const { return value_; }
    rdz::ZPLabel* lbTitle() const { return lbTitle_; }
    ProgressIndicator* progressIndicator() const { return progressIndicator_; }
    // The prompt of the current or last request, if any.
    AskForPasswordWindowController* askForPasswordWindowController() const;
    // The last confirmed password. Main thread.
    QString password() const { return password_; }

    // Worker thread only; on the main thread it refuses at once, since waiting there
    // would block the very thread that must show the prompt.
    QString needsPassword() override;

    // The run is being stopped: the operation line says so, and a password request, parked
    // or still to come, is refused, since no one will wait for its answer. Main thread.
    void showStopping();

signals:
    // The window is closing, by the user, by its owner, or with the window it is a sheet
    // of. Before the run's end, it is the user turning the run down: the owner stops it.
    // Main thread.
    void windowClosing();

protected:
    enum class Frame { sheet, standAlone };
    ProgressWindowController(const QUrl& fileURL, Frame frame);

    // The labels and bar are laid out from these margins; subclasses add their views
    // below the bar.
    int sideMargin() const;
    int topMargin() const;
    // The 450 x 90 window is a minimum: where the desktop's font makes the views taller,
    // the window grows to keep them all inside, with a margin below the lowest.
    void fitWindowToContent();

    // Runs `work` on the main thread while this controller lives. Any thread.
    void onMain(std::function<void()> work);
    // Main thread: a reported count pair, and the end of the run.
    void showProgress(qint64 progress, qint64 total);
    void fillBar();
    void startIndeterminate();
    // The operation line, cut at the tail to fit `maxWidth` and the panel.
    void setTitleText(const QString& text, int maxWidth);

    void windowWillClose() override;

    // Refuses every password request, parked or on its way, and waits for the reader's
    // calls under way to return; later calls find nobody. Main thread; idempotent.
    void endReaderCalls();

private:
    struct PasswordRequest;
    static void reply(const std::shared_ptr<PasswordRequest>& request, const QString& answer);

    void buildWindow(Frame frame);
    void presentPrompt(const std::shared_ptr<PasswordRequest>& request);
    bool windowCanShowPrompt();
    void closePrompt();
    void dismissPrompt();
    void promptDidEnd(const std::shared_ptr<PasswordRequest>& request, int code);
    void refusePendingRequest();
    // Refuses every request, parked or on its way, and those still to come.
    void refuseAllRequests();

    QPointer<AskForPasswordWindowController> askForPasswordWindowController_;
    QUrl fileURL_;
    double value_ = 0;
    bool isSheet_;
    // Children of the window, which may be destroyed before this controller.
    QPointer<rdz::ZPLabel> lbTitle_;
    QPointer<ProgressIndicator> progressIndicator_;
    std::shared_ptr<PasswordRequest> locker_;
    QString password_;
    // Requests from workers not yet answered, including those whose prompt is not up yet.
    std::mutex requestsMutex_;
    std::vector<std::shared_ptr<PasswordRequest>> outstanding_;
    bool refusesRequests_ = false;
    // Gone before the base class deletes the window, whose sheet closures then find it gone.
    LivenessToken liveness_;
};
