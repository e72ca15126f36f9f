// Stands in for Kelvra in the tests that end it mid-creation: runs one creation of the
// source into the destination in the given format (a raw value: "7Z", "TAR.XZ"...) with
// the given tool (the 7-Zip tool, or the tar), then exits.
//   kelvra_creation_host FORMAT TOOL SOURCE DESTINATION
#include "Kelvra/engine/ArchiveService.h"

#include <QCoreApplication>
#include <cstdio>
#include <exception>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc != 5)
        return 2;
    const std::optional<ArchiveFormat> format = archiveFormatFromRawValue(QString::fromLatin1(argv[1]));
    if (!format)
        return 2;
    const QString tool = QString::fromLocal8Bit(argv[2]);
    CreateRequest request;
    request.sources = {QUrl::fromLocalFile(QString::fromLocal8Bit(argv[3]))};
    request.destination = QUrl::fromLocalFile(QString::fromLocal8Bit(argv[4]));
    request.format = *format;
    try {
        ArchiveService(SevenZipEngine({tool}), LibarchiveEngine({tool}), ZipEngine())
            .create(request, [](std::optional<double>, const QString&) {});
    } catch (const std::exception& error) {
        std::fprintf(stderr, "%s\n", error.what());
        return 1;
    }
    return 0;
}
