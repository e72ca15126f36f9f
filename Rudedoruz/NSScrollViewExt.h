#pragma once

#include "Rudedoruz/NSScrollViewEx.h"

namespace rdz {

struct NSScrollViewExt {
    // The scroll view of a list: the document view filling its width, a vertical
    // scroller, no background of its own, drags reported to `delegate` (not owned).
    // This system's scroll bars already stay out of the way, so it is a plain
    // NSScrollViewEx; an OverlayScrollView is there for callers who want the floating one.
    // A document that scrolls itself (a list or tree view) keeps its own scroller.
    static NSScrollViewEx* makeScrollView(QWidget* documentView, NSScrollViewDragDelegate* delegate);
};

} // namespace rdz
