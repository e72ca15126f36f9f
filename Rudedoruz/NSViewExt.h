#pragma once

#include "Platform/Ui/ViewFactory.h"

#include <QColor>
#include <QWidget>

namespace rdz {

// What the system's views expect of every view: creation through the two-phase factory,
// the flag that says whether the view is placed by explicit geometry (true) or by a
// layout (false), a backing layer with a background colour, and the refusal shake.
struct NSViewExt {
    // A new view of class T (a subclass gives a subclass), its hooks already run.
    template <class T> static T* initIsAutoResize(bool isAutoResize) {
        T* view = platform::make<T>();
        setTranslatesAutoresizingMaskIntoConstraints(view, isAutoResize);
        return view;
    }

    // As initIsAutoResize, then added as the parent's last (topmost) child.
    template <class T> static T* initParent(QWidget* parent, bool isAutoResize) {
        T* view = initIsAutoResize<T>(isAutoResize);
        addSubview(parent, view);
        return view;
    }

    static void addSubview(QWidget* parent, QWidget* view);

    static bool translatesAutoresizingMaskIntoConstraints(const QWidget* view);
    static void setTranslatesAutoresizingMaskIntoConstraints(QWidget* view, bool translates);

    // A layer-backed view paints its own background in the layer's colour.
    static bool wantsLayer(const QWidget* view);
    static void setWantsLayer(QWidget* view, bool wants);
    static QColor layerBackgroundColor(const QWidget* view);
    static void setLayerBackgroundColor(QWidget* view, const QColor& colour);

    // Shakes the view sideways (nine offsets over half a second) and leaves it where it
    // was. A new shake replaces one still running; a view without a layer stays still.
    static void shake(QWidget* view);
};

} // namespace rdz
