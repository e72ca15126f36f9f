#include "Kelvra/window/ZPListOutlineView.h"

#include "Rudedoruz/NSFontExt.h"

#include "Platform/Ui/DragSession.h"
#include <QEvent>
#include <QHeaderView>

#include <QCursor>
#include <QDrag>
#include <QMimeData>
#include <QMouseEvent>

#include <algorithm>

ZPListOutlineView::ZPListOutlineView(QWidget* parent)
    : QTreeView(parent) {
    setIndentation(0);
    setRootIsDecorated(false);
    // Folders are entered by a double click, never unfolded in place; the ".." row stays
    // open whatever the user clicks or types.
    setItemsExpandable(false);
    setExpandsOnDoubleClick(false);
    connect(header(), &QHeaderView::sectionResized, this, [this](int section, int, int size) {
        keepTitleWhole(section, size);
        if (section != nameSection_)
            keepNamesWhole();
    });
    // A subfolder's entries show once the ".." row above them opens.
    connect(this, &QTreeView::expanded, this, [this] { fitColumnsToText(); });
}

QRect ZPListOutlineView::visualRect(const QModelIndex& index) const {
    QRect frame = QTreeView::visualRect(index);
    if (!index.isValid() || index.column() != 0 || frame.isEmpty())
        return frame;
    return QRect(columnViewportPosition(0), frame.y(), columnWidth(0), frame.height());
}

void ZPListOutlineView::setModel(QAbstractItemModel* model) {
    for (const QMetaObject::Connection& connection : modelConnections_)
        disconnect(connection);
    modelConnections_.clear();
    QTreeView::setModel(model);
    if (!model)
        return;
    const auto fit = [this] { fitColumnsToText(); };
    modelConnections_ = {connect(model, &QAbstractItemModel::modelReset, this, fit),
                         connect(model, &QAbstractItemModel::layoutChanged, this, fit),
                         connect(model, &QAbstractItemModel::rowsInserted, this, fit),
                         connect(model, &QAbstractItemModel::headerDataChanged, this, fit)};
    fitColumnsToText();
}

bool ZPListOutlineView::stretches(int section) const {
    return section == nameSection_ || header()->sectionResizeMode(section) == QHeaderView::Stretch ||
           (header()->stretchLastSection() && section == header()->count() - 1);
}

// The column that stretches takes what the others leave, but never less than its texts
// need (up to the widest fitted width): a name cut to "not…txt" hides the one thing the row
// is for. Where the others leave less, it keeps that width and the list scrolls sideways;
// once there is room again, it stretches again.
void ZPListOutlineView::keepNamesWhole() {
    QHeaderView* columns = header();
    if (nameSection_ < 0) {
        for (int section = 0; section < columns->count() && nameSection_ < 0; ++section)
            if (columns->sectionResizeMode(section) == QHeaderView::Stretch)
                nameSection_ = section;
        if (nameSection_ < 0)
            return;
    }
    int others = 0;
    for (int section = 0; section < columns->count(); ++section)
        if (section != nameSection_ && !isColumnHidden(section))
            others += columns->sectionSize(section);
    const int widest = qRound(rdz::NSFontExt::scaled(widestFittedColumn));
    const int names =
        std::max(columns->sectionSizeHint(nameSection_), std::min(sizeHintForColumn(nameSection_), widest));
    const bool room = viewport()->width() - others >= names;
    const QHeaderView::ResizeMode mode = room ? QHeaderView::Stretch : QHeaderView::Interactive;
    if (columns->sectionResizeMode(nameSection_) != mode)
        columns->setSectionResizeMode(nameSection_, mode);
    if (!room && columns->sectionSize(nameSection_) < names)
        columns->resizeSection(nameSection_, names);
}

void ZPListOutlineView::resizeEvent(QResizeEvent* event) {
    QTreeView::resizeEvent(event);
    keepNamesWhole();
}

// A title that does not fit is cut at its end, which reads as another word ("Compressed
// si"): a column is never made narrower than its title, by the program or the user.
void ZPListOutlineView::keepTitleWhole(int section, int size) {
    if (stretches(section) || isColumnHidden(section))
        return;
    const int title = header()->sectionSizeHint(section);
    if (size < title)
        header()->resizeSection(section, title);
}

void ZPListOutlineView::fitColumnsToText() {
    // The column that stretches keeps room for a name too; where the others leave less,
    // the list scrolls sideways.
    header()->setMinimumSectionSize(qRound(rdz::NSFontExt::scaled(narrowestColumn)));
    const int widest = qRound(rdz::NSFontExt::scaled(widestFittedColumn));
    for (int section = 0; section < header()->count(); ++section) {
        if (stretches(section) || isColumnHidden(section))
            continue;
        const int cells = std::min(sizeHintForColumn(section), widest);
        const int wanted = std::max(header()->sectionSizeHint(section), cells);
        if (header()->sectionSize(section) < wanted)
            header()->resizeSection(section, wanted);
    }
    keepNamesWhole();
}

void ZPListOutlineView::changeEvent(QEvent* event) {
    QTreeView::changeEvent(event);
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange)
        fitColumnsToText();
}

void ZPListOutlineView::mousePressEvent(QMouseEvent* event) {
    QTreeView::mousePressEvent(event);
    if (event->button() == Qt::RightButton && rightClick)
        rightClick(event->position(), viewport());
}

void ZPListOutlineView::startDrag(Qt::DropActions supportedActions) {
    QModelIndexList rows;
    for (const QModelIndex& index : selectionModel()->selectedIndexes()) {
        if (model()->flags(index) & Qt::ItemIsDragEnabled)
            rows << index;
    }
    QMimeData* data = rows.isEmpty() ? nullptr : model()->mimeData(rows);
    if (!data)
        return;
    const Qt::DropAction preferred =
        supportedActions & defaultDropAction() ? defaultDropAction() : Qt::CopyAction;
    platform::execDrag(dragOfSelection(data), supportedActions, preferred);
}

QDrag* ZPListOutlineView::dragOfSelection(QMimeData* data) {
    QRect area;
    for (const QModelIndex& index : selectionModel()->selectedIndexes()) {
        if (model()->flags(index) & Qt::ItemIsDragEnabled)
            area |= visualRect(index);
    }
    auto* drag = new QDrag(this);
    drag->setMimeData(data);
    area &= viewport()->rect();
    if (!area.isEmpty()) {
        drag->setPixmap(viewport()->grab(area));
        const QPoint pointer = viewport()->mapFromGlobal(QCursor::pos()) - area.topLeft();
        drag->setHotSpot(
            QPoint(qBound(0, pointer.x(), area.width() - 1), qBound(0, pointer.y(), area.height() - 1)));
    }
    return drag;
}

void ZPListOutlineView::drawBranches(QPainter*, const QRect&, const QModelIndex&) const {
    // No expand/collapse marks: the outline must read as a flat list.
}
