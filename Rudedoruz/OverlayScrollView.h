#pragma once

#include "Rudedoruz/NSScrollViewEx.h"

#include <QPointer>
#include <QScrollBar>
#include <QTimer>

class QGraphicsOpacityEffect;
class QPropertyAnimation;

namespace rdz {

// A thin vertical scroller drawn over the right edge of the content: the knob only, no
// track. It shows while the list moves or the pointer is over it and fades out after a
// pause.
class OverlayScroller : public QScrollBar {
    Q_OBJECT
public:
    explicit OverlayScroller(QWidget* parent = nullptr);

    static constexpr int fadeOutDelay = 1500; // after the last scroll
    static constexpr int fadeOutDuration = 300;
    static constexpr int fadeInDuration = 100; // on pointer entry
    static constexpr int scrollFadeInDuration = 250;

    qreal alphaValue() const;
    bool isFadeOutPending() const { return fadeOutTimer_.isActive(); }
    int fadeOutInterval() const { return fadeOutTimer_.interval(); }
    void fadeOut();

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;

private:
    void scrolled();
    void animateAlpha(qreal alpha, int milliseconds);

    QGraphicsOpacityEffect* opacity_;
    QPointer<QPropertyAnimation> fade_;
    QTimer fadeOutTimer_;
};

// A scroll view whose content keeps the full width, with an OverlayScroller lying over
// its right edge instead of a scroll bar beside it.
class OverlayScrollView : public NSScrollViewEx {
    Q_OBJECT
public:
    explicit OverlayScrollView(QWidget* parent = nullptr);

    OverlayScroller* overlayScroller() const { return scroller_; }
    void setOverlayScroller(OverlayScroller* scroller);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void tile();

    OverlayScroller* scroller_ = nullptr;
};

} // namespace rdz
