#pragma once

#include <QList>
#include <QUrl>

// The owner of a compress view (the compress page): it adds and removes sources, runs
// the compression and takes the files dropped on the list. The view holds it without
// owning it; the page owns the view, so it outlives every call.
class CompressViewDelegate {
public:
    virtual ~CompressViewDelegate() = default;

    virtual void addFiles() = 0;
    virtual void addFolder() = 0;
    // `rows` are the table's selected rows at the click, in ascending order.
    virtual void removeSelected(const QList<int>& rows) = 0;
    virtual void compress() = 0;
    // File URLs dropped on the list, in the order they were dragged; a folder's ends with "/".
    virtual void add(const QList<QUrl>& urls) = 0;
};
