/*
 * Lets the user tick archive formats and make the application their default opener. The controller
 * owns the formats and the ticked ids; the table model reads both from it and stores just the
 * handler names it last looked up. A click or Space in the selection column runs from the delegate
 * through the model's setData to the controller, which changes the set of ids and enables or
 * disables Apply. Applying locks the table, hands the ticked formats to the file type register
 * and, when that reports back, unlocks it, looks the handlers up again and shows the result. The
 * widgets must exist before they are laid out or switched between busy and idle.
 */
#include "Kelvra/shell/FileAssociationViewController.h"

#include "Kelvra/engine/LocalizedTexts.h"
#include "Kelvra/engine/TextFunctions.h"
#include "Kelvra/window/ProgressIndicator.h"
#include "Rudedoruz/NSFontExt.h"
#include "Rudedoruz/NSViewExt.h"
#include "Rudedoruz/ZPLabel.h"

#include "Platform/Ui/Appearance.h"

#include <QApplication>
#include <QBoxLayout>
#include <QEvent>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPalette>
#include <QPushButton>
#include <QStyledItemDelegate>
#include <QTableView>

namespace {

// Starting and least width of a table column, in pixels. The array below is indexed by the model's
// column numbers, so its order must follow them and it needs an entry for each column below
// columnTotal.
struct ColumnWidth {
    int width;
    int minimum;
};
constexpr ColumnWidth columnWidths[] = {{36, 36}, {280, 210}, {240, 160}};

rdz::ZPLabel* makeLabel(qreal fontSize) {
    auto* label = rdz::NSViewExt::initIsAutoResize<rdz::ZPLabel>(false);
    label->setFont(rdz::NSFontExt::appFont(fontSize));
    return label;
}

// Works on a copy of the label's palette and sets it back, so the muted placeholder colour applies
// to this label without touching the application's palette.
void useSecondaryColour(QWidget* label) {
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, palette.color(QPalette::PlaceholderText));
    label->setPalette(palette);
}

// The selection column's checkbox, centred in its cell; a click anywhere in the cell or
// Space toggles it.
class SelectionCheckDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        // The style first paints an empty cell, which gives the row its background and selection.
        // The model answers CheckStateRole, so initStyleOption turns on the built-in check
        // indicator; left on, it would show as a second box beside the centred one.
        QStyleOptionViewItem cell = option;
        initStyleOption(&cell, index);
        cell.features &= ~QStyleOptionViewItem::HasCheckIndicator;
        cell.text.clear();
        QStyle* style = cell.widget ? cell.widget->style() : QApplication::style();
        style->drawControl(QStyle::CE_ItemViewItem, &cell, painter, cell.widget);

        QStyleOptionButton box;
        box.palette = option.palette;
        // The indicator's outline comes from the window colour, which vanishes on the
        // table's dark rows; the text colour keeps it in sight.
        if (platform::Appearance::isDarkPalette(option.palette))
            box.palette.setColor(QPalette::Window, option.palette.color(QPalette::Text));
        // The state is built afresh, not copied from the cell. Only the enabled flag carries over,
        // so the boxes grey out with the table while formats are being registered; State_Active is
        // always set, so they look the same in an inactive window.
        box.state = (option.state & QStyle::State_Enabled) | QStyle::State_Active;
        box.state |=
            index.data(Qt::CheckStateRole).toInt() == Qt::Checked ? QStyle::State_On : QStyle::State_Off;
        const QSize size(style->pixelMetric(QStyle::PM_IndicatorWidth, &box, cell.widget),
                         style->pixelMetric(QStyle::PM_IndicatorHeight, &box, cell.widget));
        // The indicator keeps the size the style gives it and is moved to the middle of the cell,
        // however wide or tall that is.
        box.rect = QRect(QPoint(0, 0), size);
        box.rect.moveCenter(option.rect.center());
        style->drawPrimitive(QStyle::PE_IndicatorCheckBox, &box, painter, cell.widget);
    }

    // The view passes input here before it considers opening an editor, so toggling works although
    // the table has no edit triggers. Acting on the release and not on the press as well gives one
    // toggle per click; a press that ends outside the cell changes nothing.
    bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                     const QModelIndex& index) override {
        const bool click = event->type() == QEvent::MouseButtonRelease &&
                           static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton &&
                           option.rect.contains(static_cast<QMouseEvent*>(event)->position().toPoint());
        const bool key =
            event->type() == QEvent::KeyPress && (static_cast<QKeyEvent*>(event)->key() == Qt::Key_Space ||
                                                  static_cast<QKeyEvent*>(event)->key() == Qt::Key_Select);
        if (!click && !key)
            return false;
        // The new state is the opposite of what the model says now. A ticked row sends
        // Qt::Unchecked, which removes its id in the controller; the true that setData returns
        // marks the event as handled.
        const bool on = index.data(Qt::CheckStateRole).toInt() == Qt::Checked;
        return model->setData(index, on ? Qt::Unchecked : Qt::Checked, Qt::CheckStateRole);
    }
};

} // namespace

