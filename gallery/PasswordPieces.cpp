// The password prompt with a short and a very long archive name, concealed and revealed.

#include "gallery/GalleryPiece.h"

#include "Kelvra/window/AskForPasswordWindowController.h"

#include <QLineEdit>

namespace gallery {
namespace {

// Builds a password prompt around a file name and an already typed password, optionally pressing
// the controller's show action. The name is only turned into a URL here, so no such archive has to
// exist. The controller is returned as the owner, because the window pointer alone would not keep
// it alive.
Built prompt(const QString& archiveName, bool revealed) {
    auto controller = std::make_shared<AskForPasswordWindowController>();
    controller->setFileURL(QUrl::fromLocalFile(QStringLiteral("/home/alex/Downloads/") + archiveName));
    controller->secureTextField()->setText(QStringLiteral("correct horse"));
    if (revealed)
        controller->show_clickWithSender();
    return {controller->window(), controller};
}

// At namespace scope, so the captureless lambdas below can use it.
const QString shortName = QStringLiteral("backup.zip");
const QString longName = QStringLiteral(
    "Quarterly statements and supporting documents for the 2026 audit, final signed copies.7z");

} // namespace

std::vector<Piece> passwordPieces() {
    return {
        {"password-short-concealed", [] { return prompt(shortName, false); }},
        {"password-short-revealed", [] { return prompt(shortName, true); }},
        {"password-long-concealed", [] { return prompt(longName, false); }},
        {"password-long-revealed", [] { return prompt(longName, true); }},
    };
}

} // namespace gallery
