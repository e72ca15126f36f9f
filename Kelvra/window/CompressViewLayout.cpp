// Where the compress view's parts sit and which colours they take. The geometry is
// fixed in points from the view's edges; hiding an option leaves its place empty.

#include "Kelvra/window/CompressFileListModel.h"
#include "Kelvra/window/CompressOptions.h"
#include "Kelvra/window/CompressProgressBar.h"
#include "Kelvra/window/CompressView.h"
#include "Platform/Ui/Appearance.h"
#include "Rudedoruz/NSApplicationExt.h"
#include "Rudedoruz/NSColorExt.h"
#include "Rudedoruz/NSViewExt.h"
#include "Rudedoruz/ZPLabel.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QHeaderView>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QStyledItemDelegate>
#include <QTableView>

#include <QtMath>

#include <algorithm>

namespace {

constexpr int sideMargin = 24;
constexpr int listTop = 8;
constexpr int listHeight = 220;
constexpr int listHeaderHeight = 36;
constexpr int settingsTop = listTop + listHeight + 14;
// The settings' usual height; a large desktop font makes them taller, and the footer moves down.
constexpr int settingsHeight = 100;
constexpr int settingsToFooter = 10;
constexpr int footerHeight = 44;
// Between the footer's edges and the button, and between the bar and a button below it.
constexpr int footerInset = 6;
constexpr int statusTop = 4;
constexpr int compressButtonWidth = 220;
constexpr int compressButtonHeight = 32;
constexpr int minimumNameWidth = 80;
// The compress window's least width.
constexpr int narrowestWidth = 620;
// Room a line edit takes around its text: frame and text margins on each side.
constexpr int fieldTextInset = 12;

struct Colours {
    QColor background, listHeader, controlBackground, separator, label, secondaryLabel, orange;
};

Colours coloursFor(bool dark) {
    if (dark) {
        return {rdz::NSColorExt::initHex(QStringLiteral("1F1F24")),
                QColor::fromRgbF(0.16, 0.16, 0.16),
                QColor(0x1e, 0x1e, 0x1e),
                QColor(255, 255, 255, 26),
                QColor(255, 255, 255, 217),
                QColor(255, 255, 255, 140),
                QColor(0xff, 0x9f, 0x0a)};
    }
    return {Qt::white, QColor::fromRgbF(0.96, 0.96, 0.96), Qt::white, QColor(0, 0, 0, 26),
            QColor(0, 0, 0, 217), QColor(0, 0, 0, 128),
            // The system orange reads at barely 2:1 on white; this deeper orange keeps the
            // warning's colour at the contrast of body text.
            QColor(0xb4, 0x53, 0x09)};
}

// The list's cells: 8 points of padding at both ends and between icon and text, no focus
// frame around a single cell (the table is a list of rows; a framed first cell looked half
// selected), and only horizontal lines between rows.
class RowLineDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    QColor line;

    static constexpr int padding = 8;
    static constexpr int iconSide = 20;

    // The width paint() needs to show the whole text: the text rounded up, and a pixel more,
    // since a text a fraction wider than its rounded width is cut.
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        QStyleOptionViewItem cell = option;
        initStyleOption(&cell, index);
        const int text = qCeil(QFontMetricsF(cell.font).horizontalAdvance(cell.text)) + 1;
        const int icon = cell.icon.isNull() ? 0 : iconSide + padding;
        return {padding + icon + text + padding, QStyledItemDelegate::sizeHint(option, index).height()};
    }

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        QStyleOptionViewItem cell = option;
        initStyleOption(&cell, index);
        cell.state &= ~QStyle::State_HasFocus;
        const QWidget* widget = cell.widget;
        QStyle* style = widget ? widget->style() : QApplication::style();
        const QIcon icon = cell.icon;
        const QString text = cell.text;
        cell.text.clear();
        cell.icon = QIcon();
        cell.features &= ~QStyleOptionViewItem::HasDecoration;
        style->drawControl(QStyle::CE_ItemViewItem, &cell, painter, widget);

        painter->save();
        QRect room = cell.rect.adjusted(padding, 0, -padding, 0);
        if (!icon.isNull()) {
            const QRect iconRect(room.left(), room.center().y() - iconSide / 2 + 1, iconSide, iconSide);
            icon.paint(painter, iconRect, Qt::AlignCenter,
                       cell.state & QStyle::State_Enabled ? QIcon::Normal : QIcon::Disabled);
            room.setLeft(iconRect.right() + 1 + padding);
        }
        const bool selected = cell.state & QStyle::State_Selected;
        painter->setPen(
            cell.palette.color(QPalette::Normal, selected ? QPalette::HighlightedText : QPalette::Text));
        painter->setFont(cell.font);
        painter->drawText(room, int(cell.displayAlignment),
                          cell.fontMetrics.elidedText(text, cell.textElideMode, room.width()));
        painter->setPen(line);
        painter->drawLine(option.rect.bottomLeft(), option.rect.bottomRight());
        painter->restore();
    }
};

