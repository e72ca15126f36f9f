/*
 * Places a folder icon and a text by hand rather than through a layout object. addSubViews builds
 * both children, and layoutSubviews works out their frames again whenever the text, the size or
 * the constraints are set. setTitle and layoutSubviews use the children directly, so addSubViews
 * has to run before either of them.
 */
#include "Kelvra/window/ZPParentDirectoryRowView.h"

#include "Rudedoruz/NSFontExt.h"
#include "Rudedoruz/NSViewExt.h"
#include "Rudedoruz/ZPLabel.h"

#include <QApplication>
#include <QLabel>
#include <QStyle>

ZPParentDirectoryRowView::ZPParentDirectoryRowView(QWidget* parent)
    : rdz::BaseView(QRect(), parent) {}

void ZPParentDirectoryRowView::setTitle(const QString& title) {
    title_ = title;
    lbTitle->setText(title);
    // The label's size hint follows its text, so its old frame would cut or misplace the new one.
    layoutSubviews();
}

void ZPParentDirectoryRowView::addSubViews() {
    rdz::BaseView::addSubViews();
    icon = rdz::NSViewExt::initIsAutoResize<QLabel>(false);
    lbTitle = rdz::NSViewExt::initIsAutoResize<rdz::ZPLabel>(false);
    const QIcon folder = QIcon::fromTheme("folder", QApplication::style()->standardIcon(QStyle::SP_DirIcon));
    icon->setPixmap(folder.pixmap(iconSide, iconSide));
    icon->setScaledContents(true);
    lbTitle->setText(QString());
    lbTitle->setFont(rdz::NSFontExt::appLightFont(15));
    icon->setParent(this);
    lbTitle->setParent(this);
}

void ZPParentDirectoryRowView::addConstraints() {
    layoutSubviews();
}

void ZPParentDirectoryRowView::resizeEvent(QResizeEvent* event) {
    rdz::BaseView::resizeEvent(event);
    layoutSubviews();
}

// Icon 20 points in, 24 by 24; text 6 points after it at its own size; both centred on the row's height.
void ZPParentDirectoryRowView::layoutSubviews() {
    // In a row 40 high the centre is 20: the icon spans y 8 to 32 and x 20 to 44, and the text
    // starts at x 50.
    const qreal centreY = height() / 2.0;
    const QRectF iconFrame(20, centreY - iconSide / 2.0, iconSide, iconSide);
    icon->setGeometry(iconFrame.toRect());
    const QSizeF label = lbTitle->sizeHint();
    lbTitle->setGeometry(
        QRectF(QPointF(iconFrame.right() + 6, centreY - label.height() / 2), label).toRect());
}