// The model

FileAssociationTableModel::FileAssociationTableModel(FileAssociationViewController* controller)
    : QAbstractTableModel(controller)
    , controller_(controller) {}

QString FileAssociationTableModel::formatText(const FileAssociationFormat& format) {
    return format.displayName + QStringLiteral("   ") +
           FileTypeRegister::extensionListText(format.extensions());
}

// Looks up every handler once and keeps the names, so painting and tooltips need no new lookup.
// Names are appended in the order of formats(), because data() finds them by row number. The ticks
// live in the controller and survive the reset.
void FileAssociationTableModel::reload() {
    beginResetModel();
    handlerNames_.clear();
    for (const FileAssociationFormat& format : controller_->formats())
        handlerNames_.append(controller_->fileTypeRegister().currentHandlerName(format));
    endResetModel();
}

// A table has no child rows, so any valid parent gets zero; columnCount follows the same rule.
int FileAssociationTableModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(controller_->formats().size());
}

int FileAssociationTableModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : columnTotal;
}

QVariant FileAssociationTableModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= controller_->formats().size())
        return {};
    const FileAssociationFormat& format = controller_->formats()[index.row()];
    switch (index.column()) {
    case selectionColumn:
        // Read from the controller at each call, so there is no second copy of the ticks to keep
        // in step.
        if (role == Qt::CheckStateRole)
            return controller_->selectedFormatIDs().contains(format.id) ? Qt::Checked : Qt::Unchecked;
        if (role == Qt::ToolTipRole)
            return format.displayName;
        return {};
    case formatColumn:
        if (role == Qt::DisplayRole)
            return formatText(format);
        if (role == Qt::ToolTipRole)
            return FileTypeRegister::extensionListText(format.extensions());
        return {};
    case handlerColumn:
        // value() returns an empty string for a row without a name, as before the first reload,
        // where plain indexing would go out of range.
        if (role == Qt::DisplayRole || role == Qt::ToolTipRole)
            return handlerNames_.value(index.row());
        // A default-constructed palette is the application's current one, so the muted colour is
        // picked up anew whenever the cell is drawn.
        if (role == Qt::ForegroundRole)
            return QPalette().brush(QPalette::PlaceholderText);
        return {};
    default:
        return {};
    }
}

bool FileAssociationTableModel::setData(const QModelIndex& index, const QVariant& value, int role) {
    if (!index.isValid() || index.column() != selectionColumn || role != Qt::CheckStateRole)
        return false;
    // The controller must change its set before dataChanged goes out, since the view answers that
    // signal by reading the check state back from it.
    controller_->checkboxToggled(index.row(), value.toInt() == Qt::Checked);
    emit dataChanged(index, index, {Qt::CheckStateRole});
    return true;
}

Qt::ItemFlags FileAssociationTableModel::flags(const QModelIndex& index) const {
    Qt::ItemFlags flags = QAbstractTableModel::flags(index);
    if (index.column() == selectionColumn)
        flags |= Qt::ItemIsUserCheckable;
    return flags;
}

QVariant FileAssociationTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return {};
    if (section == formatColumn)
        return texts::formatColumn.text();
    if (section == handlerColumn)
        return texts::currentDefault.text();
    // The selection column gets a blank title.
    return QString();
}

// The controller

FileAssociationViewController::FileAssociationViewController(QObject* parent)
    : BaseViewController(parent)
    , formats_(FileAssociationFormat::all()) {
    // The recommended formats start ticked: zip, rar, 7zip, zipx, gzip and tar, so there is
    // something to apply from the start.
    for (const FileAssociationFormat& format : FileAssociationFormat::recommended())
        selectedFormatIDs_.insert(format.id);
}

FileAssociationViewController::~FileAssociationViewController() = default;

