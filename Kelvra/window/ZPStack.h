#pragma once

#include <QList>
#include <memory>

class ZPArchiveItem;

// A stack of archive folders; the last element of `items` is the top. The browser and
// its header read `items` directly to draw the path and enable back and forward.
class ZPStack {
public:
    using Item = std::shared_ptr<ZPArchiveItem>;

    // Writable so the browser can empty a stack before it pushes a new archive's root.
    QList<Item>& items() { return items_; }
    const QList<Item>& items() const { return items_; }

    void push(const Item& item) { items_.append(item); }
    // The removed top, or nullptr when the stack is empty.
    Item pop() { return items_.isEmpty() ? nullptr : items_.takeLast(); }
    Item top() const { return items_.isEmpty() ? nullptr : items_.last(); }
    qsizetype count() const { return items_.size(); }

private:
    QList<Item> items_;
};
