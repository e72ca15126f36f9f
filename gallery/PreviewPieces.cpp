// The preview panel with each of its three views: a picture, text, and the details of a
// file that is neither.

#include "gallery/GalleryPiece.h"

#include "Platform/Ui/PreviewPanel.h"

#include <QFile>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QTemporaryDir>

namespace gallery {
namespace {

// Writes a real file into a temporary folder and shows it in the shared preview panel through a
// one-item data source. The file has to be written and its URL set before the panel is given the
// source. The source also owns the folder, so releasing the piece's owner deletes the file, while
// the panel is reused by the next piece.
struct ShownFile : QObject, platform::PreviewPanelDataSource {
    QTemporaryDir folder;
    QUrl url;
    int numberOfPreviewItemsInPreviewPanel(platform::PreviewPanel*) override { return 1; }
    QUrl previewPanel(platform::PreviewPanel*, int) override { return url; }
};

QImage landscape() {
    QImage image(1600, 1000, QImage::Format_RGB32);
    // A new QImage of this size has uninitialised pixels; the sky fill below covers the whole
    // picture before the sun and hills go on top.
    QPainter painter(&image);
    QLinearGradient sky(0, 0, 0, 1000);
    sky.setColorAt(0, QColor(0x3e7ef5));
    sky.setColorAt(1, QColor(0xf5c27e));
    painter.fillRect(image.rect(), sky);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0xfff3c4));
    painter.drawEllipse(QPoint(1150, 330), 120, 120);
    painter.setBrush(QColor(0x2f5d3a));
    // The outline runs up the left edge, over the ridge and down the right edge; drawPolygon
    // closes it along the bottom.
    painter.drawPolygon(QPolygon({QPoint(0, 1000), QPoint(0, 700), QPoint(450, 480), QPoint(900, 760),
                                  QPoint(1300, 560), QPoint(1600, 720), QPoint(1600, 1000)}));
    return image;
}

Built shownPanel(const QString& name, const std::function<void(const QString&)>& write) {
    auto source = std::make_shared<ShownFile>();
    const QString path = source->folder.filePath(name);
    write(path);
    source->url = QUrl::fromLocalFile(path);
    platform::PreviewPanel* panel = platform::PreviewPanel::sharedPreviewPanel();
    panel->resize(640, 480);
    // A raw pointer: the panel gets no share in the source, so the returned owner has to outlive
    // its use.
    panel->setDataSource(source.get());
    panel->makeKeyAndOrderFront();
    // The one panel stays; the file and its source go after the photograph.
    return {panel, source};
}

void writeBytes(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    if (file.open(QIODevice::WriteOnly))
        file.write(bytes);
}

} // namespace

std::vector<Piece> previewPieces() {
    return {
        {"preview-panel-image",
         [] {
             return shownPanel("Lakeside.png", [](const QString& path) { landscape().save(path, "PNG"); });
         }},
        {"preview-panel-text",
         [] {
             return shownPanel("README.txt", [](const QString& path) {
                 writeBytes(path, "Holiday photos 2026\n"
                                  "===================\n\n"
                                  "Day 1  Arrival, the old town and the harbour at dusk.\n"
                                  "Day 2  Boat trip along the coast; the lighthouse from the water.\n"
                                  "Day 3  Hike to the lake, picnic, storm on the way back.\n\n"
                                  "Pictures are full size; the videos are in the folder \"clips\".\n");
             });
         }},
        {"preview-panel-details",
         [] {
             return shownPanel("camera-firmware-2.4.1.bin", [](const QString& path) {
                 QByteArray bytes(2'400'000, '\0');
                 // A repeating, reproducible pattern: bytes 0, 1 and 7 become 11, 48 and 14 (270 %
                 // 256). As 37 is odd, each run of 256 bytes holds every value once.
                 for (qsizetype i = 0; i < bytes.size(); ++i)
                     bytes[i] = char((i * 37 + 11) % 256);
                 writeBytes(path, bytes);
             });
         }},
    };
}

} // namespace gallery
