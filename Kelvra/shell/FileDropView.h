#pragma once

#include "Rudedoruz/BaseView.h"

#include <QByteArray>
#include <QColor>
#include <QLabel>
#include <QPointer>
#include <QUrl>
#include <optional>

class QButtonGroup;
class QDragEnterEvent;
class QDropEvent;
class QMimeData;
class QPushButton;

// Who takes the file dropped on the drop window's views.
class FileDropDelegate {
public:
    virtual ~FileDropDelegate() = default;
    virtual std::optional<QUrl> fileURL() const = 0;
    virtual void setFileURL(std::optional<QUrl> url) = 0;
    virtual void fileDropped() = 0;
};

namespace filedrop {
// Every drag is welcome; what it carries is judged on the drop.
void acceptDrag(QDragEnterEvent* event);
// Hands the drop's first URL to the delegate when it is a local file, and tells it of the
// drop once the drop event is over (on `view`'s thread, unless `view` is gone by then); a
// drop without one is ignored, so an earlier file is never taken again by accident.
void performDrop(FileDropDelegate* delegate, QDropEvent* event, QObject* view);
} // namespace filedrop

// What a rounded box's layer paints: the drop area's and the settings group's.
struct BoxLayer {
    QColor backgroundColor = Qt::transparent;
    QColor borderColor = Qt::transparent;
    double borderWidth = 1.0;
    double cornerRadius = 0.0;
    void paint(QWidget* view) const;
};

// A plain view painted as a rounded box: the settings group.
class RoundedBoxView : public QWidget {
    Q_OBJECT
public:
    explicit RoundedBoxView(QWidget* parent = nullptr);

    BoxLayer layer;

protected:
    void paintEvent(QPaintEvent* event) override;
};

// The drop area: a click sends `action` to `target`, a drop goes to the delegate.
class FileDropView : public rdz::BaseView {
    Q_OBJECT
public:
    explicit FileDropView(const QRect& frame = {}, QWidget* parent = nullptr);

    QPointer<QObject> target;
    QByteArray action; // a slot of `target` taking no arguments
    FileDropDelegate* fileDropDelegate = nullptr;
    BoxLayer layer;

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
};

// An image that lets clicks through to the drop area beneath and takes drops alike.
class NSImageViewEx : public QLabel {
    Q_OBJECT
public:
    explicit NSImageViewEx(QWidget* parent = nullptr);

    FileDropDelegate* fileDropDelegate = nullptr;

    void setImage(const QPixmap& image);
    QSize sizeHint() const override;

protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    QSize imageSize_;
};

// Two or more exclusive segments; `activated` reports a user's choice only.
class SegmentedControl : public QWidget {
    Q_OBJECT
public:
    explicit SegmentedControl(const QStringList& labels, QWidget* parent = nullptr);

    int segmentCount() const;
    int selectedSegment() const;
    void setSelectedSegment(int index);
    QPushButton* segment(int index) const;

signals:
    void activated(int index);

protected:
    void changeEvent(QEvent* event) override;

private:
    void markChecked();
    void fitSegments();

    QButtonGroup* group_;
};