void setTextColour(QWidget* widget, const QColor& colour) {
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, colour);
    palette.setColor(QPalette::Text, colour);
    widget->setPalette(palette);
}

// Whether a wrapping label shows all of its text: its lines fit its height and no word is
// wider than it (a word is never broken).
bool textFits(const QLabel* label) {
    const QFontMetrics metrics = label->fontMetrics();
    for (const QString& word : label->text().split(QLatin1Char(' '), Qt::SkipEmptyParts))
        if (metrics.horizontalAdvance(word) > label->width())
            return false;
    return label->heightForWidth(label->width()) <= label->height();
}

// Places a widget at x with its vertical centre at centreY, at its natural size unless a
// width is given.
void placeCentred(QWidget* widget, int x, int centreY, int width = -1) {
    const QSize natural = widget->sizeHint();
    const int w = width >= 0 ? width : natural.width();
    widget->setGeometry(x, centreY - natural.height() / 2, w, natural.height());
}

// A disabled button takes the look's plain button colours and edge: a faded accent still
// read as a button to press, above all in a dark look.
QString compressButtonStyle(const QPalette& look) {
    const QColor accent = look.color(QPalette::Highlight);
    return QStringLiteral(
               "QPushButton { background-color: %1; color: white; border: none; border-radius: 6px; }"
               "QPushButton:pressed { background-color: %2; }"
               "QPushButton:disabled { background-color: %3; color: %4; border: 1px solid %5; }")
        .arg(accent.name(QColor::HexArgb), accent.darker(115).name(QColor::HexArgb),
             look.color(QPalette::Button).name(), look.color(QPalette::Disabled, QPalette::ButtonText).name(),
             platform::Appearance::edgeColor(look).name());
}

} // namespace

void CompressView::addConstraints() {
    placeSubviews();
}

void CompressView::resizeEvent(QResizeEvent* event) {
    rdz::BaseView::resizeEvent(event);
    placeSubviews();
}

void CompressView::placeSubviews() {
    const int width = std::max(0, this->width() - 2 * sideMargin);
    placeListArea(width);
    const int settings = placeSettings(width);
    const int footerTop = settingsTop + settings + settingsToFooter;
    placeFooter(width, footerTop);
    // The least height is the one the narrowest window needs, where the notice takes the
    // most lines and the footer may stack: it holds from before the window gives the view its size.
    const int narrowestRoom = narrowestWidth - 2 * sideMargin;
    const int narrowest = settingsHeightFor(narrowestRoom);
    const int footer = std::max(footerHeightFor(width), footerHeightFor(narrowestRoom));
    setMinimumHeight(settingsTop + std::max(settings, narrowest) + settingsToFooter + footer + 8);
}

int CompressView::settingsHeightFor(int width) const {
    const int warningTop = formatPopup_->sizeHint().height() + 12 + passwordField_->sizeHint().height() + 5;
    return std::max(settingsHeight, warningTop + warningHeightFor(width));
}

// As many lines as the notice takes at this width, and room for two at least.
int CompressView::warningHeightFor(int width) const {
    const int twoLines = 2 * encryptedSevenZipWarning_->fontMetrics().lineSpacing();
    return std::max(encryptedSevenZipWarning_->heightForWidth(width), twoLines);
}

void CompressView::placeListArea(int width) {
    listContainer_->setGeometry(sideMargin, listTop, width, listHeight);
    listHeader_->setGeometry(0, 0, width, listHeaderHeight);
    placeCentred(listTitle_, 16, listHeaderHeight / 2);
    const int addX = width - 12 - 28;
    btnAddFolder_->setGeometry(addX, (listHeaderHeight - 28) / 2, 28, 28);
    btnClearItems_->setGeometry(addX - 8 - 28, (listHeaderHeight - 28) / 2, 28, 28);
    const QRect table(0, listHeaderHeight, width, listHeight - listHeaderHeight);
    tableView_->setGeometry(table);
    // The hint is centred text across the list, so it needs no re-placing when it changes.
    placeCentred(emptyLabel_, 12, table.center().y(), std::max(0, width - 24));
}

