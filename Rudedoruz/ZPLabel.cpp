/*
 * Changes a label's text at once or through a fade. Both setters end in one routine that drops a
 * running fade, then either swaps the text directly or starts a fade-out and a fade-in on a shared
 * opacity effect. That effect is created on first need and stays on the label afterwards.
 */
#include "Rudedoruz/ZPLabel.h"

#include "Rudedoruz/NSFontExt.h"

#include <QGraphicsOpacityEffect>
#include <QPropertyAnimation>
#include <QSequentialAnimationGroup>

namespace rdz {
namespace {

// The standard ease-out and ease-in timing curves.
QEasingCurve timingCurve(QPointF first, QPointF second) {
    QEasingCurve curve(QEasingCurve::BezierSpline);
    curve.addCubicBezierSegment(first, second, QPointF(1, 1));
    return curve;
}

// No start value is set, so each animation begins at the opacity it finds; the fade-in thus picks
// up where the fade-out ended.
QPropertyAnimation* fadeTo(QGraphicsOpacityEffect* effect, qreal opacity, int milliseconds,
                           const QEasingCurve& curve, const char* name) {
    auto* animation = new QPropertyAnimation(effect, "opacity");
    animation->setObjectName(name);
    animation->setDuration(milliseconds);
    animation->setEndValue(opacity);
    animation->setEasingCurve(curve);
    return animation;
}

} // namespace

ZPLabel::ZPLabel(QWidget* parent)
    : QLabel(parent) {
    setFrameShape(QFrame::NoFrame);
    setAutoFillBackground(false);
    setTextInteractionFlags(Qt::NoTextInteraction);
    setTextFormat(Qt::PlainText);
    // A label's own font is the toolkit's 13-point text, whatever the desktop's font, so
    // rows of labels with and without a font of their own read alike.
    setFont(NSFontExt::appFont(13));
}

void ZPLabel::setStringValue(const QString& text, bool animated, double interval) {
    changeText(text, Qt::PlainText, animated, interval);
}

void ZPLabel::setAttributedStringValue(const QString& richText, bool animated, double interval) {
    changeText(richText, Qt::RichText, animated, interval);
}

qreal ZPLabel::alphaValue() const {
    auto* effect = qobject_cast<QGraphicsOpacityEffect*>(graphicsEffect());
    return effect ? effect->opacity() : 1.0;
}

// The label owns the effect; installing it replaces an effect of another kind.
QGraphicsOpacityEffect* ZPLabel::opacityEffect() {
    auto* effect = qobject_cast<QGraphicsOpacityEffect*>(graphicsEffect());
    if (!effect) {
        effect = new QGraphicsOpacityEffect(this);
        setGraphicsEffect(effect);
    }
    return effect;
}

// The format is compared too, so the same string going from plain to rich is a change.
void ZPLabel::changeText(const QString& value, Qt::TextFormat format, bool animated, double interval) {
    if (value == text() && format == textFormat())
        return;
    if (fade_) {
        // The newest text wins; a stopped fade must not leave the label half transparent.
        fade_->stop();
        // The stopped group is deleted later, not at once, so the pointer must be cleared by hand
        // or runningFade() would still return it.
        fade_ = nullptr;
        opacityEffect()->setOpacity(1.0);
    }
    if (!animated) {
        setTextFormat(format);
        setText(value);
        return;
    }
    // The interval is in seconds: 0.5 gives 250 ms for each half, and a negative one gives 0.
    const int half = std::max(0, int(std::lround(interval * 1000.0 / 2.0)));
    QGraphicsOpacityEffect* effect = opacityEffect();
    auto* fadeOut = fadeTo(effect, 0.0, half, timingCurve({0, 0}, {0.58, 1}), "fadeOut");
    auto* fadeIn = fadeTo(effect, 1.0, half, timingCurve({0.42, 0}, {1, 1}), "fadeIn");
    // Runs between the two halves, while the label is invisible. The text is captured by value
    // because the caller's string may be gone by then.
    connect(fadeOut, &QAbstractAnimation::finished, this, [this, value, format] {
        setTextFormat(format);
        setText(value);
    });
    fade_ = new QSequentialAnimationGroup(this);
    fade_->addAnimation(fadeOut);
    fade_->addAnimation(fadeIn);
    fade_->start(QAbstractAnimation::DeleteWhenStopped);
}

} // namespace rdz
