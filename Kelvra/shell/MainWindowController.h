#pragma once

#include "Kelvra/engine/AppMode.h"
#include "Kelvra/window/MainViewController.h"
#include "Platform/Ui/WindowController.h"

#include <QList>
#include <QMargins>
#include <QPointF>
#include <QPointer>
#include <QRect>
#include <QSize>
#include <optional>

class QAction;
class QMenuBar;

// One main window around a MainViewController. Origins are given as the placement rules
// state them: the frame's bottom-left corner, y growing upwards from the bottom of the
// primary screen; (0, 0) centres the window. The frame then stays inside the available
// area of its screen and off the corner of every other window. The creator lists the
// window, connects to `willClose` and shows it; the controller does none of that itself.
class MainWindowController : public platform::WindowController {
    Q_OBJECT
public:
    MainWindowController(QPointF origin, AppMode mode, QObject* parent = nullptr);
    ~MainWindowController() override;

    MainViewController* mainViewController() const { return mainViewController_; }

    // The area the page fills at creation, and the smallest frame the window may take.
    static QSize contentSize(AppMode mode);
    static QSize minimumFrameSize(AppMode mode);

    // Where the next window goes, given the newest main window's frame origin: 20 points
    // higher at the same x, or exactly there when that window sits at the bottom of the
    // screen (y 1 or less); centred ((0, 0)) when there is no window.
    static QPointF cascadeOrigin(std::optional<QPointF> newestFrameOrigin);
    // The frame a window of `frameSize` takes for `origin` on a screen of `screen` with
    // `available` room, beside the frames of `others`.
    static QRect placedFrame(QPointF origin, QSize frameSize, const QList<QRect>& others, const QRect& screen,
                             const QRect& available);
    // Conversions between those origins and the top-left corner of a frame on the screen.
    static QPoint frameTopLeft(QPointF origin, int frameHeight, const QRect& screen);
    static QPointF frameOrigin(const QRect& frame, const QRect& screen);

    // This window's frame origin in the placement rules' coordinates.
    QPointF frameOrigin() const;

public slots:
    void close_clickWithSender();

signals:
    // The window is about to close, whoever closed it.
    void willClose(MainWindowController* controller);
    // The window's own menu items; the application decides what they do.
    void preferencesRequested();
    void quitRequested();

protected:
    void windowWillClose() override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildMenu(QMenuBar* menuBar);
    void offerQuitIn(QObject* child, bool attached);
    void applyFrameMargins();
    void place();

    MainViewController* mainViewController_ = nullptr;
    QPointer<QAction> quit_;
    const AppMode mode_;
    const QPointF origin_;
    // The decoration around the client area, learnt once the window system shows it.
    QMargins frameMargins_;
    // The client area's least height: the page's own least height and the bars above it.
    int contentMinimumHeight_ = 0;
};