int CompressView::placeSettings(int width) {
    const QSize popup = formatPopup_->sizeHint();
    const int popupCentre = popup.height() / 2;
    placeCentred(lbFormat_, 0, popupCentre);
    formatPopup_->setGeometry(lbFormat_->geometry().right() + 1 + 8, 0, 100, popup.height());
    placeCentred(lbLevel_, formatPopup_->geometry().right() + 1 + 16, popupCentre);
    placeCentred(levelPopup_, lbLevel_->geometry().right() + 1 + 8, popupCentre, 116);
    const int fieldTop = popup.height() + 12;
    const int fieldHeight = passwordField_->sizeHint().height();
    // Wider than usual only where a large desktop font needs it for the whole placeholder.
    const int placeholder =
        passwordField_->fontMetrics().horizontalAdvance(passwordField_->placeholderText());
    const int fieldWidth = std::max(180, placeholder + 2 * fieldTextInset);
    passwordField_->setGeometry(0, fieldTop, fieldWidth, fieldHeight);
    const int fieldCentre = fieldTop + fieldHeight / 2;
    placeCentred(aesCheck_, fieldWidth + 16, fieldCentre);
    placeCentred(headerCheck_, aesCheck_->geometry().right() + 1 + 12, fieldCentre);
    const int warningTop = fieldTop + fieldHeight + 5;
    // Room for the notice whether it shows or not, so the footer stays put when the format
    // changes.
    const int warningHeight = warningHeightFor(width);
    encryptedSevenZipWarning_->setGeometry(0, warningTop, width, warningHeight);
    const int height = settingsHeightFor(width);
    settingsContainer_->setGeometry(sideMargin, settingsTop, width, height);
    return height;
}

// The compress button sits at the footer's trailing edge, the status text (room for two
// lines, or one over the bar while a run shows it) and the bar in the room before it; the
// footer is as tall as they need. Where a large desktop font leaves too
// little room there, the text and the bar take the footer's whole width and the button a
// row of its own below them, so neither hides the other.
void CompressView::placeFooter(int width, int footerTop) {
    const int height = footerHeightFor(width);
    const bool stacked = footerStacks(width);
    footerView_->setGeometry(sideMargin, footerTop, width, height);
    const QSize button = compressButtonSize(btnCompress_->text());
    const int buttonX = width - 6 - button.width();
    const int buttonY = stacked ? height - footerInset - button.height() : (height - button.height()) / 2;
    btnCompress_->setGeometry(buttonX, buttonY, button.width(), button.height());
    const int textRoom = std::max(0, stacked ? width - 2 * 12 : buttonX - 12 - 12);
    const int barBottom = stacked ? buttonY - footerInset : height - 5;
    const int bar = barHeight();
    progressIndicator_->setGeometry(12, barBottom - bar, textRoom, bar);
    // A run's short status takes one line over the bar; the summary and a success's line,
    // with no bar shown, take the bar's room as well.
    const int statusBottom = progressIndicator_->isHidden() ? barBottom : barBottom - bar - 2;
    statusLabel_->setGeometry(12, statusTop, textRoom, std::max(0, statusBottom - statusTop));
    fitStatusText();
}

QSize CompressView::compressButtonSize(const QString& title) const {
    const QFontMetrics metrics(btnCompress_->font());
    return {std::max(compressButtonWidth, metrics.horizontalAdvance(title) + 24),
            std::max(compressButtonHeight, metrics.height() + 10)};
}

// Stacked where the room beside the widest button (that of the longest format name) holds
// fewer than about forty characters of status text: the layout does not change with the format.
bool CompressView::footerStacks(int width) const {
    int widest = 0;
    for (const ArchiveFormat format : archiveFormatAllCases())
        widest = std::max(widest, compressButtonSize(compressButtonTitle(format)).width());
    const int room = width - 6 - widest - 2 * 12;
    return room < 40 * statusLabel_->fontMetrics().averageCharWidth();
}

// The bar is as tall as the style draws it: squeezed thinner, a style's frame leaves no
// room for the fill, and a running creation shows a line that never moves.
int CompressView::barHeight() const {
    return progressIndicator_->sizeHint().height();
}

