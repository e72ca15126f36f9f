// The registry of file-manager extensions: records which extension folders are known
// and chosen, and installs the integration files a chosen extension carries.

#include <QCoreApplication>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    return 64;
}
