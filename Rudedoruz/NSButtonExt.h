#pragma once

#include "Rudedoruz/NSImageExt.h"
#include "Rudedoruz/NSViewExt.h"

#include <QPushButton>

namespace rdz {

struct NSButtonExt {
    // A borderless button that shows only the named image of the application's
    // resources; without such an image it shows nothing, still borderless.
    template <class T = QPushButton> static T* initImageNamed(const QString& name) {
        T* button = NSViewExt::initIsAutoResize<T>(false);
        button->setFlat(true);
        button->setText(QString());
        const QPixmap image = NSImageExt::imageNamed(name);
        if (!image.isNull()) {
            button->setIcon(QIcon(image));
            button->setIconSize(image.deviceIndependentSize().toSize());
        }
        return button;
    }
};

} // namespace rdz
