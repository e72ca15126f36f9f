#include "Rudedoruz/NSScrollViewExt.h"

#include "Rudedoruz/NSViewExt.h"

namespace rdz {

NSScrollViewEx* NSScrollViewExt::makeScrollView(QWidget* documentView, NSScrollViewDragDelegate* delegate) {
    auto* scrollView = new NSScrollViewEx;
    NSViewExt::setTranslatesAutoresizingMaskIntoConstraints(scrollView, false);
    scrollView->setDelegate(delegate);
    // A list view scrolls itself; a second scroller around it would only get in the way.
    const bool scrollsItself = qobject_cast<QAbstractScrollArea*>(documentView) != nullptr;
    scrollView->setVerticalScrollBarPolicy(scrollsItself ? Qt::ScrollBarAlwaysOff : Qt::ScrollBarAsNeeded);
    scrollView->setHorizontalScrollBarPolicy(scrollsItself ? Qt::ScrollBarAlwaysOff : Qt::ScrollBarAsNeeded);
    scrollView->setWidgetResizable(true);
    scrollView->setWidget(documentView);
    scrollView->setFrameShape(QFrame::NoFrame);
    // No background: neither the view's nor its viewport's.
    scrollView->setAutoFillBackground(false);
    scrollView->viewport()->setAutoFillBackground(false);
    return scrollView;
}

} // namespace rdz
