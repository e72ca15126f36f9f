#pragma once

#include <QDragLeaveEvent>
#include <QDropEvent>

namespace rdz {

// Hears of drags that reach a scroll view, so the owner of a list can take files dropped
// on it. `dragEnter` answers the drop action offered (IgnoreAction refuses the drag);
// `performDragOperation` answers whether the drop was taken.
class NSScrollViewDragDelegate {
public:
    virtual ~NSScrollViewDragDelegate() = default;
    virtual Qt::DropAction dragEnter(QDropEvent* info) = 0;
    virtual void dragExit(QDragLeaveEvent* info) = 0;
    virtual bool performDragOperation(QDropEvent* info) = 0;
};

} // namespace rdz
