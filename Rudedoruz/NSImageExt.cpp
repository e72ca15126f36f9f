/*
 * Loads, tints, saves and redraws images. imageNamed searches the bundle's resource paths before
 * Qt's built-in resources. colorized and copy paint into a fresh premultiplied image and leave
 * their input alone, while writePNG sends its failures through print.
 */
#include "Rudedoruz/NSImageExt.h"

#include "Platform/Core/Bundle.h"

#include <QFile>
#include <QImageWriter>
#include <QPainter>
#include <cstdio>

namespace rdz {
namespace {

QString describe(const QImage& image) {
    return QStringLiteral("<QImage %1x%2>").arg(image.width()).arg(image.height());
}

void print(const QString& line) {
    std::fputs(qPrintable(line + u'\n'), stdout);
    std::fflush(stdout);
}

QString failurePrefix(const QImage& image, int line) {
    return describe(image) + QStringLiteral(" Error Function 'writePNG(toURL:)' Line: ") +
           QString::number(line);
}

} // namespace

QPixmap NSImageExt::imageNamed(const QString& name) {
    if (name.isEmpty())
        return {};
    // For "eye" this tries eye.png, eye.svg and eye, then the same three under images/. A file
    // that is found but does not decode gives a null pixmap, and the search goes on.
    for (const QString& folder : {QString(), QStringLiteral("images/")}) {
        for (const QString& suffix : {QStringLiteral(".png"), QStringLiteral(".svg"), QString()}) {
            const QString path = platform::bundle::resourcePath(folder + name + suffix);
            if (!path.isEmpty()) {
                QPixmap image(path);
                if (!image.isNull())
                    return image;
            }
        }
    }
    return QPixmap(QStringLiteral(":/") + name);
}

QImage NSImageExt::colorized(const QImage& image, const QColor& colour) {
    if (image.width() < 1 || image.height() < 1)
        return {};
    QImage tinted(image.size(), QImage::Format_ARGB32_Premultiplied);
    // With the source's ratio the draw at (0, 0) covers the whole canvas; otherwise a 2x image
    // would be drawn at half size.
    tinted.setDevicePixelRatio(image.devicePixelRatio());
    tinted.fill(colour);
    QPainter painter(&tinted);
    // DestinationIn keeps the fill and multiplies it by the source's alpha: alpha 128 leaves about
    // half of the colour, alpha 0 none.
    painter.setCompositionMode(QPainter::CompositionMode_DestinationIn);
    painter.drawImage(QPoint(0, 0), image.convertToFormat(QImage::Format_ARGB32_Premultiplied));
    return tinted;
}

void NSImageExt::writePNG(const QImage& image, const QUrl& url) {
    if (image.isNull()) {
        print(failurePrefix(image, __LINE__) + QStringLiteral(" No tiff rep found for image writing to ") +
              url.toString());
        return;
    }
    // A URL that is not a local file gives an empty name, so the open below fails and is reported.
    QFile file(url.toLocalFile());
    QImageWriter writer(&file, "png");
    if (!file.open(QIODevice::WriteOnly)) {
        print(failurePrefix(image, __LINE__) + u' ' + file.errorString());
        return;
    }
    if (!writer.write(image)) {
        print(failurePrefix(image, __LINE__) + u' ' + writer.errorString());
        file.remove();
    }
}

std::optional<QImage> NSImageExt::copy(const QImage& image, const QSize& size) {
    if (image.isNull() || size.isEmpty())
        return std::nullopt;
    QImage copied(size, QImage::Format_ARGB32_Premultiplied);
    copied.fill(Qt::transparent);
    QPainter painter(&copied);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    // The image is stretched to fill the target without keeping its proportions: 100x50 drawn at
    // 40x40 is squeezed sideways.
    painter.drawImage(QRect(QPoint(0, 0), size), image);
    return copied;
}

} // namespace rdz
