#pragma once

// Drags out of the browse list made with the X server's own pointer (xdotool), as a hand
// makes them, into a window of another program: the GNOME file manager, or the test's own
// drop target. Used by the real-X drag tests' children, under a private X server with a
// window manager.

#include <QAbstractNativeEventFilter>
#include <QByteArray>
#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <cstdint>
#include <functional>
#include <optional>

class QDrag;
class QWidget;

namespace realdrag {

// What xdotool printed on its standard output. Its X errors go to standard error, and are
// common while windows come and go (a search meets a window that has just been destroyed):
// mixed into the output they would read as a window id.
QByteArray xdotool(const QStringList& arguments);
QStringList moveTo(QPoint point);

// Where a hand goes, on the screen: the row it presses on, and the target where it lets go.
struct Route {
    QPoint row;
    QPoint target;
};

// A password prompt that comes up as the drag begins: the hand types `answer` and Return
// (Escape when `answer` is empty) once `active()`, the prompt having the keyboard, with the
// button still held or, when `letGoFirst`, let go. When `saidWhy()` before any drag has run,
// no drag is coming: the hand goes to the target and lets go there all the same.
struct Prompt {
    QString answer;
    std::function<bool()> active;
    std::function<bool()> saidWhy;
    bool letGoFirst = false;
};

// A hand on the mouse, step by step from within the page's own loops: it presses on the
// row and moves off it, answers a prompt when one is expected, moves the running drag onto
// the target until the target's program says it takes the drop, and lets go there. What
// the target says is heard as the drag hears it, in its status messages: the drag's own
// action may have settled before the hand sees the drag.
class Hand : public QObject, public QAbstractNativeEventFilter {
public:
    Hand(QWidget* list, Route route, std::function<void()> beforeRelease = {},
         std::optional<Prompt> prompt = std::nullopt);
    ~Hand() override;
    bool answered = false;    // the prompt got its answer
    bool dragged = false;     // a drag ran
    bool released = false;    // let go over a target that took the drag
    bool letGoAnyway = false; // let go over the target with no drag, as the page said why
    bool gaveUp = false;
    bool done() const { return released || letGoAnyway || gaveUp; }

    bool nativeEventFilter(const QByteArray& type, void* message, qintptr* result) override;

private:
    void step();
    void beforeTheDrag();
    void finish();
    void letGo();
    void markOldDrags();
    void adoptNewDrag();

    QWidget* list_;
    Route route_;
    std::function<void()> beforeRelease_;
    std::optional<Prompt> prompt_;
    QTimer timer_;
    int ticks_ = 0;
    bool holding_ = false;
    QPointer<QDrag> drag_;
    bool accepted_ = false; // another program said last that it takes the drop
    uint32_t xdndStatus_ = 0;
    uint32_t ownBase_ = 0; // the base of this program's window ids
};

// Drags entries of an AES zip whose names are in clear, each time with no password known,
// into the target at `target` on the screen, whose folder is `folder`: cancelled at the
// prompt, with a wrong password, with the right one typed after the button was let go
// (and dragged again), and with the right one typed holding the button. Only the last two
// land, in the folder with their bytes, after refusals that left the target ready; the
// others start no drag and the page says why.
void expectEncryptedDragLandsOnlyWithItsPassword(QPoint target, const QString& folder);

} // namespace realdrag