void FileAssociationViewController::setupUI() {
    lbTitle = makeLabel(15);
    lbTitle->setText(texts::setDefaultOpenApplication);
    lbSubtitle = makeLabel(12);
    lbSubtitle->setText(texts::fill(texts::chooseArchiveFormatsToOpenWith, appDisplayName()));
    lbSubtitle->setWordWrap(true);
    useSecondaryColour(lbSubtitle);
    tableView = rdz::NSViewExt::initIsAutoResize<QTableView>(false);
    setupTable();
    btnApply = rdz::NSViewExt::initIsAutoResize<QPushButton>(false);
    btnApply->setText(texts::apply);
    btnApply->setMinimumWidth(88);
    // Return belongs to the sheet's Close button.
    btnApply->setAutoDefault(false);
    connect(btnApply, &QPushButton::clicked, this, &FileAssociationViewController::apply_clickWithSender);
    progressIndicator = rdz::NSViewExt::initIsAutoResize<ProgressIndicator>(false);
    // The register is given one callback, for the end of the whole run, so there is no fraction to
    // show.
    progressIndicator->setIndeterminate(true);
    progressIndicator->setFixedSize(80, 8);
    progressIndicator->hide();
    lbProgress = makeLabel(12);
    useSecondaryColour(lbProgress);
    lbProgress->hide();
    for (QWidget* child : {static_cast<QWidget*>(lbTitle), static_cast<QWidget*>(lbSubtitle),
                           static_cast<QWidget*>(tableView), static_cast<QWidget*>(btnApply),
                           static_cast<QWidget*>(progressIndicator), static_cast<QWidget*>(lbProgress)})
        child->setParent(view());
    // Comes last because setBusy uses the button, table, label and indicator without null checks.
    setBusy(false);
}

// The model goes in first, since the header has no sections to size until it knows the columns.
// The first reload runs before modelReset is connected, so the first fit of the format column
// comes with a resize of the viewport.
void FileAssociationViewController::setupTable() {
    model_ = new FileAssociationTableModel(this);
    tableView->setModel(model_);
    tableView->setItemDelegateForColumn(FileAssociationTableModel::selectionColumn,
                                        new SelectionCheckDelegate(tableView));
    model_->reload();
    tableView->setAlternatingRowColors(true);
    tableView->setSelectionMode(QAbstractItemView::SingleSelection);
    tableView->setSelectionBehavior(QAbstractItemView::SelectRows);
    tableView->setEditTriggers(QAbstractItemView::NoEditTriggers);
    tableView->setShowGrid(false);
    tableView->setWordWrap(false);
    tableView->setTextElideMode(Qt::ElideRight);
    tableView->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    tableView->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    QHeaderView* rows = tableView->verticalHeader();
    rows->hide();
    rows->setSectionResizeMode(QHeaderView::Fixed);
    rows->setDefaultSectionSize(rowHeight);
    QHeaderView* columns = tableView->horizontalHeader();
    columns->setSectionsMovable(false);
    columns->setHighlightSections(false);
    columns->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    // This minimum applies to all columns at once, so it must be the smallest of them, 36; the
    // larger ones are enforced by the sectionResized handler below.
    columns->setMinimumSectionSize(columnWidths[0].minimum);
    // The last column takes up what the window gives or takes.
    columns->setStretchLastSection(true);
    columns->setSectionResizeMode(FileAssociationTableModel::selectionColumn, QHeaderView::Fixed);
    for (int column = 0; column < FileAssociationTableModel::columnTotal; ++column)
        columns->resizeSection(column, columnWidths[column].width);
    // Dragging a column with a minimum of 210 down to 180 sets it back to 210. That emits
    // sectionResized again, but 210 is not below the minimum, so it ends there. The column check
    // keeps the array index in range.
    connect(columns, &QHeaderView::sectionResized, this, [columns](int column, int, int size) {
        if (column < FileAssociationTableModel::columnTotal && size < columnWidths[column].minimum)
            columns->resizeSection(column, columnWidths[column].minimum);
    });
    connect(model_, &QAbstractItemModel::modelReset, this, &FileAssociationViewController::fitFormatColumn);
    // The viewport is watched rather than the table because its width leaves out the frame and the
    // vertical scroll bar, and fitFormatColumn measures against it.
    tableView->viewport()->installEventFilter(this);
}

// A large desktop font widens the format column to its longest entry ("RAR Volumes" and its
// four extensions), as far as the current defaults keep their least width; it never narrows,
// so a width the user gave it stays.
void FileAssociationViewController::fitFormatColumn() {
    QHeaderView* columns = tableView->horizontalHeader();
    const QAbstractItemView* cells = tableView; // where the table's measure of a column is public
    const int format = FileAssociationTableModel::formatColumn;
    const int needs = std::max(columns->sectionSizeHint(format), cells->sizeHintForColumn(format));
    // With a viewport of 600, a selection column of 36 and 160 kept for the handler, the format
    // column may take 404. An entry needing 330 then gets 330; one needing 450 stops at 404.
    const int room = tableView->viewport()->width() -
                     columns->sectionSize(FileAssociationTableModel::selectionColumn) -
                     columnWidths[FileAssociationTableModel::handlerColumn].minimum;
    const int width = std::min(needs, room);
    // In a narrow viewport the room can be smaller than the present width, or even negative; the
    // comparison then fails and the column stays as it is.
    if (columns->sectionSize(format) < width)
        columns->resizeSection(format, width);
}

