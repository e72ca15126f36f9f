// The offer to become the default opener, and the alert with its result.

#include "Kelvra/engine/LocalizedTexts.h"
#include "Kelvra/engine/TextFunctions.h"
#include "Kelvra/shell/FileTypeRegister.h"
#include "Kelvra/tracking/GALogging.h"
#include "Platform/Core/SettingsKeys.h"
#include "Platform/Core/UserDefaults.h"
#include "Platform/Ui/Presenter.h"

#include <QEvent>
#include <QPointer>
#include <QWidget>
#include <memory>

namespace {

void sendEvent(const QString& action) {
    GALogging& logging = GALogging::standard();
    logging.event(logging.eventName(), action, osVersionLabel());
}

// Notes that the window is closing or hidden, before its sheet hears of it: a prompt ended
// with it (a quit, the session's end) was answered by nobody.
class WindowClosing : public QObject {
public:
    WindowClosing(QWidget* window, std::shared_ptr<bool> closed)
        : QObject(window)
        , closed_(std::move(closed)) {
        window->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        // A hide the program made (the window going, not minimised) counts as well.
        if (event->type() == QEvent::Close || (event->type() == QEvent::Hide && !event->spontaneous()))
            *closed_ = true;
        return false;
    }

private:
    std::shared_ptr<bool> closed_;
};

} // namespace

void FileTypeRegister::showDefaultHandlerPrompt(QWidget* window) {
    if (isDefaultForRecommended())
        return;
    const bool neverShowAgain =
        platform::UserDefaults::standard().boolean(QString::fromLatin1(platform::keys::isNeverShowAgain));
    platform::Alert alert(texts::fill(texts::setAsDefaultExtractor, appDisplayName()), QString(),
                          {texts::makeDefault, texts::close});
    // The checkbox is offered only while the user has not asked yet, so it always starts off.
    alert.checkBoxOn = neverShowAgain;
    if (!neverShowAgain)
        alert.checkBoxTitle = texts::dontRemindMeLater;
    // The presenter would show a window-less alert on its own; the prompt belongs on a window.
    if (!window)
        return;
    QPointer<FileTypeRegister> self(this);
    QPointer<QWidget> sheetWindow(window);
    auto windowClosed = std::make_shared<bool>(false);
    platform::presenter().beginAlert(
        alert, window, [self, sheetWindow, alert, windowClosed](const platform::AlertResult& result) {
            // Nobody answers a prompt on a window that is closing, hidden or gone.
            if (*windowClosed || !sheetWindow)
                return;
            const bool checkBoxOn = alert.checkBoxTitle.isEmpty() ? alert.checkBoxOn : result.checkBoxOn;
            if (result.response == platform::AlertResponse::FirstButton) {
                if (self)
                    self->setRecommendedAsDefault(
                        [self, sheetWindow](const QStringList& succeeded, const QStringList& failed) {
                            if (self && sheetWindow)
                                self->showResultAlert(succeeded, failed, sheetWindow);
                        });
            } else {
                // Escape and the close button answer as "Close" does.
                sendEvent(QStringLiteral("no_default_for_now_click"));
            }
            platform::UserDefaults::standard().set(QString::fromLatin1(platform::keys::isNeverShowAgain),
                                                   checkBoxOn);
            if (checkBoxOn)
                sendEvent(QStringLiteral("do_not_remind_again_click"));
        });
    // Watched from here on, so the window's close is noted before the sheet hears of it.
    new WindowClosing(window, windowClosed);
}

void FileTypeRegister::showResultAlert(const QStringList& succeeded, const QStringList& failed,
                                       QWidget* window) {
    if (!window)
        return;
    const bool allSucceeded = !succeeded.isEmpty() && failed.isEmpty();
    platform::Alert alert(allSucceeded ? texts::fill(texts::isNowYourDefaultExtractor, appDisplayName())
                                       : texts::setupFailed.text(),
                          resultText(succeeded, failed), {texts::ok});
    platform::presenter().beginAlert(alert, window, [](const platform::AlertResult&) {});
}
