#pragma once

#include <QLabel>
#include <QPointer>
#include <QSequentialAnimationGroup>

class QGraphicsOpacityEffect;

namespace rdz {

// A plain text label in the toolkit's 13-point font: no frame, no background, not
// editable, not selectable. A text change can fade: out over the first half of the
// interval, the text swapped, back in over the second half.
class ZPLabel : public QLabel {
    Q_OBJECT
public:
    explicit ZPLabel(QWidget* parent = nullptr);

    void setStringValue(const QString& text, bool animated, double interval);
    // The same for rich text (the label's attributed text).
    void setAttributedStringValue(const QString& richText, bool animated, double interval);

    // The label's opacity: 1 unless a fade is under way.
    qreal alphaValue() const;
    // The fade in progress, if any; for tests and for callers that wait on it.
    QSequentialAnimationGroup* runningFade() const { return fade_; }

private:
    void changeText(const QString& text, Qt::TextFormat format, bool animated, double interval);
    QGraphicsOpacityEffect* opacityEffect();

    QPointer<QSequentialAnimationGroup> fade_;
};

} // namespace rdz