// The viewport already has its new width when the resize event arrives, so the fit uses current
// numbers. The event is not swallowed: the base class decides what to return.
bool FileAssociationViewController::eventFilter(QObject* watched, QEvent* event) {
    if (tableView && watched == tableView->viewport() && event->type() == QEvent::Resize)
        fitFormatColumn();
    return BaseViewController::eventFilter(watched, event);
}

// Needs the widgets from setupUI. Automatic spacing is zero, so each gap is the one written here;
// the table alone has a stretch factor and takes the spare height, while the stretch in the bottom
// row keeps Apply at the right edge.
void FileAssociationViewController::setupConstraints() {
    auto* layout = new QVBoxLayout(view());
    layout->setContentsMargins(18, 18, 18, 12);
    layout->setSpacing(0);
    layout->addWidget(lbTitle);
    layout->addSpacing(6);
    layout->addWidget(lbSubtitle);
    layout->addSpacing(12);
    layout->addWidget(tableView, 1);
    layout->addSpacing(12);
    auto* bottom = new QHBoxLayout;
    bottom->setSpacing(0);
    bottom->addWidget(progressIndicator, 0, Qt::AlignVCenter);
    bottom->addSpacing(7);
    bottom->addWidget(lbProgress, 0, Qt::AlignVCenter);
    bottom->addStretch(1);
    bottom->addSpacing(12);
    bottom->addWidget(btnApply);
    layout->addLayout(bottom);
}

void FileAssociationViewController::checkboxToggled(int row, bool on) {
    if (row < 0 || row >= formats_.size())
        return;
    if (on)
        selectedFormatIDs_.insert(formats_[row].id);
    else
        selectedFormatIDs_.remove(formats_[row].id);
    // This looks at the ticks and not at whether a registration is running; the table is disabled
    // during one, so the user cannot turn Apply back on by ticking a row.
    if (btnApply)
        btnApply->setEnabled(!selectedFormatIDs_.isEmpty());
}

// Walks the formats rather than the set of ids, so the register receives them in table order. With
// nothing ticked it returns before the busy state begins.
void FileAssociationViewController::apply() {
    QList<FileAssociationFormat> selected;
    for (const FileAssociationFormat& format : std::as_const(formats_))
        if (selectedFormatIDs_.contains(format.id))
            selected.append(format);
    if (selected.isEmpty())
        return;
    // Set before the call, so that the callback's setBusy(false) comes after it even if the
    // register finishes at once. The guarded pointer lets the callback drop the result when the
    // controller has been destroyed meanwhile.
    setBusy(true);
    QPointer<FileAssociationViewController> self(this);
    fileTypeRegister_.registerFormats(selected,
                                      [self](const QStringList& succeeded, const QStringList& failed) {
                                          if (!self)
                                              return;
                                          self->setBusy(false);
                                          // The handlers may have changed even if some formats
                                          // failed, so the names are read again whatever the
                                          // outcome, and before the alert appears over the table.
                                          self->model_->reload();
                                          self->showResult(succeeded, failed);
                                      });
}

void FileAssociationViewController::setBusy(bool busy) {
    if (!isViewLoaded())
        return;
    // Going idle does not by itself enable Apply: at least one format must be ticked too.
    btnApply->setEnabled(!busy && !selectedFormatIDs_.isEmpty());
    tableView->setEnabled(!busy);
    lbProgress->setVisible(busy);
    progressIndicator->setVisible(busy);
    if (busy) {
        progressIndicator->startAnimation();
        return;
    }
    lbProgress->setText(QString());
    progressIndicator->stopAnimation();
}

void FileAssociationViewController::showResult(const QStringList& succeeded, const QStringList& failed) {
    // Only a view hosted in a window has somewhere to show the alert.
    if (!isViewLoaded() || view()->window() == view())
        return;
    // The alert reports success only if something succeeded and nothing failed; five successes and
    // one failure get the "setup failed" title, with both lists passed on for the text.
    fileTypeRegister_.showResultAlert(succeeded, failed, view()->window());
}
