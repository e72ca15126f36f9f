#pragma once

#include <QColor>
#include <QImage>
#include <QPixmap>
#include <QSize>
#include <QString>
#include <QUrl>
#include <optional>

namespace rdz {

struct NSImageExt {
    // The named image of the application's resources ("eye" finds eye.png or eye.svg,
    // also under images/), or a null pixmap.
    static QPixmap imageNamed(const QString& name);

    // The colour wherever the image is opaque, with the image's alpha as coverage. An
    // image under one pixel in either direction gives a null image.
    static QImage colorized(const QImage& image, const QColor& colour);

    // Writes the image as a PNG file. Failures are printed to standard output, never
    // returned: that is how the callers have always learnt of them.
    static void writePNG(const QImage& image, const QUrl& url);

    // The image redrawn at `size`; none for a null image or an empty size.
    static std::optional<QImage> copy(const QImage& image, const QSize& size);
};

} // namespace rdz
