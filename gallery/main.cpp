// Photographs every window piece in every look and writes one PNG per piece and look,
// plus a contact sheet of them all:  kelvra-gallery OUTDIR

#include "gallery/GalleryPiece.h"
#include "gallery/GalleryStage.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QPainter>
#include <QTemporaryDir>
#include <QTextStream>

#include <map>
#include <utility>

namespace {

constexpr int gap = 16;
constexpr int captionHeight = 22;

struct Photo {
    QString piece;
    QString look;
    QImage image;
};

// Pieces down, looks across, each photo at its real size under its name.
QImage contactSheet(const std::vector<Photo>& photos, const std::vector<gallery::Look>& looks) {
    std::map<QString, int> columnWidth;
    std::vector<QString> pieces;
    std::map<QString, int> rowHeight;
    for (const Photo& photo : photos) {
        columnWidth[photo.look] = std::max(columnWidth[photo.look], photo.image.width());
        if (!rowHeight.count(photo.piece))
            pieces.push_back(photo.piece);
        rowHeight[photo.piece] = std::max(rowHeight[photo.piece], photo.image.height());
    }
    int width = gap, height = gap;
    for (const auto& look : looks)
        width += columnWidth[look.name] + gap;
    for (const QString& piece : pieces)
        height += captionHeight + rowHeight[piece] + gap;
    QImage sheet(width, height, QImage::Format_RGB32);
    sheet.fill(QColor(0x80, 0x80, 0x88));
    QPainter painter(&sheet);
    QFont font = QApplication::font();
    font.setPixelSize(13);
    painter.setFont(font);
    painter.setPen(Qt::white);
    int y = gap;
    for (const QString& piece : pieces) {
        int x = gap;
        for (const auto& look : looks) {
            for (const Photo& photo : photos) {
                if (photo.piece != piece || photo.look != look.name)
                    continue;
                painter.drawText(QRect(x, y, columnWidth[look.name], captionHeight),
                                 Qt::AlignLeft | Qt::AlignVCenter, piece + QStringLiteral(" · ") + look.name);
                painter.drawImage(x, y + captionHeight, photo.image);
            }
            x += columnWidth[look.name] + gap;
        }
        y += captionHeight + rowHeight[piece] + gap;
    }
    return sheet;
}

QtMessageHandler platformHandler = nullptr;

// The offscreen platform warns at every fixed-size window that it cannot pass size hints
// on; that says nothing about the pieces.
void quietHandler(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    if (!message.contains(QLatin1String("propagateSizeHints")))
        platformHandler(type, context, message);
}

} // namespace

int main(int argc, char** argv) {
    platformHandler = qInstallMessageHandler(quietHandler);
    // The main windows read settings and keep a cache below the home folder: however the
    // gallery is started, it gets a home of its own, removed at the end.
    const QTemporaryDir home;
    if (!home.isValid())
        return 1;
    for (const auto& [variable, folder] :
         {std::pair{"HOME", ""}, std::pair{"XDG_CONFIG_HOME", "/.config"},
          std::pair{"XDG_DATA_HOME", "/.local/share"}, std::pair{"XDG_CACHE_HOME", "/.cache"}}) {
        const QString path = home.path() + QLatin1String(folder);
        QDir().mkpath(path);
        qputenv(variable, QFile::encodeName(path));
    }
    QApplication app(argc, argv);
    QTextStream err(stderr);
    const QStringList arguments = QApplication::arguments();
    if (arguments.size() != 2) {
        err << "usage: kelvra-gallery OUTDIR\n";
        return 2;
    }
    const QDir out(arguments[1]);
    if (!QDir().mkpath(out.path())) {
        err << "cannot create " << out.path() << "\n";
        return 1;
    }
    const std::vector<gallery::Look> looks = gallery::looks();
    std::vector<Photo> photos;
    for (const gallery::Look& look : looks) {
        gallery::applyLook(look);
        for (const gallery::Piece& piece : gallery::allPieces()) {
            const gallery::Built built = piece.build();
            QImage image = gallery::photograph(built);
            built.window->close();
            const QString file =
                out.filePath(piece.name + QLatin1Char('-') + look.name + QStringLiteral(".png"));
            if (!image.save(file)) {
                err << "cannot write " << file << "\n";
                return 1;
            }
            photos.push_back({piece.name, look.name, std::move(image)});
        }
    }
    const QString sheet = out.filePath(QStringLiteral("contact-sheet.png"));
    if (!contactSheet(photos, looks).save(sheet)) {
        err << "cannot write " << sheet << "\n";
        return 1;
    }
    QTextStream(stdout) << photos.size() << " pictures and the contact sheet in " << out.absolutePath()
                        << "\n";
    return 0;
}
