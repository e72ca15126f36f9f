#pragma once

#include "Rudedoruz/NSScrollViewDragDelegate.h"

#include <QScrollArea>

namespace rdz {

// A scroll view that reports drags on its content to a delegate. Without a delegate a
// drag is offered as a copy and every drop counts as taken. Drags reach it once the
// caller lets them in (viewport()->setAcceptDrops(true)).
//
// The delegate is not owned: the list's owner is usually the delegate and owns this view
// too, so holding it would keep a closed window alive.
class NSScrollViewEx : public QScrollArea {
    Q_OBJECT
public:
    explicit NSScrollViewEx(QWidget* parent = nullptr);

    NSScrollViewDragDelegate* delegate() const { return delegate_; }
    void setDelegate(NSScrollViewDragDelegate* delegate) { delegate_ = delegate; }

    // The operation a drag gets without a delegate.
    static constexpr Qt::DropAction genericOperation = Qt::CopyAction;

protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    NSScrollViewDragDelegate* delegate_ = nullptr;
    Qt::DropAction entered_ = Qt::IgnoreAction;
};

} // namespace rdz
