// Listing, extraction, test and preview panels, at 40% and busy, as sheets and (for a
// direct extraction) as a window of its own.

#include "gallery/GalleryPiece.h"

#include "Kelvra/window/BuildFileTreeProgressWindowController.h"
#include "Kelvra/window/PreviewProgressWindowController.h"
#include "Kelvra/window/TestArchiveProgressWindowController.h"
#include "Kelvra/window/ZPExtractArchiveProgressWindowController.h"

namespace gallery {
namespace {

// Builds progress panels by constructing their controllers and, where a fraction is wanted,
// calling the progress handler directly, with no archive work running. The busy pieces skip that
// call and show the controller as constructed. The finished controller is wrapped so that it owns
// the window being photographed.
const QUrl archive = QUrl::fromLocalFile(QStringLiteral("/home/alex/Downloads/Holiday photos 2026.zip"));
const QUrl longArchive = QUrl::fromLocalFile(
    QStringLiteral("/home/alex/Downloads/Quarterly statements and supporting documents for the 2026 audit, "
                   "final signed copies.tar.xz"));

// Takes any controller with a window() method. Converting to shared_ptr<void> keeps the original
// deleter, so the right destructor still runs.
template <class Controller> Built controlled(std::shared_ptr<Controller> controller) {
    return {controller->window(), controller};
}

Built extraction(const QUrl& url, bool isSheet, qint64 done) {
    auto controller = std::make_shared<ZPExtractArchiveProgressWindowController>(url, isSheet);
    // Zero means no progress report at all, not a report of 0%: 40 sends 40 of 100, while 0 leaves
    // the panel in its initial state.
    if (done > 0)
        controller->onUpdateExtractArchiveProgress(done, 100);
    return controlled(controller);
}

} // namespace

std::vector<Piece> progressPieces() {
    return {
        {"extract-sheet-40", [] { return extraction(archive, true, 40); }},
        {"extract-sheet-busy", [] { return extraction(archive, true, 0); }},
        {"extract-sheet-long-name", [] { return extraction(longArchive, true, 40); }},
        {"extract-window-40", [] { return extraction(archive, false, 40); }},
        {"extract-window-busy", [] { return extraction(archive, false, 0); }},
        {"listing-sheet-40",
         [] {
             auto controller = std::make_shared<BuildFileTreeProgressWindowController>(archive);
             controller->onUpdateBuildFileTreeProgress(40, 100);
             return controlled(controller);
         }},
        {"test-sheet-40",
         [] {
             auto controller = std::make_shared<TestArchiveProgressWindowController>(archive);
             // This handler also takes the path of the entry being tested, here one inside nested
             // folders.
             controller->onTestArchiveProgress(40, 100,
                                               QStringLiteral("Holiday photos 2026/Day 3/IMG_0412.jpg"));
             return controlled(controller);
         }},
        {"preview-sheet-busy",
         [] { return controlled(std::make_shared<PreviewProgressWindowController>(archive)); }},
    };
}

} // namespace gallery
