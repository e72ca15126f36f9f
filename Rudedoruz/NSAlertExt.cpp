/*
 * Lets the buttons of a message box hide their focus mark without losing focus. setFocusRingType()
 * stores the type on each button as a dynamic property and installs a shared proxy style. While
 * painting, that style reads the property back through focusRingType() and, for `none`, leaves out
 * the focus frame and clears the focus state.
 */
#include "Rudedoruz/NSAlertExt.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QPointer>
#include <QProxyStyle>
#include <QStyleOption>

namespace rdz {

namespace {

constexpr const char* ringProperty = "focusRingType";

bool drawsNoRing(const QWidget* widget) {
    return widget && NSAlertExt::focusRingType(widget) == NSFocusRingType::none;
}

// Draws like the application's style, except that a button marked `none` is painted
// as if it had no focus.
class FocusRingStyle : public QProxyStyle {
public:
    using QProxyStyle::QProxyStyle;

    void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                       const QWidget* widget) const override {
        // The focus frame is dropped by its element, because its option is not a button option and
        // withoutFocus() would pass it on unchanged.
        if (element == PE_FrameFocusRect && drawsNoRing(widget))
            return;
        withoutFocus(option, widget,
                     [&](const QStyleOption* o) { QProxyStyle::drawPrimitive(element, o, painter, widget); });
    }

    void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget) const override {
        withoutFocus(option, widget,
                     [&](const QStyleOption* o) { QProxyStyle::drawControl(element, o, painter, widget); });
    }

private:
    template <typename Draw>
    static void withoutFocus(const QStyleOption* option, const QWidget* widget, Draw draw) {
        const auto* button = qstyleoption_cast<const QStyleOptionButton*>(option);
        if (!button || !drawsNoRing(widget))
            return draw(option);
        // The option belongs to the caller and is const, so the focus flag is cleared in a copy
        // that lives just for this draw.
        QStyleOptionButton copy(*button);
        copy.state &= ~QStyle::State_HasFocus;
        draw(&copy);
    }
};

QStyle* focusRingStyle() {
    // One proxy for the whole application, owned by it; rebuilt if the application
    // object is ever replaced.
    static QPointer<QStyle> style;
    if (!style) {
        // Naming the style makes the proxy create its own base; handing over the application's
        // style object would make the proxy its owner.
        style = new FocusRingStyle(QApplication::style()->name());
        style->setParent(qApp);
    }
    return style;
}

} // namespace

void NSAlertExt::setFocusRingType(QMessageBox* alert, NSFocusRingType type) {
    if (!alert)
        return;
    for (QAbstractButton* button : alert->buttons()) {
        button->setProperty(ringProperty, int(type));
        // A widget does not take ownership of its style, so all the buttons can share this one.
        button->setStyle(focusRingStyle());
        // A changed dynamic property does not repaint a button by itself.
        button->update();
    }
}

NSFocusRingType NSAlertExt::focusRingType(const QObject* button) {
    const QVariant value = button ? button->property(ringProperty) : QVariant();
    return value.isValid() ? NSFocusRingType(value.toInt()) : NSFocusRingType::defaultType;
}

} // namespace rdz
