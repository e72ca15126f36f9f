#include "Kelvra/shell/FileDropView.h"

#include "Rudedoruz/NSBezierPath.h"

#include <QButtonGroup>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QHBoxLayout>
#include <QMetaObject>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>

void BoxLayer::paint(QWidget* view) const {
    QPainter painter(view);
    painter.setRenderHint(QPainter::Antialiasing);
    const double inset = borderWidth / 2;
    const QRectF frame = QRectF(view->rect()).adjusted(inset, inset, -inset, -inset);
    const QPainterPath path =
        rdz::NSBezierPath::initRoundedRect(frame, rdz::NSRectCorner::allCorners, {cornerRadius, cornerRadius})
            .cgPath();
    painter.fillPath(path, backgroundColor);
    if (borderWidth > 0 && borderColor.alpha() > 0)
        painter.strokePath(path, QPen(borderColor, borderWidth));
}

namespace filedrop {

void acceptDrag(QDragEnterEvent* event) {
    event->acceptProposedAction();
}

void performDrop(FileDropDelegate* delegate, QDropEvent* event, QObject* view) {
    event->acceptProposedAction();
    if (!delegate || !event->mimeData())
        return;
    const QList<QUrl> urls = event->mimeData()->urls();
    if (urls.isEmpty() || !urls.first().isLocalFile())
        return;
    delegate->setFileURL(urls.first());
    // Taken once the drop is over: taking the file closes the window, and a window closed
    // inside its own drop loses its native window while the drag protocol still has to
    // answer the source through it. The view goes with its window's controller, the
    // delegate, so while the view lives the delegate does.
    QMetaObject::invokeMethod(view, [delegate] { delegate->fileDropped(); }, Qt::QueuedConnection);
}

} // namespace filedrop

RoundedBoxView::RoundedBoxView(QWidget* parent)
    : QWidget(parent) {}

void RoundedBoxView::paintEvent(QPaintEvent*) {
    layer.paint(this);
}

FileDropView::FileDropView(const QRect& frame, QWidget* parent)
    : rdz::BaseView(frame, parent) {
    setAcceptDrops(true);
    setMouseTracking(true);
}

void FileDropView::mousePressEvent(QMouseEvent* event) {
    rdz::BaseView::mousePressEvent(event);
    if (event->button() != Qt::LeftButton || !target || action.isEmpty())
        return;
    QMetaObject::invokeMethod(target.data(), action.constData());
}

void FileDropView::dragEnterEvent(QDragEnterEvent* event) {
    filedrop::acceptDrag(event);
}

void FileDropView::dropEvent(QDropEvent* event) {
    filedrop::performDrop(fileDropDelegate, event, this);
}

void FileDropView::paintEvent(QPaintEvent*) {
    layer.paint(this);
}

NSImageViewEx::NSImageViewEx(QWidget* parent)
    : QLabel(parent) {
    // Clicks belong to the drop area beneath.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAcceptDrops(true);
    setAlignment(Qt::AlignCenter);
    setScaledContents(true);
}

void NSImageViewEx::setImage(const QPixmap& image) {
    imageSize_ = image.isNull() ? QSize() : image.deviceIndependentSize().toSize();
    setPixmap(image);
    updateGeometry();
}

QSize NSImageViewEx::sizeHint() const {
    return imageSize_.isValid() ? imageSize_ : QLabel::sizeHint();
}

void NSImageViewEx::dragEnterEvent(QDragEnterEvent* event) {
    filedrop::acceptDrag(event);
}

void NSImageViewEx::dropEvent(QDropEvent* event) {
    filedrop::performDrop(fileDropDelegate, event, this);
}

SegmentedControl::SegmentedControl(const QStringList& labels, QWidget* parent)
    : QWidget(parent)
    , group_(new QButtonGroup(this)) {
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    for (qsizetype i = 0; i < labels.size(); ++i) {
        auto* button = new QPushButton(labels[i], this);
        button->setCheckable(true);
        button->setFocusPolicy(Qt::TabFocus);
        group_->addButton(button, int(i));
        layout->addWidget(button);
    }
    group_->setExclusive(true);
    connect(group_, &QButtonGroup::idClicked, this, &SegmentedControl::activated);
    connect(group_, &QButtonGroup::idToggled, this, &SegmentedControl::markChecked);
    fitSegments();
}

void SegmentedControl::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange)
        markChecked();
    else if (event->type() == QEvent::FontChange)
        fitSegments();
}

// A style sizes a button round its text with little to spare; a segment keeps clear room
// either side of its title at any desktop font size.
void SegmentedControl::fitSegments() {
    for (QAbstractButton* button : group_->buttons()) {
        const QFontMetrics metrics(button->font());
        button->setMinimumWidth(metrics.horizontalAdvance(button->text()) + 2 * metrics.averageCharWidth() * 3);
    }
}

// A style's pressed shade of a button is a step off its colour, which a dark look makes
// hard to tell from the other segment: the checked one wears the selection's colours.
void SegmentedControl::markChecked() {
    QPalette checked = palette();
    checked.setColor(QPalette::Button, checked.color(QPalette::Highlight));
    checked.setColor(QPalette::ButtonText, checked.color(QPalette::HighlightedText));
    for (QAbstractButton* button : group_->buttons())
        button->setPalette(button->isChecked() ? checked : QPalette());
}

int SegmentedControl::segmentCount() const {
    return int(group_->buttons().size());
}

int SegmentedControl::selectedSegment() const {
    return group_->checkedId();
}

void SegmentedControl::setSelectedSegment(int index) {
    if (QAbstractButton* button = group_->button(index))
        button->setChecked(true);
}

QPushButton* SegmentedControl::segment(int index) const {
    return qobject_cast<QPushButton*>(group_->button(index));
}
