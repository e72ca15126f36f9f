/*
 * Paints a rounded outline from the public fields, read afresh at each paint, and lets mouse
 * events through to what lies beneath.
 */
#include "Kelvra/window/ZPLineDashView.h"

#include "Rudedoruz/NSBezierPath.h"
#include "Rudedoruz/NSColorExt.h"

#include <QPainter>
#include <QPen>

ZPLineDashView::ZPLineDashView(QWidget* parent)
    : QWidget(parent)
    , borderColor(rdz::NSColorExt::initHex("C9C9C9")) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAcceptDrops(false);
    setFocusPolicy(Qt::NoFocus);
}

void ZPLineDashView::paintEvent(QPaintEvent*) {
    // Also guards the division by the width below; Qt would draw a pen of width 0 as a one-pixel
    // line.
    if (borderWidth <= 0)
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPen pen(borderColor, borderWidth, Qt::CustomDashLine, Qt::FlatCap);
    // Qt measures dashes in pen widths; the pattern is in points.
    QList<qreal> dashes;
    // At a width of 2, lengths 5 and 3 become 2.5 and 1.5.
    for (double length : dashPattern)
        dashes.append(length / borderWidth);
    if (dashes.size() % 2 == 1)
        dashes.append(dashes.last()); // Qt needs pairs of drawn and left-out lengths
    if (!dashes.isEmpty())
        pen.setDashPattern(dashes);
    else
        pen.setStyle(Qt::SolidLine);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    // A stroke is centred on its path, so half its width would fall outside the widget and be
    // clipped without this inset.
    const double inset = borderWidth / 2;
    const QRectF frame = QRectF(rect()).adjusted(inset, inset, -inset, -inset);
    const auto path = rdz::NSBezierPath::initRoundedRect(frame, rdz::NSRectCorner::allCorners,
                                                         {cornerRadius, cornerRadius});
    painter.drawPath(path.cgPath());
}
