#include "Platform/Ui/Appearance.h"

#include <QApplication>
#include <QEvent>
#include <QIcon>
#include <QPainter>
#include <QPalette>
#include <QProxyStyle>
#include <QStyleFactory>
#include <QStyleOption>

namespace platform {
namespace {

class EdgeStyle : public QProxyStyle {
public:
    using QProxyStyle::QProxyStyle;

    void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                       const QWidget* widget) const override {
        QProxyStyle::drawPrimitive(element, option, painter, widget);
        // Styles that give a menu no frame of its own (Fusion) draw its border with its
        // panel, a shade darker than the window, which a dark page swallows.
        if (element == PE_FrameMenu || element == PE_PanelMenu)
            strokeEdge(option, painter, 0);
        else if (element == PE_FrameLineEdit && !(option->state & State_HasFocus))
            strokeEdge(option, painter, 2);
        else if (element == PE_IndicatorCheckBox)
            strokeEdge(option, painter, 0);
    }

private:
    static void strokeEdge(const QStyleOption* option, QPainter* painter, qreal radius) {
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing, radius > 0);
        painter->setPen(QPen(Appearance::edgeColor(option->palette), 1));
        painter->setBrush(Qt::NoBrush);
        painter->drawRoundedRect(QRectF(option->rect).adjusted(0.5, 0.5, -0.5, -0.5), radius, radius);
        painter->restore();
    }
};

} // namespace

Appearance& Appearance::shared() {
    static Appearance* instance = new Appearance;
    return *instance;
}

Appearance::Appearance() {
    dark_ = isDarkPalette(QApplication::palette());
    if (qApp) {
        setParent(qApp);
        qApp->installEventFilter(this);
    }
}

bool Appearance::isDarkPalette(const QPalette& palette) {
    return palette.color(QPalette::Active, QPalette::Window).lightnessF() < 0.5;
}

QColor Appearance::edgeColor(const QPalette& palette) {
    const QColor window = palette.color(QPalette::Window), text = palette.color(QPalette::WindowText);
    const auto mix = [](qreal from, qreal to) { return from + (to - from) / 3; };
    return QColor::fromRgbF(mix(window.redF(), text.redF()), mix(window.greenF(), text.greenF()),
                            mix(window.blueF(), text.blueF()));
}

void Appearance::useEdgeStyle(QStyle* base) {
    if (!base)
        base = QStyleFactory::create(QApplication::style()->name());
    QApplication::setStyle(new EdgeStyle(base));
}

void Appearance::useDesktopIcons() {
    // Without a desktop theme at all the fallback is never consulted.
    if (QIcon::themeName().isEmpty())
        QIcon::setThemeName(QStringLiteral("hicolor"));
    const QString usual = QStringLiteral("Adwaita");
    if (QIcon::themeName() != usual)
        QIcon::setFallbackThemeName(usual);
}

void Appearance::setOverride(std::optional<bool> dark) {
    override_ = dark;
    refresh();
}

bool Appearance::eventFilter(QObject* watched, QEvent* event) {
    // The application object hears of every palette change, whether the program set the
    // palette or the desktop's theme changed it.
    if (watched == qApp && event->type() == QEvent::ApplicationPaletteChange)
        refresh();
    return false;
}

void Appearance::refresh() {
    const bool dark = override_.value_or(isDarkPalette(QApplication::palette()));
    if (dark == dark_)
        return;
    dark_ = dark;
    emit darkChanged(dark);
}

} // namespace platform
