#pragma once

#include <QColor>
#include <QList>
#include <QString>
#include <QWidget>

// A dashed, rounded frame marking where files may be dropped. It only draws: clicks,
// drops and focus all belong to the views beneath it.
class ZPLineDashView : public QWidget {
    Q_OBJECT
public:
    explicit ZPLineDashView(QWidget* parent = nullptr);

    // Plain stored values: whoever changes one asks for a repaint with update().
    QColor borderColor;
    double borderWidth = 1.0;
    QList<double> dashPattern{5.0, 3.0}; // in points: drawn, left out
    double cornerRadius = 8.0;
    QString title; // kept with the view, never drawn

protected:
    void paintEvent(QPaintEvent* event) override;
};
