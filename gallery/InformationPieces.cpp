// The archive information sheet, filled from a realistic summary.

#include "gallery/GalleryPiece.h"

#include "Kelvra/engine/ZPArchiveDescription.h"
#include "Kelvra/window/ArchiveInformationWindowController.h"

namespace gallery {
namespace {

// Fills an archive description with fixed figures, gives it to the controller and has the
// controller show them. The description and controller share one owner, which travels with the
// window pointer and must be held for as long as the window is used.
struct InformationSheet {
    std::shared_ptr<ZPArchiveDescription> description = std::make_shared<ZPArchiveDescription>();
    ArchiveInformationWindowController controller;
};

Built informationSheet(const QString& path, qint64 original, qint64 compressed, bool encrypted, bool solid) {
    auto sheet = std::make_shared<InformationSheet>();
    ZPArchiveDescription& d = *sheet->description;
    d.setPath(path);
    // Sizes are in bytes and need 64 bits: the long-path piece passes 5368709120, which is 5 GiB
    // and beyond a 32-bit integer.
    d.setOriginalSize(original);
    d.setCompressSize(compressed);
    d.setFileCount(1284);
    d.setDirCount(97);
    d.setModifyTime(QStringLiteral("2026-12-01 14:32"));
    d.setIsEncrypt(encrypted);
    d.setIsSolid(solid);
    sheet->controller.setDescriptions(sheet->description);
    sheet->controller.updateValues();
    return {sheet->controller.window(), sheet};
}

} // namespace

std::vector<Piece> informationPieces() {
    return {
        {"information-sheet",
         [] {
             // 734003200 bytes is 700 MiB and 201326592 is 192 MiB, so the archive is about 27% of
             // the original size.
             return informationSheet(QStringLiteral("/home/alex/Downloads/Holiday photos 2026.zip"),
                                     734003200, 201326592, false, false);
         }},
        {"information-sheet-long-path",
         [] {
             return informationSheet(
                 QStringLiteral("/home/alex/Documents/Projects/Customer deliveries/2026/December/"
                                "kelvra-release-candidate-2026-12-01-with-sources.tar.xz"),
                 5368709120, 1932735283, true, true);
         }},
    };
}

} // namespace gallery