int CompressView::footerHeightFor(int width) const {
    // Lines measured as the label lays them out: a line is a fraction taller than its
    // rounded spacing, and two rounded ones can fall short.
    const auto linesHeight = [this](const QString& lines) {
        return statusLabel_->fontMetrics().boundingRect(QRect(0, 0, 1 << 20, 1 << 20), 0, lines).height();
    };
    const int twoLines = linesHeight(QStringLiteral("X\nX"));
    const int lineAndBar = linesHeight(QStringLiteral("X")) + 2 + barHeight();
    const int textAndBar = statusTop + std::max(twoLines, lineAndBar);
    const int button = compressButtonSize(btnCompress_->text()).height();
    if (footerStacks(width))
        return textAndBar + footerInset + button + footerInset;
    return std::max({footerHeight, button + 2 * footerInset, textAndBar + 5});
}

// A status that needs more than its two lines (a very long archive name) is shortened in
// the middle; the whole text stays in the tool tip.
void CompressView::fitStatusText() {
    statusLabel_->setText(statusText_);
    const int width = statusLabel_->width();
    const QFontMetrics metrics = statusLabel_->fontMetrics();
    for (int room = 2 * width; width > 0 && !textFits(statusLabel_) && room > 0;
         room -= metrics.averageCharWidth())
        statusLabel_->setText(metrics.elidedText(statusText_, Qt::ElideMiddle, room));
    statusLabel_->setToolTip(statusLabel_->text() == statusText_ ? QString() : statusText_);
}

// Type and size grow to their titles and the texts of the rows shown, so a large desktop
// font cuts none of them ("455 bytes" at 15 points needs more than the usual 100); they
// never shrink, so a width the user gave them stays. The name column takes what is left.
// Only the rows shown are measured (the header's precision), each time rows come, change
// or scroll into view: a list of many thousand sources costs no more than a screenful.
void CompressView::fitColumns() {
    if (!tableView_->isVisible())
        return; // a hidden table measures every row; it is fitted when it shows
    QHeaderView* header = tableView_->horizontalHeader();
    const QAbstractItemView* cells = tableView_; // where the table's measure of a column is public
    for (const int column : {CompressFileListModel::typeColumn, CompressFileListModel::sizeColumn}) {
        const int needs = std::max(header->sectionSizeHint(column), cells->sizeHintForColumn(column));
        if (header->sectionSize(column) < needs)
            header->resizeSection(column, needs); // the name column follows
    }
}

// The name column takes whatever width the table gains or loses; type and size keep theirs.
void CompressView::fitNameColumn() {
    QHeaderView* header = tableView_->horizontalHeader();
    const int others = header->sectionSize(CompressFileListModel::typeColumn) +
                       header->sectionSize(CompressFileListModel::sizeColumn);
    const int room = tableView_->viewport()->width() - others;
    header->resizeSection(CompressFileListModel::nameColumn, std::max(room, minimumNameWidth));
}

void CompressView::updateLayer() {
    dark_ = rdz::NSApplicationExt::isDark();
    const Colours colours = coloursFor(dark_);
    rdz::NSViewExt::setLayerBackgroundColor(this, colours.background);
    rdz::NSViewExt::setLayerBackgroundColor(listHeader_, colours.listHeader);
    QPalette table = tableView_->palette();
    table.setColor(QPalette::Base, colours.controlBackground);
    table.setColor(QPalette::Text, colours.label);
    table.setColor(QPalette::WindowText, colours.separator);
    tableView_->setPalette(table);
    auto* rows = dynamic_cast<RowLineDelegate*>(tableView_->itemDelegate());
    if (!rows) {
        rows = new RowLineDelegate(tableView_);
        tableView_->setItemDelegate(rows);
    }
    rows->line = colours.separator;
    setTextColour(listTitle_, colours.label);
    setTextColour(emptyLabel_, colours.secondaryLabel);
    setTextColour(statusLabel_, colours.secondaryLabel);
    setTextColour(encryptedSevenZipWarning_, colours.orange);
    btnCompress_->setStyleSheet(compressButtonStyle(QApplication::palette()));
    update();
}

void CompressView::paintEvent(QPaintEvent*) {
    const Colours colours = coloursFor(dark_);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(colours.separator, 1));
    painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(QRectF(footerView_->geometry()).adjusted(0.5, 0.5, -0.5, -0.5), 6, 6);
}
