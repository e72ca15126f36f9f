#pragma once

// Real X for the few tests that need it: drags between processes. The test itself never
// sees a display; it re-runs one disabled case of its own binary as a child under a
// private Xvfb, where that case starts a window manager and a drag source of its own.
//
//   TEST(Drops, aFileFromAnotherProgram) {
//       if (const QString why = privatex::missingTools(); !why.isEmpty())
//           GTEST_SKIP() << why.toStdString();
//       privatex::expectChildPasses("Drops.DISABLED_child");
//   }
//   TEST(Drops, DISABLED_child) {
//       privatex::WindowManager manager;
//       ASSERT_TRUE(manager.isRunning());
//       ... show the target ...
//       privatex::ForeignDrag drag({path});
//       EXPECT_EQ(drag.dropOn(target, target->rect().center()), "copy");
//   }

#include <QByteArray>
#include <QObject>
#include <QPoint>
#include <QRect>
#include <QPointer>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <memory>

class QWidget;

namespace privatex {

// Why the real-X tests cannot run here (Xvfb, the window manager or xdotool missing);
// empty when they can.
QString missingTools();

// Runs the disabled case `filter` of this binary under a private Xvfb and checks that it
// ran and passed; its output is shown when not.
void expectChildPasses(const QString& filter);

// Hears whether a drag has reached a window: the drag's enter and move events arrive at
// the widgets inside it.
class DragArrival : public QObject {
public:
    explicit DragArrival(QWidget* window);
    ~DragArrival() override;
    bool arrived = false;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QPointer<QWidget> window_;
};

// Asks a helper program to end (SIGTERM), and kills it when it has not within 5 s.
void stopProcess(QProcess& process);

// openbox on the private display, for as long as this object lives.
class WindowManager {
public:
    WindowManager();
    ~WindowManager();
    bool isRunning() const { return running_; }

private:
    QProcess process_;
    bool running_ = false;
};

// A drag started by another process (tests/support/helpers/drag_source.cpp) carrying
// `paths` as file URLs, moved and let go with xdotool as a user's hand would.
class ForeignDrag {
public:
    explicit ForeignDrag(const QStringList& paths);
    ~ForeignDrag();

    // Presses on the source, moves the pointer onto `local` of `target` until the target's
    // window has heard of the drag, and lets go. Returns what the source was told: "copy",
    // "move", "link", "ignore", or, in brackets, the step at which the drag went wrong. The
    // caller's event loop runs throughout, and the source stays to answer the target's
    // requests for the data until this object goes.
    QString dropOn(QWidget* target, QPoint local);

private:
    bool waitForLine(const QByteArray& line, int milliseconds);
    QProcess source_;
    QByteArray output_;
};

// A window of another process (tests/support/helpers/drop_target.cpp) at `area` of the
// screen, frameless, that takes drops of files as a file manager does: it copies each file
// a drop carries into `folder`.
class ForeignTarget {
public:
    ForeignTarget(const QString& folder, QRect area);
    ~ForeignTarget();

    // Whether its window came on the screen within a few seconds.
    bool waitUntilShown();
    // How many drops it has taken so far.
    int drops() const;

private:
    QProcess target_;
    QByteArray output_;
};

} // namespace privatex
