// Stands in for Kelvra in the tests that end it mid-creation: runs one 7z creation of the
// source into the destination with the given 7-Zip tool, then exits.
//   kelvra_creation_host TOOL SOURCE DESTINATION
#include "Kelvra/engine/ArchiveService.h"

#include <QCoreApplication>
#include <cstdio>
#include <exception>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc != 4)
        return 2;
    CreateRequest request;
    request.sources = {QUrl::fromLocalFile(QString::fromLocal8Bit(argv[2]))};
    request.destination = QUrl::fromLocalFile(QString::fromLocal8Bit(argv[3]));
    request.format = ArchiveFormat::sevenZip;
    try {
        ArchiveService(SevenZipEngine({QString::fromLocal8Bit(argv[1])}), LibarchiveEngine(), ZipEngine())
            .create(request, [](std::optional<double>, const QString&) {});
    } catch (const std::exception& error) {
        std::fprintf(stderr, "%s\n", error.what());
        return 1;
    }
    return 0;
}
