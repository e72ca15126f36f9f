#pragma once

// A browse page in a plain window, filled with a listing of a test-made archive by a real
// reader, as the open flow will fill it.

#include "Kelvra/engine/ZPArchiveItem.h"
#include "Kelvra/window/OrdaneDetailViewController.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <memory>
#include <ostream>

// Readable failures for text comparisons.
inline void PrintTo(const QString& text, std::ostream* out) {
    *out << '"' << text.toStdString() << '"';
}

namespace browsertest {

// Generous: the machine that runs the suite may be busy.
inline constexpr int waitMs = 10000;

struct Entry {
    QString name;    // a folder's name ends in "/"
    QByteArray data; // files only
    qint64 time = 0; // seconds since 1970; 0 gives a fixed default
};

inline Entry file(const QString& name, int size, qint64 time = 0) {
    return {name, QByteArray(size, 'k'), time};
}
inline Entry folder(const QString& name) {
    return {name + "/", {}, 0};
}

// Writes a zip archive with libarchive's writer; false (with a test failure) when it fails.
bool writeZip(const QString& path, const QList<Entry>& entries);

// A fresh folder below the test's sandbox.
QString freshFolder(const QString& name);

// The page's view in a plain top-level window, shown on the offscreen platform.
class PageWindow {
public:
    explicit PageWindow(QSize size = QSize(1000, 600));
    ~PageWindow();

    OrdaneDetailViewController& page() { return *page_; }
    QWidget& window() { return *window_; }

    // Lists `archive` with the page's reader on a worker, as the open flow does, waits
    // (bounded) for the listing to complete, then resets the history to the archive's
    // root. False when the listing failed or timed out.
    bool show(const QString& archive);

    // Runs the reloads the page posted after a sort or a search.
    void settle();

    // The entries' names in the order shown (the ".." row, when there, first).
    QStringList names();
    // The texts of every column of the row showing `name`.
    QStringList rowTexts(const QString& name);
    // The list's index of the row showing `name` (".." for the parent row).
    QModelIndex rowOf(const QString& name, int column = 0);
    // Selects exactly the rows showing `names`.
    void select(const QStringList& names);
    // The names of the selected entries.
    QStringList selectedNames();
    void doubleClick(const QString& name);
    void typeSearch(const QString& text);
    void clickHeader(const QString& identifier);

private:
    std::unique_ptr<QWidget> window_;
    OrdaneDetailViewController* page_ = nullptr;
};

// A double click of the left button at `point`.
void doubleClickAt(QWidget* widget, QPoint point);

// The archive most tests browse. Root, in archive order: docs/ (four entries, one of
// them the folder inner/), empty/, b.txt, a.png, C.zip.
QString standardArchive();

} // namespace browsertest
