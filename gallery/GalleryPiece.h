#pragma once

#include <QString>
#include <QWidget>
#include <functional>
#include <memory>
#include <vector>

namespace gallery {

// One window piece, built in the state a user would meet it in.
struct Built {
    // The top-level widget to photograph.
    QWidget* window = nullptr;
    // Whatever owns the window and feeds it (a controller, the data it shows); the window
    // itself when nothing else owns it. Released after the photograph.
    std::shared_ptr<void> owner;
};

// A named builder. Names become file names: lower case, words joined by "-".
struct Piece {
    QString name;
    std::function<Built()> build;
};

// The window itself owns everything shown.
Built ownWindow(QWidget* window);

// Every piece, in the order of the contact sheet.
std::vector<Piece> allPieces();

// The pieces of each area; each lives in a file of its own.
std::vector<Piece> progressPieces();
std::vector<Piece> passwordPieces();
std::vector<Piece> informationPieces();
std::vector<Piece> compressPieces();
std::vector<Piece> browserPieces();
std::vector<Piece> previewPieces();
std::vector<Piece> shellPieces();
std::vector<Piece> dropWindowPieces();
std::vector<Piece> mainWindowPieces();
std::vector<Piece> alertPieces();

} // namespace gallery
